/*
 * Tests how the bridge tracks agent sessions. Claude and Codex hooks posted over HTTP feed the
 * active-session registry. A periodic listing of a fake Claude program runs only while the board
 * is visible or an event stream is open, and Codex titles are looked up against a manual clock.
 * ActivitySteps receives the bridge's step notifications, so tests wait on counted events rather
 * than on time. Each hook carries an order stamp built from a sequence number, which lets tests
 * send stamps out of order.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <sys/stat.h>

#include "core/approvals/hook_order_stamp.h"
#include "support/bridge_fixture.h"
#include "support/fake_claude.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

using namespace gavelink;
using namespace gavelink::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Passed as the stream of every stamp here, so all stamps in a test share one stream and differ
// only in sequence.
const std::string kStream = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Builds the X-Gavelink-Hook-Order header text; the first field is 1 for every stamp.
std::string stampHeader(int64_t sequence) { return HookOrderStamp{1, kStream, sequence}.text(); }

// Linear search by id; nullopt when the snapshot has no such session.
std::optional<ActiveSession> sessionIn(const ActiveSessionsSnapshot& snapshot, const std::string& id) {
    for (const auto& s : snapshot.sessions)
        if (s.sessionId == id) return s;
    return std::nullopt;
}

// Reads events until one named `name` arrives (whose data satisfies `accept`); the names of all
// events read on the way are appended to `seen`.
std::optional<json> awaitEvent(RawConnection& stream, const std::string& name, std::vector<std::string>& seen,
                               const std::function<bool(const json&)>& accept = {}) {
    // At most 50 events are read, each with a 10 s wait; an empty event name, from a timeout or a
    // close, ends the search at once.
    for (int i = 0; i < 50; ++i) {
        auto [event, data] = readEvent(stream, 10s);
        if (event.empty()) return std::nullopt;
        seen.push_back(event);
        if (event != name) continue;
        auto value = json::parse(data);
        // An event with the right name but rejected data is skipped, and the search goes on.
        if (!accept || accept(value)) return value;
    }
    return std::nullopt;
}

// Counts the bridge's activity steps, so that tests wait for what happened rather than for the
// clock. Must outlive the bridge that tells it.
class ActivitySteps {
public:
    using Step = Bridge::ActivityStep;
    // pollStarted and pollStopped also flip polling_, so polling() follows whichever of the two
    // came last.
    std::function<void(Step)> observer() {
        return [this](Step step) {
            if (step == Step::pollStarted) polling_ = true;
            if (step == Step::pollStopped) polling_ = false;
            // Every step, the poll steps included, is counted with its enum value as the index.
            ++counts_[static_cast<size_t>(step)];
        };
    }
    int operator[](Step step) const { return counts_[static_cast<size_t>(step)]; }
    bool polling() const { return polling_; }

private:
    // One slot per step value; atomics because the counts are written where the bridge reports and
    // read by the test thread.
    std::array<std::atomic<int>, 7> counts_{};
    std::atomic<bool> polling_{false};
};

// A new event stream first sends these four events in this order; any other order fails the test.
void skipGreeting(RawConnection& stream) {
    for (const char* expected : {"bridge.status_changed", "approvals.snapshot", "sessions.snapshot", "history.boundary"})
        ASSERT_EQ(readEvent(stream).first, expected);
}

class BridgeActivityTest : public ::testing::Test {
protected:
    BridgeActivityTest() {
        fs::create_directories(project);
        fs::create_directories(home);
    }

    // Each harness gets the project allowed, the given listing candidates and poll interval, its
    // own home directory, and the step observer.
    std::unique_ptr<BridgeHarness> start(std::vector<std::string> candidates, std::chrono::milliseconds poll = 5s) {
        BridgeHarness::Settings settings;
        settings.allowlist = {project.string()};
        settings.activityPollInterval = poll;
        settings.claudeAgents.candidates = std::move(candidates);
        settings.homeDirectory = home;
        settings.onActivityStep = steps.observer();
        return std::make_unique<BridgeHarness>(settings);
    }

    // Waits until every listing run the bridge began has ended and its result is in.
    bool listingsSettled() {
        using Step = ActivitySteps::Step;
        // Equal counts mean no listing is still in flight; waits up to 10 s.
        return eventually([&] { return steps[Step::listingFinished] == steps[Step::listingStarted]; }, 10s);
    }
    // Reads the fake program's run count only after listings settle, so a run that is still
    // starting is not missed.
    size_t settledRuns() {
        EXPECT_TRUE(listingsSettled());
        return fake.runs();
    }

    // Fills in the event name, session c1 and a cwd inside the project unless the body gives them,
    // stamps the sequence, and sends the entrypoint cli unless told otherwise.
    HTTPResponse claudeHook(BridgeHarness& harness, const std::string& event, json body, int64_t sequence,
                            std::map<std::string, std::string> headers = {}) {
        body["hook_event_name"] = event;
        if (!body.contains("session_id")) body["session_id"] = "c1";
        if (!body.contains("cwd")) body["cwd"] = (project / "src").string();
        headers["X-Gavelink-Hook-Order"] = stampHeader(sequence);
        if (!headers.count("X-Gavelink-Entrypoint")) headers["X-Gavelink-Entrypoint"] = "cli";
        return harness.hook("/hooks/claude/" + event, body.dump(), headers);
    }

    TempDir dir;
    fs::path project = dir / "work" / "app";
    fs::path home = dir / "home";
    // Fake Claude program whose listing output the tests set and whose runs they count.
    FakeClaude fake{dir / "claude-install"};
    // A fixture member, so it outlives the harnesses that start() hands to the test body.
    ActivitySteps steps;
};

}  // namespace

TEST_F(BridgeActivityTest, ClaudeHooksKeepTheRegistryCurrentAndTheTranscriptNamesTheSession) {
    auto harness = start({});
    // The transcript lies under the harness's home; its ai-title line holds the title expected
    // below.
    const fs::path transcript = home / ".claude" / "projects" / "app" / "c1.jsonl";
    writeFile(transcript, R"({"type":"user","message":"hello"})" "\n"
                          R"({"type":"ai-title","sessionId":"c1","aiTitle":"Login page repair"})" "\n");

    // Tracking is off at start: hooks change nothing.
    ASSERT_EQ(claudeHook(*harness, "UserPromptSubmit", {{"prompt", "Fix the login page"}}, 1).status, 200);
    // Sequence 1 is answered with 200 yet leaves no session while tracking is off.
    EXPECT_FALSE(sessionIn(harness->bridge().activeSessions(), "c1"));

    harness->bridge().setActivityTracking("claude", true);
    ASSERT_EQ(claudeHook(*harness, "UserPromptSubmit",
                         {{"prompt", "Fix the login page"}, {"transcript_path", transcript.string()}}, 2)
                  .status,
              200);
    // Waits until the transcript's title has replaced the prompt as the title source.
    ASSERT_TRUE(eventually([&] {
        auto s = sessionIn(harness->bridge().activeSessions(), "c1");
        return s && s->titleSource == ActiveSessionTitleSource::aiTitle;
    }, 10s));
    auto session = sessionIn(harness->bridge().activeSessions(), "c1");
    EXPECT_EQ(session->title, "Login page repair");
    // The root is the allowed folder, not the hook's cwd project/src.
    EXPECT_EQ(session->projectRoot, project.string());
    EXPECT_EQ(session->state, ActiveSessionState::active);

    // Sessions outside the allowed projects are not tracked.
    claudeHook(*harness, "UserPromptSubmit", {{"session_id", "c2"}, {"cwd", (dir / "other").string()}, {"prompt", "x"}}, 3);
    // The end of the turn ends the session's activity; an older stamp arriving late changes nothing.
    claudeHook(*harness, "Stop", {{"stop_hook_active", false}, {"last_assistant_message", "done"}}, 5);
    ASSERT_TRUE(eventually([&] {
        auto s = sessionIn(harness->bridge().activeSessions(), "c1");
        return !s || s->state != ActiveSessionState::active;
    }, 10s));
    const auto afterStop = harness->bridge().activeSessions();
    // Sequence 4 arrives after 5 and must leave c1 as the Stop left it.
    claudeHook(*harness, "PreToolUse", {{"tool_name", "Bash"}, {"tool_input", json::object()}}, 4);
    // c2's cwd lies outside the allowlist, so it never appears.
    EXPECT_FALSE(sessionIn(afterStop, "c2"));
    auto late = harness->bridge().activeSessions();
    EXPECT_EQ(sessionIn(late, "c1"), sessionIn(afterStop, "c1"));
    EXPECT_FALSE(sessionIn(late, "c2"));
}

TEST_F(BridgeActivityTest, ThePollRunsTheListingOnlyWhileSomeoneLooks) {
    using Step = ActivitySteps::Step;
    // Listing output naming one busy interactive session, l1, inside the project.
    fake.setListing(R"([{"sessionId":"l1","cwd":")" + project.string() +
                    R"(","kind":"interactive","pid":5,"status":"busy"}])");
    // 100 ms poll, with the fake program as the only candidate.
    auto harness = start({fake.path()}, 100ms);
    auto& bridge = harness->bridge();

    // Board visible but Claude tracking off: no poll, nothing runs.
    bridge.setBoardVisible(true);
    // Visibility alone starts no poll while tracking is off.
    EXPECT_EQ(steps[Step::pollStarted], 0);
    EXPECT_EQ(settledRuns(), 0u);
    bridge.setBoardVisible(false);

    // Switching tracking on lists once; the listed session appears.
    bridge.setActivityTracking("claude", true);
    ASSERT_TRUE(eventually([&] { return sessionIn(bridge.activeSessions(), "l1").has_value(); }, 10s));
    // Turning tracking on lists exactly once.
    EXPECT_EQ(settledRuns(), 1u);
    EXPECT_EQ(steps[Step::pollStarted], 0) << "no poll while nobody looks";
    EXPECT_EQ(fake.runs(), 1u);

    bridge.setBoardVisible(true);
    EXPECT_TRUE(steps.polling());
    // While the board is visible, the poll keeps running the listing.
    ASSERT_TRUE(eventually([&] { return fake.runs() >= 3; }, 10s));
    bridge.setBoardVisible(false);
    EXPECT_FALSE(steps.polling());
    const size_t stopped = settledRuns();
    // After the board hides, the starts equal the fake's runs: no listing began after the poll
    // stopped.
    EXPECT_EQ(steps[Step::listingStarted], static_cast<int>(stopped));
    EXPECT_EQ(fake.runs(), stopped);

    // An open event stream counts as someone looking, just like the visible board.
    const std::string token = harness->pairPhone();
    {
        auto stream = harness->openEvents(token);
        skipGreeting(*stream);
        EXPECT_TRUE(steps.polling());
        ASSERT_TRUE(eventually([&] { return fake.runs() >= stopped + 2; }, 10s));
    }
    ASSERT_TRUE(eventually([&] { return !steps.polling(); }, 10s)) << "closing the last stream stops the poll";
    const size_t closed = settledRuns();
    EXPECT_EQ(steps[Step::listingStarted], static_cast<int>(closed));
    EXPECT_EQ(fake.runs(), closed);
}

TEST_F(BridgeActivityTest, SwitchingTrackingOffSendsTheRemovalsAndASnapshot) {
    auto harness = start({});
    harness->bridge().setActivityTracking("claude", true);
    claudeHook(*harness, "UserPromptSubmit", {{"prompt", "Tidy up"}}, 1);
    ASSERT_TRUE(eventually([&] { return sessionIn(harness->bridge().activeSessions(), "c1").has_value(); }));

    const std::string token = harness->pairPhone();
    auto stream = harness->openEvents(token);
    skipGreeting(*stream);
    // Sampled before switching tracking off, to check below that a change was signalled.
    const int changesBefore = harness->changeCount();
    harness->bridge().setActivityTracking("claude", false);
    std::vector<std::string> seen;
    auto removal = awaitEvent(*stream, "session.changed", seen);
    ASSERT_TRUE(removal);
    EXPECT_EQ((*removal)["sessionId"], "c1");
    // A removal carries the session id without a session object.
    EXPECT_FALSE(removal->contains("session"));
    auto snapshot = awaitEvent(*stream, "sessions.snapshot", seen);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE((*snapshot)["sessions"].empty());
    // The snapshot also reports Claude tracking as off in its coverage.
    EXPECT_EQ((*snapshot)["coverage"]["claude"]["tracking"], false);
    EXPECT_TRUE(eventually([&] { return harness->changeCount() > changesBefore; }));

    // The same value again sends nothing; hooks are ignored again.
    harness->bridge().setActivityTracking("claude", false);
    claudeHook(*harness, "UserPromptSubmit", {{"prompt", "Again"}}, 2);
    // 500 ms without an event: neither the repeated setting nor the hook produced one.
    EXPECT_EQ(readEvent(*stream, 500ms).first, "");
    EXPECT_FALSE(sessionIn(harness->bridge().activeSessions(), "c1"));
}

TEST_F(BridgeActivityTest, OnlyASafeExecutableHintIsEverRun) {
    auto harness = start({});
    auto& bridge = harness->bridge();
    bridge.setActivityTracking("claude", true);  // finds no program: the long wait begins
    ASSERT_TRUE(listingsSettled());
    // One listing ran when tracking came on, and it found no program.
    ASSERT_EQ(steps[ActivitySteps::Step::listingStarted], 1);

    // A copy that others could replace is not taken: the wait holds, nothing runs.
    TempDir unsafe;
    FakeClaude shared(unsafe.path() / "x");
    ::chmod(shared.bin().c_str(), 0777);
    // The hint header points at a world-writable copy.
    claudeHook(*harness, "UserPromptSubmit", {{"prompt", "one"}}, 1, {{"X-Gavelink-Claude-Exec", shared.path()}});
    bridge.setBoardVisible(true);  // would list at once had the hint been taken
    EXPECT_EQ(steps[ActivitySteps::Step::listingStarted], 1);
    bridge.setBoardVisible(false);
    // The world-writable copy never ran.
    EXPECT_EQ(shared.runs(), 0u);

    // A hint naming the fixture's own fake program is taken, and the board becoming visible then
    // runs it.
    claudeHook(*harness, "UserPromptSubmit", {{"prompt", "two"}}, 2, {{"X-Gavelink-Claude-Exec", fake.path()}});
    bridge.setBoardVisible(true);
    EXPECT_TRUE(eventually([&] { return fake.runs() >= 1; }, 10s));
    EXPECT_EQ(shared.runs(), 0u);
}

namespace {

// Sweeps every 50 ms against a ManualClock, so title lookups wait for the clock to move rather
// than for real time.
class CodexTitleTest : public ::testing::Test {
protected:
    CodexTitleTest() {
        fs::create_directories(project);
        BridgeHarness::Settings settings;
        settings.allowlist = {project.string()};
        settings.homeDirectory = home;
        settings.activitySweepEvery = 50ms;
        settings.clock = clock.clock();
        settings.onActivityStep = steps.observer();
        harness = std::make_unique<BridgeHarness>(settings);
    }
    // Sends a Codex UserPromptSubmit for session x1, with a turn id made from the sequence, and
    // requires a 200 answer.
    void prompt(int64_t sequence, const std::string& text, const fs::path& cwd) {
        json body = {{"hook_event_name", "UserPromptSubmit"}, {"session_id", "x1"}, {"turn_id", "t" + std::to_string(sequence)},
                     {"cwd", cwd.string()}, {"prompt", text}};
        ASSERT_EQ(harness->hook("/hooks/codex/UserPromptSubmit", body.dump(),
                                {{"X-Gavelink-Hook-Order", stampHeader(sequence)}})
                      .status,
                  200);
    }
    std::optional<ActiveSession> session() { return sessionIn(harness->bridge().activeSessions(), "x1"); }
    // Moves the clock on a minute and waits for the lookup that a sweep then lets through.
    void minutePasses() {
        // Sampled before the move, so any later finish counts, including one begun by this move.
        const int finished = steps[Step::titleLookupFinished];
        clock.advance(60);
        ASSERT_TRUE(eventually([&] { return steps[Step::titleLookupFinished] > finished; }, 10s));
    }
    // Moves the clock on a minute and waits until a whole sweep has run after it.
    void minutePassesWithoutLookup() {
        clock.advance(60);
        const int swept = steps[Step::swept];  // read after the move: the second sweep from here began after it
        ASSERT_TRUE(eventually([&] { return steps[Step::swept] >= swept + 2; }, 10s));
    }

    using Step = ActivitySteps::Step;
    ActivitySteps steps;
    ManualClock clock;
    TempDir dir;
    fs::path project = dir / "work" / "app";
    fs::path home = dir / "home";
    // Built last in the constructor and destroyed first, before the clock and steps it reports to.
    std::unique_ptr<BridgeHarness> harness;
};

}  // namespace

TEST_F(CodexTitleTest, LookupsStopAfterTenMissesUntilTheNextPrompt) {
    prompt(1, "Refactor the parser", project);
    ASSERT_TRUE(eventually([&] { return session().has_value(); }));
    // Until a lookup succeeds, the prompt text is the title.
    EXPECT_EQ(session()->titleSource, ActiveSessionTitleSource::prompt);
    // The prompt's lookup and nine more, one a minute, all miss: there is no index yet.
    ASSERT_TRUE(eventually([&] { return steps[Step::titleLookupFinished] == 1; }, 10s));
    // Nine more minutes bring the finished lookups to ten.
    for (int minute = 1; minute <= 9; ++minute) minutePasses();
    EXPECT_EQ(steps[Step::titleLookupFinished], 10);
    // The index now holds a title, but no further lookup should read it.
    writeFile(home / ".codex" / "session_index.jsonl", R"({"id":"x1","thread_name":"Parser refactor"})" "\n");
    minutePassesWithoutLookup();
    minutePassesWithoutLookup();
    EXPECT_EQ(steps[Step::titleLookupStarted], 10) << "ten misses in a row end the lookups";
    EXPECT_EQ(session()->title, "Refactor the parser") << "ten misses in a row end the lookups";

    // A new prompt of the main agent starts them afresh.
    prompt(2, "Carry on", project);
    // The new prompt starts lookups again, and the first one now finds the index title.
    ASSERT_TRUE(eventually([&] { return session() && session()->titleSource == ActiveSessionTitleSource::aiTitle; }));
    EXPECT_EQ(session()->title, "Parser refactor");
}

TEST_F(CodexTitleTest, ChangedProjectFoldersMoveOrDropTrackedSessions) {
    const fs::path inner = project / "inner";
    fs::create_directories(inner / "src");
    // The prompt comes from inner/src while only project is allowed.
    prompt(1, "Refactor the parser", inner / "src");
    ASSERT_TRUE(eventually([&] { return session().has_value(); }));
    EXPECT_EQ(session()->projectRoot, project.string());

    harness->bridge().allowlist().add(inner.string());
    // After inner is added, reapplyProjectRoots moves the session to the deeper root at once.
    harness->bridge().reapplyProjectRoots();
    EXPECT_EQ(session()->projectRoot, inner.string());

    harness->bridge().allowlist().remove(inner.string());
    harness->bridge().allowlist().remove(project.string());
    harness->bridge().reapplyProjectRoots();
    // With neither folder allowed, the session is dropped.
    EXPECT_FALSE(session());
}
