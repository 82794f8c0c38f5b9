/*
 * Qt widget tests, run under GoogleTest, for the main window, its fixed sidebar navigation, the
 * overview page and the approval sheet. Each test builds widgets over a FakeMainWindowState and
 * drives it through its setters, by emitting its signals, or with simulated keys and clicks. It
 * then checks what the widgets show: label texts, focus, tab order, pixmaps and scroll positions.
 * Staging bridgeFacts before an action checks that the window refreshes by itself. Calling
 * sendPostedEvents for DeferredDelete after a re-render lets findChild see only the rebuilt
 * widgets.
 */
#include "ui/main/main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>
#include <tuple>

#include "ui/main/app_page.h"
#include "ui/main/approval_sheet.h"
#include "ui/main/fixed_sidebar_navigation.h"
#include "ui/main/overview_page.h"
#include "ui/main/widget_parts.h"
#include "ui/main/main_test_support.h"
#include "ui/main/symbol_test_support.h"
#include "qt_main/application_style.h"
#include "qt_main/command_lines.h"
#include "qt_main/event_wait.h"
#include "qt_main/keyboard_focus.h"
#include "qt_main/tab_order.h"

namespace gavelink {
namespace {

using testing::FakeMainWindowState;

// The markup in the title, cwd and detail tells plain text from rich text: a label rendering it as
// rich text would show a bold x instead of the tags.
Approval sampleApproval() {
    Approval a;
    a.id = "appr_1";
    a.agent = "Claude";
    a.cwd = "/home/dev/<b>x</b>";
    a.title = "<b>x</b>";
    a.detail = "rm -rf build\n<b>x</b>";
    return a;
}

// The list's current row and state.section follow each other in both directions, and each change
// of section reads the state afresh.
TEST(MainWindowTest, ChoosingASectionShowsTheStateAsItIsNowAndTheSameRowKeepsThePage) {
    FakeMainWindowState state;
    MainWindow window(state, {});
    auto* service = window.findChild<QLabel*>(QStringLiteral("sidebar.service"));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->text(), "Service unavailable");
    // The service has started meanwhile, and nothing has said so yet.
    state.bridgeFacts = state.facts;
    // A port other than 0 is what makes the sidebar say the service is running, as
    // ServiceNoticeFollowsPort shows.
    state.bridgeFacts->port = 37645;

    QPointer<QWidget> overview = window.currentPage();
    // Selecting the row that is already current must keep the same page widget; if the page were
    // rebuilt, the QPointer would not compare equal.
    window.sectionList()->setCurrentRow(static_cast<int>(AppSection::overview));
    EXPECT_EQ(window.currentPage(), overview.data());

    window.sectionList()->setCurrentRow(static_cast<int>(AppSection::devices));
    EXPECT_EQ(state.section, AppSection::devices);
    EXPECT_EQ(window.currentPage()->objectName(), "page.devices");
    EXPECT_EQ(window.currentPage()->findChild<QLabel*>("page.title")->text(), "Devices");
    // No factsChanged was emitted, so the new notice can only come from the refresh that switching
    // sections ran, which copied bridgeFacts into facts.
    EXPECT_EQ(service->text(), "Running in background");

    // A change made elsewhere (a button on a page) moves the list and the page the same way.
    state.bridgeFacts->port = 0;
    // setSelectedSection emits sectionChanged; the window moves its list and refreshes again, this
    // time finding port 0.
    state.setSelectedSection(AppSection::projects);
    EXPECT_EQ(window.sectionList()->currentRow(), static_cast<int>(AppSection::projects));
    EXPECT_EQ(service->text(), "Service unavailable");
}

TEST(MainWindowTest, SheetFollowsPresentedApprovalAndEscapeClearsIt) {
    FakeMainWindowState state;
    MainWindow window(state, {});
    // Shown first, so that the sheet it opens can report itself visible.
    window.show();
    EXPECT_EQ(window.sheet(), nullptr);

    state.setPresentedApproval(sampleApproval());
    ApprovalSheet* sheet = window.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Outside text is shown as it stands, and selectable.
    auto* agent = sheet->findChild<QLabel*>("approval.sheet.agent");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->textFormat(), Qt::PlainText);
    EXPECT_TRUE(agent->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(agent->text(), "Claude");
    for (const char* name : {"approval.sheet.title", "approval.sheet.cwd"}) {
        // The title and cwd are SelectableText widgets, not QLabels, so they are found as QWidget
        // and cast; a failed cast gives null and stops the loop at the assert.
        auto* text = dynamic_cast<SelectableText*>(sheet->findChild<QWidget*>(name));
        ASSERT_NE(text, nullptr) << name;
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse) << name;
    }
    auto* title = dynamic_cast<SelectableText*>(sheet->findChild<QWidget*>("approval.sheet.title"));
    EXPECT_EQ(title->text(), "<b>x</b>");
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>("approval.sheet.detail")->toPlainText(), "rm -rf build\n<b>x</b>");

    // Escape only clears the approval in the state; the sheet being gone afterwards shows that the
    // window follows that field.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(state.approval.has_value());
    EXPECT_EQ(window.sheet(), nullptr);

    // Clearing the field from outside closes an open sheet.
    state.setPresentedApproval(sampleApproval());
    ASSERT_NE(window.sheet(), nullptr);
    QPointer<ApprovalSheet> open = window.sheet();
    state.setPresentedApproval(std::nullopt);
    EXPECT_EQ(window.sheet(), nullptr);
    // Either outcome passes: the old sheet is deleted, or it is left hidden.
    EXPECT_TRUE(!open || !open->isVisible());
}

