#pragma once

// Qt's offscreen screen is set as the process starts: a test that needs a screen of another size
// runs itself again in a child process on such a screen and makes its checks there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace gavelink::testing {

// True in the child, which goes on to make the test's checks on a `width` x `height` screen (with
// `environment` added). In the test's own process, runs the child, reports its outcome as this
// test's and returns false: the caller returns.
inline bool onScreenOfItsOwn(int width, int height, std::map<std::string, std::string> environment = {}) {
    if (std::getenv("GAVELINK_TEST_OWN_SCREEN")) return true;
    TempDir dir;
    const std::filesystem::path config = dir.path() / "screen.json";
    writeFile(config, R"({"screens": [{"name": "own", "width": )" + std::to_string(width) +
                          R"(, "height": )" + std::to_string(height) + "}]}");
    environment["GAVELINK_TEST_OWN_SCREEN"] = "1";
    environment["QT_QPA_PLATFORM"] = "offscreen:configfile=" + config.string();
    // The child draws offscreen, also in the run on X11.
    environment["GAVELINK_TEST_XVFB"] = kUnset;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const CommandResult child =
        runCommand({std::filesystem::read_symlink("/proc/self/exe").string(),
                    std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                   "", environment, std::chrono::seconds(120));
    EXPECT_TRUE(child.exitCode == 0 && child.out.find("[  PASSED  ] 1 test") != std::string::npos)
        << child.out << child.err;
    return false;
}

}  // namespace gavelink::testing
