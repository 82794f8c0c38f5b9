// The application as users start it: the mode chosen from the arguments, and on a desktop (a virtual
// X server with a tray host) the tray icon, the main window, a second start and the end by SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/process.h"
#include "support/temp_dir.h"

using namespace gavelink::testing;

namespace {

std::map<std::string, std::string> withoutDisplay(const TempDir& dir) {
    return isolatedEnvironment(dir.path().string(), freePort());
}

// The program's full path (the child processes are started without a path search); empty when missing.
std::string onPath(const std::string& program) {
    std::string path = runCommand({"/bin/sh", "-c", "command -v " + program}).out;
    path.erase(path.find_last_not_of("\n") + 1);
    return path;
}

// Polls `done` with a generous deadline; the loop waits on the condition, not on a duration.
template <typename Predicate>
bool eventually(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Why the desktop tests cannot run here, if they cannot.
std::optional<std::string> whyNoDesktop() {
#ifndef GAVELINK_HAS_APP
    return std::string("built without the application");
#endif
    if (onPath("Xvfb").empty() || onPath("trayer").empty() || onPath("xwininfo").empty())
        return std::string("Xvfb, trayer or xwininfo missing");
    return std::nullopt;
}

// A virtual X server on a free display, with a tray host on it.
class Desktop {
public:
    Desktop() {
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp 3>&2 2>/dev/null"},
            std::map<std::string, std::string>{});
        if (!server_->waitForStderr("\n")) return;
        std::string number = server_->stderrText();
        number.erase(number.find_last_not_of("\n") + 1);
        display_ = ":" + number;
        tray_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{onPath("trayer"), "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                     "200", "--height", "24"},
            std::map<std::string, std::string>{{"DISPLAY", display_}});
    }
    const std::string& display() const { return display_; }

    // An isolated Gavelink on this display, with a runtime folder of its own under `dir`.
    std::map<std::string, std::string> environmentFor(const TempDir& dir) const {
        std::filesystem::create_directories(dir.path() / "runtime");
        std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
        auto env = isolatedEnvironment(dir.path().string(), freePort());
        env["DISPLAY"] = display_;
        env["XDG_RUNTIME_DIR"] = (dir.path() / "runtime").string();
        env["LSAN_OPTIONS"] = std::string("suppressions=") + GAVELINK_FIXTURES + "/lsan-desktop.supp";
        return env;
    }

    std::string windows() const {
        return runCommand({onPath("xwininfo"), "-root", "-tree"}, "", {{"DISPLAY", display_}}).out;
    }
    // The tray host lists our icon among its children.
    bool trayIconShown() const {
        const std::string tree = windows();
        const auto panel = tree.find("(\"panel\" \"trayer\")");
        return panel != std::string::npos && tree.find("(\"gavelink\" \"Gavelink\")", panel) != std::string::npos;
    }
    // A mapped top-level window of ours at the main window's size.
    bool mainWindowShown() const {
        const std::string tree = windows();
        size_t at = 0;
        while ((at = tree.find("(\"gavelink\" \"Gavelink\")  1020x740", at)) != std::string::npos) {
            const size_t start = tree.rfind("0x", at);
            const std::string id = tree.substr(start, tree.find(' ', start) - start);
            const auto info = runCommand({onPath("xwininfo"), "-id", id}, "", {{"DISPLAY", display_}}).out;
            if (info.find("Map State: IsViewable") != std::string::npos) return true;
            ++at;
        }
        return false;
    }

private:
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> tray_;
    std::string display_;
};

}  // namespace

