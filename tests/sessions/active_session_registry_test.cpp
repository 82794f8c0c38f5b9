// Records, state, titles, hook events and publishing.
#include <gtest/gtest.h>

#include "registry_test_support.h"

using namespace gavelink;
using namespace gavelink::testing;

namespace {

// Builds an executor in the given phase with its last evidence at kT0. It is a main executor
// unless isSubagent is passed as true.
Registry::Executor executor(Phase phase, bool isSubagent = false) {
    Registry::Executor e;
    e.phase = phase;
    e.isSubagent = isSubagent;
    e.lastEvidenceAt = kT0;
    return e;
}

// A background task of kind "subagent". In the table below, its id is matched against subagent
// executor ids.
Registry::BackgroundTask subagentTask(std::string id) { return {std::move(id), "subagent"}; }

}  // namespace

// Each case sets a Record's fields directly and calls publicState, with no registry involved. The
// table gives a ranking. An executing executor, main or subagent, makes the session active.
// Failing that, an unmatched background task or backgroundObserved makes it background. Failing
// that, residual or an unconfirmed executor makes it unconfirmed. Waiting or ended executors alone
// give no public state.
TEST(SessionRecordTest, PublicStateRules) {
    struct Case {
        const char* name;
        std::map<std::string, Registry::Executor> executors;
        std::vector<Registry::BackgroundTask> tasks;
        bool observed;
        bool residual;
        std::optional<ActiveSessionState> state;
    };
    // A subagent task matched by an executor is not counted as background. Here "abc" is matched
    // both by "subagent:abc123" and by "subagent:ab". An unrelated id, or an empty task id, leaves
    // the task unmatched, which gives background.
    const Case cases[] = {
        {"only a waiting executor", {{"main", executor(Phase::waiting)}}, {}, false, false, std::nullopt},
        {"only ended executors", {{"main", executor(Phase::ended)}}, {}, false, false, std::nullopt},
        {"executing subagent, ended main",
         {{"main", executor(Phase::ended)}, {"subagent:a1", executor(Phase::executing, true)}},
         {}, false, false, ActiveSessionState::active},
        {"executing outranks background",
         {{"main", executor(Phase::executing)}}, {{"t1", "shell"}}, true, true, ActiveSessionState::active},
        {"a task that is not a subagent", {{"main", executor(Phase::ended)}}, {{"t1", "shell"}}, false, false,
         ActiveSessionState::background},
        {"subagent task matched by a longer executor id",
         {{"main", executor(Phase::ended)}, {"subagent:abc123", executor(Phase::ended, true)}},
         {subagentTask("abc")}, false, false, std::nullopt},
        {"subagent task matched by a shorter executor id",
         {{"main", executor(Phase::ended)}, {"subagent:ab", executor(Phase::ended, true)}},
         {subagentTask("abc")}, false, false, std::nullopt},
        {"subagent task without its executor", {{"main", executor(Phase::ended)}}, {subagentTask("abc")}, false,
         false, ActiveSessionState::background},
        {"subagent task with an unrelated executor",
         {{"main", executor(Phase::ended)}, {"subagent:xyz", executor(Phase::ended, true)}},
         {subagentTask("abc")}, false, false, ActiveSessionState::background},
        {"an empty task id matches no executor",
         {{"main", executor(Phase::ended)}, {"subagent:abc", executor(Phase::ended, true)}},
         {subagentTask("")}, false, false, ActiveSessionState::background},
        {"background observed outranks residual", {}, {}, true, true, ActiveSessionState::background},
        {"residual", {{"main", executor(Phase::ended)}}, {}, false, true, ActiveSessionState::unconfirmed},
        {"an unconfirmed executor", {{"main", executor(Phase::unconfirmed)}}, {}, false, false,
         ActiveSessionState::unconfirmed},
        {"nothing at all", {}, {}, false, false, std::nullopt},
    };
    // A fresh Record for each case, so no field from an earlier case can leak in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Registry::Record record;
        record.executors = c.executors;
        record.backgroundTasks = c.tasks;
        record.backgroundObserved = c.observed;
        record.residual = c.residual;
        EXPECT_EQ(record.publicState(), c.state);
    }
}

