// `cmake --install` into a temporary prefix gives a layout a user can run from: the executable,
// the application module it finds next to it, the desktop entry and the icon.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"

using namespace gavelink::testing;
namespace fs = std::filesystem;

namespace {

TEST(InstallLayout, InstalledProgramRunsItsModesAndTheDesktopEntryLaunchesIt) {
    TempDir dir;
    const fs::path prefix = dir / "prefix dir";
    auto install = runCommand({GAVELINK_CMAKE_COMMAND, "--install", GAVELINK_BUILD_DIR, "--prefix", prefix.string()},
                              "", {}, std::chrono::minutes(5));
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const std::string exe = (prefix / "bin" / "gavelink").string();
    auto capabilities = runCommand({exe, "--build-capabilities"});
    EXPECT_EQ(capabilities.exitCode, 0) << capabilities.err;
    EXPECT_EQ(capabilities.out, "environment-switching=disabled\n");

    // No service runs for this prefix's user: the hook still never fails the agent.
    auto env = isolatedEnvironment((dir / "state").string(), freePort());
    auto hook = runCommand({exe, "hook", "claude", "Stop"}, "", env);
    EXPECT_EQ(hook.exitCode, 0) << hook.err;

    const std::string entry = readFile(prefix / "share" / "applications" / "gavelink.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + exe + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=gavelink\n"), std::string::npos) << entry;
    // The login entry starts the same program without a window.
    const std::string login = readFile(prefix / "share" / "gavelink" / "autostart" / "gavelink.desktop");
    EXPECT_NE(login.find("\nExec=\"" + exe + "\" --autostart\n"), std::string::npos) << login;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / "gavelink.svg"));

#ifdef GAVELINK_HAS_APP
    // The application module is found in lib/ next to bin/.
    ChildProcess app({exe}, env);
    ASSERT_TRUE(app.waitForStderr("running\n")) << app.stderrText();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.stderrText();
#endif
}

TEST(InstallLayout, RefusesAPrefixTheDesktopEntryCouldNotLaunchFrom) {
    TempDir dir;
    auto install = runCommand({GAVELINK_CMAKE_COMMAND, "--install", GAVELINK_BUILD_DIR, "--prefix",
                               (dir / "100%$HOME").string()},
                              "", {}, std::chrono::minutes(5));
    EXPECT_NE(install.exitCode, 0);
    EXPECT_NE(install.err.find("desktop entry cannot launch from"), std::string::npos) << install.err;
    EXPECT_FALSE(fs::exists(dir / "100%$HOME")) << "installed partly before refusing";
}

}  // namespace