TEST(MainWindowTest, CloseButtonClearsPresentedApproval) {
    FakeMainWindowState state;
    MainWindow window(state, {});
    window.show();
    state.setPresentedApproval(sampleApproval());
    ASSERT_NE(window.sheet(), nullptr);
    // The click must reach the state itself, not just close the sheet.
    QTest::mouseClick(window.sheet()->findChild<QPushButton*>("approval.sheet.close"), Qt::LeftButton);
    EXPECT_FALSE(state.approval.has_value());
}

TEST(MainWindowTest, LanguageChangeRetranslatesOpenSheetSidebarAndPage) {
    FakeMainWindowState state;
    MainWindow window(state, {});
    window.show();
    state.setPresentedApproval(sampleApproval());
    auto* close = window.sheet()->findChild<QPushButton*>("approval.sheet.close");
    EXPECT_EQ(close->text(), "Close");
    // Kept so the check below proves the row's text really changed, not merely that it equals a
    // translation.
    const QString englishOverview = window.sectionList()->item(0)->text();

    // setLanguage emits languageChanged; the open sheet, the list rows and the page title must all
    // update without the test rebuilding anything.
    state.setLanguage("ja");
    const AppLocalization ja("ja");
    EXPECT_EQ(close->text(), ja.text("Close"));
    // Guards against ja.text returning "Close" unchanged, which would let the equality above pass
    // trivially.
    EXPECT_NE(close->text(), "Close");
    EXPECT_EQ(window.sectionList()->item(0)->text(), ja.text("Overview"));
    EXPECT_NE(window.sectionList()->item(0)->text(), englishOverview);
    EXPECT_EQ(window.currentPage()->findChild<QLabel*>("page.title")->text(), ja.text("Overview"));
}

TEST(MainWindowTest, ServiceNoticeFollowsPort) {
    FakeMainWindowState state;
    MainWindow window(state, {});
    auto* service = window.findChild<QLabel*>("sidebar.service");
    EXPECT_EQ(service->text(), "Service unavailable");
    // With bridgeFacts left unset, the notice can change only because the window reads facts when
    // factsChanged arrives.
    state.facts.port = 37645;
    emit state.factsChanged();
    EXPECT_EQ(service->text(), "Running in background");
}

