/*
 * Exercises the history journal kept beside the approval store in a SQLite file: its schema and
 * single metadata row, the copy of older approvals, versioned records with receipt and expiry
 * times, cursor paging and reset rules, the recent set, retention purges that raise the floor, and
 * reception-failure gaps. Each test gets a fresh temporary folder and a manual clock that starts
 * at kT0. A test restarts the store by replacing the owning pointer. Time moves only through the
 * clock, so every expiry and retention edge is checked at exact seconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <random>

#include "core/approvals/approval_store.h"
#include "phone/history_cursor.h"
#include "phone/history_store.h"
#include "platform/log.h"
#include "support/history_reference.h"
#include "support/manual_clock.h"
#include "support/storage_faults.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::ManualClock;
using gavelink::testing::recentByFullScan;
using gavelink::testing::TempDir;

namespace {

// Seconds in a day. Dates are built from these as doubles, so offsets such as kT0 - 300 are whole
// numbers of seconds.
constexpr double kDay = 86400;
// Seven days in seconds, the retention period these tests expect. Expiries come out as receipt or
// resolution time plus kWeek, and retentionStart as now minus kWeek.
constexpr double kWeek = 604800;
// 2025-06-15 10:00:00 UTC, a whole second.
constexpr double kT0 = 1749981600;

// Builds an approval with fixed text fields. Only id, createdAt and state vary between tests, so
// every other value a test sees comes from these constants.
Approval makeApproval(const std::string& id, Date createdAt, ApprovalState state = ApprovalState::pending) {
    Approval a;
    a.id = id;
    a.sessionId = "s";
    a.agent = "claude";
    a.cwd = "/p";
    a.title = "Bash";
    a.detail = "make";
    a.risk = "low";
    a.state = state;
    a.createdAt = createdAt;
    a.projectRoot = "/p";
    return a;
}

// Takes the approval by value and returns a resolved copy with a user reason. The caller's
// approval is left as it was and can be saved again later, as 'late' and 'waiting' are.
Approval resolvedAt(Approval a, Date when, const char* decision = "allow") {
    a.state = ApprovalState::resolved;
    a.decision = decision;
    a.reason = ApprovalResolutionReason::user;
    a.resolvedAt = when;
    return a;
}

// Builds a non-approval attention item. The kind string decides whether the recent set shows it:
// completions and input requests appear there, and 'something.else' does not.
AttentionDetail item(const std::string& id, const std::string& kind, Date createdAt) {
    AttentionDetail d;
    d.id = id;
    d.kind = kind;
    d.title = "done";
    d.detail = "reply";
    d.cwd = "/p";
    d.agent = "codex";
    d.createdAt = createdAt;
    return d;
}

// Extracts sequence numbers so that journal order can be compared as a plain vector.
std::vector<int64_t> sequences(const std::vector<HistoryRecord>& records) {
    std::vector<int64_t> out;
    for (const auto& r : records) out.push_back(r.sequence);
    return out;
}

// Extracts item ids, for tests that check which events appear and in what order.
std::vector<std::string> itemIds(const std::vector<HistoryRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.item.id);
    return out;
}

// Runs f and returns true only when it throws a HistoryFailure whose case is resetRequired. A
// normal return, or a HistoryFailure with another case, gives false. Any other exception type
// propagates out of the test.
template <typename F>
bool resets(F&& f) {
    try {
        f();
        return false;
    } catch (const HistoryFailure& e) {
        return e.errorCase() == HistoryFailure::Case::resetRequired;
    }
}

// Reads one column of history_meta as text. at(0) throws when the table is empty, so the helper
// relies on the single metadata row being present.
std::string meta(ApprovalStore& store, const std::string& column) {
    return store.db().query("SELECT " + column + " FROM history_meta").at(0);
}

// Members are destroyed in reverse order, so the store is closed before the clock and the
// temporary folder it uses go away.
class HistoryStoreTest : public ::testing::Test {
protected:
    // The clock starts at kT0, and the expected dataStart and expiry values depend on that.
    HistoryStoreTest() : clock(Date::fromSecondsSince1970(kT0)) {}

    void SetUp() override { store = open(); }
    // Opens a store on the same folder. Assigning the result to store builds the new store first
    // and then destroys the old one.
    std::unique_ptr<ApprovalStore> open() { return std::make_unique<ApprovalStore>(dir.path(), clock.clock()); }
    HistoryStore& history() { return store->history(); }

    // Appends `count` completions in one transaction, one second apart on the clock.
    void appendCompletions(int count, const std::string& prefix = "cmpl_") {
        // Each append takes the next sequence in turn, so count appends on an empty journal occupy
        // sequences 1...count.
        store->db().transaction([&] {
            for (int i = 0; i < count; ++i) {
                history().append(item(prefix + std::to_string(i), AttentionDetail::kTaskCompleted, clock.now()));
            }
        });
    }
    // Upserts inside a transaction. The tests show that each save adds one journal version, so
    // saves are counted as sequences.
    void save(const Approval& a) {
        store->db().transaction([&] { store->upsert(a); });
    }
    // Builds cursor text for the store's current generation. A floor value makes a rebuild cursor
    // with that rebuildFloor; nullopt makes a plain cursor.
    std::string cursor(int64_t sequence, std::optional<int64_t> floor = std::nullopt) {
        return HistoryCursor{meta(*store, "generation"), sequence, floor}.text();
    }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ApprovalStore> store;
};

}  // namespace

TEST_F(HistoryStoreTest, ANewJournalHasItsSchemaAndOneMetadataRow) {
    // The schema script is compared character for character, so any change to these tables must
    // also change this string.
    EXPECT_STREQ(HistoryStore::kSchemaScript,
                 "CREATE TABLE IF NOT EXISTS history_meta (\n"
                 "    id INTEGER PRIMARY KEY CHECK(id = 1), schema_version INTEGER NOT NULL,\n"
                 "    generation TEXT NOT NULL, high INTEGER NOT NULL, floor INTEGER NOT NULL,\n"
                 "    data_start REAL NOT NULL, migrated INTEGER NOT NULL, gaps TEXT NOT NULL\n"
                 ");\n"
                 "CREATE TABLE IF NOT EXISTS history_versions (\n"
                 "    sequence INTEGER PRIMARY KEY, event_id TEXT NOT NULL,\n"
                 "    json TEXT NOT NULL, changed_at REAL NOT NULL\n"
                 ");\n"
                 "CREATE INDEX IF NOT EXISTS history_event ON history_versions(event_id, sequence);\n"
                 "CREATE TABLE IF NOT EXISTS history_current (\n"
                 "    event_id TEXT PRIMARY KEY, sequence INTEGER NOT NULL, expires_at REAL\n"
                 ");");
    // The names also include indexes that the script does not create (expiry, sequence, changed,
    // recent), and each of them must exist after opening.
    auto names = store->db().query("SELECT name FROM sqlite_master WHERE name LIKE 'history%' ORDER BY name");
    for (const char* name : {"history_current", "history_event", "history_meta", "history_versions",
                             "history_current_expiry", "history_current_sequence", "history_versions_changed",
                             "history_versions_recent"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    // A fresh journal starts with counter and floor at zero, no gaps and no migration.
    EXPECT_EQ(meta(*store, "schema_version"), "1");
    EXPECT_EQ(meta(*store, "high"), "0");
    EXPECT_EQ(meta(*store, "floor"), "0");
    EXPECT_EQ(meta(*store, "gaps"), "[]");
    EXPECT_EQ(meta(*store, "migrated"), "0");
    const std::string generation = meta(*store, "generation");
    // The generation must parse as a UUID and already be in its canonical upper-case form.
    EXPECT_TRUE(canonicalUUIDText(generation));
    EXPECT_EQ(*canonicalUUIDText(generation), generation);  // upper case

    // Reopening ten seconds later must not add a second metadata row or change the generation.
    // dataStart stays at the first open's time, kT0 rather than kT0 + 10.
    clock.advance(10);
    store = open();
    EXPECT_EQ(store->db().query("SELECT count(*) FROM history_meta"), std::vector<std::string>{"1"});
    EXPECT_EQ(meta(*store, "generation"), generation);
    EXPECT_EQ(history().boundary().dataStart, Date::fromSecondsSince1970(kT0));
}

TEST_F(HistoryStoreTest, ApprovalsThatPredateTheJournalAreCopiedNewestFirst) {
    // Approvals are saved first, then the journal tables are dropped, leaving approvals with no
    // journal. Reopening must rebuild the journal and copy them in.
    save(makeApproval("appr_old", Date::fromSecondsSince1970(kT0 - 300)));
    save(makeApproval("appr_new", Date::fromSecondsSince1970(kT0 - 100)));
    save(makeApproval("appr_mid", Date::fromSecondsSince1970(kT0 - 200)));
    store->db().exec("DROP TABLE history_meta; DROP TABLE history_versions; DROP TABLE history_current;");

    store = open();
    EXPECT_EQ(meta(*store, "migrated"), "1");
    EXPECT_EQ(meta(*store, "high"), "3");
    auto page = history().page(std::nullopt, std::nullopt, 100);
    // Migration orders by createdAt descending, not by save order. Saved as old, new, mid, they
    // become new, mid, old with sequences 1, 2, 3, and each receipt time is the approval's
    // createdAt (kT0 - 100 for the first).
    EXPECT_EQ(itemIds(page.changes), (std::vector<std::string>{"appr_new", "appr_mid", "appr_old"}));
    EXPECT_EQ(sequences(page.changes), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(page.changes[0].receivedAt, Date::fromSecondsSince1970(kT0 - 100));
    EXPECT_TRUE(page.boundary.migratedApprovals);
}

TEST_F(HistoryStoreTest, AnotherSchemaVersionIsRefusedAndLeftUntouched) {
    // An unknown schema_version must make opening throw. The schema text and the stored version
    // must then be exactly as before, so a refused start rewrites nothing.
    store->db().exec("UPDATE history_meta SET schema_version = 2");
    const auto schemaBefore = store->db().query("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name");
    // The store is released before the reopen attempt, so no other store has the file open during
    // the check.
    store.reset();
    try {
        open();
        FAIL() << "the start should have failed";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.message(), "Unsupported history schema");
    }
    // Opens the file directly, without ApprovalStore, to read what the refused start left on disk.
    SQLiteDB raw((dir.path() / ApprovalStore::kFileName).string());
    EXPECT_EQ(raw.query("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name"), schemaBefore);
    EXPECT_EQ(raw.query("SELECT schema_version FROM history_meta"), std::vector<std::string>{"2"});
}

TEST_F(HistoryStoreTest, VersionsOfOneApprovalShareTheFirstReceiptAndSetTheExpiryWhenFinished) {
    const Date created = Date::fromSecondsSince1970(kT0 - 60);
    Approval a = makeApproval("appr_1", created);
    save(a);
    clock.advance(5);
    a.state = ApprovalState::delivered;
    a.createdAt = created + 30;  // a later write never moves the receipt time
    save(a);
    // While the approval is unfinished, its current row has no expiry; typeof reports 'null'.
    EXPECT_EQ(store->db().query("SELECT typeof(expires_at) FROM history_current"), std::vector<std::string>{"null"});
    clock.advance(5);
    save(resolvedAt(a, Date::fromSecondsSince1970(kT0 + 10)));

    // Three saves make versions 1...3, and the current row points at the last one. Every version
    // keeps the first createdAt as its receipt time.
    EXPECT_EQ(store->db().query("SELECT count(*) FROM history_versions WHERE event_id = 'appr_1'"), std::vector<std::string>{"3"});
    EXPECT_EQ(store->db().query("SELECT sequence FROM history_current WHERE event_id = 'appr_1'"), std::vector<std::string>{"3"});
    for (const auto& record : history().page(std::nullopt, std::nullopt, 100).changes)
        EXPECT_EQ(record.receivedAt, created);
    // A resolved approval expires a week after resolvedAt: kT0 + 10 + 604800.
    EXPECT_EQ(std::stod(store->db().query("SELECT expires_at FROM history_current").at(0)), kT0 + 10 + kWeek);
    EXPECT_EQ(history().currentRecord("appr_1")->item.decision, ApprovalDecision::allow);
    EXPECT_EQ(history().currentRecord("appr_none"), std::nullopt);

    // Expired without a resolution time: dated from its creation.
    Approval expired = makeApproval("appr_2", Date::fromSecondsSince1970(kT0 - 20), ApprovalState::expired);
    expired.decision = "maybe";  // names no decision
    save(expired);
    // With no resolvedAt, the expired approval is dated from its createdAt: kT0 - 20 + kWeek. The
    // unknown decision text maps to no decision.
    EXPECT_EQ(std::stod(store->db().query("SELECT expires_at FROM history_current WHERE event_id = 'appr_2'").at(0)),
              kT0 - 20 + kWeek);
    EXPECT_EQ(history().currentRecord("appr_2")->item.decision, std::nullopt);

    // A completion without a receipt time is dated by the clock.
    clock.set(Date::fromSecondsSince1970(kT0 + 100.5));
    store->db().transaction([&] { history().append(item("cmpl_1", AttentionDetail::kTaskCompleted, clock.now())); });
    EXPECT_EQ(history().currentRecord("cmpl_1")->receivedAt, Date::fromSecondsSince1970(kT0 + 100));
    EXPECT_EQ(std::stod(store->db().query("SELECT expires_at FROM history_current WHERE event_id = 'cmpl_1'").at(0)),
              kT0 + 100.5 + kWeek);
}

TEST_F(HistoryStoreTest, AnEmptyJournalPagesToACursorAtZero) {
    // With no versions, the next cursor is plain at 0 and both bounds are 0. retentionStart is
    // exactly a week before the server time.
    auto page = history().page(std::nullopt, std::nullopt, 100);
    EXPECT_TRUE(page.changes.empty());
    EXPECT_FALSE(page.hasMore);
    EXPECT_EQ(HistoryCursor::parse(page.nextCursor), (HistoryCursor{page.boundary.generation, 0, std::nullopt}));
    EXPECT_EQ(page.boundary.upperBound, 0);
    EXPECT_EQ(page.boundary.minimumCursor, 0);
    EXPECT_EQ(page.boundary.serverTime, clock.now());
    EXPECT_EQ(page.boundary.retentionStart, clock.now() - kWeek);
}

TEST_F(HistoryStoreTest, PagingAJournalOfSeveralHundredVersions) {
    appendCompletions(250);
    const std::string generation = meta(*store, "generation");

    // Paging from no cursor starts a rebuild walk. The first 100 versions come with hasMore and a
    // cursor at 100 that carries rebuild floor 0.
    auto first = history().page(std::nullopt, std::nullopt, 100);
    EXPECT_EQ(first.changes.size(), 100u);
    EXPECT_EQ(first.changes.front().sequence, 1);
    EXPECT_TRUE(first.hasMore);
    EXPECT_EQ(HistoryCursor::parse(first.nextCursor), (HistoryCursor{generation, 100, 0}));

    // Passing the previous nextCursor continues at 101.
    auto second = history().page(first.nextCursor, std::nullopt, 100);
    EXPECT_EQ(second.changes.front().sequence, 101);
    EXPECT_EQ(HistoryCursor::parse(second.nextCursor), (HistoryCursor{generation, 200, 0}));

    // New versions arriving during the walk do not disturb it.
    appendCompletions(3, "late_");
    // The second argument is the through cursor. The walk is capped at 250 although the journal
    // now reaches 253, so this page returns 201...250, ends the walk and gives a plain cursor with
    // no floor.
    auto third = history().page(second.nextCursor, cursor(250), 100);
    EXPECT_EQ(third.changes.size(), 50u);
    EXPECT_EQ(third.changes.back().sequence, 250);
    EXPECT_FALSE(third.hasMore);
    EXPECT_EQ(HistoryCursor::parse(third.nextCursor), (HistoryCursor{generation, 250, std::nullopt}));
    EXPECT_EQ(third.boundary.upperBound, 250);  // the walk's upper limit, not the journal's

    // Continuing from that plain cursor picks up the three late versions, 251...253.
    auto rest = history().page(third.nextCursor, std::nullopt, 100);
    EXPECT_EQ(sequences(rest.changes), (std::vector<int64_t>{251, 252, 253}));
    EXPECT_EQ(rest.boundary.upperBound, 253);

    // The limit is clamped to 1...100.
    EXPECT_EQ(history().page(std::nullopt, std::nullopt, 0).changes.size(), 1u);
    EXPECT_EQ(history().page(std::nullopt, std::nullopt, -5).changes.size(), 1u);
    EXPECT_EQ(history().page(std::nullopt, std::nullopt, 500).changes.size(), 100u);
}

TEST_F(HistoryStoreTest, CursorsThatDoNotFitTheJournalRequireAReset) {
    // Five completions give upperBound 5 and floor 0.
    appendCompletions(5);
    // A cursor from another generation must be rejected wherever a cursor is accepted, both as the
    // start and as the through cursor.
    const std::string foreign = HistoryCursor{"00000000-0000-4000-8000-000000000000", 2, std::nullopt}.text();
    EXPECT_TRUE(resets([&] { history().page(foreign, std::nullopt, 10); }));
    EXPECT_TRUE(resets([&] { history().page(std::nullopt, foreign, 10); }));
    EXPECT_TRUE(resets([&] { history().recent(foreign, 10); }));
    EXPECT_TRUE(resets([&] { history().page(std::nullopt, cursor(6), 10); }));   // above upperBound
    EXPECT_TRUE(resets([&] { history().recent(cursor(6), 10); }));
    EXPECT_TRUE(resets([&] { history().page(cursor(4), cursor(3), 10); }));      // lower above upper
    EXPECT_TRUE(resets([&] { history().page("garbage", std::nullopt, 10); }));
    // After a normal page, a rebuild cursor at sequence 1 whose floor 3 lies above it is also
    // rejected.
    EXPECT_TRUE(resets([&] { history().page(std::nullopt, std::nullopt, 10), history().page(cursor(1, 3), std::nullopt, 10); }));
    // A plain cursor at 3 out of 5 returns versions 4 and 5.
    EXPECT_EQ(history().page(cursor(3), std::nullopt, 10).changes.size(), 2u);
    EXPECT_EQ(history().page(std::nullopt, cursor(0), 10).changes.size(), 0u);  // through equal to the floor
}

TEST_F(HistoryStoreTest, ARisingFloorEndsRebuildsAndPlainCursorsBelowIt) {
    // One approval that finishes now, then 150 completions a day later.
    Approval a = makeApproval("appr_1", clock.now());
    save(a);
    save(resolvedAt(a, clock.now()));  // sequences 1 and 2; expires in 7 days
    clock.advance(kDay);
    appendCompletions(150);  // sequences 3...152, expire a day after the approval

    auto first = history().page(std::nullopt, std::nullopt, 100);
    const std::string rebuild = first.nextCursor;  // at 100, rebuild floor 0
    // The rebuild cursor continues to the remaining 52 versions, 101...152.
    EXPECT_EQ(history().page(rebuild, std::nullopt, 100).changes.size(), 52u);
    // A rebuild cursor at 0 with floor 0 is accepted while the journal floor is still 0.
    EXPECT_FALSE(resets([&] { history().page(cursor(0, 0), std::nullopt, 10); }));

    // The total advance is now a week after the resolution. Reading the boundary purges the
    // approval's versions 1 and 2 and raises the floor to 2. The completions expire a day later,
    // so they stay.
    clock.advance(kWeek - kDay);  // the approval's expiry
    auto b = history().boundary();
    EXPECT_EQ(b.minimumCursor, 2);
    EXPECT_EQ(store->find("appr_1"), std::nullopt);  // its row went with its history
    EXPECT_EQ(history().currentRecord("appr_1"), std::nullopt);

    EXPECT_TRUE(resets([&] { history().page(rebuild, std::nullopt, 100); }));       // the floor rose under it
    EXPECT_TRUE(resets([&] { history().page(cursor(1), std::nullopt, 100); }));     // plain, below the floor
    EXPECT_TRUE(resets([&] { history().page(std::nullopt, cursor(1), 100); }));     // through below the floor
    EXPECT_EQ(history().page(cursor(2), std::nullopt, 100).changes.size(), 100u);  // plain at the floor
    // A rebuild from floor 2 starts at 3, the first surviving version.
    EXPECT_EQ(history().page(cursor(0, 2), std::nullopt, 100).changes.front().sequence, 3);  // rebuild from the new floor
    // A fresh walk with no cursor now carries the raised floor.
    auto restart = history().page(std::nullopt, std::nullopt, 100);
    EXPECT_EQ(HistoryCursor::parse(restart.nextCursor).rebuildFloor, 2);
}

TEST_F(HistoryStoreTest, RecentSelectsFinishedItemsNewestFirst) {
    const Date now = clock.now();
    // Items are dated by moving the clock back. cmpl_8days falls outside the week, so it must not
    // appear.
    clock.set(now - 8 * kDay);
    store->db().transaction([&] { history().append(item("cmpl_8days", AttentionDetail::kTaskCompleted, clock.now())); });
    clock.set(now - 3 * kDay);
    // The two completions share one time, so the higher sequence comes first (tie_b before tie_a).
    // The input request is ten seconds older than them, and odd_1 has a kind the recent set leaves
    // out.
    store->db().transaction([&] {
        history().append(item("cmpl_tie_a", AttentionDetail::kTaskCompleted, clock.now()));
        history().append(item("cmpl_tie_b", AttentionDetail::kTaskCompleted, clock.now()));
        history().append(item("input_1", AttentionDetail::kUserInputRequested, clock.now() - 10));
        history().append(item("odd_1", "something.else", clock.now()));
    });
    clock.set(now - kDay);
    store->db().transaction([&] { history().append(item("cmpl_yesterday", AttentionDetail::kTaskCompleted, clock.now())); });
    clock.set(now - 2 * 3600);
    Approval r = makeApproval("appr_resolved", clock.now());
    save(r);
    // appr_pending never finishes, so it never appears.
    save(makeApproval("appr_pending", clock.now()));
    Approval late = makeApproval("appr_late", clock.now());
    save(late);
    clock.set(now - 3600);
    save(resolvedAt(r, clock.now()));
    // through is read before appr_late is resolved, so only versions up to this sequence count.
    const int64_t through = std::stoll(meta(*store, "high"));
    save(resolvedAt(late, clock.now()));  // after the cursor: its version at the cursor is pending
    clock.set(now);

    // Expected order: the resolved approval (now - 1 hour), yesterday's completion, the two tied
    // completions, then the input request, five items in all.
    auto recent = history().recent(cursor(through), 10);
    EXPECT_EQ(itemIds(recent.records),
              (std::vector<std::string>{"appr_resolved", "cmpl_yesterday", "cmpl_tie_b", "cmpl_tie_a", "input_1"}));
    EXPECT_EQ(recent.boundary.upperBound, through);
    EXPECT_EQ(itemIds(history().recent(cursor(through), 2).records),
              (std::vector<std::string>{"appr_resolved", "cmpl_yesterday"}));
    // Unlike page, recent does not clamp 0 up to 1: a limit of 0 returns nothing. A limit of 50
    // returns only the five available.
    EXPECT_TRUE(history().recent(cursor(through), 0).records.empty());
    EXPECT_EQ(history().recent(cursor(through), 50).records.size(), 5u);
}

TEST_F(HistoryStoreTest, RecentMatchesAFullScanOnGeneratedJournals) {
    // The fixed seed makes every run generate the same twelve journals.
    std::mt19937 random(16);
    // pick(n) returns a value in 0...n-1.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* kinds[] = {AttentionDetail::kApprovalRequested, AttentionDetail::kApprovalRequested,
                           AttentionDetail::kTaskCompleted, AttentionDetail::kUserInputRequested, "something.else"};
    const ApprovalState states[] = {ApprovalState::pending,  ApprovalState::delivered, ApprovalState::resolved,
                                    ApprovalState::expired,  ApprovalState::orphaned,  ApprovalState::unrecognized};
    const Date end = clock.now();
    // Dates on a coarse grid over nine days, so that equal activity dates are common and some
    // items finished before the retention period.
    const auto someDate = [&](Date latest) {
        // Dates fall on 3-hour steps, from latest (floored to a whole second) back to 213 hours
        // before it, so equal dates recur.
        return Date::fromSecondsSince1970(std::floor(latest.secondsSince1970()) - 3 * 3600.0 * pick(72));
    };
    int comparisons = 0;
    for (int journal = 0; journal < 12; ++journal) {
        SCOPED_TRACE("journal " + std::to_string(journal));
        TempDir folder;
        // Each journal starts nine days before end and advances 9 days / 200 per version, so it
        // reaches end after 200 versions.
        clock.set(end - 9 * kDay);
        ApprovalStore generated(folder.path(), clock.clock());
        std::map<std::string, std::string> kindOf;
        generated.db().transaction([&] {
            for (int version = 0; version < 200; ++version) {
                clock.advance(9 * kDay / 200);
                const std::string id = "item_" + std::to_string(pick(40));
                // try_emplace keeps an id's first kind, so each id keeps one kind across its
                // versions. Forty ids over 200 versions give many superseded versions.
                auto known = kindOf.try_emplace(id, kinds[pick(5)]).first;
                AttentionDetail d = item(id, known->second, someDate(clock.now()));
                // About one item in six has no createdAt.
                if (pick(6) == 0) d.createdAt.reset();
                if (d.kind == AttentionDetail::kApprovalRequested) {
                    d.state = states[pick(6)];
                    if (pick(2) == 0) d.resolvedAt = someDate(clock.now());
                }
                // append also receives a second date, drawn from the same grid.
                generated.history().append(d, someDate(clock.now()));
            }
        });
        clock.set(end);
        const auto b = generated.history().boundary();
        const std::string generation = b.generation;
        for (int query = 0; query < 6; ++query) {
            // through is drawn from minimumCursor...upperBound inclusive, and limit from -1...11,
            // so negative and zero limits are covered.
            const int64_t through = b.minimumCursor + pick(static_cast<int>(b.upperBound - b.minimumCursor) + 1);
            const int64_t limit = pick(13) - 1;
            SCOPED_TRACE("through " + std::to_string(through) + ", limit " + std::to_string(limit));
            auto recent = generated.history().recent(HistoryCursor{generation, through, std::nullopt}.text(), limit);
            // The full scan uses the retentionStart reported by the same call, so both sides apply
            // the same cut-off.
            const auto expected =
                sequences(recentByFullScan(generated.db(), through, limit, recent.boundary.retentionStart));
            EXPECT_EQ(sequences(recent.records), expected);
            comparisons += expected.empty() ? 0 : 1;
        }
    }
    EXPECT_GT(comparisons, 40);  // the generated journals mostly have something to show
}

TEST_F(HistoryStoreTest, AVersionThatIsNotJSONNeitherBlocksTheJournalNorTheRecentSet) {
    appendCompletions(2);
    // As an older journal without the recent index would hold it.
    store->db().exec("DROP INDEX history_versions_recent");
    // Version 3 holds text that is not JSON. high is moved to 3 so that the next append takes
    // sequence 4.
    store->db().exec("INSERT INTO history_versions VALUES(3, 'broken', 'not json', 0)");
    store->db().exec("UPDATE history_meta SET high = 3");
    // Reopening must succeed with the broken row present.
    store = open();
    appendCompletions(1, "after_");
    // The recent set skips the broken version and lists after_0 (sequence 4), then cmpl_1 before
    // cmpl_0, which share one time.
    EXPECT_EQ(itemIds(history().recent(cursor(4), 10).records), (std::vector<std::string>{"after_0", "cmpl_1", "cmpl_0"}));
}

TEST_F(HistoryStoreTest, RetentionDeletesFinishedEventsAndOldSupersededVersions) {
    Approval done = makeApproval("appr_done", clock.now());
    save(done);                                 // 1
    save(resolvedAt(done, clock.now()));        // 2
    Approval waiting = makeApproval("appr_waiting", clock.now());
    save(waiting);                              // 3
    clock.advance(kDay);
    waiting.state = ApprovalState::delivered;
    save(waiting);                              // 4 supersedes 3

    // Nothing is due yet: the floor stays at 0.
    EXPECT_EQ(history().boundary().minimumCursor, 0);

    // The purge removes the finished appr_done (versions 1 and 2) and the superseded version 3, so
    // the floor becomes 3. Version 4 stays as the current one.
    clock.advance(kWeek);  // 8 days after the resolution, 7 days after version 4
    EXPECT_EQ(history().boundary().minimumCursor, 3);
    EXPECT_EQ(store->find("appr_done"), std::nullopt);
    EXPECT_EQ(store->db().query("SELECT sequence FROM history_versions ORDER BY sequence"), std::vector<std::string>{"4"});
    EXPECT_TRUE(store->find("appr_waiting"));  // open approvals are never deleted, however old

    // A purge that deletes nothing leaves the floor where it is.
    clock.advance(kWeek);
    EXPECT_EQ(history().boundary().minimumCursor, 3);

    // The floor never decreases: an event with lower sequences expiring later does not lower it.
    waiting = resolvedAt(waiting, clock.now());
    save(waiting);  // 5
    store->db().transaction([&] { history().append(item("cmpl_x", AttentionDetail::kTaskCompleted, clock.now())); });  // 6
    store->db().exec("UPDATE history_meta SET floor = 10");
    clock.advance(kWeek);
    EXPECT_EQ(history().boundary().minimumCursor, 10);
    EXPECT_EQ(store->db().query("SELECT count(*) FROM history_versions"), std::vector<std::string>{"0"});
}

TEST_F(HistoryStoreTest, ReceptionFailuresBecomeGaps) {
    std::vector<std::string> logged;
    std::mutex logMutex;
    // Captured log lines are appended under a mutex. Restore puts the previous sink back in its
    // destructor, so the sink is restored even when a fatal assertion ends the test early.
    auto previous = setLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(logMutex);
        logged.push_back(line);
    });
    struct Restore {
        LogSink sink;
        ~Restore() { setLogSink(sink); }
    } restore{previous};

    auto gaps = [&] { return history().readGaps(); };
    auto at = [](double offset) { return Date::fromSecondsSince1970(kT0 + offset); };

    // At kT0 + 0.7, both the failure start and the new gap are truncated to the whole second kT0.
    clock.set(at(0.7));
    history().recordReceptionFailure();
    EXPECT_EQ(history().failureStart(), at(0));
    EXPECT_EQ(gaps(), (std::vector<HistoryGap>{{at(0), at(0)}}));
    EXPECT_EQ(logged, std::vector<std::string>{"[History] reception storage failed; content was not published; coverage is incomplete"});

    // A second failure while the interval is open keeps the start and moves the gap's end to 300.
    clock.set(at(300));
    history().recordReceptionFailure();
    EXPECT_EQ(history().failureStart(), at(0));
    EXPECT_EQ(gaps(), (std::vector<HistoryGap>{{at(0), at(300)}}));

    // Every write while the interval is open extends it, in the same transaction.
    clock.set(at(400));
    store->db().transaction([&] { history().append(item("cmpl_1", AttentionDetail::kTaskCompleted, clock.now())); });
    EXPECT_EQ(gaps(), (std::vector<HistoryGap>{{at(0), at(400)}}));

    // A successful commit closes it; the next failure opens a second gap.
    history().clearFailureStart();
    clock.set(at(3600));
    store->db().transaction([&] { history().append(item("cmpl_2", AttentionDetail::kTaskCompleted, clock.now())); });
    EXPECT_EQ(gaps().size(), 1u);  // no open interval: untouched
    history().recordReceptionFailure();
    EXPECT_EQ(gaps(), (std::vector<HistoryGap>{{at(0), at(400)}, {at(3600), at(3600)}}));

    // A failure in the same second in which the last gap ended merges into it.
    history().boundary();  // closes the interval
    EXPECT_EQ(history().failureStart(), std::nullopt);
    // kT0 + 3600.9 falls in the same second in which the last gap ended, so no third gap appears.
    clock.set(at(3600.9));
    history().recordReceptionFailure();
    EXPECT_EQ(gaps().size(), 2u);
    history().clearFailureStart();

    // Gaps whose end is more than seven days old are dropped at the next write of the list.
    clock.set(at(400 + kWeek));
    history().recordReceptionFailure();
    EXPECT_EQ(gaps().front(), (HistoryGap{at(0), at(400)}));  // exactly seven days: kept
    history().clearFailureStart();
    // One second later the first gap's end is more than seven days old, and it is dropped when
    // this failure rewrites the list.
    clock.set(at(401 + kWeek));
    history().recordReceptionFailure();
    EXPECT_EQ(gaps().front().start, at(3600));
    // The boundary reports the same gap list as readGaps.
    EXPECT_EQ(history().boundary().gaps, gaps());
}

TEST_F(HistoryStoreTest, AFailureIntervalThatCannotBeWrittenStaysInMemory) {
    std::vector<std::string> logged;
    auto previous = setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
    // Writes to history_meta are made to fail. The failure interval is then kept only in memory,
    // and two lines are logged, the persistence failure first.
    gavelink::testing::injectWriteFailure(store->db(), "history_meta");
    history().recordReceptionFailure();
    setLogSink(previous);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "[History] failure interval could not be persisted; consult system diagnostics",
                          "[History] reception storage failed; content was not published; coverage is incomplete"}));
    EXPECT_EQ(history().failureStart(), clock.now());
    EXPECT_TRUE(history().readGaps().empty());

    // The next append fails as a whole, and the sequence is not used up.
    EXPECT_THROW(store->db().transaction([&] { history().append(item("cmpl_1", AttentionDetail::kTaskCompleted, clock.now())); }),
                 SQLiteError);
    gavelink::testing::clearWriteFailure(store->db(), "history_meta");
    clock.advance(2);
    store->db().transaction([&] { history().append(item("cmpl_1", AttentionDetail::kTaskCompleted, clock.now())); });
    // The rolled-back attempt used up no sequence, so the retry gets 1. The gap runs from the
    // in-memory start, two seconds earlier, to now.
    EXPECT_EQ(history().currentRecord("cmpl_1")->sequence, 1);
    EXPECT_EQ(history().readGaps(), (std::vector<HistoryGap>{{clock.now() - 2, clock.now()}}));
}

TEST_F(HistoryStoreTest, DamagedMetadataIsReported) {
    // Returns the SQLiteError message, or "(no error)" when f returns normally, so a missing error
    // shows up as a readable mismatch.
    auto message = [&](auto f) {
        try {
            f();
        } catch (const SQLiteError& e) {
            return e.message();
        }
        return std::string("(no error)");
    };
    // Three kinds of damage are checked in turn: a non-numeric high, an unparsable data_start and
    // a missing row.
    store->db().exec("UPDATE history_meta SET high = 'x'");
    EXPECT_EQ(message([&] { history().boundary(); }), "Invalid history counter");
    store->db().exec("UPDATE history_meta SET high = 0, data_start = 'soon'");
    EXPECT_EQ(message([&] { history().boundary(); }), "Missing history metadata");
    store->db().exec("DELETE FROM history_meta");
    EXPECT_EQ(message([&] { history().boundary(); }), "Missing history metadata");
}

TEST_F(HistoryStoreTest, RetentionEdges) {
    // A completion expires exactly seven days after its receipt (inclusive); a superseded version
    // goes only once it is more than seven days old (exclusive).
    store->db().transaction([&] { history().append(item("cmpl_1", AttentionDetail::kTaskCompleted, clock.now())); });  // 1
    Approval open = makeApproval("appr_open", clock.now());
    save(open);  // 2
    clock.advance(1);
    save(open);  // 3 supersedes 2, one second later
    auto retained = [&] { return store->db().query("SELECT sequence FROM history_versions ORDER BY sequence"); };

    // Half a second before the week, nothing is purged, not even the completion.
    clock.set(Date::fromSecondsSince1970(kT0 + kWeek - 0.5));
    EXPECT_EQ(history().boundary().minimumCursor, 0);
    EXPECT_EQ(retained(), (std::vector<std::string>{"1", "2", "3"}));

    // At exactly kT0 + kWeek the completion expires (inclusive) and the floor becomes 1.
    clock.set(Date::fromSecondsSince1970(kT0 + kWeek));
    EXPECT_EQ(history().boundary().minimumCursor, 1);
    EXPECT_EQ(retained(), (std::vector<std::string>{"2", "3"}));  // version 2 is exactly seven days old

    // Half a second later, version 2 is more than a week old and goes, while version 3, the
    // current one, stays; the floor becomes 2.
    clock.set(Date::fromSecondsSince1970(kT0 + kWeek + 0.5));
    EXPECT_EQ(history().boundary().minimumCursor, 2);
    EXPECT_EQ(retained(), std::vector<std::string>{"3"});
}
