// The expiry sweep, provider clearing, snapshots and look-ups.
#include <gtest/gtest.h>

#include "registry_test_support.h"

using namespace gavelink;
using namespace gavelink::testing;

namespace {

// Stores a hand-made variant of a record, as the coordinator does for its own updates.
void store(Registry& registry, const std::string& key, const std::function<void(Registry::Record&)>& edit, Date at) {
    // Copies the stored record, so the key must already exist; the edited copy is written back
    // with updateRecord at `at`.
    auto record = *registry.record(key);
    edit(record);
    registry.updateRecord(record, key, at);
}

}  // namespace

TEST(SessionExpiryTest, ExecutingWorkTurnsUnconfirmedAt1800Seconds) {
    // The limit is inclusive: at 1799 s nothing changes, not even the revision; at 1800 s one
    // change with the next revision, and unconfirmedSince is the sweep time.
    for (const double age : {1799.0, 1800.0}) {
        SCOPED_TRACE(age);
        auto registry = makeRegistry();
        registry.applyEvent(event("claude", "s1", prompt("go")));
        const auto revision = registry.revision();
        const auto changes = registry.expire(kT0 + age);
        if (age < 1800) {
            EXPECT_TRUE(changes.empty());
            EXPECT_EQ(registry.revision(), revision);
            EXPECT_EQ(executorOf(registry, "claude:s1")->phase, Phase::executing);
            continue;
        }
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].session->state, ActiveSessionState::unconfirmed);
        EXPECT_EQ(changes[0].revision, revision + 1);
        EXPECT_EQ(registry.record("claude:s1")->unconfirmedSince, kT0 + age);
    }
}

TEST(SessionExpiryTest, UnconfirmedRecordsGoAfter3600Seconds) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("go")));
    registry.expire(kT0 + 1800);
    const auto revision = registry.revision();

    // Removal counts from unconfirmedSince (kT0 + 1800): 3599 s later the record stays, 3600 s
    // later it goes.
    EXPECT_TRUE(registry.expire(kT0 + 1800 + 3599).empty());
    EXPECT_TRUE(registry.record("claude:s1"));
    EXPECT_EQ(registry.revision(), revision);

    const Date now = kT0 + 1800 + 3600;
    const auto changes = registry.expire(now);
    ASSERT_EQ(changes.size(), 1u);
    // A removal change has no session; the tombstone keeps the removal's revision and time.
    EXPECT_FALSE(changes[0].session);
    EXPECT_FALSE(registry.record("claude:s1"));
    EXPECT_EQ(registry.tombstones().at("claude:s1"), (Registry::Tombstone{revision + 1, now}));
}

TEST(SessionExpiryTest, TombstonesLast600Seconds) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::sessionEnded)));
    // A tombstone still exists 600 s after the end and is gone at 601; dropping it does not move
    // the revision, which stays at 1.
    registry.expire(kT0 + 600);
    EXPECT_TRUE(registry.tombstones().count("claude:s1"));
    registry.expire(kT0 + 601);
    EXPECT_FALSE(registry.tombstones().count("claude:s1"));
    EXPECT_EQ(registry.revision(), 1);
}

TEST(SessionExpiryTest, FreshlyListedRecordsAreLeftAlone) {
    // A listing within the last 60 s, including a lastListedAt 5 s in the future, keeps executing
    // work from turning unconfirmed, even 4000 s in; at 61 s it turns unconfirmed.
    for (const double listedAgo : {0.0, 60.0, 61.0, -5.0}) {
        SCOPED_TRACE(listedAgo);
        auto registry = makeRegistry();
        registry.applyEvent(event("claude", "s1", prompt("go")).covered());
        const Date now = kT0 + 4000;
        store(registry, "claude:s1", [&](auto& r) { r.lastListedAt = now - listedAgo; }, kT0);
        const auto changes = registry.expire(now);
        EXPECT_EQ(changes.empty(), listedAgo <= 60);
        EXPECT_EQ(executorOf(registry, "claude:s1")->phase, listedAgo <= 60 ? Phase::executing : Phase::unconfirmed);
    }
}

