#include "ui/main/app_page.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>

#include "ui/main/approval_sheet.h"
#include "ui/main/widget_parts.h"
#include "qt_main/screen_of_its_own.h"
#include "qt_main/event_wait.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace gavelink {
namespace {

TEST(AppPageTest, ColumnIsCappedUnlessThePageFillsTheWidth) {
    struct Case {
        bool fillsWidth;
        int width;
        int column;
    } cases[] = {
        {false, 1400, AppPage::kMaxColumnWidth},
        {false, 800, 800 - 2 * AppPage::kPadding},
        {true, 1400, 1400 - 2 * AppPage::kPadding},
        {true, 800, 800 - 2 * AppPage::kPadding},
    };
    for (const auto& c : cases) {
        AppPage page(QStringLiteral("Devices"), c.fillsWidth);
        page.resize(c.width, 600);
        ASSERT_TRUE(testing::showSettled(&page));
        EXPECT_EQ(page.column()->width(), c.column) << c.fillsWidth << " " << c.width;
        // The column keeps to the leading side; the title with it.
        EXPECT_EQ(page.column()->x(), AppPage::kPadding);
        EXPECT_EQ(page.findChild<QLabel*>("page.title")->mapTo(page.column(), QPoint()).x(), 0);
    }
}

TEST(AppPageTest, TallContentScrollsVerticallyWithTheTitle) {
    AppPage page(QStringLiteral("Overview"), true);
    auto* tall = new QWidget;
    tall->setMinimumHeight(3000);
    page.content()->addWidget(tall);
    page.resize(900, 500);
    page.show();
    // Layout requests travel up one widget per round of the event loop.
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
    EXPECT_GT(page.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(page.horizontalScrollBar()->maximum(), 0);
    auto* title = page.findChild<QLabel*>("page.title");
    const int before = title->mapTo(page.viewport(), QPoint()).y();
    page.verticalScrollBar()->setValue(200);
    EXPECT_EQ(title->mapTo(page.viewport(), QPoint()).y(), before - 200);
}

// A screen too narrow for the window's least width (a laptop at twice the scale) leaves the page
// narrower than its rows: they scroll sideways, so their far end can still be reached, and a page
// wide enough shows no sideways bar.
TEST(AppPageTest, RowsWiderThanANarrowPageScrollSideways) {
    for (const int width : {400, 900}) {
        SCOPED_TRACE(width);
        AppPage page(QStringLiteral("Devices"), true);
        auto* row = new QWidget;
        row->setMinimumWidth(600);
        page.content()->addWidget(row);
        page.resize(width, 500);
        ASSERT_TRUE(testing::showSettled(&page));
        QScrollBar* sideways = page.horizontalScrollBar();
        if (width > 600 + 2 * AppPage::kPadding) {
            EXPECT_EQ(sideways->maximum(), 0);
            continue;
        }
        ASSERT_TRUE(sideways->isVisible());
        sideways->setValue(sideways->maximum());
        const int right = row->mapTo(page.viewport(), QPoint(row->width(), 0)).x();
        EXPECT_LE(right, page.viewport()->width());
    }
}

// A widget the page centres stays centred while the page finds its size and while what stands
// above it changes, until the user scrolls: from then on the page stays where they put it.
TEST(AppPageTest, ACentredWidgetStaysCentredUntilTheUserScrolls) {
    AppPage page(QStringLiteral("Overview"), true);
    auto* above = new QWidget;
    above->setFixedHeight(600);
    auto* target = new QWidget;
    target->setFixedHeight(100);
    auto* below = new QWidget;
    below->setFixedHeight(2000);
    for (QWidget* w : {above, target, below}) page.content()->addWidget(w);
    page.resize(900, 500);
    page.centreOn(target);  // before the page is shown or laid out
    page.show();
    auto settle = [] {
        for (int round = 0; round < 4; ++round) QApplication::processEvents();
    };
    auto offCentre = [&] { return target->mapTo(page.viewport(), QPoint(0, 50)).y() - page.viewport()->height() / 2; };
    settle();
    EXPECT_NEAR(offCentre(), 0, 1);
    above->setFixedHeight(900);
    settle();
    EXPECT_NEAR(offCentre(), 0, 1);

    const QPointF at(page.viewport()->rect().center());
    QWheelEvent wheel(at, page.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(page.viewport(), &wheel);
    const int scrolled = page.verticalScrollBar()->value();
    above->setFixedHeight(700);
    settle();
    EXPECT_EQ(page.verticalScrollBar()->value(), scrolled);
}

TEST(ApprovalSheetTest, LongPathWrapsInsideTheSheetAndTheBoxKeepsItsBounds) {
    Approval approval;
    approval.agent = "codex";
    approval.cwd = "/home/dev/" + std::string(30, 'a') + "/" + std::string(30, 'b') + "/" + std::string(30, 'c') +
                   "/" + std::string(30, 'd');
    ApprovalSheet sheet(approval, AppLocalization("en"));
    ASSERT_TRUE(testing::showSettled(&sheet));
    auto* cwd = sheet.findChild<QWidget*>("approval.sheet.cwd");
    EXPECT_LE(cwd->geometry().right(), sheet.width() - 26);
    EXPECT_GT(cwd->height(), cwd->fontMetrics().height() * 3 / 2);  // wrapped onto more than one line
    EXPECT_EQ(sheet.findChild<QLabel*>("approval.sheet.agent")->text(), "Codex");
}

// A folder named by a generator (a hash) or a long tool's name holds no space to wrap at: its line
// breaks where it is full, so that every character is drawn inside the sheet, and the mouse selects
// the text whole, as it came. Screen readers read it as a label, and it is no Tab stop.
TEST(ApprovalSheetTest, AWordLongerThanTheLineBreaksWhereTheLineIsFull) {
    std::string hash;
    while (hash.size() < 290) hash += "9f86d081884c7d659a2feaa0c55ad015";
    hash.resize(290);
    std::string tool = "mcp__workspace_automation_server__";
    while (tool.size() < 200) tool += "refresh_every_generated_index_";
    tool.resize(200);
    const struct Case {
        const char* shownIn;
        std::string title, cwd, whole;
    } cases[] = {
        {"approval.sheet.cwd", "Run: make", "/home/dev/build/" + hash, "/home/dev/build/" + hash},
        {"approval.sheet.title", tool, "/home/dev/project", tool},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownIn);
        Approval approval;
        approval.agent = "claude";
        approval.title = c.title;
        approval.cwd = c.cwd;
        approval.detail = "make";
        ApprovalSheet sheet(approval, AppLocalization("en"));
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        auto* shown = sheet.findChild<QWidget*>(c.shownIn);
        ASSERT_NE(shown, nullptr);
        // No part of the text asks for more width than it has: none of it lies past the edge.
        EXPECT_LE(shown->minimumSizeHint().width(), shown->width());
        EXPECT_TRUE(sheet.rect().contains(QRect(shown->mapTo(&sheet, QPoint()), shown->size())));
        auto* text = dynamic_cast<SelectableText*>(shown);
        ASSERT_NE(text, nullptr);
        const QString whole = QString::fromStdString(c.whole);
        EXPECT_EQ(text->text(), whole);
        // The lines laid out hold every character, none is wider than the text, and all of them
        // are within its height.
        QTextDocument* document = text->document();
        EXPECT_LE(qCeil(document->size().height()), text->viewport()->height());
        int characters = 0;
        int lines = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                const QTextLine line = block.layout()->lineAt(i);
                EXPECT_LE(line.naturalTextWidth(), text->viewport()->width());
                characters += line.textLength();
                ++lines;
            }
        }
        EXPECT_EQ(characters, whole.size());
        EXPECT_GT(lines, 1);
        // Pressed before the first character, then with Shift after the last.
        QTextCursor at(document);
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->cursorRect(at).center());
        at.movePosition(QTextCursor::End);
        QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::ShiftModifier, text->cursorRect(at).center());
        EXPECT_EQ(text->textCursor().selectedText(), whole);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(text);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        EXPECT_EQ(accessible->text(QAccessible::Name), whole);
        EXPECT_FALSE(text->focusPolicy() & Qt::TabFocus);
    }
}