TEST(MainWindowTest, MenuBarCarriesTheApplicationCommands) {
    FakeMainWindowState state;
    std::vector<std::optional<AppSection>> opened;
    int quits = 0;
    std::vector<QUrl> urls;
    // The options give, in this order: the callback for opening a section, the quit callback, the
    // site address, and the callback that opens a URL.
    MainWindow window(state, {[&](std::optional<AppSection> s) { opened.push_back(s); }, [&] { ++quits; },
                              QUrl(QStringLiteral("https://example.org/")), [&](const QUrl& u) { urls.push_back(u); }});
    std::map<QString, QAction*> actions;
    // Actions are keyed by their English text; if two shared a text, only the last would be kept.
    for (QAction* a : window.findChildren<QAction*>()) actions[a->text()] = a;
    ASSERT_TRUE(actions.count("Open Gavelink") && actions.count("Settings…") && actions.count("Quit Gavelink"));
    EXPECT_EQ(actions["Open Gavelink"]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_EQ(actions["Settings…"]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(actions["Quit Gavelink"]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    actions["Open Gavelink"]->trigger();
    actions["Settings…"]->trigger();
    actions["Quit Gavelink"]->trigger();
    // Open Gavelink asks for no particular section, while Settings asks for the settings section.
    EXPECT_EQ(opened, (std::vector<std::optional<AppSection>>{std::nullopt, AppSection::settings}));
    EXPECT_EQ(quits, 1);
    ASSERT_TRUE(actions.count("Privacy Policy"));
    actions["Privacy Policy"]->trigger();
    EXPECT_EQ(urls, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/privacy/"))});

    // Without a site address, the menu has no Privacy Policy entry at all.
    MainWindow noSite(state, {});
    for (QAction* a : noSite.findChildren<QAction*>()) EXPECT_NE(a->text(), "Privacy Policy");
}

// The sections list wears the focus ring only when the keyboard brought the focus: not as the
// window opens with the focus on it, nor after a click on a row.
TEST(MainWindowTest, TheSectionsListIsRingedOnlyForKeyboardFocus) {
    const testing::ApplicationStyle style;  // whose ring is the one every control wears
    FakeMainWindowState state;
    MainWindow window(state, {});
    window.resize(1020, 700);
    QListWidget* list = window.sectionList();
    QWidget* elsewhere = window.findChild<QWidget*>("toggle-sidebar");
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_TRUE(testing::giveFocus(list));
    // ActiveWindowFocusReason gives the focus the window gives as it opens; the flag must still be
    // off, or the first comparison would test nothing.
    list->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange));
    // The list as drawn with the focus elsewhere, the same row selected; the focus comes back.
    const auto unfocused = [&] {
        // The keyboard-focus flag is saved and put back, so taking the reference image leaves the
        // window as it found it.
        const bool keyboard = window.testAttribute(Qt::WA_KeyboardFocusChange);
        elsewhere->setFocus(Qt::MouseFocusReason);
        const QImage image = list->grab().toImage();
        window.setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
        list->setFocus(Qt::OtherFocusReason);
        return image;
    };

    // As the window opens.
    EXPECT_TRUE(list->hasFocus());
    // If the list is pixel-equal to its unfocused drawing, no ring is drawn.
    EXPECT_EQ(list->grab().toImage(), unfocused()) << "a ring at start";

    // A click on a row.
    const QRect row = list->visualItemRect(list->item(2));
    // A click on the centre of row 2 selects that row and leaves focus on the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(list->currentRow(), 2);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->grab().toImage(), unfocused()) << "a ring after a click";

    // Tab into it: the ring shows.
    elsewhere->setFocus(Qt::TabFocusReason);
    // The flag is set by hand along with the Tab reason, as a keyboard focus change would leave
    // it.
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    list->setFocus(Qt::TabFocusReason);
    EXPECT_NE(list->grab().toImage(), unfocused()) << "no ring for the keyboard";
}

TEST(FixedSidebarNavigationTest, ButtonAndShortcutToggleTheSidebar) {
    auto* sidebar = new QWidget;
    // The navigation gets a sidebar 210 px wide and two widgets to lay out: the sidebar and the
    // content.
    FixedSidebarNavigation nav(210, sidebar, new QWidget);
    nav.retranslate(AppLocalization("en"));
    nav.resize(900, 600);
    // The shortcut belongs to the window, and keys reach only the active one.
    nav.show();
    nav.activateWindow();
    // The toggle shortcut is heard only once the window is really active, hence the wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&nav));
    EXPECT_EQ(sidebar->width(), 210);
    QToolButton* toggle = nav.findChild<QToolButton*>("toggle-sidebar");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toolTip(), "Hide Sidebar");

    toggle->click();
    EXPECT_FALSE(sidebar->isVisible());
    // Once the sidebar is hidden, the reveal edge appears in its place.
    EXPECT_TRUE(nav.revealEdge()->isVisible());
    EXPECT_EQ(toggle->toolTip(), "Show Sidebar");

    // Ctrl+Meta+S sent to the toggle reaches the window's shortcut; pressing it a second time
    // hides the sidebar again, so the shortcut toggles and does not only show.
    QTest::keyClick(toggle, Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_FALSE(nav.revealEdge()->isVisible());
    EXPECT_EQ(toggle->toolTip(), "Hide Sidebar");
    QTest::keyClick(toggle, Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_FALSE(sidebar->isVisible());
}

// On a screen of ratio 2 the sidebar's symbols (in a selected row too) and its toggle are the
// theme's drawings for those pixels, not their 16 px drawings stretched.
TEST(MainWindowTest, SidebarSymbolsAreDrawnForTheScreensPixelRatio) {
    FakeMainWindowState state;
    MainWindow window(state, {});
    std::vector<std::tuple<const char*, QIcon, QIcon::Mode>> shown;
    for (int row = 0; row < window.sectionList()->count(); ++row) {
        // Rows follow the order of kAllAppSections, so a row index picks its section's symbol.
        const char* symbol = symbolName(kAllAppSections[size_t(row)]);
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected})
            shown.emplace_back(symbol, window.sectionList()->item(row)->icon(), mode);
    }
    auto* toggle = window.findChild<QToolButton*>("toggle-sidebar");
    ASSERT_NE(toggle, nullptr);
    shown.emplace_back("sidebar.left", toggle->icon(), QIcon::Normal);
    for (const auto& [symbol, icon, mode] : shown) {
        // A 16 px request at ratio 2 must give a 32x32 pixmap tagged with ratio 2; comparing
        // coverage with the theme's own 2x drawing also catches a stretched 16 px image, whose
        // size alone would match.
        const QPixmap pixmap = icon.pixmap(QSize(16, 16), 2.0, mode);
        EXPECT_EQ(pixmap.size(), QSize(32, 32)) << symbol << " in mode " << mode;
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0) << symbol << " in mode " << mode;
        EXPECT_EQ(testing::symbolCoverage(pixmap.toImage()),
                  testing::symbolCoverage(testing::themeDrawing(symbol, 16, 2.0)))
            << symbol << " in mode " << mode;
    }
}