TEST(SessionExpiryTest, StaleWaitingExecutorsAreDroppedSilently) {
    auto registry = makeRegistry();
    // a1 waits, its background task stands for it, the main agent ran again later.
    registry.applyEvent(event("claude", "s1", Signal::of(SignalKind::waiting)).subagent("a1"));
    // The stop lists a1 as a subagent task and t1 as a shell task.
    registry.applyEvent(event("claude", "s1", Signal::stopped({{{"a1", "subagent"}, {"t1", "shell"}}})));
    registry.applyEvent(event("claude", "s1", prompt("more"), kT0 + 1000));
    const auto revision = registry.revision();

    // 1800 s after a1 began waiting, it is dropped without a change or a new revision; its task
    // entry goes too, leaving only t1, and the shown row counts no subagents.
    EXPECT_TRUE(registry.expire(kT0 + 1800).empty());
    EXPECT_EQ(registry.revision(), revision);
    const auto* record = registry.record("claude:s1");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->executors.count("subagent:a1"));
    EXPECT_EQ(record->backgroundTasks, (std::vector<Registry::BackgroundTask>{{"t1", "shell"}}));
    EXPECT_EQ(registry.session("claude", "s1")->subagentCount, 0);

    // A never-shown record whose only executor waited too long disappears without a trace.
    auto other = makeRegistry();
    other.applyEvent(event("codex", "quiet", Signal::of(SignalKind::waiting), kT0 + 1000));
    const auto before = other.revision();
    // A record that only ever waited is never shown, so after 1800 s (1000 + 1800 = 2800) it goes
    // with no change, no tombstone and no revision.
    EXPECT_TRUE(other.expire(kT0 + 2800).empty());
    EXPECT_FALSE(other.record("codex:quiet"));
    EXPECT_FALSE(other.tombstones().count("codex:quiet"));
    EXPECT_EQ(other.revision(), before);
}

TEST(SessionExpiryTest, StaleBackgroundWorkBecomesResidual) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("go")));
    registry.applyEvent(event("claude", "s1", Signal::stopped({{{"t1", "shell"}}}), kT0 + 10));
    ASSERT_EQ(registry.session("claude", "s1")->state, ActiveSessionState::background);

    // The 1800 s count starts at the stop (kT0 + 10): nothing happens at 1809, and at 1810 the
    // record turns unconfirmed and residual, with its tasks cleared.
    EXPECT_TRUE(registry.expire(kT0 + 1809).empty());
    const auto changes = registry.expire(kT0 + 1810);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].session->state, ActiveSessionState::unconfirmed);
    const auto* record = registry.record("claude:s1");
    EXPECT_TRUE(record->residual);
    EXPECT_TRUE(record->backgroundTasks.empty());
    EXPECT_EQ(record->unconfirmedSince, kT0 + 1810);

    // A new hook event clears the residue.
    registry.applyEvent(event("claude", "s1", prompt("back"), kT0 + 1900));
    EXPECT_FALSE(registry.record("claude:s1")->residual);
    EXPECT_EQ(registry.session("claude", "s1")->state, ActiveSessionState::active);
}

// A shown record with no executors is not removed by the sweep.
TEST(SessionExpiryTest, ShownRecordsWithoutExecutorsStay) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("go")));
    store(registry, "claude:s1", [](auto& r) {
        r.executors.clear();
        r.residual = true;
    }, kT0 + 1);
    ASSERT_TRUE(registry.session("claude", "s1"));
    EXPECT_TRUE(registry.expire(kT0 + 100).empty());
    EXPECT_TRUE(registry.record("claude:s1"));
}