// Made taller, the sheet gives what it gains to the request's text, whole; the lines above it keep
// their places and a long request scrolls less. The box never goes below a few lines of its font.
TEST(ApprovalSheetTest, ATallerSheetGivesItsHeightToTheRequest) {
    Approval approval;
    approval.agent = "claude";
    approval.title = "Run: npm test";
    approval.cwd = "/home/dev/project";
    for (int i = 0; i < 200; ++i) approval.detail += "line " + std::to_string(i) + "\n";
    ApprovalSheet sheet(approval, AppLocalization("en"));
    ASSERT_TRUE(testing::showSettled(&sheet));
    auto* detail = sheet.findChild<QPlainTextEdit*>("approval.sheet.detail");
    ASSERT_NE(detail, nullptr);
    EXPECT_GE(detail->minimumHeight(), 4 * QFontMetrics(detail->font()).lineSpacing());
    auto tops = [&] {
        std::vector<int> ys;
        for (const char* name : {"approval.sheet.title", "approval.sheet.agent", "approval.sheet.cwd"})
            ys.push_back(sheet.findChild<QWidget*>(name)->mapTo(&sheet, QPoint()).y());
        ys.push_back(detail->y());
        return ys;
    };
    auto* close = sheet.findChild<QPushButton*>("approval.sheet.close");
    const std::vector<int> before = tops();
    const int detailBefore = detail->height();
    const int closeFromBottom = sheet.height() - close->mapTo(&sheet, QPoint()).y();
    for (int taller : {300, 700}) {
        SCOPED_TRACE(taller);
        sheet.resize(sheet.width(), sheet.height() + taller);
        QApplication::processEvents();
        EXPECT_EQ(tops(), before);
        EXPECT_EQ(detail->height(), detailBefore + taller);
        EXPECT_EQ(sheet.height() - close->mapTo(&sheet, QPoint()).y(), closeFromBottom);
        EXPECT_GT(detail->verticalScrollBar()->maximum(), 0);
        sheet.resize(sheet.width(), sheet.height() - taller);
        QApplication::processEvents();
    }
}