// The sidebar keeps its width at the desktops' usual font sizes and widens with a larger font, as
// much as the font grows, also when the desktop changes its font while the window is open.
TEST(FixedSidebarNavigationTest, TheSidebarWidensWithALargerFontOnly) {
    // Puts the application font back when the test ends, even when an ASSERT returns early.
    struct FontKept {
        QFont font = QApplication::font();
        ~FontKept() { QApplication::setFont(font); }
    } kept;
    auto* sidebar = new QWidget;
    FixedSidebarNavigation nav(210, sidebar, new QWidget);
    nav.resize(900, 600);
    nav.show();
    // Ending on 9 after 14 checks that the sidebar narrows again when the font shrinks while the
    // window is open.
    for (qreal points : {9.0, 10.0, 11.0, 14.0, 9.0}) {
        QFont font = kept.font;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        ASSERT_TRUE(testing::pumpUntil([&] { return nav.font().pointSizeF() == points; }));
        // Waits for the sidebar to settle at its minimum width; this is not asserted, because the
        // checks below state what that width must be.
        testing::pumpUntil([&] { return sidebar->width() == sidebar->minimumWidth(); });
        // Up to 11 pt the width stays at 210; above that it grows with the font, so 14 pt gives
        // 210*14/11, about 267, within 4 px.
        if (points <= 11)
            EXPECT_EQ(sidebar->width(), 210) << points;
        else
            EXPECT_NEAR(sidebar->width(), 210 * points / 11, 4) << points;
    }
}

TEST(FixedSidebarNavigationTest, RevealStripNeedsFortyPixelsToTheRight) {
    struct Case {
        int distance;
        bool reveals;
    } cases[] = {{39, false}, {40, true}, {-60, false}, {120, true}};
    for (const auto& c : cases) {
        // A fresh navigation for each case, so one case's reveal cannot carry over into the next.
        auto* sidebar = new QWidget;
        FixedSidebarNavigation nav(210, sidebar, new QWidget);
        nav.resize(900, 600);
        nav.show();
        nav.setSidebarVisible(false);
        SidebarRevealEdge* edge = nav.revealEdge();
        ASSERT_TRUE(edge->isVisible());
        EXPECT_EQ(edge->width(), SidebarRevealEdge::kWidth);
        EXPECT_EQ(edge->height(), nav.height());
        // Drags in between move nothing; only where the button comes up counts.
        QTest::mousePress(edge, Qt::LeftButton, {}, QPoint(5, 300));
        // The move goes three times as far as the release, for example to x=122 when the release
        // is at x=44, so a reveal decided during the drag would give the wrong answer.
        QTest::mouseMove(edge, QPoint(5 + c.distance * 3, 300));
        QTest::mouseRelease(edge, Qt::LeftButton, {}, QPoint(5 + c.distance, 300));
        EXPECT_EQ(nav.sidebarVisible(), c.reveals) << c.distance;
        EXPECT_EQ(sidebar->isVisible(), c.reveals) << c.distance;
    }
}

TEST(OverviewPageTest, RowsStepsAndNoticeButtonsSelectTheirSections) {
    FakeMainWindowState state;
    state.facts.readiness.port = 0;  // the service notice is shown
    state.facts.port = 0;
    OverviewPage page(state);
    page.resize(1000, 700);
    page.show();
    struct Case {
        const char* button;
        AppSection section;
    } cases[] = {
        {"overview.connection.settings", AppSection::settings},
        {"overview.connection.devices", AppSection::devices},
        {"overview.connection.integrations", AppSection::integrations},
        {"overview.connection.projects", AppSection::projects},
        {"overview.setup.devices", AppSection::devices},
        {"overview.notice.service.settings", AppSection::settings},
    };
    for (const auto& c : cases) {
        // Reset before each click, so a button that did nothing would leave overview and fail.
        state.section = AppSection::overview;
        auto* button = page.findChild<QAbstractButton*>(c.button);
        ASSERT_NE(button, nullptr) << c.button;
        // Anywhere on the row counts, also the empty space between title and value.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        EXPECT_EQ(state.section, c.section) << c.button;
    }
}

