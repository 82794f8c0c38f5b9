#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <filesystem>

#include "app/state_readiness.h"
#include "shell/app_delegate.h"
#include "shell/app_display.h"
#include "app/app_state_fixture.h"
#include "platform/build_info.h"
#include "qt_main/screen_of_its_own.h"
#include "support/process.h"
#include "support/scoped_environment.h"
#include "ui/main/app_page.h"
#include "ui/main/approval_sheet.h"
#include "ui/main/main_window.h"
#include "ui/menu/menu_panel.h"
#include "ui/board/work_status_cards.h"
#include "ui/board/work_status_view.h"
#include "ui/pages/devices_page.h"
#include "ui/pages/integrations_page.h"
#include "ui/pages/projects_page.h"
#include "ui/pages/settings_page.h"

using namespace gavelink;
using namespace gavelink::testing;

// Geometry as people read it in a failure. Beside Qt's types, where the test framework looks.
static void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.width() << "x" << r.height() << " at " << r.x() << "," << r.y();
}
static void PrintTo(const QSize& s, std::ostream* out) { *out << s.width() << "x" << s.height(); }
static void PrintTo(const QPoint& p, std::ostream* out) { *out << p.x() << "," << p.y(); }

namespace {

// The board's widgets have no meta-object of their own, so qobject_cast cannot tell them apart.
template <typename T>
size_t countOf(const QWidget& root) {
    size_t n = 0;
    for (QWidget* w : root.findChildren<QWidget*>()) n += dynamic_cast<T*>(w) != nullptr;
    return n;
}

struct DelegateHarness {
    // `trayHost`: whether the desktop has a tray; none means no tray icon is ever made.
    explicit DelegateHarness(AppStateHarness::Settings settings = {}, std::optional<bool> trayHost = std::nullopt)
        : windows(std::make_shared<QtAppWindows>()) {
        settings.windows = windows;
        state = std::make_unique<AppStateHarness>(settings);
        AppDelegate::Options options;
        options.windows = windows;
        options.defaults = std::shared_ptr<UserDefaults>(&state->defaults(), [](UserDefaults*) {});
        options.askUserToQuit = [this] {
            ++asked;
            return answer;
        };
        options.quit = [this] { ++quits; };
        options.tray = trayHost.has_value();
        options.trayHostAvailable = [trayHost] { return trayHost.value_or(false); };
        delegate = std::make_unique<AppDelegate>(state->state(), std::move(options));
    }
    ~DelegateHarness() { delegate.reset(); }

    std::shared_ptr<QtAppWindows> windows;
    std::unique_ptr<AppStateHarness> state;
    std::unique_ptr<AppDelegate> delegate;
    int asked = 0;
    bool answer = false;
    int quits = 0;
};

}  // namespace

TEST(AppDelegateTest, LaunchShowsTheWindowUnlessAutostartedWithATray) {
    struct Case {
        bool autostart;
        bool trayHost;
        bool window;
    };
    // Without a tray nothing could reopen the window, so even an autostart shows it.
    for (const Case c : {Case{false, true, true}, Case{false, false, true}, Case{true, true, false},
                         Case{true, false, true}}) {
        SCOPED_TRACE(::testing::Message() << "autostart " << c.autostart << ", tray host " << c.trayHost);
        DelegateHarness h({}, c.trayHost);
        h.delegate->launch(c.autostart);
        ASSERT_EQ(h.delegate->mainWindow() && h.delegate->mainWindow()->isVisible(), c.window);
        // A window the user waits for comes first; the icon follows on the next turn of the event loop.
        EXPECT_EQ(h.delegate->trayIcon() != nullptr, c.trayHost && !c.window);
        QCoreApplication::processEvents();
        EXPECT_EQ(h.delegate->trayIcon() != nullptr, c.trayHost);
        if (c.window) {
            MainWindow* window = h.delegate->mainWindow();
            EXPECT_EQ(window->minimumSize(), QSize(920, 600));
            EXPECT_EQ(window->size(), QSize(1020, 740));
            // Centred as a frameless window would be: the frame's corner where that window's would be.
            const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
            EXPECT_EQ(window->frameGeometry().topLeft(), free.center() - QRect(0, 0, 1020, 740).center());
        }
    }
}

