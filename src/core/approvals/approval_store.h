#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/approvals/approval.h"
#include "core/approvals/owner_closure_plan.h"
#include "core/approvals/owner_turn_end.h"
#include "core/approvals/sqlite_db.h"
#include "platform/date.h"

namespace gavelink {

class HistoryStore;

// A stored row whose JSON does not decode, named by its table and key so that the user can be
// told which one it is. Otherwise the decoding error it was.
class DamagedRowError : public DecodingError {
public:
    DamagedRowError(std::string table, std::string key, const DecodingError& cause)
        : DecodingError(cause), table_(std::move(table)), key_(std::move(key)) {}
    const std::string& table() const { return table_; }
    const std::string& key() const { return key_; }

private:
    std::string table_;
    std::string key_;
};

// Every approval and every owner-closure plan, kept in "Gavelink.sqlite" so that both survive a
// restart. The store owns the connection and shares it with the history journal: every approval
// write also appends a version of that approval to the journal. The store never begins a
// transaction itself; callers run every write inside `db().transaction(...)`, so an approval row
// and its history version are committed together or not at all.
//
// Used from one thread at a time (the bridge's queue). No cache: every read goes to the file.
class ApprovalStore {
public:
    static constexpr const char* kFileName = "Gavelink.sqlite";
    // Owner-closure plans are kept this long (seconds).
    static constexpr double kPlanRetention = 604800;

    static const char* const kApprovalsTableSQL;
    static const char* const kOwnerClosurePlansTableSQL;

    // Opens (creating when missing) `directory`/Gavelink.sqlite; without a folder the
    // application's support folder is used. The folder is set to 0700 and the file to 0600 on
    // every start, the tables are created, and the history journal is prepared with every stored
    // approval (newest first), which also runs its retention. Throws std::system_error (folder),
    // SQLiteError, DecodingError (an unreadable approval row) or the journal's errors.
    explicit ApprovalStore(std::optional<std::filesystem::path> directory = std::nullopt, Clock clock = systemClock());
    ~ApprovalStore();
    ApprovalStore(const ApprovalStore&) = delete;
    ApprovalStore& operator=(const ApprovalStore&) = delete;

    // The shared connection; callers wrap writes in `db().transaction(...)`.
    SQLiteDB& db() const { return *db_; }
    const std::shared_ptr<SQLiteDB>& sharedDB() const { return db_; }
    HistoryStore& history() const { return *history_; }
    const std::filesystem::path& databasePath() const { return path_; }

    // Every stored approval, newest `createdAt` first. The first row that does not decode fails
    // the call (DamagedRowError).
    std::vector<Approval> loadAll() const;
    // The same list, shared rather than copied: while nothing has written to the file, every call
    // hands back the one list read last.
    std::shared_ptr<const std::vector<Approval>> loadAllShared() const;
    std::optional<Approval> find(const std::string& id) const;
    // The stored approvals that are not terminal, in `loadAll` order.
    std::vector<Approval> openApprovals() const;

    // Writes the approval row (replacing one with the same id) and appends its history version.
    // Must run inside the caller's transaction.
    void upsert(const Approval& approval);

    // The plan stored for the signal's event key, or a new one built from `candidates` (called only
    // when no plan exists). Deletes plans older than seven days first. A stored plan for the same
    // key but another event fails with OwnerClosureError(conflictingEvent). Run inside a
    // transaction.
    OwnerClosurePlan beginOwnerClosurePlan(const OwnerTurnEnd& signal,
                                           const std::function<std::vector<std::string>()>& candidates);
    // Upserts the approvals in order, then marks the plan completed (a plan row that was cleaned up
    // meanwhile is no error). Run inside a transaction.
    void updateOwnerClosurePlan(const std::vector<Approval>& approvals, OwnerClosurePlan plan);

    // Marks every open approval orphaned (no decision, reason orphaned, resolved now) and stores it
    // with its history version; returns them. Run inside one transaction at start.
    std::vector<Approval> orphanOpenApprovals();

private:
    // The last full read, reused while nothing has written to the file since: the interface reads
    // every approval on each change, and decoding thousands of stored texts each time would hold
    // it up for a frame or more.
    struct LoadedApprovals {
        std::string dataVersion;   // other connections' commits
        int64_t ownChanges = 0;    // this connection's writes
        std::shared_ptr<const std::vector<Approval>> approvals;
    };

    Clock clock_;
    std::filesystem::path path_;
    std::shared_ptr<SQLiteDB> db_;
    mutable std::optional<LoadedApprovals> loaded_;
    std::unique_ptr<HistoryStore> history_;
};

}  // namespace gavelink