TEST(OverviewPageTest, OutsideTextIsPlainAndAttentionIsMarked) {
    FakeMainWindowState state;
    state.facts.port = 37645;
    // Markup as the LAN address checks that the value label shows it as literal text.
    state.facts.lanAddress = "<b>x</b>";
    state.facts.readiness.port = 37645;
    state.facts.readiness.pairedDevices = 1;  // paired, no registration: attention
    OverviewPage page(state);
    auto value = [&](const char* row) {
        return page.findChild<QAbstractButton*>(row)->findChild<QLabel*>("value");
    };
    EXPECT_EQ(value("overview.connection.settings")->textFormat(), Qt::PlainText);
    // The value joins address and port as address:port.
    EXPECT_EQ(value("overview.connection.settings")->text(), "<b>x</b>:37645");
    // One paired device with no push registration marks the devices value with the attention
    // property; the settings value stays unmarked.
    EXPECT_TRUE(value("overview.connection.devices")->property("attention").toBool());
    EXPECT_FALSE(value("overview.connection.settings")->property("attention").toBool());
}

// A notice's body wraps onto as many lines as its card needs; none is cut with an ellipsis.
TEST(OverviewPageTest, NoticeBodiesWrapInTheirCards) {
    FakeMainWindowState state;
    state.facts.port = 0;
    state.facts.readiness.port = 0;
    // Together with the stopped service, this shows two notices: the service notice and the
    // notifications notice.
    state.facts.readiness.hasPushStorageIssue = true;
    OverviewPage page(state);
    // The narrow width forces the bodies to wrap, and the tall height leaves room for every line.
    page.resize(560, 1600);
    ASSERT_TRUE(testing::showSettled(&page));  // width, then height for it
    for (const char* name : {"overview.notice.service.message", "overview.notice.notifications.message"}) {
        auto* body = page.findChild<QLabel*>(name);
        ASSERT_NE(body, nullptr) << name;
        EXPECT_TRUE(body->wordWrap()) << name;
        // A label at least as tall as heightForWidth at its own width shows all its wrapped lines.
        EXPECT_GE(body->height(), body->heightForWidth(body->width())) << name;
    }
    auto* push = page.findChild<QLabel*>("overview.notice.notifications.message");
    // Only the end of the text is checked; what the message says before it is left open.
    EXPECT_TRUE(push->text().endsWith("Notification storage could not be read. Local connections may still work."))
        << push->text().toStdString();
}

// The reason a start failed is often learnt after the notice that the service is not running
// first showed: the same title and message, and now the details.
TEST(OverviewPageTest, AStartErrorLearntLaterShowsInTheServiceNotice) {
    FakeMainWindowState state;
    state.facts.port = 0;
    state.facts.readiness.port = 0;
    OverviewPage page(state);
    // There is no details label until a start error is known.
    EXPECT_EQ(page.findChild<QLabel*>("overview.notice.service.details"), nullptr);
    state.facts.readiness.startError = UiText{"Port %1 is in use.", {std::string("37645")}};
    // The page is re-rendered directly, without factsChanged, as the window would do on a change
    // of facts.
    page.render();
    auto* details = page.findChild<QLabel*>("overview.notice.service.details");
    ASSERT_NE(details, nullptr);
    // The argument is substituted for %1 in the shown text.
    EXPECT_EQ(details->text(), "Port 37645 is in use.");
}

TEST(OverviewPageTest, CompleteSetupFoldsAndExpandsAgain) {
    FakeMainWindowState state;
    auto& f = state.facts;
    f.inApplicationsFolder = true;
    f.pairingCount = 1;
    f.pushRegisteredDevices = 1;
    f.projectCount = 1;
    f.claude = testing::connectedReport();
    // Every count is at least one and Claude is connected on both the facts and the readiness, so
    // each step is done and the checklist starts folded.
    f.readiness.pairedDevices = f.readiness.pushRegistrations = f.readiness.projectCount = 1;
    f.readiness.claude = f.claude;
    OverviewPage page(state);
    auto title = [&] { return page.findChild<QLabel*>("overview.setup.title")->text(); };
    EXPECT_EQ(title(), "Setup complete");
    EXPECT_EQ(page.findChild<QAbstractButton*>("overview.setup.devices"), nullptr);
    page.findChild<QAbstractButton*>("toggle-setup-checklist")->click();
    // Clicking the toggle rebuilds the checklist, and the replaced widgets are deleted later;
    // flushing those deletions leaves findChild only the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(title(), "First-time setup");
    auto* step = page.findChild<QAbstractButton*>("overview.setup.devices");
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->property("done").toBool());
    // Once expanded, the toggle offers to collapse again.
    EXPECT_EQ(page.findChild<QAbstractButton*>("toggle-setup-checklist")->findChild<QLabel*>("text")->text(),
              "Collapse");
}

