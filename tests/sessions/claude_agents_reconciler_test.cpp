/*
 * Tests ClaudeAgentsReconciler end to end against a FakeClaude program, plus its static helpers
 * for finding the executable and asking a login shell about it. The fixture builds a SerialQueue
 * and an ActiveSessionRegistry with claude tracking on, and captures every log line. Its refresh()
 * moves the ManualClock, calls reconciler->refresh inside queue->sync and waits on a promise that
 * the onChanges callback fulfils. Registry and reconciler state are only read through queue->sync.
 * The tests cover the environment handed to the listed program, failure counting and back-off, one
 * run at a time, teardown in the middle of a run, and resolution by hint, candidates and login
 * shell.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/log.h"
#include "sessions/claude_agents_reconciler.h"
#include "support/fake_claude.h"
#include "support/manual_clock.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

using namespace gavelink;
using namespace gavelink::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Reconciler = ClaudeAgentsReconciler;
using Failure = Reconciler::Failure;

namespace {

// Three listed sessions; the filter in refresh() keeps only cwd values starting with "/w/", so s1
// and s2 are admitted and s3 at "/elsewhere" is dropped.
const char* kTwoSessions = R"([
  {"sessionId":"s1","cwd":"/w/app","kind":"interactive","pid":10,"status":"busy","name":"app-k3"},
  {"sessionId":"s2","cwd":"/w/lib","kind":"background","pid":11,"status":"idle","state":"working"},
  {"sessionId":"s3","cwd":"/elsewhere","kind":"interactive","pid":12,"status":"idle"}
])";

// A gate that a test opens by hand, to hold a run at a chosen point.
class Gate {
public:
    // Sets the flag under the lock before notifying; the gate never closes again, so every later
    // wait() returns at once.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // The predicate makes this return at once if open() already ran, and it also guards against
    // spurious wake-ups.
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

class ReconcilerTest : public ::testing::Test {
protected:
    // The thread count is taken before the queue exists, so the tests can expect exactly the
    // bridge queue and the work queue on top of it (baseline + 2).
    ReconcilerTest() {
        baselineThreads = threadCount();
        queue = std::make_shared<SerialQueue>("test.bridge");
        registry = std::make_unique<ActiveSessionRegistry>(ActiveSessionRegistry::Policy{}, clock.now());
        // The registry is only touched on the queue, even in setup.
        queue->sync([&] { registry->setTracking("claude", true, clock.now()); });
        // The sink captures this fixture, so the destructor must put the previous sink back;
        // logMutex is shared with logs(), so lines appended from any thread are read consistently.
        previousSink = setLogSink([this](LogLevel, const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        });
    }
    // Releases the reconciler before stopping the queue it was created on, then restores the old
    // sink so later logging cannot reach this destroyed vector.
    ~ReconcilerTest() override {
        reconciler.reset();
        queue->stop();
        setLogSink(previousSink);
    }

    // Baseline options: FakeClaude's path is the only candidate, the shell lookup never answers,
    // time comes from the ManualClock, and HOME is the temp folder, which the listing test expects
    // to see in the child's environment.
    Reconciler::Options options() {
        Reconciler::Options o;
        o.candidates = std::vector<std::string>{fake.path()};
        o.shellLookup = [](int) { return std::optional<Reconciler::ShellInfo>(); };
        o.clock = clock.clock();
        o.home = dir.path().string();
        o.workLabel = "test.claude-agents";
        return o;
    }
    void make(Reconciler::Options o) { reconciler = Reconciler::create(queue, std::move(o)); }

    // Asks for a refresh at `at` seconds after the start and waits for its onChanges.
    std::optional<std::vector<ActiveSessionChange>> refresh(double at, std::chrono::milliseconds wait = 20s) {
        // Times are offsets from start, so refresh(299) means start + 299 s.
        clock.set(start + at);
        // The promise is shared with the callback, so a callback that fires after a timed-out wait
        // still sets a live promise.
        auto promise = std::make_shared<std::promise<std::vector<ActiveSessionChange>>>();
        auto future = promise->get_future();
        queue->sync([&] {
            reconciler->refresh(
                *registry, clock.now(),
                [](const ClaudeSessionObservation& o) -> std::optional<ClaudeSessionObservation> {
                    // rfind with position 0 only matches at the start, so this is a prefix test on
                    // cwd; matching observations are copied with projectRoot "/w".
                    if (o.cwd.rfind("/w/", 0) != 0) return std::nullopt;
                    auto scoped = o;
                    scoped.projectRoot = "/w";
                    return scoped;
                },
                [promise](std::vector<ActiveSessionChange> changes) { promise->set_value(std::move(changes)); });
        });
        // A timeout yields nullopt, which the tests check with ASSERT_TRUE instead of blocking
        // forever.
        if (future.wait_for(wait) != std::future_status::ready) return std::nullopt;
        return future.get();
    }
    template <typename F>
    auto onQueue(F&& f) {
        return queue->sync(std::forward<F>(f));
    }
    ActiveProviderCoverage coverage() {
        // at() needs a "claude" coverage entry, which the constructor's setTracking call provides.
        return onQueue([&] { return registry->snapshot(clock.now()).coverage.at("claude"); });
    }
    std::vector<std::string> logs() {
        std::lock_guard lock(logMutex);
        // Returns a copy, so callers can read it without holding the lock.
        return logLines;
    }

    // Set in the constructor body, before the queue starts its thread.
    size_t baselineThreads = 0;
    TempDir dir;
    // Members are initialised in declaration order: dir comes before fake, which lives inside it.
    FakeClaude fake{dir.path()};
    ManualClock clock;
    // Also relies on declaration order: clock is built first, so start is its initial time.
    const Date start = clock.now();
    std::shared_ptr<SerialQueue> queue;
    std::unique_ptr<ActiveSessionRegistry> registry;
    std::shared_ptr<Reconciler> reconciler;
    LogSink previousSink;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

}  // namespace

// The marker is set in this process before the run and must be absent from the child's
// environment, so that environment is built rather than inherited.
TEST_F(ReconcilerTest, ListsTheFakeProgramIntoTheRegistryWithItsOwnEnvironment) {
    ::setenv("GAVELINK_FAKE_MARKER", "leaked", 1);
    fake.setListing(kTwoSessions);
    auto o = options();
    // The shell gives its own executable, but the existing candidate is still chosen; the expected
    // PATH below puts the candidate's folder first and drops the empty segment in
    // "/opt/x::/usr/bin".
    o.shellLookup = [](int) {
        return std::optional<Reconciler::ShellInfo>(Reconciler::ShellInfo{"/nowhere/claude", "/opt/x::/usr/bin", "/cfg/claude"});
    };
    make(std::move(o));
    auto changes = refresh(0);
    ::unsetenv("GAVELINK_FAKE_MARKER");
    ASSERT_TRUE(changes);
    EXPECT_FALSE(changes->empty());

    auto sessions = onQueue([&] { return registry->snapshot(clock.now()).sessions; });
    std::set<std::string> ids;
    for (const auto& s : sessions) ids.insert(s.sessionId);
    EXPECT_TRUE(ids.count("s1"));
    EXPECT_FALSE(ids.count("s3")) << "outside the allowed folders";
    EXPECT_TRUE(coverage().reconciledAt);
    EXPECT_FALSE(coverage().reconciliationFailed);

    // The program is called once with the arguments "agents --json".
    EXPECT_EQ(fake.arguments(), "agents --json\n");
    const std::string env = fake.environment();
    EXPECT_NE(env.find("HOME=" + dir.path().string() + "\n"), std::string::npos);
    EXPECT_NE(env.find("TERM=dumb\n"), std::string::npos);
    EXPECT_NE(env.find("PATH=" + fake.bin().string() + ":/opt/x:/usr/bin\n"), std::string::npos);
    EXPECT_NE(env.find("CLAUDE_CONFIG_DIR=/cfg/claude\n"), std::string::npos);
    EXPECT_EQ(env.find("GAVELINK_FAKE_MARKER"), std::string::npos);
    EXPECT_EQ(onQueue([&] { return reconciler->configDir(); }), "/cfg/claude");
    EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 0);
    // The listed program's process has to be gone after the run, not just finished.
    EXPECT_TRUE(eventually([&] { return processGone(fake.pids().at(0)); }));

    // Due once any time has passed since the last completion, or more than the interval asked for.
    onQueue([&] {
        EXPECT_EQ(reconciler->lastCompletedAt(), start);
        EXPECT_FALSE(reconciler->isDue(start, 0));
        EXPECT_TRUE(reconciler->isDue(start + 0.001, 0));
        EXPECT_FALSE(reconciler->isDue(start + 5, 5));
        EXPECT_TRUE(reconciler->isDue(start + 5.01, 5));
    });
}

// With no completion yet, a run is due even at the same instant and with a 5 s interval.
TEST_F(ReconcilerTest, DueBeforeTheFirstCompletion) {
    make(options());
    onQueue([&] { EXPECT_TRUE(reconciler->isDue(start, 5)); });
}

TEST_F(ReconcilerTest, EveryFailedRunIsCountedLoggedAndLeavesNoProcessOrThread) {
    struct Case {
        const char* mode;
        const char* listing;
        const char* logged;
    };
    // Each case gives a mode for the program and the text expected in the log: a non-string pid or
    // an object instead of an array gives "invalid listing", exit code 3 gives "exit(3)", too much
    // output gives outputTooLarge, and a hang gives timeout.
    const Case cases[] = {
        {"answer", R"([{"sessionId":"s1","cwd":"/w/app"},{"sessionId":"s2","pid":"11"}])", "invalid listing"},
        {"answer", R"({"sessions":[]})", "invalid listing"},
        {"exit", "[]", "exit(3)"},
        {"flood", "[]", "outputTooLarge"},
        {"hang", "[]", "timeout"},
    };
    make(options());
    double at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.listing);
        // A success between the cases keeps each failure the first one.
        fake.setMode("answer");
        fake.setListing("[]");
        // Every refresh is 1000 s after the last, well past the 300 s longest back-off, so no case
        // is held back.
        ASSERT_TRUE(refresh(at += 1000));
        ASSERT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 0);

        fake.setMode(c.mode);
        fake.setListing(c.listing);
        const size_t before = fake.runs();
        auto changes = refresh(at += 1000);
        ASSERT_TRUE(changes);
        EXPECT_TRUE(changes->empty());
        EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 1);
        // lastFailureAt is the time the failing refresh was asked for.
        EXPECT_EQ(onQueue([&] { return reconciler->lastFailureAt(); }), start + at);
        EXPECT_TRUE(onQueue([&] { return reconciler->resolved().has_value(); })) << "only a launch failure forgets it";
        EXPECT_TRUE(coverage().reconciliationFailed);
        ASSERT_FALSE(logs().empty());
        EXPECT_NE(logs().back().find("[Bridge] claude agents listing failed: "), std::string::npos);
        EXPECT_NE(logs().back().find(c.logged), std::string::npos) << logs().back();

        // Exactly one more run per failing refresh: a failure is not retried within the same
        // refresh.
        ASSERT_EQ(fake.runs(), before + 1);
        EXPECT_TRUE(eventually([&] { return processGone(fake.pids().back()); }));
        // After each failure, no thread is left beyond the two queues.
        EXPECT_EQ(threadCount(), baselineThreads + 2) << "the bridge queue and the work queue only";
    }
    // Once the reconciler and queue are gone, the thread count is back at the baseline.
    reconciler.reset();
    queue->stop();
    EXPECT_EQ(threadCount(), baselineThreads);
}

TEST_F(ReconcilerTest, AGrandchildHoldingTheOutputNeitherBlocksTheRunNorSurvivesIt) {
    fake.setMode("grandchild");
    fake.setListing(kTwoSessions);
    make(options());
    auto changes = refresh(0);
    ASSERT_TRUE(changes);
    EXPECT_FALSE(changes->empty());
    auto pids = fake.pids();
    // The program and one grandchild it starts; the grandchild only has to have stopped running,
    // while the direct child must be gone.
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(eventually([&] { return processGone(pids[0]); }));
    EXPECT_TRUE(eventually([&] { return !processRunning(pids[1]); }));
}

TEST_F(ReconcilerTest, MissingAndUnstartableProgramsFailWithoutRunningAnything) {
    auto o = options();
    o.candidates = std::vector<std::string>{(dir / "nowhere" / "claude").string()};
    make(std::move(o));
    auto changes = refresh(0);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->empty());
    EXPECT_EQ(fake.runs(), 0u);
    EXPECT_TRUE(coverage().reconciliationFailed);
    // When nothing can be resolved, the count goes straight to 6, the value whose wait is the full
    // 300 s (see the back-off test).
    EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 6) << "the longest wait at once";
    EXPECT_TRUE(logs().empty()) << "a missing program is not logged";

    // The wait is the full five minutes...
    ASSERT_TRUE(refresh(299));
    EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 6);
    // ...unless Claude Code tells us where it lies.
    onQueue([&] { reconciler->setExecutableHint(fake.path()); });
    EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 0);
    ASSERT_TRUE(refresh(300));
    EXPECT_EQ(fake.runs(), 1u);
    EXPECT_FALSE(coverage().reconciliationFailed);

    // A program that cannot be started forgets the resolution, so the next run looks again.
    TempDir other;
    ::chmod(other.path().c_str(), 0700);
    // An executable script whose interpreter does not exist: resolution succeeds, but starting it
    // fails with a launch failure.
    writeFile(other / "claude", "#!/nonexistent/interpreter\n");
    ::chmod((other / "claude").c_str(), 0755);
    auto broken = options();
    broken.candidates = std::vector<std::string>{(other / "claude").string()};
    // Assigning releases the previous reconciler before this one is used.
    reconciler = Reconciler::create(queue, std::move(broken));
    ASSERT_TRUE(refresh(1000));
    EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 1);
    EXPECT_FALSE(onQueue([&] { return reconciler->resolved().has_value(); }));
    ASSERT_FALSE(logs().empty());
    EXPECT_NE(logs().back().find("launch("), std::string::npos) << logs().back();

    // Called directly on a missing path, listAgents returns a launch Failure with a non-empty
    // message instead of throwing.
    auto direct = Reconciler::listAgents((dir / "nowhere" / "claude").string(), {});
    ASSERT_TRUE(std::holds_alternative<Failure>(direct));
    EXPECT_EQ(std::get<Failure>(direct).failureCase, Failure::Case::launch);
    EXPECT_FALSE(std::get<Failure>(direct).message.empty());
}

TEST_F(ReconcilerTest, BackOffDoublesToFiveMinutesAndResets) {
    std::vector<bool> outcomes;  // true: the listing succeeds
    size_t calls = 0;
    std::mutex mutex;
    auto o = options();
    // The listing is replaced: call number k succeeds only if outcomes[k] is true, and calls past
    // the end fail; the mutex guards calls because the listing runs off the test thread.
    o.listing = [&](const std::string&, const Reconciler::Environment&, int) -> Reconciler::ListingResult {
        std::lock_guard lock(mutex);
        const bool ok = calls < outcomes.size() && outcomes[calls];
        ++calls;
        if (ok) return std::string("[]");
        return Failure{Failure::Case::exit, {}, 1};
    };
    make(std::move(o));
    auto callCount = [&] {
        std::lock_guard lock(mutex);
        return calls;
    };
    // Seven failures, then a success (the eighth call), then one more failure.
    outcomes = {false, false, false, false, false, false, false, true, false};

    double at = 0;
    ASSERT_TRUE(refresh(at));
    // The wait after n failures: 15 s doubling to 240, then capped at 300. Trace: failure 1 at 0,
    // refused at 14.5, run at 15; and so on until the eighth call, at 1065, succeeds.
    const double delays[] = {15, 30, 60, 120, 240, 300, 300};
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), n);
        const size_t before = callCount();
        const double delay = delays[n - 1];
        // Half a second before the wait ends, the refresh still calls back, but with no changes
        // and without calling the listing.
        auto refused = refresh(at + delay - 0.5);
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->empty());
        EXPECT_EQ(callCount(), before) << "held back";
        EXPECT_TRUE(coverage().reconciliationFailed);
        at += delay;
        ASSERT_TRUE(refresh(at));
        EXPECT_EQ(callCount(), before + 1);
    }
    // The eighth run succeeded: the count is back to zero, and the next failure waits 15 s again.
    EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 0);
    EXPECT_FALSE(coverage().reconciliationFailed);
    // The ninth call fails, so the count is 1 and the next run waits 15 s; at +10 it is refused
    // and calls stays at 9.
    ASSERT_TRUE(refresh(at += 1));
    EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 1);
    ASSERT_TRUE(refresh(at + 10));
    EXPECT_EQ(callCount(), 9u);

    // The same hint twice changes nothing; a new one ends the wait.
    onQueue([&] { reconciler->setExecutableHint(std::nullopt); });
    EXPECT_EQ(onQueue([&] { return reconciler->consecutiveFailures(); }), 1);
    // A different hint clears the wait, so the run at +11 (within the 15 s) makes call 10.
    onQueue([&] { reconciler->setExecutableHint(fake.path()); });
    ASSERT_TRUE(refresh(at + 11));
    EXPECT_EQ(callCount(), 10u);
}

TEST_F(ReconcilerTest, OneRunAtATimeAndAStaleResolutionNeverReplacesANewHint) {
    auto shellGate = std::make_shared<Gate>();
    auto o = options();
    // The shell lookup blocks on the gate, holding the first run in resolution for as long as the
    // test needs.
    o.shellLookup = [shellGate](int) {
        shellGate->wait();
        return std::optional<Reconciler::ShellInfo>();
    };
    make(std::move(o));

    std::atomic<int> calls{0};
    auto promise = std::make_shared<std::promise<void>>();
    onQueue([&] {
        // Two refreshes in the same queue turn; while the first is running the second is dropped,
        // and its callback is expected never to fire.
        for (int i = 0; i < 2; ++i) {
            reconciler->refresh(*registry, clock.now(), {}, [&calls, promise](std::vector<ActiveSessionChange>) {
                if (++calls == 1) promise->set_value();
            });
        }
        EXPECT_TRUE(reconciler->running());
    });

    // While the first run is still resolving, Claude Code reports another executable.
    TempDir otherDir;
    FakeClaude other(otherDir.path());
    // The hint changes while the first run is still blocked in its shell lookup.
    onQueue([&] { reconciler->setExecutableHint(other.path()); });
    shellGate->open();
    ASSERT_EQ(promise->get_future().wait_for(20s), std::future_status::ready);
    // An empty task drains the queue, so any callback still pending has run before calls is
    // checked.
    onQueue([] {});
    EXPECT_EQ(calls.load(), 1) << "the second refresh was ignored";
    EXPECT_EQ(fake.runs(), 1u) << "the run that had started went on";
    // The first run still ran the old candidate, but its result is not kept because the hint
    // changed while it resolved.
    EXPECT_FALSE(onQueue([&] { return reconciler->resolved().has_value(); })) << "its resolution was for the old hint";

    // The next refresh resolves again and picks the hinted executable.
    ASSERT_TRUE(refresh(1));
    EXPECT_EQ(other.runs(), 1u);
    EXPECT_EQ(onQueue([&] { return reconciler->resolved()->executable; }), other.path());
}

TEST_F(ReconcilerTest, GoingAwayMidRunEndsTheChildAndJoinsTheWorkThread) {
    fake.setMode("hang");
    make(options());
    std::atomic<bool> called{false};
    onQueue([&] { reconciler->refresh(*registry, clock.now(), {}, [&](auto) { called = true; }); });
    // Waits until the hanging program has really started before releasing the reconciler.
    ASSERT_TRUE(eventually([&] { return fake.runs() == 1; }, 10s));
    reconciler.reset();
    // Checked without eventually(): releasing the reconciler must already have ended the child.
    EXPECT_TRUE(processGone(fake.pids().at(0)));
    queue->stop();
    // A run torn down partway never calls onChanges.
    EXPECT_FALSE(called.load());
    EXPECT_EQ(threadCount(), baselineThreads);
}

TEST(ClaudeExecutableTest, TheLoginEnvironmentGivesPathConfigurationFolderAndFirstClaudeOnIt) {
    TempDir dir;
    FakeClaude first(dir / "first");
    FakeClaude second(dir / "second");
    using Info = ClaudeExecutable::ShellInfo;
    struct Case {
        ClaudeExecutable::Environment environment;
        Info expected;
    };
    // A relative entry and a missing folder come before two folders that each hold claude; the
    // first existing one wins, while the PATH is reported unchanged.
    const std::string both = "relative:" + (dir / "none").string() + ":" + first.bin().string() + ":" + second.bin().string();
    const Case cases[] = {
        {{{"PATH", both}, {"CLAUDE_CONFIG_DIR", "/cfg dir"}}, Info{first.path(), both, "/cfg dir"}},
        {{{"PATH", "/usr/bin"}, {"CLAUDE_CONFIG_DIR", ""}}, Info{std::nullopt, "/usr/bin", std::nullopt}},
        {{{"PATH", ""}}, Info{}},
        {{}, Info{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.count("PATH") ? c.environment.at("PATH") : "(no PATH)");
        EXPECT_EQ(ClaudeExecutable::shellInfo(c.environment), c.expected);
    }
}

TEST(ClaudeAgentsReconcilerStatics, ExecutablesAndHintsMustBeSafeToRun) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    auto file = [&](const std::string& relative, mode_t mode) {
        writeFile(dir / relative, "#!/bin/sh\necho '[]'\n");
        ::chmod((dir / relative).c_str(), mode);
        return (dir / relative).string();
    };
    fs::create_directories(dir / "good");
    fs::create_directories(dir / "shared");
    ::chmod((dir / "good").c_str(), 0755);
    ::chmod((dir / "shared").c_str(), 0777);
    const std::string good = file("good/claude", 0755);
    const std::string shared = file("shared/claude", 0755);
    const std::string writable = file("good/w/claude", 0775);
    ::chmod((dir / "good" / "w").c_str(), 0755);
    const std::string plain = file("good/p/claude", 0644);
    ::chmod((dir / "good" / "p").c_str(), 0755);
    const std::string codeName = file("good/claude-code", 0755);
    fs::create_directories(dir / "links");
    ::chmod((dir / "links").c_str(), 0755);
    fs::create_symlink(good, dir / "links" / "claude");
    fs::create_directories(dir / "links2");
    ::chmod((dir / "links2").c_str(), 0755);
    fs::create_symlink(shared, dir / "links2" / "claude");
    fs::create_directories(dir / "d" / "claude");

    struct Case {
        std::string path;
        bool usable;
        bool trusted;
    };
    // As expected: every path must be absolute, be a regular file, be executable and be named
    // exactly "claude"; isTrustedHint also fails for a group-writable file (0775) or one in a
    // world-writable folder (0777). A symlink is judged by its target.
    const Case cases[] = {
        {good, true, true},
        {shared, true, false},
        {writable, true, false},
        {plain, false, false},
        {codeName, false, false},
        {(dir / "links" / "claude").string(), true, true},
        {(dir / "links2" / "claude").string(), true, false},
        {(dir / "d" / "claude").string(), false, false},
        {(dir / "missing" / "claude").string(), false, false},
        {"claude", false, false},
        {"good/claude", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ClaudeExecutable::isUsable(c.path), c.usable);
        EXPECT_EQ(ClaudeExecutable::isTrustedHint(c.path), c.trusted);
    }

    // Resolution: the hint first (when it is safe), then the candidates, then the shell's answer.
    auto resolved = ClaudeExecutable::resolve(shared, std::vector<std::string>{codeName, good}, std::nullopt, "/h");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->executable, good);
    EXPECT_EQ(resolved->environment,
              (Reconciler::Environment{{"HOME", "/h"}, {"TERM", "dumb"}, {"PATH", (dir / "good").string() + ":/usr/bin:/bin:/usr/local/bin"}}));
    // An empty candidate list with shell info: the shell's executable is used, empty PATH segments
    // are dropped, and an empty config folder adds no CLAUDE_CONFIG_DIR.
    resolved = ClaudeExecutable::resolve(std::nullopt, std::vector<std::string>{},
                                         Reconciler::ShellInfo{good, ":/a::/b:", ""}, "/h");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->executable, good);
    EXPECT_EQ(resolved->environment.at("PATH"), (dir / "good").string() + ":/a:/b");
    EXPECT_FALSE(resolved->environment.count("CLAUDE_CONFIG_DIR"));
    // Without candidates, the shell's search path is searched before the usual places.
    resolved = ClaudeExecutable::resolve(std::nullopt, std::nullopt,
                                         Reconciler::ShellInfo{std::nullopt, (dir / "p").string() + ":" + (dir / "good").string(), "/c"},
                                         "/h");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->executable, good);
    EXPECT_EQ(resolved->environment.at("CLAUDE_CONFIG_DIR"), "/c");
    // A hint not named claude, with no candidates and no shell info, leaves nothing to resolve.
    EXPECT_FALSE(ClaudeExecutable::resolve(good + "-code", std::vector<std::string>{}, std::nullopt, "/h"));
}

TEST(ClaudeAgentsReconcilerStatics, TheLoginShellReportsWhereClaudeLiesItsPathAndConfigurationFolder) {
    TempDir dir;
    FakeClaude fake(dir.path());
    const std::string shell = std::string(GAVELINK_FIXTURES) + "/sessions/fake_login_shell.sh";
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The PATH puts FakeClaude's folder first, so the login shell should find that executable.
    const std::string searchPath = fake.bin().string() + ":" + savedPath;
    ::setenv("PATH", searchPath.c_str(), 1);
    ::setenv("CLAUDE_CONFIG_DIR", "/cfg/claude", 1);
    auto info = Reconciler::lookUpLoginShell(shell, -1);
    ::unsetenv("CLAUDE_CONFIG_DIR");
    auto withoutConfig = Reconciler::lookUpLoginShell(shell, -1);
    ::setenv("PATH", savedPath.c_str(), 1);

    ASSERT_TRUE(info);
    EXPECT_EQ(info->executable, fake.path());
    EXPECT_EQ(info->path, searchPath);
    EXPECT_EQ(info->configDir, "/cfg/claude");
    ASSERT_TRUE(withoutConfig);
    EXPECT_EQ(withoutConfig->configDir, std::nullopt);
    EXPECT_EQ(fake.runs(), 0u) << "looking claude up never runs it";

    // A shell that fails, or one that does not exist, gives nullopt rather than a partial answer.
    EXPECT_EQ(Reconciler::lookUpLoginShell("/bin/false", -1), std::nullopt);
    EXPECT_EQ(Reconciler::lookUpLoginShell((dir / "no-shell").string(), -1), std::nullopt);
}

TEST_F(ReconcilerTest, WithoutTheLoginShellAListingAddsSessionsButRemovesNone) {
    auto answers = std::make_shared<std::atomic<bool>>(false);
    auto lookups = std::make_shared<std::atomic<int>>(0);
    auto o = options();
    // The counters are held by shared_ptr copies, so the lookup does not refer into the test's
    // frame; until answers is set, the lookup gives nothing.
    o.shellLookup = [answers, lookups](int) {
        ++*lookups;
        return *answers ? std::optional<Reconciler::ShellInfo>(Reconciler::ShellInfo{}) : std::nullopt;
    };
    make(std::move(o));
    auto listed = [&] {
        std::set<std::string> ids;
        for (const auto& s : onQueue([&] { return registry->snapshot(clock.now()).sessions; })) ids.insert(s.sessionId);
        return ids;
    };

    fake.setListing(kTwoSessions);
    ASSERT_TRUE(refresh(0));
    EXPECT_EQ(listed(), (std::set<std::string>{"s1", "s2"}));

    // The listing may have run without the user's configuration folder: its gaps prove nothing,
    // and the next run asks the shell again.
    fake.setListing("[]");
    // The empty listing removes nothing while the shell has not answered, and the shell is asked
    // again on every run (2 lookups).
    ASSERT_TRUE(refresh(100));
    EXPECT_EQ(listed(), (std::set<std::string>{"s1", "s2"}));
    EXPECT_EQ(lookups->load(), 2);

    *answers = true;
    // Once the shell answers (even with an empty ShellInfo), the empty listing removes s1 and s2.
    ASSERT_TRUE(refresh(200));
    EXPECT_TRUE(listed().empty());
    ASSERT_TRUE(refresh(300));
    // The answered resolution is reused at 300, so no fourth lookup happens.
    EXPECT_EQ(lookups->load(), 3) << "a resolution the shell answered is kept";
}

namespace {

// Login files that put a folder with a space on PATH and set CLAUDE_CONFIG_DIR, and greet on
// standard output as real ones often do. Only a login shell reads them.
const char* kPosixProfile =
    "echo welcome\n"
    "export PATH=\"$HOME/claude place/bin:$PATH\"\n"
    "export CLAUDE_CONFIG_DIR=\"$HOME/claude config\"\n";

struct LoginShellCase {
    std::string name;
    std::map<std::string, std::string> files;
    // Lets gtest print a case by its name instead of its bytes.
    friend void PrintTo(const LoginShellCase& c, std::ostream* os) { *os << c.name; }
};

// Each shell gets the file it reads at login, under HOME; tcsh also gets a .tcshrc. Every one
// prints a greeting on standard output, which the lookup must not take as its answer.
const LoginShellCase kLoginShells[] = {
    {"bash", {{".bash_profile", kPosixProfile}}},
    {"dash", {{".profile", kPosixProfile}}},
    {"zsh", {{".zprofile", kPosixProfile}}},
    {"fish",
     {{".config/fish/config.fish",
       "echo welcome\n"
       "if status is-login\n"
       "  set -gx PATH \"$HOME/claude place/bin\" $PATH\n"
       "  set -gx CLAUDE_CONFIG_DIR \"$HOME/claude config\"\n"
       "end\n"}}},
    {"tcsh",
     {{".tcshrc", "echo hello\n"},
      {".login",
       "echo welcome\n"
       "setenv PATH \"${HOME}/claude place/bin:${PATH}\"\n"
       "setenv CLAUDE_CONFIG_DIR \"${HOME}/claude config\"\n"}}},
};

// Looks only in /usr/bin and /bin and returns the first executable found.
std::optional<std::string> installedShell(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

class LoginShellTest : public ::testing::TestWithParam<LoginShellCase> {};

}  // namespace

TEST_P(LoginShellTest, ReportsWhatTheLoginFilesSet) {
    const auto shell = installedShell(GetParam().name);
    if (!shell) GTEST_SKIP() << GetParam().name << " is not installed";
    TempDir home;
    // The claude folder has a space in its name, so the shells' quoting is tested too.
    FakeClaude fake(home / "claude place");
    for (const auto& [name, text] : GetParam().files) writeFile(home / name, text);
    // PATH is reduced to the system folders, and CLAUDE_CONFIG_DIR, ZDOTDIR and XDG_CONFIG_HOME
    // are removed, so what is reported can only come from the login files under HOME.
    ScopedEnvironment environment({{"HOME", home.path().string()},
                                   {"PATH", "/usr/bin:/bin"},
                                   {"CLAUDE_CONFIG_DIR", std::nullopt},
                                   {"ZDOTDIR", std::nullopt},
                                   {"XDG_CONFIG_HOME", std::nullopt}});

    auto info = Reconciler::lookUpLoginShell(*shell, -1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->executable, fake.path());
    ASSERT_TRUE(info->path);
    // rfind at position 0 is a prefix test: the login file has put claude's folder first on PATH.
    EXPECT_EQ(info->path->rfind(fake.bin().string() + ":", 0), 0u) << *info->path;
    EXPECT_EQ(info->configDir, (home / "claude config").string());
    EXPECT_EQ(fake.runs(), 0u);
}

// Each instance is named after its shell.
INSTANTIATE_TEST_SUITE_P(Shells, LoginShellTest, ::testing::ValuesIn(kLoginShells),
                         [](const auto& info) { return info.param.name; });