TEST(SessionExpiryTest, EmptyRegistrySweepChangesNothing) {
    auto registry = makeRegistry();
    EXPECT_TRUE(registry.expire(kT0 + 100000).empty());
    EXPECT_EQ(registry.revision(), 0);
    // makeRegistry starts with two coverage entries, and a sweep of an empty registry changes
    // neither them nor the revision.
    EXPECT_EQ(registry.coverage().size(), 2u);
}

// Sessions that stop without an end hook leave records with only ended executors and no row;
// they go once their evidence is as old as the removal threshold.
TEST(SessionExpiryTest, EndedLeftoversAreReclaimed) {
    struct Case {
        const char* name;
        std::vector<Registry::Event> events;
    };
    const Case cases[] = {
        {"codex stop", {event("codex", "s1", prompt("go")), event("codex", "s1", Signal::stopped())}},
        {"stop with its subagent ended",
         {event("codex", "s1", prompt("go")),
          event("codex", "s1", Signal::of(SignalKind::subagentStarted)).subagent("a1"),
          event("codex", "s1", Signal::of(SignalKind::subagentStopped)).subagent("a1"),
          event("codex", "s1", Signal::stopped(std::vector<Registry::BackgroundTask>{{"a1", "subagent"}}))}},
        {"a late event after the end", {event("codex", "s1", Signal::of(SignalKind::sessionEnded)),
                                        event("codex", "s1", Signal::stopped())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = makeRegistry();
        for (const auto& e : c.events) registry.applyEvent(e);
        ASSERT_TRUE(registry.record("codex:s1"));
        ASSERT_FALSE(registry.session("codex", "s1"));
        const auto revision = registry.revision();

        // Leftovers are reclaimed at 3600 s, not 3599, silently: no change, no revision and no
        // tombstone.
        EXPECT_TRUE(registry.expire(kT0 + 3599).empty());
        EXPECT_TRUE(registry.record("codex:s1"));
        EXPECT_TRUE(registry.expire(kT0 + 3600).empty());
        EXPECT_FALSE(registry.record("codex:s1"));
        EXPECT_EQ(registry.revision(), revision);
        EXPECT_FALSE(registry.tombstones().count("codex:s1"));
    }

    // Leftovers that the listing vouched for a moment ago stay, like every listed record.
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("go")).covered());
    registry.applyEvent(event("claude", "s1", Signal::stopped()).covered());
    // Listed 10 s before the sweep, inside the 60 s window, so the leftover stays.
    store(registry, "claude:s1", [](auto& r) { r.lastListedAt = kT0 + 3590; }, kT0);
    registry.expire(kT0 + 3600);
    EXPECT_TRUE(registry.record("claude:s1"));
}

TEST(SessionClearingTest, ClearingAProviderForgetsItOnly) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "b", Signal::of(SignalKind::waiting)).covered());
    registry.applyEvent(event("claude", "a", prompt("go")).covered());
    registry.applyEvent(event("codex", "c", prompt("go")));
    registry.applyEvent(event("claude", "gone", Signal::of(SignalKind::sessionEnded)));
    registry.applyEvent(event("claude", "x", prompt("go")).covered());
    // The listing reports a and b but not x, so x is removed and remembered in removedByListing.
    registry.reconcile(registry.beginReconciliation("claude", kT0 + 1), "claude",
                       {ClaudeSessionObservation{"a", "/work/app", ClaudePresence::executing},
                        ClaudeSessionObservation{"b", "/work/app", ClaudePresence::waiting}},
                       true, kT0 + 1);
    ASSERT_TRUE(registry.removedByListing().count("claude:x"));
    registry.setTracking("claude", false, kT0 + 2);
    const auto revision = registry.revision();
    const auto codexRecord = *registry.record("codex:c");

    // Claude's records a and b each take a revision (a first), but b was only ever waiting, so
    // only a is reported as a change.
    const auto changes = registry.clearProvider("claude", kT0 + 3);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].sessionId, "a");
    EXPECT_EQ(changes[0].revision, revision + 1);  // a goes before b
    EXPECT_EQ(registry.revision(), revision + 2);
    EXPECT_EQ(registry.records().size(), 1u);
    // The codex record is left exactly as it was.
    EXPECT_EQ(*registry.record("codex:c"), codexRecord);
    EXPECT_TRUE(registry.removedByListing().empty());
    EXPECT_TRUE(registry.tombstones().empty());
    // Clearing moves the claude epoch to 1, sets hookOnlySince to the clear time and forgets both
    // reconciliation times, but leaves tracking as it was.
    EXPECT_EQ(registry.epochs().at("claude"), 1);
    const auto& coverage = registry.coverage().at("claude");
    EXPECT_EQ(coverage.hookOnlySince, kT0 + 3);
    EXPECT_FALSE(coverage.reconciledAt);
    EXPECT_FALSE(coverage.reconciliationAttemptedAt);
    EXPECT_FALSE(coverage.tracking);  // kept as it was

    // A provider with nothing at all.
    EXPECT_TRUE(registry.clearProvider("other", kT0 + 5).empty());
    EXPECT_TRUE(registry.coverage().at("other").tracking);
    EXPECT_EQ(registry.coverage().at("other").hookOnlySince, kT0 + 5);
    EXPECT_EQ(registry.epochs().at("other"), 1);
}