// The title is what the agent's hook names the tool, of any length, and a folder's path can be
// long: the sheet stays within the screen's room with "Close" whole in it and a few lines of the
// request; what does not fit scrolls, and the keyboard reaches it to scroll it.
TEST(ApprovalSheetTest, AnyTitleOrFolderLeavesTheSheetOnTheScreenWithClose) {
    const auto words = [](std::size_t bytes) {
        std::string text = "Bash";
        while (text.size() < bytes) text += " mcp_tool_name";
        return text;
    };
    std::string folder = "/home/dev";
    while (folder.size() < 4000) folder += "/nested-folder-name";
    struct Case {
        const char* name;
        std::string title, cwd;
        bool scrolls;
    } cases[] = {
        {"16 KB title", words(16 * 1024), "/home/dev/project", true},
        {"256 KB title", words(256 * 1024), "/home/dev/project", true},
        {"4 KB folder", "Run: npm test", folder, true},
        // No space to wrap at: it breaks where the line is full, and the agent stays in sight.
        {"16 KB tool name in one word", "mcp__" + std::string(16 * 1024, 'x'), "/home/dev/project", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Approval approval;
        approval.agent = "claude";
        approval.title = c.title;
        approval.cwd = c.cwd;
        approval.detail = "npm test";
        ApprovalSheet sheet(approval, AppLocalization("en"));
        ASSERT_TRUE(testing::showSettled(&sheet));
        const QRect room = sheet.screen()->availableGeometry();
        EXPECT_LE(sheet.frameGeometry().height(), room.height());
        EXPECT_LE(sheet.minimumHeight(), room.height());
        auto* close = sheet.findChild<QPushButton*>("approval.sheet.close");
        EXPECT_TRUE(sheet.rect().contains(QRect(close->mapTo(&sheet, QPoint()), close->size())));
        auto* detail = sheet.findChild<QPlainTextEdit*>("approval.sheet.detail");
        EXPECT_GE(detail->height(), detail->minimumHeight());
        auto* about = sheet.findChild<QScrollArea*>("approval.sheet.about");
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->verticalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(bool(about->focusPolicy() & Qt::TabFocus), c.scrolls);
        auto* agent = sheet.findChild<QLabel*>("approval.sheet.agent");
        const QRect shown(agent->mapTo(about->viewport(), QPoint()), agent->size());
        EXPECT_LE(shown.right(), about->viewport()->width());
    }
}

// On 1024x600 less a 24 px panel, with 14-point text, the full request is taller than the free area:
// the sheet takes all of its height and no more, its frame (title bar included) inside it. Qt's
// offscreen screen is set as the process starts, so the test runs again in a child process on such
// a screen and makes its checks there.
TEST(ApprovalSheetTest, OnASmallScreenWithLargeTextItsFrameStaysInTheFreeArea) {
    if (!testing::onScreenOfItsOwn(1024, 576, {{"QT_FONT_DPI", "149"}})) return;
    // The text is scaled by about 1.55, the screen's free area measured in the window's own units.
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(free.size(), QSize(1024, 576) / QGuiApplication::primaryScreen()->devicePixelRatio());
    QWidget window;
    window.resize(1000, 540);
    ASSERT_TRUE(testing::showSettled(&window));
    Approval approval;
    approval.agent = "claude";
    approval.title = "Run: npm test -- --watch=false";
    approval.cwd = "/home/dev/projects/gavelink-demo/services/payments-gateway";
    approval.detail = "npm test -- --watch=false";
    auto* sheet = new ApprovalSheet(approval, AppLocalization("en"), &window);
    sheet->open();
    ASSERT_TRUE(testing::showSettled(sheet));
    const auto shown = [&] {
        const QRect frame = sheet->frameGeometry();
        return QStringLiteral("frame %1x%2 at %3,%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
            .toStdString();
    };
    EXPECT_TRUE(testing::pumpUntil([&] { return free.contains(sheet->frameGeometry()); })) << shown();
    // As tall as the free area lets it be, less a pixel kept free at either edge at this scale.
    EXPECT_GE(sheet->frameGeometry().height(), free.height() - 2) << shown();
    auto* close = sheet->findChild<QPushButton*>("approval.sheet.close");
    EXPECT_TRUE(sheet->rect().contains(QRect(close->mapTo(sheet, QPoint()), close->size())));
}

// The window is named for the request it shows, and "Close" is the button box's own.
TEST(ApprovalSheetTest, TitledForItsRequestWithTheDesktopsCloseButton) {
    Approval approval;
    approval.title = "Run: npm test";
    ApprovalSheet sheet(approval, AppLocalization("en"));
    EXPECT_EQ(sheet.windowTitle(), "Run: npm test");
    approval.title = "Edit: README.md";
    sheet.setApproval(approval);
    EXPECT_EQ(sheet.windowTitle(), "Edit: README.md");
    auto* close = sheet.findChild<QPushButton*>("approval.sheet.close");
    ASSERT_NE(close, nullptr);
    auto* box = qobject_cast<QDialogButtonBox*>(close->parentWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->standardButton(close), QDialogButtonBox::Close);
    EXPECT_EQ(close->text(), "Close");
}

}  // namespace
}  // namespace gavelink
