// The benchmark runner on a machine without a display: every benchmark runs to its end, and one
// that cannot run there says why and is reported as skipped, never ending the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace gavelink::testing {
namespace {

namespace fs = std::filesystem;

const std::string kRunner = std::string(GAVELINK_SOURCE_DIR) + "/scripts/run-benchmarks";

// No display of any kind in the children's environment.
std::map<std::string, std::string> withoutDisplay(std::map<std::string, std::string> env = {}) {
    env["DISPLAY"] = kUnset;
    env["WAYLAND_DISPLAY"] = kUnset;
    return env;
}

void writeProgram(const fs::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

TEST(BenchRunnerTest, EveryBenchmarkRunsToItsEndWithoutADisplay) {
    TempDir dir;
    const fs::path build = dir / "build";
    const fs::path scripts = dir / "scripts";
    writeProgram(build / "bench" / "bench_first", "echo first ran with \"$@\"");
    writeProgram(build / "bench" / "bench_broken", "echo broken ran; exit 3");
    writeProgram(build / "bench" / "bench_last", "echo last ran");
    // A display-only program beside the benchmarks (a reference that a script starts) is no benchmark.
    writeProgram(build / "bench" / "bare_window_reference", "echo reference ran; kill -ABRT $$");
    writeFile(scripts / "needs_display.sh", "echo 'skipped: needs a display'; exit 77\n");
    writeFile(scripts / "whole_process.sh", "echo whole process ran on \"$1\"\n");

    auto result = runCommand({kRunner, build.string(), "--benchmark_min_time=0"}, "",
                             withoutDisplay({{"GAVELINK_BENCH_SCRIPTS", scripts.string()}}));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;  // bench_broken failed
    for (const char* line : {"first ran with --benchmark_min_time=0", "broken ran", "last ran",
                             "-- bench_broken failed with exit status 3", "skipped: needs a display",
                             "-- needs_display.sh skipped", "whole process ran on " /* the build folder */})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    EXPECT_EQ(result.out.find("reference ran"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("failed: bench_broken"), std::string::npos) << result.err;

    // All well: status 0, the skip still said.
    fs::remove(build / "bench" / "bench_broken");
    result = runCommand({kRunner, build.string()}, "", withoutDisplay({{"GAVELINK_BENCH_SCRIPTS", scripts.string()}}));
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("skipped: needs_display.sh"), std::string::npos) << result.out;
}

TEST(BenchRunnerTest, WindowStartUpIsSkippedWhenNoDisplayCanBeMade) {
    TempDir dir;
    const fs::path build = dir / "build";
    writeProgram(build / "bin" / "gavelink", "exit 0");
    writeProgram(build / "bench" / "bare_window_reference", "exit 0");
    // No Xvfb to make a display with: nothing on the search path.
    auto result = runCommand({"/bin/bash", std::string(GAVELINK_SOURCE_DIR) + "/bench/app_startup.sh", build.string()},
                             "", withoutDisplay({{"PATH", dir.path().string() + "/empty"}}));
    EXPECT_EQ(result.exitCode, 77) << result.out << result.err;
    EXPECT_NE(result.out.find("skipped: needs a display"), std::string::npos) << result.out << result.err;
}

}  // namespace
}  // namespace gavelink::testing