// Whether a step is done shows only in its tick; a screen reader hears it in words, in each
// language, and hears it change when the step is done.
TEST(OverviewPageTest, SetupStepsSayWhetherTheyAreDone) {
    struct Case {
        const char* language;
        const char* done;
        const char* notDone;
    } cases[] = {
        {"en", "Done", "Not done yet"},
        {"ja", "完了", "未完了"},
        {"zh-Hans", "已完成", "尚未完成"},
        {"zh-Hant", "已完成", "尚未完成"},
    };
    FakeMainWindowState state;
    state.facts.inApplicationsFolder = true;
    state.facts.pairingCount = 1;
    // Being in the applications folder makes the settings step done, and a pairing plus a push
    // registration make the devices step done; integrations and projects stay undone until a
    // project exists or an agent is connected.
    state.facts.pushRegisteredDevices = 1;
    OverviewPage page(state);
    auto show = [&] {
        page.render();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    auto heard = [&](const char* step, QAccessible::Text text) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(page.findChild<QAbstractButton*>(QStringLiteral("overview.setup.") + step));
        // A missing step gives a readable failure instead of a null dereference.
        return accessible ? accessible->text(text).toStdString() : std::string("(no step)");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        state.language = c.language;
        // Reset on each round, because the previous language's round ended with Claude connected.
        state.facts.claude = InstallReport{};
        show();
        const AppLocalization localization(c.language);
        // The accessible name is the step's title in the current language; the description says
        // whether the step is done.
        EXPECT_EQ(heard("settings", QAccessible::Name), localization.text("Install Gavelink").toStdString());
        EXPECT_EQ(heard("settings", QAccessible::Description), c.done);
        EXPECT_EQ(heard("devices", QAccessible::Description), c.done);
        EXPECT_EQ(heard("integrations", QAccessible::Name), localization.text("Connect an agent").toStdString());
        EXPECT_EQ(heard("integrations", QAccessible::Description), c.notDone);
        EXPECT_EQ(heard("projects", QAccessible::Description), c.notDone);
        // Connecting Claude alone turns the integrations step into done, and the description must
        // follow after a re-render.
        state.facts.claude = testing::connectedReport();
        show();
        EXPECT_EQ(heard("integrations", QAccessible::Description), c.done);
    }
}

TEST(OverviewPageTest, BoardAreaTakesTheBoardAndRevealCentres) {
    FakeMainWindowState state;
    OverviewPage page(state);
    page.resize(1000, 400);
    page.show();
    auto* board = new QWidget;
    // The board is far taller than the 400 px page, so the page must scroll to reach the card.
    board->setMinimumHeight(1500);
    auto* card = new QWidget(board);
    card->setGeometry(0, 1000, 200, 100);
    page.setBoardView(board);
    EXPECT_EQ(page.boardView(), board);
    // Lets the layout settle, so the card's position within the viewport is real before centring.
    QCoreApplication::processEvents();
    page.centreOn(card);
    // The point (0, 50) is the middle of the 100 px card, which centreOn should place at the
    // viewport's middle, within 1 px.
    const int centre = card->mapTo(page.viewport(), QPoint(0, 50)).y();
    EXPECT_NEAR(centre, page.viewport()->height() / 2, 1);
}

// The full request breaks each line of a command as a terminal does: where the width is full,
// never early after a "-", "--" or "/".
TEST(MainWindowTest, TheFullRequestBreaksCommandsOnlyWhereTheWidthForcesIt) {
    Approval approval = sampleApproval();
    QStringList commands = testing::commandsWithOptions();
    // Each command is added again joined to itself, long enough that it has to wrap in the sheet.
    for (const QString& command : testing::commandsWithOptions()) commands << command + QStringLiteral(" ") + command;
    approval.detail = commands.join(QLatin1Char('\n')).toStdString();
    AppLocalization en("en");
    ApprovalSheet sheet(approval, en);
    ASSERT_TRUE(testing::showSettled(&sheet));
    auto* detail = sheet.findChild<QPlainTextEdit*>("approval.sheet.detail");
    ASSERT_NE(detail, nullptr);
    int broken = 0;
    for (QTextBlock block = detail->document()->begin(); block.isValid(); block = block.next()) {
        SCOPED_TRACE(block.text().toStdString());
        const QTextLayout* layout = block.layout();
        ASSERT_GT(layout->lineCount(), 0);
        QStringList lines;
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
        broken += lines.size() > 1;
        // The first line's width is the width available to every line, and it is checked against
        // where each break falls.
        EXPECT_TRUE(testing::brokenOnlyWhereFull(block.text(), lines, detail->font(), layout->lineAt(0).width()));
    }
    // commands holds n originals plus n doubled lines, so size()/2 is n; at least n blocks must
    // wrap, which shows the check above really met wrapped lines.
    EXPECT_GE(broken, commands.size() / 2) << "the doubled commands take more than one line";
}