// applyTitle returns whether it stored the offer. With no title, any source is stored, even an
// unrecognized one. With the same source, the offer replaces only a different text, so "old" over
// "old" returns false. aiTitle replaces prompt, and custom replaces agentName, even with the same
// text. The reverse offers are refused, and unrecognized never replaces prompt.
TEST(SessionRecordTest, TitleRanking) {
    using S = ActiveSessionTitleSource;
    struct Case {
        std::optional<S> current;
        S offered;
        const char* text;
        bool stored;
    };
    const Case cases[] = {
        {std::nullopt, S::prompt, "new", true},
        {std::nullopt, S::unrecognized, "new", true},
        {S::aiTitle, S::prompt, "new", false},
        {S::prompt, S::prompt, "new", true},
        {S::prompt, S::prompt, "old", false},
        {S::prompt, S::aiTitle, "old", true},
        {S::agentName, S::agentName, "new", true},
        {S::custom, S::agentName, "new", false},
        {S::custom, S::custom, "new", true},
        {S::prompt, S::unrecognized, "new", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << (c.current ? toWire(*c.current) : "none") << " <- "
                                          << toWire(c.offered));
        Registry::Record record;
        // Only cases with a current source start with the title "old". That lets the same-text
        // case compare against it.
        if (c.current) {
            record.title = "old";
            record.titleSource = c.current;
        }
        EXPECT_EQ(record.applyTitle(c.text, c.offered), c.stored);
        // When the offer is refused, the title and source must stay exactly as before, including
        // staying absent.
        EXPECT_EQ(record.title, c.stored ? c.text : (c.current ? "old" : std::optional<std::string>{}));
        EXPECT_EQ(record.titleSource, c.stored ? c.offered : c.current);
    }
}

