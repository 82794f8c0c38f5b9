// The application state as the program builds it: the real bridge, installers and system seams, not
// a fixture's fakes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>

#include "shell/app_delegate.h"
#include "shell/app_dependencies.h"
#include "shell/qt_main_queue.h"
#include "app/state_readiness.h"
#include "integrations/codex_hooks_installer.h"
#include "phone/curl_library.h"
#include "platform/log.h"
#include "qt_main/event_wait.h"
#include "support/fake_desktop_opener.h"
#include "support/process.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

using namespace gavelink;
using namespace gavelink::testing;

// The backups folder is shown by the desktop's opener, judged by how it exits: xdg-open that starts
// and exits 3 (no file manager on this desktop) has the page name the folder.
TEST(AppDependenciesTest, TheProgramsStateHasEverySeamAndShowsTheBackupsFolder) {
    TempDir dir;
    FakeDesktopOpener opener("exit \"$(cat \"$0.status\")\"");
    ScopedEnvironment environment({{"HOME", (dir.path() / "home").string()},
                                   {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                   {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                   {"GAVELINK_PORT", std::to_string(freePort())},
                                   {"PATH", opener.searchPathFirst()}});
    const auto exitWith = [&opener](const char* status) { writeFile(opener.program().string() + ".status", status); };

    auto windows = std::make_shared<QtAppWindows>();
    auto defaults = std::make_shared<UserDefaults>(dir.path() / "config" / "Gavelink" / "defaults.json");
    const std::string executable = (dir.path() / "bin" / "gavelink").string();
    AppState::Dependencies d = applicationDependencies(std::make_shared<QtMainQueue>(), defaults, windows, executable);

    EXPECT_TRUE(d.bridge);
    EXPECT_TRUE(d.mainQueue);
    EXPECT_TRUE(d.claudeInstaller);
    // The state builds the trust monitor from this installer's trust target.
    EXPECT_NE(dynamic_cast<CodexHooksInstaller*>(d.codexInstaller.get()), nullptr);
    EXPECT_FALSE(d.trustMonitor);
    EXPECT_EQ(d.languageDefaults, defaults);
    EXPECT_EQ(d.windows, windows);
    EXPECT_TRUE(d.hostName);
    EXPECT_TRUE(d.lanCandidates);
    EXPECT_TRUE(d.openFolder);
    EXPECT_TRUE(d.clock);
    EXPECT_EQ(d.installation.url, std::filesystem::path(executable));
    const std::filesystem::path backups = dir.path() / "data" / "Gavelink" / "settings-backups";
    EXPECT_EQ(d.configurationBackups.root(), backups);

    {
        AppState state(std::move(d));
        EXPECT_EQ(state.service().status(), ServiceState::kRunningStatus);

        // Nothing to show yet: no window opens.
        // The folder is looked at off the main thread; its answer comes back through the event loop.
        auto settle = [&state] {
            QElapsedTimer waited;
            waited.start();
            while (state.integrations().integrationsBusy() && waited.elapsed() < 20'000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        };
        settle();
        state.integrations().openConfigurationBackups();
        settle();
        EXPECT_TRUE(opener.calls().empty());

        std::filesystem::create_directories(backups / "claude");
        std::ofstream(backups / "claude" / "settings.json.20260101-120000") << "{}";
        exitWith("3");
        state.integrations().openConfigurationBackups();
        settle();
        EXPECT_TRUE(state.integrations().hasConfigurationBackups());
        const auto& unopened = state.integrations().unopenedConfigurationBackups();
        EXPECT_TRUE(pumpUntil([&unopened] { return unopened.has_value(); }));
        EXPECT_EQ(unopened, backups);

        exitWith("0");
        state.integrations().openConfigurationBackups();
        EXPECT_TRUE(pumpUntil([&unopened] { return !unopened; }));
        EXPECT_EQ(opener.calls(), (std::vector<std::string>{backups.string(), backups.string()}));
        state.shutdown();
    }
}

// A computer without libcurl runs the service all the same, with pushes off, and says why once:
// in the log, on standard error and in the diagnostics report.
TEST(AppDependenciesTest, WithoutLibcurlTheServiceStartsWithPushesOff) {
    TempDir dir;
    // A launch override that is not blank is one way a start reads a relay URL; the build's own
    // relay, given below, is the other.
    ScopedEnvironment environment({{"HOME", (dir.path() / "home").string()},
                                   {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                   {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                   {"GAVELINK_PORT", std::to_string(freePort())},
                                   {"GAVELINK_RELAY_URL", "https://relay.example"}});
    struct LibraryPath {
        LibraryPath() { curl_library_testing::setLibraryPath((std::filesystem::temp_directory_path() / "nonexistent" / "libcurl.so.4").string()); }
        ~LibraryPath() { curl_library_testing::setLibraryPath(""); }
    } missing;
    std::vector<std::string> logged;
    struct Sink {
        LogSink previous;
        ~Sink() { setLogSink(previous); }
    } sink{setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); })};

    std::FILE* errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);
    const PushConfiguration configuration =
        reportUnavailablePushes(makePushConfiguration(std::nullopt, std::string("https://relay.example")), errors);
    EXPECT_EQ(configuration.endpoint.kind, RelayEndpoint::Kind::unavailable);
    std::rewind(errors);
    std::string written(4096, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), errors));
    std::fclose(errors);
    EXPECT_EQ(written, "gavelink: pushes are off: " + configuration.endpoint.text + "\n");

    auto windows = std::make_shared<QtAppWindows>();
    auto defaults = std::make_shared<UserDefaults>(dir.path() / "config" / "Gavelink" / "defaults.json");
    AppState::Dependencies d;
    ASSERT_NO_THROW(d = applicationDependencies(std::make_shared<QtMainQueue>(), defaults, windows, "/usr/bin/gavelink"));
    // The same program, with the build's relay in place of the one it was built without.
    Bridge::Options options;
    options.pushConfiguration = configuration;
    options.mainQueue = d.mainQueue;
    d.bridge = Bridge::create(std::move(options));
    {
        AppState state(std::move(d));
        EXPECT_EQ(state.service().status(), ServiceState::kRunningStatus);
        const std::string report = DiagnosticsReport::textNow(diagnosticsSnapshotOf(state));
        EXPECT_NE(report.find("\nPush relay: unavailable\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\nPush relay problem: cannot load libcurl: "), std::string::npos) << report;
        EXPECT_NE(report.find("relay_library_unavailable"), std::string::npos) << report;
        state.shutdown();
    }
    size_t mentions = 0;
    for (const auto& line : logged) mentions += line.find("libcurl") != std::string::npos;
    EXPECT_EQ(mentions, 1u);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "[Relay] pushes are off: " + configuration.endpoint.text), logged.end());
}