TEST(MainWindowTest, TheSheetKeepsTheReadersPlaceWhileItsRequestStaysTheSame) {
    FakeMainWindowState state;
    MainWindow window(state, {});
    window.show();
    Approval approval = sampleApproval();
    // 200 extra lines make the detail tall enough to scroll.
    for (int i = 0; i < 200; ++i) approval.detail += "\nline " + std::to_string(i);
    state.setPresentedApproval(approval);
    ApprovalSheet* sheet = window.sheet();
    ASSERT_NE(sheet, nullptr);
    auto* detail = sheet->findChild<QPlainTextEdit*>("approval.sheet.detail");
    // Lets the detail lay out its text, so the scroll bar has a range to scroll in.
    QCoreApplication::processEvents();
    QTextCursor selection = detail->textCursor();
    selection.setPosition(5);
    selection.setPosition(40, QTextCursor::KeepAnchor);
    detail->setTextCursor(selection);
    detail->verticalScrollBar()->setValue(detail->verticalScrollBar()->maximum() / 2);
    const int scrolled = detail->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // Another request arrived: the one being read is handed over again, unchanged.
    state.setPresentedApproval(approval);
    EXPECT_EQ(window.sheet(), sheet);
    EXPECT_EQ(detail->textCursor().selectionStart(), 5);
    EXPECT_EQ(detail->textCursor().selectionEnd(), 40);
    EXPECT_EQ(detail->verticalScrollBar()->value(), scrolled);

    approval.detail = "rm -rf dist";
    state.setPresentedApproval(approval);
    // A changed request shows its new text in the detail.
    EXPECT_EQ(detail->toPlainText(), "rm -rf dist");
}

TEST(OverviewPageTest, NoticesConnectionsAndChecklistKeepTheFocusAcrossChangesThatLeaveThemAlone) {
    FakeMainWindowState state;  // nothing listens: the service notice shows
    state.facts.projectCount = 1;
    OverviewPage page(state);
    page.resize(1000, 900);
    const char* names[] = {"overview.notice.service.settings", "overview.connection.projects", "overview.setup.projects"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A QPointer turns the target being deleted by the re-render into a failed ASSERT, not a
        // dangling pointer.
        QPointer<QWidget> target = page.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(target);
        ASSERT_TRUE(testing::giveFocus(target));
        auto* projectsValue = page.findChild<QWidget*>("overview.connection.projects")->findChild<QLabel*>("value");
        const QString before = projectsValue->text();
        // Only the projects row's value tells of a project added.
        ++state.facts.projectCount;
        page.render();  // what the window does on each change of the facts
        ASSERT_TRUE(target);
        EXPECT_TRUE(target->hasFocus());
        // The changed value proves that render really ran while the focused widget survived.
        EXPECT_NE(projectsValue->text(), before);
    }
}

// Tab takes the window as it is shown, whatever order its blocks were made in: the sidebar, then the
// page, where a board given after the page was built and a notice that appears later come before
// the connections below them; the scrolling page itself is no stop.
TEST(OverviewPageTest, TabFollowsTheBlocksAsShownNotAsTheyWereMade) {
    FakeMainWindowState state;
    // The service is listening on the default hook port, so the service notice is absent when the
    // page is first built.
    state.facts.port = state.facts.readiness.port = kDefaultHookPort;
    state.facts.readiness.relay = RelayEndpoint::configured("https://relay.example.org", RelayEndpoint::Source::bundle);
    MainWindow window(state, {});
    window.resize(1020, 900);
    window.show();
    ASSERT_EQ(window.findChild<QWidget*>("overview.notice.service.settings"), nullptr);
    // The board is supplied after the page exists, so it is created later than the connection rows
    // it must come before in the tab order.
    window.setBoardFactory([] {
        auto* board = new QWidget;
        auto* button = new QPushButton(QStringLiteral("Show All"), board);
        button->setObjectName(QStringLiteral("board.button"));
        board->setMinimumHeight(60);
        return board;
    });
    state.facts.port = state.facts.readiness.port = 0;  // the service stops: its notice appears
    emit state.factsChanged();
    // Three rounds of events let the rebuilt notice and the board be laid out before the tab order
    // is read.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();

    const std::vector<QWidget*> stops = testing::tabStops(&window);
    QStringList names;
    for (QWidget* stop : stops) names << stop->objectName();
    // The page's first stop comes right after the sidebar toggle; if the toggle is missing,
    // indexOf gives -1, so first is 0 and the assert rejects it.
    const qsizetype first = names.indexOf("toggle-sidebar") + 1;
    ASSERT_GE(first, 1) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(names.mid(first, 3), (QStringList{"overview.notice.service.settings", "board.button",
                                                "overview.connection.settings"}))
        << names.join(QLatin1Char(' ')).toStdString();
    // Each stop must come after the one before it in reading order, across the whole window.
    for (size_t i = 1; i < stops.size(); ++i)
        EXPECT_TRUE(testing::readAfter(stops[i - 1], stops[i])) << names[qsizetype(i)].toStdString();
}

