#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>
#include <QtMath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/app_state_fixture.h"
#include "app/pages/pages_ui_state.h"
#include "pages_test_support.h"
#include "qt_main/dark_palette.h"
#include "qt_main/event_wait.h"
#include "support/temp_dir.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/projects_page.h"

namespace gavelink::testing {
namespace {

namespace fs = std::filesystem;

TEST(ProjectFolderTest, TypedPathsAreStandardisedBeforeTheyAreChecked) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path home = root / "home";
    fs::create_directories(home / "proj");
    fs::create_directories(root / "real" / "inner");
    fs::create_directories(root / "real" / "only-behind-link");
    fs::create_directories(root / "sibling");
    fs::create_symlink(root / "real" / "inner", root / "link");
    std::ofstream(root / "file.txt") << "x";

    const std::string r = root.string();
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
    } cases[] = {
        {"~/proj", (home / "proj").string()},
        {"~", home.string()},
        {"  " + r + "/sibling/ \n", r + "/sibling"},
        {r + "/./real//inner", r + "/real/inner"},
        {r + "/link", r + "/link"},  // a link to a folder is that folder
        // Through the link, ".." would lead on disk to real/only-behind-link; the text names
        // root/only-behind-link, which does not exist, so it must not pass as one and be stored as the other.
        {r + "/link/../only-behind-link", std::nullopt},
        {r + "/link/../sibling", r + "/sibling"},
        {"proj", std::nullopt},
        {"./proj", std::nullopt},
        {r + "/missing", std::nullopt},
        {r + "/file.txt", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"~nobody-here/proj", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectFolderFromTyped(QString::fromStdString(c.typed), home.string()), c.stored) << c.typed;
}

// The typed path goes to the real bridge, which routes the folder at once, and the page's list
// is read back before the click returns.
TEST(ProjectsPageTest, AddingByPathReachesTheBridgeAndTheListBeforeTheClickReturns) {
    AppStateHarness h;
    AppStatePages pages(h.state());
    FolderChooser noChooser = [](QWidget*, std::function<void(std::optional<QString>)>) { FAIL(); };
    ProjectsPage page(pages, noChooser);
    const fs::path project = fs::canonical(h.folder()) / "work";
    fs::create_directories(project / "sub");

    page.pathField()->setText(QString::fromStdString(project.string() + "/"));
    child<QPushButton>(page, "add-project")->click();

    EXPECT_EQ(h.bridge().allowlist().projectRoot((project / "sub").string()), project.string());
    EXPECT_EQ(h.state().settings().allowlist(), std::vector<std::string>{project.string()});
    EXPECT_EQ(page.pathField()->text(), "");
    EXPECT_FALSE(shown(child(page, "projects-empty"), page));
    EXPECT_NE(child(page, QString::fromStdString("project." + project.string())), nullptr);

    // The same folder typed again (without the "/") is listed once and still clears the field.
    page.pathField()->setText(QString::fromStdString(project.string()));
    QTest::keyClick(page.pathField(), Qt::Key_Return);
    EXPECT_EQ(h.state().settings().allowlist().size(), 1u);
    EXPECT_EQ(page.pathField()->text(), "");
}

TEST(ProjectsPageTest, RejectedOrUnsavedPathsKeepTheTypedTextAndSayWhy) {
    FakePagesState state;
    ProjectsPage page(state, [](QWidget*, std::function<void(std::optional<QString>)>) {});
    auto* add = child<QPushButton>(page, "add-project");

    page.pathField()->setText("   ");
    EXPECT_FALSE(add->isEnabled());
    QTest::keyClick(page.pathField(), Qt::Key_Return);
    EXPECT_EQ(page.projectError(), "Choose an existing folder using its full path.");

    page.pathField()->setText("relative/folder");
    add->click();
    EXPECT_EQ(page.projectError(), "Choose an existing folder using its full path.");
    EXPECT_EQ(page.pathField()->text(), "relative/folder");
    EXPECT_TRUE(state.calls.empty());

    // A folder that exists but cannot be saved: the reason is shown and nothing is cleared.
    TempDir dir;
    const QString folder = QString::fromStdString(fs::canonical(dir.path()).string());
    state.failSaving = true;
    page.pathField()->setText(folder);
    add->click();
    EXPECT_EQ(page.projectError(), "The setting could not be saved. disk full");
    EXPECT_EQ(page.pathField()->text(), folder);
    EXPECT_TRUE(shown(child(page, "project-error"), page));

    state.failSaving = false;
    add->click();
    EXPECT_EQ(page.projectError(), "");
    EXPECT_EQ(page.pathField()->text(), "");
    EXPECT_FALSE(shown(child(page, "project-error"), page));
}

TEST(ProjectsPageTest, RemoveTakesOnlyItsOwnRowAndEveryRowHasADivider) {
    FakePagesState state;
    state.projects = {"/w/a", "/w/b", "/w/bb"};
    ProjectsPage page(state, [](QWidget*, std::function<void(std::optional<QString>)>) {});
    auto* list = child(page, "projects-list");
    EXPECT_EQ(list->findChildren<QFrame*>("project-divider").size(), 3);
    EXPECT_FALSE(shown(child(page, "projects-empty"), page));

    child<QPushButton>(*child(page, "project./w/b"), "remove-project")->click();
    EXPECT_EQ(state.calls, std::vector<std::string>{"remove /w/b"});
    EXPECT_EQ(state.projects, (std::vector<std::string>{"/w/a", "/w/bb"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(child(page, "project./w/b"), nullptr);
    EXPECT_NE(child(page, "project./w/bb"), nullptr);

    state.projects.clear();
    emit state.projectsChanged();
    EXPECT_TRUE(shown(child(page, "projects-empty"), page));
    EXPECT_FALSE(shown(list, page));
}

// A folder whose name has no space to break at (a generated build folder) keeps its row: its name
// ends in "…" where the row ends and shows whole, escaped, when the pointer rests on it; its path
// breaks where the line is full, every character inside the row, selectable as before.
TEST(ProjectsPageTest, ALongFolderNameIsElidedAndItsPathBreaksWhereTheLineIsFull) {
    std::string hash;
    while (hash.size() < 290) hash += "9f86d081884c7d659a2feaa0c55ad015";
    hash.resize(290);
    const std::string folder = "/home/ada/build/<out>&" + hash;
    FakePagesState state;
    state.projects = {folder};
    ProjectsPage page(state, [](QWidget*, std::function<void(std::optional<QString>)>) {});
    page.resize(760, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QWidget* row = child(page, QString::fromStdString("project." + folder));
    ASSERT_NE(row, nullptr);
    const QString name = QString::fromStdString("<out>&" + hash);

    QWidget* shownName = child(*row, "project-name-text");
    ASSERT_NE(shownName, nullptr);
    QHelpEvent rest(QEvent::ToolTip, QPoint(2, 2), shownName->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(shownName, &rest);
    // Read as shown: without the zero-width spaces that let a name with no break wrap in the tooltip.
    EXPECT_EQ((QToolTip::isVisible() ? QToolTip::text() : QString()).remove(QChar(0x200B)).toStdString(),
              ("<qt>" + name.toHtmlEscaped() + "</qt>").toStdString());
    QToolTip::hideText();
    auto* clamped = dynamic_cast<ClampedText*>(shownName);
    ASSERT_NE(clamped, nullptr);
    const ClampedLines lines = clamped->shownLines();
    ASSERT_EQ(lines.lines.size(), 1);
    EXPECT_TRUE(lines.lines[0].endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(clamped->font()).horizontalAdvance(lines.lines[0]), clamped->width());

    QWidget* shownPath = child(*row, "project-path-text");
    ASSERT_NE(shownPath, nullptr);
    EXPECT_LE(shownPath->minimumSizeHint().width(), shownPath->width());
    EXPECT_TRUE(row->rect().contains(QRect(shownPath->mapTo(row, QPoint()), shownPath->size())));
    auto* path = dynamic_cast<SelectableText*>(shownPath);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), QString::fromStdString(folder));
    EXPECT_GT(path->height(), 2 * QFontMetrics(path->font()).lineSpacing());
    EXPECT_LE(qCeil(path->document()->size().height()), path->viewport()->height());
    EXPECT_LE(qCeil(path->document()->idealWidth()), path->viewport()->width());
    EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_TRUE(path->focusPolicy() & Qt::TabFocus);
    // The wheel over the path scrolls the page, as it did over the label.
    auto* scrolling = page.findChild<QScrollArea*>();
    ASSERT_NE(scrolling, nullptr);
    ASSERT_GT(scrolling->verticalScrollBar()->maximum(), 0);
    const int before = scrolling->verticalScrollBar()->value();
    const QPointF at(path->viewport()->rect().center());
    QWheelEvent wheel(at, path->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // As the window system delivers it: a wheel event sent by the program goes to no parent.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(path->viewport(), &wheel);
    EXPECT_GT(scrolling->verticalScrollBar()->value(), before);
}

// The chooser answers later; by then the page may be gone (a tray row changed the section).
TEST(ProjectsPageTest, FolderChooserAnswersAreHandledOnlyWhileThePageExists) {
    FakePagesState state;
    std::vector<std::function<void(std::optional<QString>)>> answers;
    FolderChooser chooser = [&](QWidget*, std::function<void(std::optional<QString>)> answer) {
        answers.push_back(std::move(answer));
    };
    auto page = std::make_unique<ProjectsPage>(state, chooser);
    page->pathField()->setText("typed");
    page->addTypedPath();
    ASSERT_FALSE(page->projectError().isEmpty());

    child<QPushButton>(*page, "choose-project-folder")->click();
    answers.back()(std::nullopt);  // cancelled
    EXPECT_TRUE(state.calls.empty());
    EXPECT_FALSE(page->projectError().isEmpty());

    page->chooseFolder();
    answers.back()(QStringLiteral("/w/chosen/"));
    EXPECT_EQ(state.calls, std::vector<std::string>{"add /w/chosen"});
    EXPECT_EQ(page->projectError(), "");
    EXPECT_EQ(page->pathField()->text(), "typed");

    page->chooseFolder();
    page.reset();
    answers.back()(QStringLiteral("/w/late"));
    EXPECT_EQ(state.calls.size(), 1u);
}

// Where the program runs matters only to the agents' configurations: from a disk image the page
// adds and removes folders as anywhere else.
TEST(ProjectsPageTest, FromADiskImageThePageAddsAndRemovesAsAnywhere) {
    TempDir dir;
    const fs::path typed = fs::canonical(dir.path()) / "typed";
    fs::create_directories(typed);
    FakePagesState state;
    state.install.isOnDiskImage = true;
    state.projects = {"/w/a"};
    std::vector<std::function<void(std::optional<QString>)>> answers;
    ProjectsPage page(state, [&](QWidget*, std::function<void(std::optional<QString>)> answer) {
        answers.push_back(std::move(answer));
    });
    page.pathField()->setText(QString::fromStdString(typed.string()));
    for (const char* name : {"project-path", "add-project", "choose-project-folder", "remove-project"})
        EXPECT_TRUE(child(page, name)->isEnabled()) << name;

    child<QPushButton>(page, "remove-project")->click();
    child<QPushButton>(page, "add-project")->click();
    child<QPushButton>(page, "choose-project-folder")->click();
    ASSERT_EQ(answers.size(), 1u);
    answers.back()(QStringLiteral("/w/chosen"));
    EXPECT_EQ(state.calls, (std::vector<std::string>{"remove /w/a", "add " + typed.string(), "add /w/chosen"}));
    EXPECT_EQ(page.projectError(), "");
}

// The field's hint reads on the field in light and dark, also where the desktop leaves the hint in
// the light default (KDE's dark colours: black at half strength, about 1.2:1 on the dark field), and
// again after the theme changes under a page already shown.
TEST(ProjectsPageTest, ThePathHintReadsOnTheFieldInLightAndDark) {
    const QPalette saved = QApplication::palette();
    QPalette kdeDark = darkPalette();
    kdeDark.setColor(QPalette::Window, QColor(0x20, 0x23, 0x26));
    kdeDark.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
    kdeDark.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    kdeDark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    const struct {
        const char* name;
        QPalette palette;
    } themes[] = {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}, {"KDE dark", kdeDark}};
    auto hintContrast = [](const QLineEdit& field) {
        return contrastRatio(field.palette().color(QPalette::PlaceholderText), field.palette().color(QPalette::Base));
    };
    for (const auto& first : themes) {
        QApplication::setPalette(first.palette);
        FakePagesState state;
        ProjectsPage page(state, [](QWidget*, std::function<void(std::optional<QString>)>) {});
        ASSERT_TRUE(testing::showSettled(&page));
        EXPECT_EQ(page.pathField()->placeholderText(), "/path/to/project");
        EXPECT_GE(hintContrast(*page.pathField()), kTextContrast) << first.name;
        for (const auto& then : themes) {
            QApplication::setPalette(then.palette);
            QApplication::processEvents();
            EXPECT_GE(hintContrast(*page.pathField()), kTextContrast) << first.name << ", then " << then.name;
            EXPECT_EQ(page.pathField()->palette().color(QPalette::Base), then.palette.color(QPalette::Base));
        }
    }
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace gavelink::testing