TEST(AppDelegateTest, WindowEventsSetTheHiddenFlag) {
    DelegateHarness h;
    AppState& state = h.state->state();
    h.delegate->showMainWindow(AppSection::overview);
    MainWindow* window = h.delegate->mainWindow();
    EXPECT_TRUE(state.board().boardVisible());

    window->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(state.board().boardVisible());
    h.delegate->showMainWindow();  // restores
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(state.board().boardVisible());

    window->close();
    EXPECT_FALSE(state.board().boardVisible());
    EXPECT_FALSE(h.windows->hasVisibleMainWindow());
    // Closing keeps the window for the next show, with its section.
    h.delegate->showMainWindow(AppSection::settings);
    EXPECT_EQ(h.delegate->mainWindow(), window);
    EXPECT_EQ(state.selectedSection(), AppSection::settings);
    EXPECT_FALSE(state.board().boardVisible());  // the board is on the overview only
    h.delegate->showMainWindow();
    EXPECT_EQ(state.selectedSection(), AppSection::settings);
}

TEST(AppDelegateTest, ARequestRowOpensTheOverviewThenRevealsIt) {
    DelegateHarness h;
    TempDir project;
    AppState& state = h.state->state();
    state.setSelectedSection(AppSection::devices);
    ASSERT_TRUE(state.settings().addProject(project.path().string()));
    auto hook = parkRequest(state.service().port(), project.path().string(), "s");
    ASSERT_TRUE(h.state->pumpUntil([&] { return state.approvals().pending().size() == 1; }));

    MenuPanel* panel = h.delegate->menuPanel();
    h.delegate->showMenuPanel();
    const auto rows = panel->findChildren<MenuRow*>(QStringLiteral("menu.request"));
    ASSERT_EQ(rows.size(), 1);
    rows[0]->click();
    EXPECT_EQ(state.selectedSection(), AppSection::overview);
    ASSERT_NE(h.delegate->mainWindow(), nullptr);
    EXPECT_TRUE(h.delegate->mainWindow()->isVisible());
    // The board takes the reveal: the request's card is there and the request no longer waits to be revealed.
    EXPECT_TRUE(h.state->pumpUntil([&] { return !state.approvals().approvalToReveal().has_value(); }));
    EXPECT_EQ(countOf<WorkApprovalCard>(*h.delegate->mainWindow()), 1u);

    // With a request waiting, quitting asks; keeping it running changes nothing.
    EXPECT_FALSE(h.delegate->requestQuit());
    EXPECT_EQ(h.asked, 1);
    EXPECT_EQ(h.quits, 0);
    h.answer = true;
    EXPECT_TRUE(h.delegate->requestQuit());
    EXPECT_EQ(h.quits, 1);
}