// normalizedTitle keeps the first non-blank line, trims it and cuts it to 80 characters. Absent,
// empty or whitespace-only text gives no title. Line ends include CRLF, a lone CR, U+2028 and
// U+0085. For example, "\n\n   Fix the build   \nand more" skips two blank lines and gives "Fix
// the build".
TEST(SessionRecordTest, PromptTitleNormalisation) {
    const std::string longLine(200, 'x');
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t \n  ", std::nullopt},
        {"\n\n   Fix the build   \nand more", "Fix the build"},
        {"first\r\nsecond", "first"},
        {"first\rsecond", "first"},
        {"first\u2028second", "first"},
        {"first\u0085second", "first"},
        {longLine, std::string(80, 'x')},
        {"\xc3\xa9" + std::string(79, 'a') + "tail", "\xc3\xa9" + std::string(79, 'a')},
        // Eighty flags: each flag is one character of eight bytes.
        {[] {
             std::string s;
             // 81 units go in and 80 come out. The cut therefore counts whole eight-byte units,
             // not bytes: an 80-byte cut would keep only 10 of them.
             for (int i = 0; i < 81; ++i) s += "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 80; ++i) s += "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>"));
        EXPECT_EQ(Registry::normalizedTitle(c.text), c.title);
    }
}

// A new registry has revision 0 and a 36-character generation, which differs between two
// registries. Both providers start covered since kT0, tracked and never reconciled. recordKey
// joins agent and id with one colon and keeps the rest of the id whole.
TEST(SessionRegistryTest, StartsEmptyWithBothProvidersCovered) {
    auto registry = makeRegistry();
    EXPECT_EQ(registry.revision(), 0);
    EXPECT_EQ(registry.generation().size(), 36u);
    EXPECT_NE(registry.generation(), makeRegistry().generation());
    ASSERT_EQ(registry.coverage().size(), 2u);
    for (const char* provider : {"claude", "codex"}) {
        const auto& coverage = registry.coverage().at(provider);
        EXPECT_EQ(coverage.hookOnlySince, kT0);
        EXPECT_TRUE(coverage.tracking);
        EXPECT_FALSE(coverage.reconciledAt);
    }
    EXPECT_EQ(Registry::recordKey("codex", "a:b"), "codex:a:b");
}

// One executor fed a sequence of events; each step states the expected outcome.
TEST(SessionRegistryTest, EventOrderingByStampAndTurn) {
    // Each field left out takes its default: no stamp, stream A, version 1, no turn, ordering not
    // required, and applied expected.
    struct Step {
        std::optional<int64_t> sequence;
        std::string stream = kStreamA;
        int64_t version = 1;
        std::optional<std::string> turn;
        bool requiresOrder = false;
        Outcome expected = Outcome::applied;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A stamp no newer than the last one on the same stream is stale. The first stamp on a new
    // stream is unordered, and that stream is then followed, so 10 on stream A after stream B is
    // unordered. A version-2 stamp or sequence 0 counts as no stamp. Turns are stale when an
    // earlier turn returns, and a missing or empty turn after a turn is unordered.
    const Case cases[] = {
        {"a duplicate stamp is stale", {{.sequence = 3}, {.sequence = 3, .expected = Outcome::stale}}},
        {"an older stamp is stale",
         {{.sequence = 5}, {.sequence = 4, .expected = Outcome::stale}, {.sequence = 6}}},
        {"a new stream is unordered, then followed",
         {{.sequence = 9},
          {.sequence = 1, .stream = kStreamB, .expected = Outcome::unordered},
          {.sequence = 2, .stream = kStreamB},
          {.sequence = 10, .expected = Outcome::unordered}}},
        {"version 2 counts as no stamp",
         {{.sequence = 4, .version = 2, .requiresOrder = true, .expected = Outcome::unordered},
          {.sequence = 4, .version = 2}}},
        {"sequence 0 counts as no stamp",
         {{.sequence = 0, .requiresOrder = true, .expected = Outcome::unordered}}},
        {"unstamped after stamped is unordered",
         {{.sequence = 1}, {.expected = Outcome::unordered}, {.turn = "t1", .expected = Outcome::unordered}}},
        {"turns t1, t2, t1",
         {{.turn = "t1"}, {.turn = "t2"}, {.turn = "t2"}, {.turn = "t1", .expected = Outcome::stale}}},
        {"no turn after a turn is unordered",
         {{.turn = "t1"}, {.expected = Outcome::unordered}, {.turn = std::string(), .expected = Outcome::unordered}}},
        {"no turn and no stamp at all", {{}, {}}},
        {"a stamp after turns takes over", {{.turn = "t1"}, {.sequence = 1}, {.turn = "t2", .expected = Outcome::unordered}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = makeRegistry();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& step = c.steps[i];
            // Each step is one second later than the last, so every event has its own time.
            auto e = event("claude", "s1", prompt("hello"), kT0 + double(i));
            if (step.sequence) e.stamp(*step.sequence, step.stream, step.version);
            if (step.turn) e.turn(*step.turn);
            if (step.requiresOrder) e.requiresOrder();
            const auto revisionBefore = registry.revision();
            // A copy is taken before applying, or a default Record when none exists yet. This
            // shows that a stale event leaves the record exactly as it was.
            const auto recordBefore = registry.record("claude:s1") ? *registry.record("claude:s1") : Registry::Record{};
            const auto [outcome, changes] = registry.applyEvent(e);
            EXPECT_EQ(outcome, step.expected);
            // A stale event must change nothing: no changes, the same revision and the same
            // record. Any other outcome raises the revision by exactly one and copies it into
            // hookRevision. An unordered prompt leaves the executor unconfirmed, while an applied
            // one makes it executing.
            if (outcome == Outcome::stale) {
                EXPECT_TRUE(changes.empty());
                EXPECT_EQ(registry.revision(), revisionBefore);
                EXPECT_EQ(*registry.record("claude:s1"), recordBefore);
            } else {
                EXPECT_EQ(registry.revision(), revisionBefore + 1);
                EXPECT_EQ(registry.record("claude:s1")->hookRevision, registry.revision());
                EXPECT_EQ(executorOf(registry, "claude:s1")->phase,
                          outcome == Outcome::unordered ? Phase::unconfirmed : Phase::executing);
            }
        }
    }
}

// A stream-B stamp 1 after stream-A stamp 5 is unordered and counts only as evidence. The row
// turns unconfirmed, but the title and startedAt stay from the first prompt. unconfirmedSince
// takes the event's time, and the executor's last stamp moves to stream B.
TEST(SessionRegistryTest, UnorderedEventIsEvidenceOnly) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("first task")).stamp(5));
    const auto [outcome, changes] =
        registry.applyEvent(event("claude", "s1", prompt("second task")).stamp(1, kStreamB).at(kT0 + 30));
    EXPECT_EQ(outcome, Outcome::unordered);
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0].session);
    EXPECT_EQ(changes[0].session->state, ActiveSessionState::unconfirmed);
    EXPECT_EQ(changes[0].session->title, "first task");  // the signal had no effect
    EXPECT_EQ(changes[0].session->startedAt, kT0);
    EXPECT_EQ(registry.record("claude:s1")->unconfirmedSince, kT0 + 30);
    EXPECT_EQ(executorOf(registry, "claude:s1")->lastStamp->streamId, kStreamB);
}

