// Writes that come in crowds are made together: new approvals (each told it is stored only once
// it is, and nothing reads the store past one not yet written), the orphaning of hooks that hung
// up, and time-outs.
#include "core/approvals/approval_lifecycle.h"

#include <gtest/gtest.h>

#include "lifecycle_fixture.h"

namespace gavelink::testing {
namespace {

class BatchedWritesTest : public LifecycleFixture {
public:
    CommitCounter commits;

    void SetUp() override {
        LifecycleFixture::SetUp();
        commits.watch(store->db());
    }

    // Files the approval as a permission hook does: once stored, its hook is parked (live).
    void admit(const Approval& approval) {
        ApprovalLifecycle::Arrival arrival;
        arrival.approval = approval;
        arrival.onSaved = [this](const Approval& approval) {
            events.push_back("saved " + approval.id + " stored:" + storedState(approval.id));
            park(approval);
        };
        arrival.onFailed = [this, id = approval.id] { events.push_back("failed " + id + " stored:" + storedState(id)); };
        lifecycle->admit(std::move(arrival));
    }

    std::vector<Approval> admitMany(int count) {
        std::vector<Approval> made;
        for (int i = 0; i < count; ++i) admit(made.emplace_back(makeApproval()));
        return made;
    }
};

TEST_F(BatchedWritesTest, WhatHasArrivedIsWrittenInOneTransactionThenToldInOrder) {
    store->history().recordReceptionFailure();
    commits.reset();
    const auto arrived = admitMany(20);
    EXPECT_EQ(storedState(arrived[0].id), "");  // filed, not yet written
    EXPECT_TRUE(events.empty());

    EXPECT_EQ(lifecycle->commitArrivals(), 0u);

    EXPECT_EQ(commits.count(), 1);
    std::vector<std::string> expected;
    for (const auto& a : arrived) expected.push_back("saved " + a.id + " stored:pending");
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(store->history().failureStart().has_value());
    EXPECT_EQ(store->history().currentRecord(arrived.back().id)->item.id, arrived.back().id);
}

TEST_F(BatchedWritesTest, ABatchIsBoundedAndTheRestWaitsItsTurn) {
    admitMany(5);
    EXPECT_EQ(lifecycle->commitArrivals(2), 3u);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(lifecycle->pendingArrivals(), 3u);
    EXPECT_EQ(lifecycle->commitArrivals(), 0u);
    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(commits.count(), 2);
}

TEST_F(BatchedWritesTest, AnArrivalThatCannotBeWrittenIsNeverToldStored) {
    SQLiteDB side((dir / ApprovalStore::kFileName).string());
    side.exec("PRAGMA busy_timeout = 5000");
    struct Case {
        const char* name;
        std::vector<bool> fails;  // per arrival
        std::function<std::function<void()>(const std::vector<Approval>&)> fault;  // returns the repair
    };
    const std::vector<Case> cases = {
        {"one row refused", {false, true, false},
         [&](const std::vector<Approval>& a) -> std::function<void()> {
             side.exec("CREATE TRIGGER refuse_one BEFORE INSERT ON approvals WHEN NEW.id = '" + a[1].id +
                       "' BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
             return [&] { side.exec("DROP TRIGGER refuse_one"); };
         }},
        {"the last row refused", {false, false, true},
         [&](const std::vector<Approval>& a) -> std::function<void()> {
             side.exec("CREATE TRIGGER refuse_last BEFORE INSERT ON approvals WHEN NEW.id = '" + a[2].id +
                       "' BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
             return [&] { side.exec("DROP TRIGGER refuse_last"); };
         }},
        {"every row refused", {true, true, true},
         [&](const std::vector<Approval>&) -> std::function<void()> {
             faults.failApprovalWrites();
             return [&] { faults.heal(); };
         }},
        {"file locked by another writer", {true, true, true},
         [&](const std::vector<Approval>&) -> std::function<void()> {
             auto lock = std::make_shared<WriteLockHolder>(dir / ApprovalStore::kFileName);
             return [lock]() mutable { lock.reset(); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        side.exec("UPDATE history_meta SET gaps = '[]' WHERE id = 1");
        const auto arrived = admitMany(3);
        auto repair = c.fault(arrived);
        clock.advance(60);
        lifecycle->commitArrivals();
        repair();

        std::vector<std::string> expected;
        for (size_t i = 0; i < arrived.size(); ++i)
            expected.push_back((c.fails[i] ? "failed " : "saved ") + arrived[i].id +
                               (c.fails[i] ? " stored:" : " stored:pending"));
        EXPECT_EQ(events, expected);
        for (size_t i = 0; i < arrived.size(); ++i) {
            EXPECT_EQ(lifecycle->pending()->hasWaiter(arrived[i].id), !c.fails[i]);
            EXPECT_EQ(store->history().currentRecord(arrived[i].id).has_value(), !c.fails[i]);
        }
        // The gap stays open only while no arrival after the failed one has been stored, as when
        // arrivals are written one at a time: one stored after it would otherwise fall inside the
        // gap once the gap is extended.
        EXPECT_EQ(store->history().failureStart().has_value(), c.fails.back());
        clock.advance(60);
        store->history().persistFailureInterval();
        const auto gaps = store->history().readGaps();
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps.back().end < clock.now(), !c.fails.back());
        admitMany(1);
        lifecycle->commitArrivals();
        EXPECT_FALSE(store->history().failureStart().has_value());
    }
}

TEST_F(BatchedWritesTest, OperationsSeeEveryApprovalThatArrivedBeforeThem) {
    // A turn end that comes after a permission request closes it, written or not.
    Approval early = makeApproval(mainOwner(), stamp(1));
    admit(early);
    auto closed = lifecycle->closeForOwnerTurnEnd(turnEnd(mainOwner(), stamp(2)));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].id, early.id);
    EXPECT_EQ(storedState(early.id), "resolved");
    EXPECT_EQ(hooks.back().answers, (std::vector<std::optional<ApprovalDecision>>{std::nullopt}));

    // A listing includes what arrived, with its hook waiting.
    Approval later = makeApproval();
    admit(later);
    auto listed = lifecycle->refresh();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().id, later.id);
    EXPECT_EQ(listed.front().state, ApprovalState::pending);
}

TEST_F(BatchedWritesTest, HooksThatHungUpAreOrphanedInOneTransaction) {
    std::vector<Approval> gone;
    for (int i = 0; i < 30; ++i) park(gone.emplace_back(addApproval()), /*live=*/false);
    Approval waiting = addApproval();
    park(waiting);
    commits.reset();

    auto listed = lifecycle->refresh();

    EXPECT_EQ(commits.count(), 1);
    EXPECT_EQ(announced.size(), gone.size());
    for (const auto& hook : hooks) {
        if (hook.id == waiting.id) continue;
        EXPECT_EQ(hook.answers.size(), 1u) << hook.id;
        EXPECT_EQ(storedState(hook.id), "orphaned");
    }
    EXPECT_EQ(storedState(waiting.id), "pending");
    EXPECT_EQ(listed.size(), gone.size() + 1);

    // All or nothing: a refresh that cannot write them orphans none and tells nobody.
    announced.clear();
    Approval another = addApproval();
    FakeHook& hook = park(another, /*live=*/false);
    faults.failApprovalWrites();
    EXPECT_ANY_THROW(lifecycle->refresh());
    faults.heal();
    EXPECT_TRUE(announced.empty());
    EXPECT_TRUE(hook.answers.empty());
    EXPECT_EQ(storedState(another.id), "pending");
}

TEST_F(BatchedWritesTest, TimeOutsThatComeTogetherAreSavedInOneTransaction) {
    std::vector<Approval> parked;
    for (int i = 0; i < 10; ++i) park(parked.emplace_back(addApproval()));
    Approval decided = addApproval();
    park(decided);
    ASSERT_EQ(lifecycle->resolveCommand(decided.id, "allow").outcome, ApprovalResult::Outcome::accepted);
    EXPECT_FALSE(lifecycle->fileTimeout(decided));  // its hook was answered already
    for (const auto& a : parked) EXPECT_TRUE(lifecycle->fileTimeout(a));
    EXPECT_TRUE(hooks.front().answers.empty());  // filed, not yet saved nor answered
    commits.reset();
    announced.clear();

    lifecycle->commitTimeouts();

    EXPECT_EQ(commits.count(), 1);
    EXPECT_EQ(announced.size(), parked.size());
    for (const auto& a : parked) EXPECT_EQ(storedState(a.id), "expired");
    for (size_t i = 0; i < parked.size(); ++i)
        EXPECT_EQ(hooks[i].answers, (std::vector<std::optional<ApprovalDecision>>{std::nullopt}));

    // A failed save answers the hooks all the same and keeps the versions for the next look.
    Approval late = addApproval();
    FakeHook& lateHook = park(late);
    ASSERT_TRUE(lifecycle->fileTimeout(late));
    faults.failApprovalWrites();
    EXPECT_ANY_THROW(lifecycle->commitTimeouts());
    EXPECT_EQ(lateHook.answers.size(), 1u);
    EXPECT_TRUE(lifecycle->hasUncommittedTimeout(late.id));
    faults.heal();
    EXPECT_EQ(lifecycle->status(late.id).state, ApprovalState::expired);
}

}  // namespace
}  // namespace gavelink::testing
