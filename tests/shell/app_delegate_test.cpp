#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QWidget>

#include "app/state_readiness.h"
#include "shell/app_delegate.h"
#include "shell/app_display.h"
#include "app/app_state_fixture.h"
#include "platform/build_info.h"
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
            EXPECT_EQ(h.delegate->mainWindow()->minimumSize(), QSize(920, 600));
            EXPECT_EQ(h.delegate->mainWindow()->size(), QSize(1020, 740));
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

TEST(AppDelegateTest, ASavedFrameNarrowerThanTheMinimumIsWidened) {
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
    h.delegate->mainWindow()->close();
    DelegateHarness reopened(AppStateHarness::Settings{{{AppDelegate::kFrameKey,
                                                         *h.state->defaults().value(AppDelegate::kFrameKey)}}});
    reopened.delegate->showMainWindow();
    EXPECT_EQ(reopened.delegate->mainWindow()->size(), QSize(1100, 800));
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