// The phase an executor ends in, for each starting phase and each accepted signal.
TEST(SessionRegistryTest, ExecutorPhaseTable) {
    // From indexes the expected arrays. fresh means no subagent executor exists before the tested
    // signal.
    enum From { fresh, executing, waiting, ended, unconfirmed };
    // Columns follow the From order. resumed keeps an ended executor ended. subagentStopped and
    // interrupted with no executor are ignored and create none, while every other signal creates
    // the executor in the fresh column.
    const std::pair<SignalKind, std::array<std::optional<Phase>, 5>> table[] = {
        {SignalKind::promptSubmitted, {Phase::executing, Phase::executing, Phase::executing, Phase::executing, Phase::executing}},
        {SignalKind::stopped, {Phase::ended, Phase::ended, Phase::ended, Phase::ended, Phase::ended}},
        {SignalKind::waiting, {Phase::waiting, Phase::waiting, Phase::waiting, Phase::waiting, Phase::waiting}},
        {SignalKind::resumed, {Phase::executing, Phase::executing, Phase::executing, Phase::ended, Phase::executing}},
        {SignalKind::subagentStarted, {Phase::executing, Phase::executing, Phase::executing, Phase::executing, Phase::executing}},
        {SignalKind::subagentStopped, {std::nullopt, Phase::ended, Phase::ended, Phase::ended, Phase::ended}},
        {SignalKind::interrupted, {std::nullopt, Phase::ended, Phase::ended, Phase::ended, Phase::ended}},
    };
    for (const auto& [kind, expected] : table) {
        for (int from = fresh; from <= unconfirmed; ++from) {
            SCOPED_TRACE(::testing::Message() << "signal " << int(kind) << " from " << from);
            auto registry = makeRegistry();
            // The subagent executor starts in the wanted phase; a running main keeps the record.
            registry.applyEvent(event("codex", "s1", prompt()));
            // Setup events come at kT0 + 1 and the tested signal at kT0 + 2. lastEvidenceAt then
            // shows that the tested signal was recorded.
            auto setup = [&](Signal s) { return event("codex", "s1", std::move(s), kT0 + 1).subagent("a1"); };
            if (from == executing) registry.applyEvent(setup(Signal::of(SignalKind::subagentStarted)));
            if (from == waiting) registry.applyEvent(setup(Signal::of(SignalKind::waiting)));
            if (from == ended) registry.applyEvent(setup(Signal::stopped()));
            // The unconfirmed start is reached by an unstamped event with requiresOrder, which the
            // ordering table shows is unordered.
            if (from == unconfirmed) registry.applyEvent(setup(Signal::of(SignalKind::waiting)).requiresOrder());
            if (from != fresh) ASSERT_TRUE(executorOf(registry, "codex:s1", "subagent:a1"));

            const auto [outcome, changes] =
                registry.applyEvent(event("codex", "s1", Signal{kind}, kT0 + 2).subagent("a1"));
            const auto* subagent = executorOf(registry, "codex:s1", "subagent:a1");
            // For an empty cell, the event must be ignored and no subagent executor may be
            // created.
            if (!expected[from]) {
                EXPECT_EQ(outcome, Outcome::ignored);
                EXPECT_FALSE(subagent);
                continue;
            }
            EXPECT_EQ(outcome, Outcome::applied);
            ASSERT_TRUE(subagent);
            EXPECT_EQ(subagent->phase, *expected[from]);
            EXPECT_TRUE(subagent->isSubagent);
            EXPECT_EQ(subagent->lastEvidenceAt, kT0 + 2);
        }
    }
}