TEST(AppEntryTest, ArgumentsChooseTheMode) {
    struct Case {
        std::vector<std::string> arguments;
        bool application;
    } cases[] = {
        {{"--build-capabilities", "extra"}, true},
        {{"Hook"}, true},
        {{"hook"}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> argv{GAVELINK_EXE};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        if (!c.application) {
            // The hook mode answers its agent with an empty object whatever went wrong.
            auto r = runCommand(argv, "", withoutDisplay(dir));
            EXPECT_EQ(r.out, "{}") << c.arguments[0];
            continue;
        }
        ChildProcess app(argv, withoutDisplay(dir));
        ASSERT_TRUE(app.waitForStderr("running")) << app.stderrText();
        EXPECT_NE(app.stderrText().find("no display"), std::string::npos) << app.stderrText();
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(), 0);
    }
}

// How many times `text` occurs in `in`.
size_t occurrences(const std::string& in, const std::string& text) {
    size_t count = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
    return count;
}

TEST(AppEntryTest, WithoutADisplayAServiceThatCannotStartEndsWithStatusOne) {
    {
        // The data folder cannot be made: a file stands where it goes.
        TempDir dir;
        auto env = withoutDisplay(dir);
        std::ofstream(dir.path() / "data") << "not a folder";
        ChildProcess app({GAVELINK_EXE}, env);
        EXPECT_EQ(app.wait(), 1) << app.stderrText();
        EXPECT_EQ(occurrences(app.stderrText(), "error: "), 1u) << app.stderrText();
        EXPECT_EQ(app.stderrText().find("running"), std::string::npos) << app.stderrText();
    }
    {
        TempDir dir;
        auto env = withoutDisplay(dir);
        ChildProcess first({GAVELINK_EXE}, env);
        ASSERT_TRUE(first.waitForStderr("running")) << first.stderrText();
        ChildProcess second({GAVELINK_EXE}, env);
        EXPECT_EQ(second.wait(), 1) << second.stderrText();
        EXPECT_NE(second.stderrText().find("error: Gavelink is already running.\n"), std::string::npos)
            << second.stderrText();
        // The first one is untouched.
        first.signal(SIGTERM);
        EXPECT_EQ(first.wait(), 0) << first.stderrText();
    }
}

TEST(AppDesktopTest, TrayWindowSecondStartAndSigterm) {
    if (auto missing = whyNoDesktop()) GTEST_SKIP() << *missing;
    Desktop desktop;
    ASSERT_FALSE(desktop.display().empty());

    for (bool autostart : {true, false}) {
        TempDir dir;
        const auto env = desktop.environmentFor(dir);
        std::vector<std::string> argv{GAVELINK_EXE};
        if (autostart) argv.push_back("--autostart");

        ChildProcess app(argv, env);
        ASSERT_TRUE(app.waitForStderr("running")) << app.stderrText();
        EXPECT_EQ(app.stderrText().find("no system tray"), std::string::npos) << app.stderrText();
        EXPECT_TRUE(eventually([&] { return desktop.trayIconShown(); })) << desktop.windows();
        if (autostart) {
            EXPECT_FALSE(desktop.mainWindowShown());
            // A second start makes the first show its window and ends at once.
            auto second = runCommand({GAVELINK_EXE}, "", env);
            EXPECT_EQ(second.exitCode, 0) << second.err;
        }
        EXPECT_TRUE(eventually([&] { return desktop.mainWindowShown(); })) << desktop.windows();
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(), 0) << app.stderrText();
    }
}

TEST(AppDesktopTest, AFailedStartSaysErrorOnceAndTheWindowStays) {
    if (auto missing = whyNoDesktop()) GTEST_SKIP() << *missing;
    Desktop desktop;
    ASSERT_FALSE(desktop.display().empty());
    TempDir dir;
    const auto env = desktop.environmentFor(dir);
    std::ofstream(dir.path() / "data") << "not a folder";

    ChildProcess app({GAVELINK_EXE}, env);
    ASSERT_TRUE(app.waitForStderr("error: ")) << app.stderrText();
    // The window shows the error; the program stays until it is told to end.
    EXPECT_TRUE(eventually([&] { return desktop.mainWindowShown(); })) << desktop.windows();
    EXPECT_EQ(occurrences(app.stderrText(), "error: "), 1u) << app.stderrText();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.stderrText();
}
