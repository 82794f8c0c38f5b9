#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/approvals/approval_store.h"
#include "core/approvals/owner_closure_error.h"
#include "phone/history_store.h"
#include "support/manual_clock.h"
#include "support/storage_faults.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::fileMode;
using gavelink::testing::ManualClock;
using gavelink::testing::TempDir;

namespace {

Approval makeApproval(const std::string& id, double createdAt, ApprovalState state = ApprovalState::pending) {
    Approval a;
    a.id = id;
    a.sessionId = "session-1";
    a.agent = "claude";
    a.cwd = "/work/project";
    a.title = "Bash";
    a.detail = "ls -la";
    a.risk = "low";
    a.options = {{"allow", "Allow"}, {"deny", "Deny"}};
    a.state = state;
    a.createdAt = Date::fromSecondsSince1970(createdAt);
    a.projectRoot = "/work/project";
    if (isTerminal(state)) {
        a.decision = "allow";
        a.reason = ApprovalResolutionReason::user;
        a.resolvedAt = a.createdAt + 5;
    }
    return a;
}

std::vector<std::string> ids(const std::vector<Approval>& approvals) {
    std::vector<std::string> out;
    for (const auto& a : approvals) out.push_back(a.id);
    return out;
}

OwnerTurnEnd makeSignal(int64_t sequence, const std::string& digest, Date observedAt) {
    OwnerTurnEnd s;
    s.owner = {"claude", "session-1", ApprovalOwner::Actor::main()};
    s.order = {1, "6F9619FF-8B86-D011-B42D-00C04FC964FF", sequence};
    s.event = OwnerTurnEnd::Event::stop;
    s.payloadDigest = digest;
    s.observedAt = observedAt;
    return s;
}

class ApprovalStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<ApprovalStore> open() { return std::make_unique<ApprovalStore>(dir.path() / "support", clock.clock()); }
    int64_t high(ApprovalStore& store) { return store.history().readCounter("SELECT high FROM history_meta"); }

    TempDir dir;
    ManualClock clock;
};

}  // namespace

TEST_F(ApprovalStoreTest, FreshFolderGetsPrivateModesAndTheSchema) {
    auto store = open();
    const auto folder = dir.path() / "support";
    EXPECT_EQ(fileMode(folder), 0700u);
    EXPECT_EQ(fileMode(folder / "Gavelink.sqlite"), 0600u);
    EXPECT_EQ(store->databasePath(), folder / "Gavelink.sqlite");
    EXPECT_TRUE(store->loadAll().empty());

    EXPECT_STREQ(ApprovalStore::kApprovalsTableSQL,
                 "    CREATE TABLE IF NOT EXISTS approvals (\n"
                 "      id TEXT PRIMARY KEY,\n"
                 "      json TEXT NOT NULL,\n"
                 "      state TEXT NOT NULL,\n"
                 "      created_at REAL NOT NULL\n"
                 "    );");
    EXPECT_STREQ(ApprovalStore::kOwnerClosurePlansTableSQL,
                 "CREATE TABLE IF NOT EXISTS owner_closure_plans (\n"
                 "  event_id TEXT PRIMARY KEY, json TEXT NOT NULL, created_at REAL NOT NULL\n"
                 ");");
    // SQLite keeps the statement text (without "IF NOT EXISTS"), so the file shows what ran.
    EXPECT_EQ(store->db().query("SELECT sql FROM sqlite_master WHERE name = 'approvals'"),
              std::vector<std::string>{"CREATE TABLE approvals (\n"
                                       "      id TEXT PRIMARY KEY,\n"
                                       "      json TEXT NOT NULL,\n"
                                       "      state TEXT NOT NULL,\n"
                                       "      created_at REAL NOT NULL\n"
                                       "    )"});
    EXPECT_EQ(store->db().query("SELECT sql FROM sqlite_master WHERE name = 'owner_closure_plans'"),
              std::vector<std::string>{"CREATE TABLE owner_closure_plans (\n"
                                       "  event_id TEXT PRIMARY KEY, json TEXT NOT NULL, created_at REAL NOT NULL\n"
                                       ")"});
    EXPECT_EQ(store->db().query("PRAGMA secure_delete"), std::vector<std::string>{"1"});
}