// An ignored event for an unknown provider creates no record, change or revision. It still adds
// coverage for that provider, with hookOnlySince at kT0.
TEST(SessionRegistryTest, IgnoredEventsLeaveNothingButCoverage) {
    auto registry = makeRegistry();
    const auto [outcome, changes] =
        registry.applyEvent(event("gemini", "s9", Signal::of(SignalKind::subagentStopped)).subagent("a1"));
    EXPECT_EQ(outcome, Outcome::ignored);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(registry.records().empty());
    EXPECT_EQ(registry.revision(), 0);
    ASSERT_TRUE(registry.coverage().count("gemini"));
    EXPECT_EQ(registry.coverage().at("gemini").hookOnlySince, kT0);

    // A main-agent interrupt for an unknown session is ignored the same way.
    EXPECT_EQ(registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::interrupted))).first, Outcome::ignored);
    EXPECT_TRUE(registry.records().empty());
}

// sessionEnded always leaves a tombstone of the revision and the event's time. Traced: ending the
// unknown "ghost" makes revision 1. The waiting event for "quiet" makes 2, and its end makes 3,
// hence Tombstone{3, kT0 + 1}.
TEST(SessionRegistryTest, SessionEndRemovesAndTombstones) {
    auto registry = makeRegistry();

    // Unknown session: only a tombstone and a revision.
    auto [outcome, changes] = registry.applyEvent(event("claude", "ghost", Signal::of(SignalKind::sessionEnded)));
    EXPECT_EQ(outcome, Outcome::applied);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(registry.revision(), 1);
    EXPECT_EQ(registry.tombstones().at("claude:ghost"), (Registry::Tombstone{1, kT0}));

    // Never shown: dropped without a change.
    registry.applyEvent(event("claude", "quiet", Signal::of(SignalKind::waiting)));
    ASSERT_TRUE(registry.record("claude:quiet"));
    std::tie(outcome, changes) = registry.applyEvent(event("claude", "quiet", Signal::of(SignalKind::sessionEnded), kT0 + 1));
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(registry.record("claude:quiet"));
    EXPECT_EQ(registry.tombstones().at("claude:quiet"), (Registry::Tombstone{3, kT0 + 1}));

    // Shown: one withdrawal.
    registry.applyEvent(event("claude", "s1", prompt("work")).stamp(1));
    std::tie(outcome, changes) =
        registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::sessionEnded), kT0 + 2).stamp(1));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].session);
    EXPECT_EQ(changes[0].revision, registry.revision());
    EXPECT_EQ(changes[0].generation, registry.generation());

    // A late prompt brings the session back as a new record with a fresh period.
    std::tie(outcome, changes) = registry.applyEvent(event("claude", "s1", prompt("again"), kT0 + 3).stamp(2));
    EXPECT_EQ(outcome, Outcome::applied);
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0].session);
    EXPECT_EQ(changes[0].session->state, ActiveSessionState::active);
    EXPECT_EQ(changes[0].session->startedAt, kT0 + 3);
    // Bringing the session back clears its tombstone.
    EXPECT_FALSE(registry.tombstones().count("claude:s1"));
}

// A blank custom title is ignored. A custom title in the same event beats the prompt and is
// trimmed, so "  Release  " becomes "Release". A subagent's prompt never sets a title.
TEST(SessionRegistryTest, PromptTitles) {
    struct Case {
        const char* name;
        std::vector<Registry::Event> events;
        std::optional<std::string> title;
        std::optional<ActiveSessionTitleSource> source;
    };
    const Case cases[] = {
        {"blank custom title falls back to the prompt",
         {event("claude", "s1", prompt("  Fix it\nplease", " \n "))}, "Fix it", ActiveSessionTitleSource::prompt},
        {"custom title wins over the prompt of the same event",
         {event("claude", "s1", prompt("Fix it", "  Release  "))}, "Release", ActiveSessionTitleSource::custom},
        {"a later prompt replaces an earlier one",
         {event("claude", "s1", prompt("one")), event("claude", "s1", prompt("two"), kT0 + 1)}, "two",
         ActiveSessionTitleSource::prompt},
        {"a subagent's prompt sets no title",
         {event("claude", "s1", prompt("main")), event("claude", "s1", prompt("sub"), kT0 + 1).subagent("a1")},
         "main", ActiveSessionTitleSource::prompt},
        {"a prompt never replaces a custom title",
         {event("claude", "s1", prompt(std::nullopt, "Mine")), event("claude", "s1", prompt("other"), kT0 + 1)},
         "Mine", ActiveSessionTitleSource::custom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = makeRegistry();
        for (const auto& e : c.events) EXPECT_EQ(registry.applyEvent(e).first, Outcome::applied);
        const auto row = registry.session("claude", "s1");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->title, c.title);
        EXPECT_EQ(row->titleSource, c.source);
    }
}

