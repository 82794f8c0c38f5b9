#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/child_process.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::readFile;
using gavelink::testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

ChildProcessOptions shell(const std::string& script) {
    ChildProcessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", script};
    return options;
}

auto in(std::chrono::milliseconds d) { return ChildProcess::Clock::now() + d; }

bool alive(pid_t pid) {
    std::string stat;
    try {
        stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (...) {
        return false;
    }
    auto close = stat.rfind(") ");
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool gone(pid_t pid) {
    for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
    return !alive(pid);
}

}  // namespace

TEST(ChildProcessTest, RunCollectsOutputEnvironmentAndFolder) {
    TempDir dir;
    auto options = shell("echo \"$GAVELINK_TEST_VALUE\"; pwd; echo oops >&2; exit 3");
    options.environment["GAVELINK_TEST_VALUE"] = "a b";
    options.workingDirectory = dir.path();
    auto outcome = ChildProcess::run(options, 1024, in(20s));
    EXPECT_EQ(outcome.failure, ChildProcess::Outcome::Failure::none);
    EXPECT_EQ(outcome.output, "a b\n" + fs::canonical(dir.path()).string() + "\n");
    EXPECT_EQ(outcome.exitCode(), 3);

    // The program's own name is its path unless another is given.
    auto named = shell("echo \"$0\"");
    EXPECT_EQ(ChildProcess::run(named, 1024, in(20s)).output, "/bin/sh\n");
    named.argumentZero = "another name";
    EXPECT_EQ(ChildProcess::run(named, 1024, in(20s)).output, "another name\n");
}

TEST(ChildProcessTest, RunStopsAtTheLimitTheDeadlineAndTheStopSignal) {
    auto flood = ChildProcess::run(shell("head -c 100000 /dev/zero"), 50000, in(20s));
    EXPECT_EQ(flood.failure, ChildProcess::Outcome::Failure::outputLimit);
    EXPECT_LE(flood.output.size(), 50000u);

    auto slow = ChildProcess::run(shell("echo started; exec sleep 30"), 1024, in(3s));
    EXPECT_EQ(slow.failure, ChildProcess::Outcome::Failure::timedOut);
    EXPECT_EQ(slow.output, "started\n");
    EXPECT_TRUE(WIFSIGNALED(slow.waitStatus));

    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    auto stopped = ChildProcess::run(shell("exec sleep 30"), 1024, in(20s), stop[0]);
    EXPECT_EQ(stopped.failure, ChildProcess::Outcome::Failure::stopped);
    ::close(stop[0]);
    ::close(stop[1]);
}

TEST(ChildProcessTest, GrandchildHoldingTheOutputDoesNotBlockAndIsEnded) {
    TempDir dir;
    fs::path pidFile = dir / "pid";
    // The grandchild keeps the output pipe open after the child is gone.
    auto outcome = ChildProcess::run(shell("sleep 30 & echo $! > '" + pidFile.string() + "'; echo done"), 1024, in(20s));
    EXPECT_EQ(outcome.failure, ChildProcess::Outcome::Failure::none);
    EXPECT_EQ(outcome.output, "done\n");
    EXPECT_EQ(outcome.exitCode(), 0);
    pid_t grandchild = std::stoi(readFile(pidFile));
    EXPECT_TRUE(gone(grandchild));
}

TEST(ChildProcessTest, EndTerminatesThenKills) {
    ChildProcess polite(shell("exec sleep 30"));
    EXPECT_TRUE(polite.running());
    int status = polite.end();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(polite.running());
    EXPECT_EQ(polite.end(), status);

    // Ignoring termination only buys the grace period.
    auto stubborn = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    ChildProcess child(stubborn);
    char buffer[16];
    auto got = child.read(buffer, sizeof buffer, 20s);
    ASSERT_EQ(got.status, ChildProcess::ReadStatus::data);
    pid_t pid = child.pid();
    status = child.end();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(alive(pid));
}

TEST(ChildProcessTest, InputAndOutputPipes) {
    auto options = shell("read line; echo \"got $line\"");
    options.pipeInput = true;
    ChildProcess child(options);
    child.writeInput("hello\n");
    char buffer[64];
    std::string out;
    for (;;) {
        auto got = child.read(buffer, sizeof buffer, 20s);
        if (got.status != ChildProcess::ReadStatus::data) {
            EXPECT_EQ(got.status, ChildProcess::ReadStatus::endOfOutput);
            break;
        }
        out.append(buffer, got.count);
    }
    EXPECT_EQ(out, "got hello\n");
    EXPECT_TRUE(WIFEXITED(child.end()));
}

TEST(ChildProcessTest, WritingToAChildThatIsGoneFailsWithoutASignal) {
    // The signal would end this test program if it were raised.
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    auto options = shell("exit 0");
    options.pipeInput = true;
    ChildProcess child(options);
    char buffer[8];
    EXPECT_EQ(child.read(buffer, sizeof buffer, 20s).status, ChildProcess::ReadStatus::endOfOutput);
    while (child.running()) std::this_thread::sleep_for(1ms);
    try {
        child.writeInput(std::string(100000, 'x'));
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EPIPE);
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    std::signal(SIGPIPE, previous);
}

TEST(ChildProcessTest, StartFailuresAreErrors) {
    ChildProcessOptions missing;
    missing.executable = "/nonexistent/program";
    EXPECT_THROW(ChildProcess{missing}, std::system_error);

    TempDir dir;
    auto options = shell("true");
    options.workingDirectory = dir / "missing";
    EXPECT_THROW(ChildProcess{options}, std::system_error);
}

TEST(ChildProcessTest, ReadTimesOutAndReportsAStop) {
    ChildProcess child(shell("exec sleep 30"));
    char buffer[8];
    EXPECT_EQ(child.read(buffer, sizeof buffer, 20ms).status, ChildProcess::ReadStatus::timedOut);
    if (child.exitDescriptor() >= 0) {
        EXPECT_EQ(child.read(buffer, sizeof buffer, 20ms, child.exitDescriptor()).status,
                  ChildProcess::ReadStatus::timedOut);
    }
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    EXPECT_EQ(child.read(buffer, sizeof buffer, 20s, stop[0]).status, ChildProcess::ReadStatus::stopped);
    ::close(stop[0]);
    ::close(stop[1]);
}

TEST(ChildProcessTest, InterruptedWaitsAreRetried) {
    // A handler without SA_RESTART makes every blocking call that the signal hits fail with EINTR.
    struct sigaction action {}, previous {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    ChildProcess child(shell("sleep 0.3; echo hi"));
    std::atomic<bool> done{false};
    const pthread_t reader = ::pthread_self();
    std::thread interrupter([&] {
        while (!done) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(1ms);
        }
    });
    char buffer[8];
    auto got = child.read(buffer, sizeof buffer, 20s);
    done = true;
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_EQ(got.status, ChildProcess::ReadStatus::data);
    EXPECT_EQ(std::string(buffer, got.count), "hi\n");
}

TEST(ChildProcessTest, OnlyTheStandardDescriptorsReachTheChild) {
    // Opened without close-on-exec, as some library might.
    int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    const std::string fd = std::to_string(stray);
    auto outcome = ChildProcess::run(shell("if [ -e /proc/$$/fd/" + fd + " ]; then echo leaked; else echo closed; fi"), 1024,
                                     in(20s));
    ::close(stray);
    EXPECT_EQ(outcome.output, "closed\n");
}