TEST_F(ApprovalStoreTest, ModesAreSetAgainAtEveryStart) {
    open().reset();
    const auto folder = dir.path() / "support";
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((folder / "Gavelink.sqlite").c_str(), 0644), 0);
    auto store = open();
    EXPECT_EQ(fileMode(folder), 0700u);
    EXPECT_EQ(fileMode(folder / "Gavelink.sqlite"), 0600u);
}

TEST_F(ApprovalStoreTest, UpsertReplacesAndLoadAllOrdersByFractionalCreation) {
    auto store = open();
    store->db().transaction([&] {
        store->upsert(makeApproval("appr_b", 10.5));
        store->upsert(makeApproval("appr_a", 12));
        store->upsert(makeApproval("appr_c", 10.25));
    });
    // The JSON carries whole seconds only; the order comes from the created_at column.
    EXPECT_EQ(ids(store->loadAll()), (std::vector<std::string>{"appr_a", "appr_b", "appr_c"}));

    Approval resolved = makeApproval("appr_b", 10.5, ApprovalState::resolved);
    resolved.createdAt = Date::fromSecondsSince1970(13);
    resolved.resolvedAt = Date::fromSecondsSince1970(20);
    store->db().transaction([&] { store->upsert(resolved); });
    EXPECT_EQ(store->db().query("SELECT count(*) FROM approvals WHERE id = 'appr_b'"), std::vector<std::string>{"1"});
    EXPECT_EQ(store->db().query("SELECT state FROM approvals WHERE id = 'appr_b'"), std::vector<std::string>{"resolved"});
    EXPECT_EQ(store->db().query("SELECT created_at FROM approvals WHERE id = 'appr_b'"), std::vector<std::string>{"13.0"});
    EXPECT_EQ(ids(store->loadAll()), (std::vector<std::string>{"appr_b", "appr_a", "appr_c"}));
    EXPECT_EQ(store->find("appr_b"), resolved);
    EXPECT_EQ(store->find("appr_missing"), std::nullopt);

    // Every write appended a version; the last one is the item's current record.
    EXPECT_EQ(high(*store), 4);
    auto current = store->history().currentRecord("appr_b");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->sequence, 4);
    EXPECT_EQ(current->item.state, ApprovalState::resolved);
    EXPECT_EQ(current->receivedAt, Date::fromSecondsSince1970(10));  // the first version's, whole seconds
}

TEST_F(ApprovalStoreTest, OpenApprovalsKeepPendingAndDelivered) {
    auto store = open();
    store->db().transaction([&] {
        store->upsert(makeApproval("appr_pending", 1));
        store->upsert(makeApproval("appr_delivered", 2, ApprovalState::delivered));
        store->upsert(makeApproval("appr_resolved", 3, ApprovalState::resolved));
        store->upsert(makeApproval("appr_expired", 4, ApprovalState::expired));
        store->upsert(makeApproval("appr_orphaned", 5, ApprovalState::orphaned));
    });
    EXPECT_EQ(ids(store->openApprovals()), (std::vector<std::string>{"appr_delivered", "appr_pending"}));
}