// A stop carrying a task list replaces the record's background tasks. One shell task and one
// subagent task make the session background with subagentCount 1. A stop without a list keeps the
// tasks and reports nothing. An empty list clears the tasks and backgroundObserved, which
// withdraws the row.
TEST(SessionRegistryTest, StopTaskListsDriveBackgroundState) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("go")));
    auto [outcome, changes] =
        registry.applyEvent(event("claude", "s1", Signal::stopped({{{"t1", "shell"}, {"a7", "subagent"}}}), kT0 + 1));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].session->state, ActiveSessionState::background);
    EXPECT_EQ(changes[0].session->subagentCount, 1);

    // A stop that says nothing about background work keeps it.
    std::tie(outcome, changes) = registry.applyEvent(event("claude", "s1", Signal::stopped(), kT0 + 2));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(registry.record("claude:s1")->backgroundTasks.size(), 2u);

    // An empty list means nothing runs any more.
    std::tie(outcome, changes) =
        registry.applyEvent(event("claude", "s1", Signal::stopped(std::vector<Registry::BackgroundTask>{}), kT0 + 3));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].session);
    EXPECT_TRUE(registry.record("claude:s1")->backgroundTasks.empty());
    EXPECT_FALSE(registry.record("claude:s1")->backgroundObserved);
}

// A waiting signal alone has no public state, so nothing is published and no lastRow is kept. The
// first prompt publishes with startedAt at its own time, kT0 + 10. A resume on an active row
// changes only lastEvidenceAt, which is not published, yet lastRow still takes it.
TEST(SessionRegistryTest, PublishingReportsOnlyVisibleDifferences) {
    auto registry = makeRegistry();

    // Never shown, no public state: stored, nothing reported.
    auto [outcome, changes] = registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::waiting)));
    EXPECT_TRUE(changes.empty());
    ASSERT_TRUE(registry.record("claude:s1"));
    EXPECT_FALSE(registry.record("claude:s1")->lastRow);

    // First appearance.
    std::tie(outcome, changes) = registry.applyEvent(event("claude", "s1", prompt("go"), kT0 + 10));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].session->startedAt, kT0 + 10);
    EXPECT_EQ(changes[0].revision, registry.revision());

    // Fresh evidence of an active session: silent, yet the stored row moves on.
    std::tie(outcome, changes) = registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::resumed), kT0 + 20));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(registry.record("claude:s1")->lastRow->lastEvidenceAt, kT0 + 20);
}

// updateRecord is given an edited copy of the record. The subagent count joins executors with
// tasks: running executor a1 counts once even though "a1-long" also names it, "b2" adds one, and
// the shell task adds none, so 1 + 1 = 2. The state stays active because a1 is executing.
TEST(SessionRegistryTest, SubagentCountJoinsExecutorsAndUnmatchedTasks) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::waiting)));
    registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::subagentStarted), kT0 + 1).subagent("a1"));
    auto record = *registry.record("claude:s1");
    ASSERT_EQ(record.lastRow->subagentCount, 1);
    // "a1-long" is the running subagent a1 again; "b2" is one only the task list knows.
    record.backgroundTasks = {{"b2", "subagent"}, {"a1-long", "subagent"}, {"t1", "shell"}};
    const auto changes = registry.updateRecord(record, "claude:s1", kT0 + 2);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].session->state, ActiveSessionState::active);
    EXPECT_EQ(changes[0].session->subagentCount, 2);
    EXPECT_EQ(changes[0].revision, registry.revision());
}