TEST(SessionClearingTest, ClearingMatchesTheProviderPrefixOnly) {
    auto registry = makeRegistry();
    registry.applyEvent(event("claude", "s1", prompt("go")));
    registry.applyEvent(event("claudex", "s1", prompt("go")));
    registry.applyEvent(event("claudex", "s2", Signal::of(SignalKind::sessionEnded)));
    // Only keys beginning "claude:" are cleared; claudex records and tombstones stay.
    registry.clearProvider("claude", kT0 + 1);
    EXPECT_FALSE(registry.record("claude:s1"));
    EXPECT_TRUE(registry.record("claudex:s1"));
    EXPECT_TRUE(registry.tombstones().count("claudex:s2"));
}

TEST(SessionSnapshotTest, SnapshotsListShownRowsNewestFirst) {
    auto registry = makeRegistry();
    // An empty snapshot still carries the time asked for, the current generation and both coverage
    // entries.
    auto empty = registry.snapshot(kT0 + 1);
    EXPECT_TRUE(empty.sessions.empty());
    EXPECT_EQ(empty.generatedAt, kT0 + 1);
    EXPECT_EQ(empty.generation, registry.generation());
    EXPECT_EQ(empty.coverage.size(), 2u);

    registry.applyEvent(event("claude", "older", prompt("one"), kT0));
    registry.applyEvent(event("codex", "newer", prompt("two"), kT0 + 1));
    // A session that is only waiting is not shown, even though it has the newest event.
    registry.applyEvent(event("claude", "hidden", Signal::of(SignalKind::waiting), kT0 + 2));
    registry.applyEvent(event("claude", "tie-b", prompt("b"), kT0 + 1));
    registry.applyEvent(event("claude", "tie-a", prompt("a"), kT0 + 1));
    const auto revision = registry.revision();

    // Taking a snapshot does not change the revision.
    const auto snap = registry.snapshot(kT0 + 10);
    EXPECT_EQ(snap.revision, revision);
    std::vector<std::string> ids;
    for (const auto& s : snap.sessions) ids.push_back(s.id());
    // Ties keep the table's key order.
    EXPECT_EQ(ids, (std::vector<std::string>{"claude:tie-a", "claude:tie-b", "codex:newer", "claude:older"}));
    EXPECT_FALSE(registry.session("claude", "hidden"));
    EXPECT_FALSE(registry.session("claude", "unknown"));
    // A look-up returns the same row as the snapshot.
    EXPECT_EQ(registry.session("codex", "newer"), snap.sessions[2]);
    EXPECT_EQ(registry.revision(), revision);
}