// A request chosen in the panel is in sight however the window stood: on another page, closed there,
// or on the overview. It is the last of more requests than the collapsed board shows, so the board
// has to open up for it too.
TEST(AppDelegateTest, AChosenRequestIsInViewWhereverTheWindowStood) {
    struct Case {
        const char* how;
        AppSection section;
        bool closed;
    };
    for (const Case c : {Case{"from another page", AppSection::devices, false},
                         Case{"from a window closed on another page", AppSection::devices, true},
                         Case{"from the overview", AppSection::overview, false}}) {
        SCOPED_TRACE(c.how);
        DelegateHarness h;
        TempDir project;
        AppState& state = h.state->state();
        ASSERT_TRUE(state.settings().addProject(project.path().string()));
        std::vector<std::unique_ptr<RawConnection>> hooks;
        for (int i = 0; i < 7; ++i)
            hooks.push_back(parkRequest(state.service().port(), project.path().string(), "s" + std::to_string(i)));
        ASSERT_TRUE(h.state->pumpUntil([&] { return state.approvals().pending().size() == hooks.size(); }));
        const std::vector<Approval> pending = state.approvals().pending();
        const std::string chosen = std::max_element(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
                                       return std::tie(a.createdAt, a.id) < std::tie(b.createdAt, b.id);
                                   })->id;  // the board's last card
        h.delegate->showMainWindow(c.section);
        MainWindow* window = h.delegate->mainWindow();
        window->resize(window->minimumSize());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (c.closed) window->close();

        // What choosing the request's row in the panel does.
        h.delegate->showMainWindow(AppSection::overview);
        state.approvals().setApprovalToReveal(chosen);
        ASSERT_TRUE(h.state->pumpUntil([&] { return !state.approvals().approvalToReveal().has_value(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();

        auto* page = qobject_cast<AppPage*>(window->currentPage());
        ASSERT_NE(page, nullptr);
        auto* board = dynamic_cast<WorkStatusView*>(page->findChild<QWidget*>(QStringLiteral("overview.work")));
        ASSERT_NE(board, nullptr);
        QWidget* card = board->cardWidget(WorkStatusBoard::CardID::approval(chosen));
        ASSERT_NE(card, nullptr);
        const QRect shown(card->mapTo(page->viewport(), QPoint()), card->size());
        EXPECT_TRUE(page->viewport()->rect().contains(shown))
            << "card at " << shown.top() << ".." << shown.bottom() << ", view 0.." << page->viewport()->height();
    }
}

// A closed panel is not rebuilt for each request that arrives; it shows them all as it opens.
TEST(AppDelegateTest, AClosedPanelIsDrawnAsItOpens) {
    DelegateHarness h;
    TempDir project;
    AppState& state = h.state->state();
    ASSERT_TRUE(state.settings().addProject(project.path().string()));
    MenuPanel* panel = h.delegate->menuPanel();
    ASSERT_FALSE(panel->isVisible());
    const QList<QWidget*> closed = panel->findChildren<QWidget*>();

    auto first = parkRequest(state.service().port(), project.path().string(), "s1");
    auto second = parkRequest(state.service().port(), project.path().string(), "s2");
    ASSERT_TRUE(h.state->pumpUntil([&] { return state.approvals().pending().size() == 2; }));
    EXPECT_EQ(panel->findChildren<QWidget*>(), closed);

    h.delegate->showMenuPanel();
    EXPECT_EQ(panel->findChildren<MenuRow*>(QStringLiteral("menu.request")).size(), 2);
    panel->hide();
}

// The panel opens before the requests reach it (the refresh that opening runs brings them, or they
// arrive while it is open); every row still takes the height of its two lines.
TEST(AppDelegateTest, TheOpenPanelGrowsToTheRequestsThatArriveAfterItOpened) {
    DelegateHarness h;
    TempDir project;
    AppState& state = h.state->state();
    ASSERT_TRUE(state.settings().addProject(project.path().string()));
    MenuPanel* panel = h.delegate->menuPanel();
    h.delegate->showMenuPanel();
    ASSERT_TRUE(panel->isVisible());
    const int emptyHeight = panel->height();

    const std::string longCommand = "npm run test -- --watch=false --reporter=dot --coverage --runInBand "
                                    "--testTimeout=120000 --maxWorkers=2 src/payments/gateway src/payments/ledger";
    auto first = parkRequest(state.service().port(), project.path().string(), "s1", longCommand);
    auto second = parkRequest(state.service().port(), project.path().string(), "s2");
    ASSERT_TRUE(h.state->pumpUntil([&] { return state.approvals().pending().size() == 2; }));
    QApplication::processEvents();
    QApplication::processEvents();

    const auto rows = panel->findChildren<MenuRow*>(QStringLiteral("menu.request"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_GT(panel->height(), emptyHeight);
    // What wraps needs the height of its lines at the width it has.
    EXPECT_GE(panel->height(),
              panel->hasHeightForWidth() ? panel->heightForWidth(panel->width()) : panel->sizeHint().height());
    for (MenuRow* row : rows) {
        ASSERT_TRUE(row->isVisible());
        EXPECT_GE(row->height(),
                  row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->layout()->sizeHint().height());
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;  // the symbols
            EXPECT_GE(label->height(),
                      label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height())
                << label->text().toStdString();
        }
    }
    // The long command shows its first two lines, the second ending in an ellipsis.
    QStringList details;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("npm run test"))) details << label->text();
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0].count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(details[0].endsWith(QChar(0x2026)));
}

TEST(AppDelegateTest, TheTrayPanelFollowsTheDesktopsLocale) {
    ScopedEnvironment japanese({{"LANGUAGE", "ja"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt},
                                {"LANG", "ja_JP.UTF-8"}});
    DelegateHarness h;
    auto openRow = [&] { return h.delegate->menuPanel()->findChild<QWidget*>(QStringLiteral("menu.open")); };
    auto changeLocale = [](const char* language, const char* lang) {
        ScopedEnvironment system({{"LANGUAGE", language}, {"LANG", lang}});
        QEvent systemChange(QEvent::LocaleChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &systemChange);
    };
    h.delegate->showMenuPanel();
    ASSERT_NE(openRow(), nullptr);
    EXPECT_EQ(openRow()->accessibleName(), AppLocalization("ja").text("Open Gavelink"));

    // The open panel follows at once.
    changeLocale("zh_TW", "zh_TW.UTF-8");
    ASSERT_NE(AppLocalization("zh-Hant").text("Open Gavelink"), AppLocalization("ja").text("Open Gavelink"));
    EXPECT_EQ(openRow()->accessibleName(), AppLocalization("zh-Hant").text("Open Gavelink"));

    // A closed one is brought up to date as it opens again.
    h.delegate->menuPanel()->hide();
    changeLocale("ja", "ja_JP.UTF-8");
    h.delegate->showMenuPanel();
    EXPECT_EQ(openRow()->accessibleName(), AppLocalization("ja").text("Open Gavelink"));
}

TEST(AppDelegateTest, QuitsWithoutAskingWhenNothingWaits) {
    DelegateHarness h;
    EXPECT_TRUE(h.delegate->requestQuit());
    EXPECT_EQ(h.asked, 0);
    EXPECT_EQ(h.quits, 1);
}

TEST(AppDelegateTest, CopyPutsExactlyTheReportOnTheClipboard) {
    DelegateHarness h;
    const DiagnosticsReport::BuildValues build{BuildInfo::version(), BuildInfo::build(), BuildInfo::gitCommit(),
                                               BuildInfo::gitDate(), BuildInfo::environment()};
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(h.delegate->copyDiagnostics());
    const std::time_t after = std::time(nullptr);
    const QString copied = QGuiApplication::clipboard()->text();
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t)
        matched = copied.toStdString() == DiagnosticsReport::text(build, diagnosticsSnapshotOf(h.state->state()), t);
    EXPECT_TRUE(matched) << copied.toStdString();
}