TEST_F(ApprovalStoreTest, OrphaningAtStartGivesEachOpenApprovalOneHistoryVersion) {
    const double now = clock.now().secondsSince1970();
    {
        auto store = open();
        EXPECT_TRUE(store->db().transaction([&] { return store->orphanOpenApprovals(); }).empty());
        EXPECT_EQ(high(*store), 0);
        store->db().transaction([&] {
            Approval delivered = makeApproval("appr_1", now - 60, ApprovalState::delivered);
            delivered.decision = "allow";  // a stray decision text must not survive orphaning
            store->upsert(delivered);
            store->upsert(makeApproval("appr_2", now - 30));
            store->upsert(makeApproval("appr_done", now - 90, ApprovalState::resolved));
        });
    }
    clock.advance(100);
    auto store = open();  // a restart
    const int64_t before = high(*store);
    auto orphaned = store->db().transaction([&] { return store->orphanOpenApprovals(); });
    EXPECT_EQ(ids(orphaned), (std::vector<std::string>{"appr_2", "appr_1"}));
    EXPECT_EQ(high(*store), before + 2);
    for (const auto& id : {"appr_1", "appr_2"}) {
        SCOPED_TRACE(id);
        auto stored = store->find(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->state, ApprovalState::orphaned);
        EXPECT_EQ(stored->reason, ApprovalResolutionReason::orphaned);
        EXPECT_EQ(stored->decision, std::nullopt);
        EXPECT_EQ(stored->resolvedAt, Date::fromSecondsSince1970(std::floor(clock.now().secondsSince1970())));
        auto record = store->history().currentRecord(id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->item.state, ApprovalState::orphaned);
        EXPECT_EQ(store->db().query("SELECT count(*) FROM history_versions WHERE event_id = ?", {id}),
                  std::vector<std::string>{"2"});
    }
    EXPECT_TRUE(store->openApprovals().empty());
}