// An unstamped waiting event with requiresOrder makes the row unconfirmed. A second such event is
// reported again, because evidence counts while unconfirmed, but unconfirmedSince keeps the first
// time. A stop withdraws the row and clears lastRow, startedAt and unconfirmedSince. The next
// prompt then starts anew at kT0 + 50.
TEST(SessionRegistryTest, UnconfirmedRowsReportEvidenceAndWithdrawnRowsStartAnew) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("go")));

    auto [outcome, changes] =
        registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::waiting), kT0 + 30).requiresOrder());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].session->state, ActiveSessionState::unconfirmed);
    std::tie(outcome, changes) =
        registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::waiting), kT0 + 31).requiresOrder());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].session->lastEvidenceAt, kT0 + 31);
    EXPECT_EQ(changes[0].session->startedAt, kT0);
    EXPECT_EQ(registry.record("claude:s1")->unconfirmedSince, kT0 + 30);

    std::tie(outcome, changes) = registry.applyEvent(event("claude", "s1", Signal::stopped(), kT0 + 40));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].session);
    EXPECT_FALSE(registry.record("claude:s1")->lastRow);
    EXPECT_FALSE(registry.record("claude:s1")->startedAt);
    EXPECT_FALSE(registry.record("claude:s1")->unconfirmedSince);
    EXPECT_FALSE(registry.session("claude", "s1"));

    std::tie(outcome, changes) = registry.applyEvent(event("claude", "s1", prompt("again"), kT0 + 50));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].session->startedAt, kT0 + 50);
}

// rowChanged ignores a move in lastEvidenceAt unless the rows are unconfirmed. A different state
// or subagentCount is reported in the cases shown.
TEST(SessionRegistryTest, RowComparisonIgnoresEvidenceUnlessUnconfirmed) {
    ActiveSession last;
    last.agent = "claude";
    last.sessionId = "s1";
    last.state = ActiveSessionState::active;
    last.lastEvidenceAt = kT0;
    ActiveSession next = last;
    next.lastEvidenceAt = kT0 + 1;
    EXPECT_FALSE(Registry::rowChanged(last, next));
    next.state = ActiveSessionState::background;
    EXPECT_TRUE(Registry::rowChanged(last, next));
    last.state = next.state = ActiveSessionState::unconfirmed;
    EXPECT_TRUE(Registry::rowChanged(last, next));
    next.lastEvidenceAt = last.lastEvidenceAt;
    EXPECT_FALSE(Registry::rowChanged(last, next));
    next.subagentCount = 1;
    EXPECT_TRUE(Registry::rowChanged(last, next));
}

// setTracking changes only coverage. A known provider keeps hookOnlySince kT0, its sessions and
// the revision. An unknown provider gets a new entry with hookOnlySince at the given time and
// tracking off.
TEST(SessionRegistryTest, TrackingFlagOnlyTouchesCoverage) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("go")));
    const auto revision = registry.revision();

    registry.setTracking("claude", false, kT0 + 100);
    EXPECT_FALSE(registry.coverage().at("claude").tracking);
    EXPECT_EQ(registry.coverage().at("claude").hookOnlySince, kT0);
    EXPECT_TRUE(registry.session("claude", "s1"));
    EXPECT_EQ(registry.revision(), revision);

    registry.setTracking("other", false, kT0 + 100);
    EXPECT_EQ(registry.coverage().at("other").hookOnlySince, kT0 + 100);
    EXPECT_FALSE(registry.coverage().at("other").tracking);
}

// A session id containing a colon stays one key, "codex:a:b". Lookups match the whole id and the
// agent, so "a" and claude's "a:b" find nothing.
TEST(SessionRegistryTest, SessionIdsWithColonsFormOneKey) {
    auto registry = makeRegistry();
    registry.applyEvent(event("codex", "a:b", prompt("x")));
    ASSERT_TRUE(registry.record("codex:a:b"));
    ASSERT_TRUE(registry.session("codex", "a:b"));
    EXPECT_EQ(registry.session("codex", "a:b")->id(), "codex:a:b");
    EXPECT_FALSE(registry.session("codex", "a"));
    EXPECT_FALSE(registry.session("claude", "a:b"));
}