// The tray panel's copy reads the bridge as it is when pressed: a phone paired a moment ago,
// whose change the state has not read yet, is in the copied report.
TEST(AppDelegateTest, CopiedReportHoldsWhatTheStateHasNotReadYet) {
    DelegateHarness h;
    ASSERT_TRUE(pairPhoneUnread(*h.state));
    ASSERT_TRUE(h.state->state().pairing().pairings().empty());
    ASSERT_TRUE(h.delegate->copyDiagnostics());
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("\nPaired iPhones: 1\n"))) << copied.toStdString();
}

TEST(AppDelegateTest, ASavedFrameReopensWhereItStoodNoNarrowerThanTheMinimum) {
    AppStateHarness::Settings settings;
    {
        QWidget narrow;
        narrow.setGeometry(40, 40, 700, 650);
        settings.defaults[AppDelegate::kFrameKey] = narrow.saveGeometry().toBase64().toStdString();
    }
    DelegateHarness h(settings);
    h.delegate->showMainWindow();
    EXPECT_EQ(h.delegate->mainWindow()->width(), 920);
    EXPECT_EQ(h.delegate->mainWindow()->height(), 650);

    h.delegate->mainWindow()->resize(1100, 800);
    ASSERT_TRUE(h.state->pumpUntil([&] { return h.delegate->mainWindow()->size() == QSize(1100, 800); }));
    const QRect closed = h.delegate->mainWindow()->geometry();
    h.delegate->mainWindow()->close();
    DelegateHarness reopened(AppStateHarness::Settings{{{AppDelegate::kFrameKey,
                                                         *h.state->defaults().value(AppDelegate::kFrameKey)}}});
    reopened.delegate->showMainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(reopened.delegate->mainWindow()));
    EXPECT_EQ(reopened.delegate->mainWindow()->geometry(), closed);
}