TEST_F(ApprovalStoreTest, AFailingBodyRollsBackTheRowAndItsVersion) {
    auto store = open();
    EXPECT_THROW(store->db().transaction([&] {
        store->upsert(makeApproval("appr_1", 1));
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_TRUE(store->loadAll().empty());
    EXPECT_EQ(high(*store), 0);
    EXPECT_EQ(store->history().currentRecord("appr_1"), std::nullopt);
}

TEST_F(ApprovalStoreTest, AFailedHistoryAppendRollsBackTheApprovalRowAndKeepsTheSequence) {
    auto store = open();
    store->db().transaction([&] { store->upsert(makeApproval("appr_1", 1)); });

    gavelink::testing::injectWriteFailure(store->db(), "history_versions");
    try {
        store->db().transaction([&] { store->upsert(makeApproval("appr_2", 2)); });
        FAIL() << "the append should have failed";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.message(), "injected failure");
    }
    EXPECT_EQ(ids(store->loadAll()), std::vector<std::string>{"appr_1"});
    EXPECT_EQ(high(*store), 1);

    gavelink::testing::clearWriteFailure(store->db(), "history_versions");
    store->db().transaction([&] { store->upsert(makeApproval("appr_2", 2)); });
    EXPECT_EQ(store->history().currentRecord("appr_2")->sequence, 2);  // the failed append used no number
}

TEST_F(ApprovalStoreTest, AnotherConnectionHoldingTheWriteLockFailsTheTransactionBeforeItsBody) {
    auto store = open();
    bool ran = false;
    {
        gavelink::testing::WriteLockHolder lock(store->databasePath());
        try {
            store->db().transaction([&] {
                ran = true;
                store->upsert(makeApproval("appr_1", 1));
            });
            FAIL() << "the transaction should have failed";
        } catch (const SQLiteError& e) {
            EXPECT_EQ(e.kind(), SQLiteError::Case::exec);
            EXPECT_EQ(e.message(), "database is locked");
        }
    }
    EXPECT_FALSE(ran);
    store->db().transaction([&] { store->upsert(makeApproval("appr_1", 1)); });  // fine once the lock is gone
    EXPECT_EQ(store->loadAll().size(), 1u);
}

TEST_F(ApprovalStoreTest, AnUndecodableRowFailsTheStart) {
    open()->db().run("INSERT INTO approvals VALUES('appr_x', '{\"state\":\"someday\"}', 'pending', 1)");
    try {
        open();
        FAIL() << "the start should have failed";
    } catch (const DecodingError& e) {
        EXPECT_STREQ(e.what(), "Unrecognized approval state");
    }
}

TEST_F(ApprovalStoreTest, OwnerClosurePlans) {
    auto store = open();
    const Date t0 = clock.now();
    int calls = 0;
    auto candidates = [&] {
        ++calls;
        return std::vector<std::string>{"appr_1", "appr_2"};
    };

    auto plan = store->db().transaction([&] { return store->beginOwnerClosurePlan(makeSignal(7, "aa", t0), candidates); });
    EXPECT_EQ(plan.approvalIds, (std::vector<std::string>{"appr_1", "appr_2"}));
    EXPECT_FALSE(plan.completed);

    // The same hook delivered again (later) gets the stored plan without asking again.
    clock.advance(30);
    auto again = store->db().transaction([&] { return store->beginOwnerClosurePlan(makeSignal(7, "aa", t0 + 30), candidates); });
    EXPECT_EQ(again.approvalIds, plan.approvalIds);
    EXPECT_EQ(calls, 1);

    // Another event under the same stream and sequence is refused, and the stored plan stays.
    EXPECT_THROW(store->db().transaction([&] { return store->beginOwnerClosurePlan(makeSignal(7, "bb", t0), candidates); }),
                 OwnerClosureError);
    EXPECT_EQ(store->db().query("SELECT count(*) FROM owner_closure_plans"), std::vector<std::string>{"1"});

    // Completing the plan stores the approvals and marks it.
    Approval closed = makeApproval("appr_1", t0.secondsSince1970() - 5, ApprovalState::resolved);
    closed.reason = ApprovalResolutionReason::ownerStop;
    closed.decision.reset();
    store->db().transaction([&] { store->updateOwnerClosurePlan({closed}, plan); });
    auto completed = store->db().transaction([&] { return store->beginOwnerClosurePlan(makeSignal(7, "aa", t0), candidates); });
    EXPECT_TRUE(completed.completed);
    EXPECT_EQ(store->find("appr_1")->reason, ApprovalResolutionReason::ownerStop);
}

TEST_F(ApprovalStoreTest, PlansAreKeptForExactlySevenDays) {
    auto store = open();
    const Date t0 = clock.now();
    auto none = [] { return std::vector<std::string>{}; };
    store->db().transaction([&] {
        store->beginOwnerClosurePlan(makeSignal(1, "a", t0), none);
        clock.advance(1);
        store->beginOwnerClosurePlan(makeSignal(2, "b", t0 + 1), none);
    });
    clock.set(t0 + 1 + ApprovalStore::kPlanRetention);  // plan 1 is 604801 s old, plan 2 exactly 604800 s
    store->db().transaction([&] { store->beginOwnerClosurePlan(makeSignal(3, "c", clock.now()), none); });
    const std::string stream = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    EXPECT_EQ(store->db().query("SELECT event_id FROM owner_closure_plans ORDER BY created_at"),
              (std::vector<std::string>{stream + "/2", stream + "/3"}));

    // Completing a plan whose row was cleaned up meanwhile still stores the approvals.
    OwnerClosurePlan gone{makeSignal(1, "a", t0), {"appr_9"}, false};
    Approval closed = makeApproval("appr_9", t0.secondsSince1970(), ApprovalState::resolved);
    EXPECT_NO_THROW(store->db().transaction([&] { store->updateOwnerClosurePlan({closed}, gone); }));
    EXPECT_TRUE(store->find("appr_9"));
}

TEST_F(ApprovalStoreTest, RepeatedReadsFollowEveryWriteAndNeverKeepARolledBackOne) {
    auto store = open();
    store->upsert(makeApproval("appr_1", 1));
    ASSERT_EQ(ids(store->loadAll()), std::vector<std::string>{"appr_1"});

    // A read inside a transaction that is then rolled back.
    EXPECT_THROW(store->db().transaction([&] {
        store->upsert(makeApproval("appr_2", 2));
        EXPECT_EQ(store->loadAll().size(), 2u);
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(ids(store->loadAll()), std::vector<std::string>{"appr_1"});

    // Own writes, and another connection's.
    store->upsert(makeApproval("appr_1", 1, ApprovalState::delivered));
    EXPECT_EQ(store->loadAll().at(0).state, ApprovalState::delivered);
    {
        auto other = open();
        other->upsert(makeApproval("appr_3", 3));
    }
    EXPECT_EQ(ids(store->loadAll()), (std::vector<std::string>{"appr_3", "appr_1"}));

    // A file locked by another connection still fails the read.
    SQLiteDB side((dir.path() / "support" / "Gavelink.sqlite").string());
    side.exec("BEGIN EXCLUSIVE");
    EXPECT_ANY_THROW(store->loadAll());
    side.exec("ROLLBACK");
}