// However focus comes into a page from outside it, what takes it is brought into sight; focus that
// a click takes, or that the window gives back as it comes forward, leaves the page where it is.
TEST(OverviewPageTest, FocusComingInFromOutsideThePageIsBroughtIntoView) {
    FakeMainWindowState state;  // the service is stopped: its notice's link is the page's first stop
    MainWindow window(state, {});
    window.resize(1020, 600);
    window.setBoardFactory([] {
        auto* board = new QWidget;
        board->setMinimumHeight(1200);
        return board;
    });
    // The overview must be an AppPage, whose viewport and vertical scroll bar the checks below
    // use.
    auto* page = qobject_cast<AppPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testing::giveFocus(window.sectionList()));
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    std::vector<QWidget*> pageStops;
    for (QWidget* stop : testing::tabStops(&window))
        if (page->isAncestorOf(stop)) pageStops.push_back(stop);
    // At least two stops, so that the first and last stops are different widgets.
    ASSERT_GE(pageStops.size(), 2u);
    QWidget* firstStop = pageStops.front();
    QWidget* lastStop = pageStops.back();
    ASSERT_EQ(firstStop->objectName(), "overview.notice.service.settings");
    QScrollBar* scroll = page->verticalScrollBar();
    // True only if the whole widget lies inside the viewport, not just a part of it.
    auto inView = [page](QWidget* w) {
        return page->viewport()->rect().contains(QRect(w->mapTo(page->viewport(), QPoint()), w->size()));
    };

    struct Case {
        const char* how;
        bool fromBottom;  // where the page stands before: at its end, or else at its start
        std::function<void()> move;
        // The widget that must hold the focus after the move, and whether the page must scroll it
        // fully into view.
        QWidget* expected;
        bool brought;
    };
    const Case cases[] = {
        {"Tab from the sidebar", true,
         [&] {
             window.findChild<QWidget*>("toggle-sidebar")->setFocus(Qt::TabFocusReason);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         },
         firstStop, true},
        {"Shift+Tab from the sidebar", false,
         [&] {
             window.sectionList()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
         },
         lastStop, true},
        {"a mnemonic", false, [&] { lastStop->setFocus(Qt::ShortcutFocusReason); }, lastStop, true},
        {"code", true, [&] { firstStop->setFocus(); }, firstStop, true},
        {"a click", false, [&] { lastStop->setFocus(Qt::MouseFocusReason); }, lastStop, false},
        {"the window coming forward", true, [&] { firstStop->setFocus(Qt::ActiveWindowFocusReason); }, firstStop,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Every case starts with focus in the sidebar and the page scrolled away from the expected
        // stop, which the next assert confirms.
        window.sectionList()->setFocus(Qt::TabFocusReason);
        scroll->setValue(c.fromBottom ? scroll->maximum() : 0);
        ASSERT_FALSE(inView(c.expected));
        const int before = scroll->value();
        c.move();
        ASSERT_EQ(QApplication::focusWidget(), c.expected);
        // Cases that bring the stop must show it whole; the others must leave the scroll position
        // exactly where it was.
        if (c.brought)
            EXPECT_TRUE(inView(c.expected));
        else
            EXPECT_EQ(scroll->value(), before);
    }
}

TEST(OverviewPageTest, AppearingShowsTheStateAsItIsNow) {
    FakeMainWindowState state;
    MainWindow window(state, {});
    auto done = [&window] {
        // Flushes deferred deletions first, so findChild does not find a step that a re-render has
        // already replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* step = window.findChild<QWidget*>(QStringLiteral("overview.setup.devices"));
        return step && step->property("done").toBool();
    };
    EXPECT_FALSE(done());
    // A phone was paired while the overview was not on screen, and nothing has said so yet.
    state.bridgeFacts = state.facts;
    state.bridgeFacts->pairingCount = 1;
    state.bridgeFacts->pushRegisteredDevices = 1;
    // Showing the window, with no signal emitted, must run a refresh that copies bridgeFacts into
    // facts and marks the devices step done.
    window.show();
    EXPECT_TRUE(done());
}

}  // namespace
}  // namespace gavelink