// The frame is the window manager's (openbox's: 1 px sides, a 20 px title bar, a 5 px bottom edge).
TEST(WindowPlacementTest, TheFrameOpensInsideTheFreeArea) {
    const QMargins frame(1, 20, 1, 5);
    const QSize minimum(920, 600);
    const QSize standard(1020, 740);
    struct Case {
        const char* screen;
        QRect available;
        QMargins frame;
        QSize size;
        std::optional<QPoint> framePosition;
        QRect geometry;
        QSize minimumSize;
    } cases[] = {
        // Where it fits, it opens as it always did.
        {"1920x1080, 32 px panel", {0, 0, 1920, 1048}, frame, standard, std::nullopt, {451, 174, 1020, 740}, minimum},
        // Where it does not, it shrinks into the free area, below the minimum if it must.
        {"1366x768, 32 px panel", {0, 0, 1366, 736}, frame, standard, std::nullopt, {174, 20, 1020, 711}, minimum},
        {"1024x600, 24 px panel", {0, 0, 1024, 576}, frame, standard, std::nullopt, {3, 20, 1020, 551}, {920, 551}},
        // 1920x1080 at 150 %, in the window's own units.
        {"1280x720 scaled", {0, 0, 1280, 698}, {1, 13, 1, 3}, standard, std::nullopt, {131, 13, 1020, 682}, minimum},
        {"800x600, panel on top", {0, 24, 800, 576}, frame, standard, std::nullopt, {1, 44, 798, 551}, {798, 551}},
        // A frame saved on a larger screen: as large as fits, from where it stood.
        {"saved, 1366x768", {0, 0, 1366, 736}, frame, {1400, 840}, QPoint(10, 5), {1, 20, 1364, 711}, minimum},
        {"saved, fits", {0, 0, 1920, 1048}, frame, {1100, 800}, QPoint(40, 30), {41, 50, 1100, 800}, minimum},
        {"saved, narrower than the minimum", {0, 0, 1920, 1048}, frame, {700, 650}, QPoint(40, 30),
         {41, 50, 920, 650}, minimum},
        {"saved, off a second screen's corner", {1920, 0, 1366, 736}, frame, standard, QPoint(2500, -60),
         {2265, 20, 1020, 711}, minimum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const WindowPlacement place = placeWindow(c.available, c.frame, minimum, c.size, c.framePosition);
        EXPECT_EQ(place.geometry, c.geometry);
        EXPECT_EQ(place.minimumSize, c.minimumSize);
        EXPECT_TRUE(c.available.contains(place.geometry.marginsAdded(c.frame)));
    }
}

TEST(AppDelegateTest, ASavedFrameLargerThanTheScreenIsBroughtInside) {
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    AppStateHarness::Settings settings;
    {
        QWidget large;
        large.setGeometry(free.left() + 20, free.top() - 30, free.width() + 160, free.height() + 100);
        settings.defaults[AppDelegate::kFrameKey] = large.saveGeometry().toBase64().toStdString();
    }
    DelegateHarness h(settings);
    h.delegate->showMainWindow();
    MainWindow* window = h.delegate->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Framed offscreen at once; on a bare X server nothing frames it.
    EXPECT_TRUE(h.state->pumpUntil([&] { return free.contains(window->frameGeometry()); }))
        << ::testing::PrintToString(window->frameGeometry());
    EXPECT_EQ(window->minimumSize(), QSize(920, 600));
    // Only as much smaller as the screen needs.
    EXPECT_GT(window->width(), 1020);
    EXPECT_GT(window->height(), 740);
}

// Qt's offscreen screen is set as the process starts, so a smaller one takes a process of its own:
// this test runs again in a child process on a 1024x576 screen (1024x600 less a panel) and makes
// its checks there.
TEST(AppDelegateTest, OnASmallScreenTheWindowShrinksInsideIt) {
    if (!onScreenOfItsOwn(1024, 576)) return;
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 576));
    DelegateHarness h;
    h.delegate->showMainWindow();
    MainWindow* window = h.delegate->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The offscreen frame is 2 px all round: 1020 px wide still fits, 740 px high does not, nor 600.
    EXPECT_TRUE(h.state->pumpUntil([&] { return window->frameGeometry() == QRect(0, 0, 1024, 576); }))
        << ::testing::PrintToString(window->frameGeometry());
    EXPECT_EQ(window->size(), QSize(1020, 572));
    EXPECT_EQ(window->minimumSize(), QSize(920, 572));
    // The content gives way with the window rather than running off its bottom edge.
    EXPECT_TRUE(h.state->pumpUntil([&] { return window->rect().contains(window->centralWidget()->geometry()); }))
        << ::testing::PrintToString(window->centralWidget()->geometry());
}

TEST(AppDisplayTest, WindowOnlyWithAReachableDisplay) {
    TempDir runtime;
    writeFile(runtime.path() / "wayland-0", "");
    struct Case {
        std::map<std::string, std::string> environment;
        bool available;
    } cases[] = {
        {{}, false},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime.path().string()}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", runtime.path().string()}}, false},
        {{{"DISPLAY", ":1"}}, true},       // the fake X server below answers on :1 only
        {{{"DISPLAY", "remote:0"}}, false},
    };
    for (const auto& c : cases) {
        auto environment = [&](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        auto connectX = [](const std::string& name) { return name == ":1"; };
        EXPECT_EQ(displayAvailable(environment, connectX), c.available) << ::testing::PrintToString(c.environment);
    }
    // A display nobody serves refuses the connection instead of ending the process.
    EXPECT_FALSE(canConnectToX(":4711"));
}

TEST(AppDelegateTest, TheWindowShowsTheBoardAndEveryPage) {
    DelegateHarness h;
    TempDir project;
    AppState& state = h.state->state();
    ASSERT_TRUE(state.settings().addProject(project.path().string()));
    h.delegate->showMainWindow(AppSection::overview);
    MainWindow* window = h.delegate->mainWindow();
    ASSERT_NE(window, nullptr);

    // A request parked by a real hook reaches a card on the overview's board.
    auto hook = parkRequest(state.service().port(), project.path().string(), "s");
    ASSERT_TRUE(h.state->pumpUntil([&] {
        state.refresh();
        return countOf<WorkApprovalCard>(*window) == 1;
    }));
    EXPECT_EQ(countOf<WorkStatusView>(*window), 1u);

    // Each later section shows its own page, not a placeholder.
    state.setSelectedSection(AppSection::devices);
    h.state->pumpUntil([&] { return !window->findChildren<DevicesPage*>().isEmpty(); });
    EXPECT_EQ(window->findChildren<DevicesPage*>().size(), 1);
    state.setSelectedSection(AppSection::projects);
    h.state->pumpUntil([&] { return !window->findChildren<ProjectsPage*>().isEmpty(); });
    EXPECT_EQ(window->findChildren<ProjectsPage*>().size(), 1);
    state.setSelectedSection(AppSection::integrations);
    h.state->pumpUntil([&] { return !window->findChildren<IntegrationsPage*>().isEmpty(); });
    EXPECT_EQ(window->findChildren<IntegrationsPage*>().size(), 1);
    state.setSelectedSection(AppSection::settings);
    h.state->pumpUntil([&] { return !window->findChildren<AppSettingsView*>().isEmpty(); });
    EXPECT_EQ(window->findChildren<AppSettingsView*>().size(), 1);
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("page.settings")).size(), 1);
}
