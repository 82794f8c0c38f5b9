#include "core/approvals/approval_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

#include "core/approvals/owner_closure_error.h"
#include "core/approvals/sql_text.h"
#include "phone/history_store.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace gavelink {

namespace fs = std::filesystem;

const char* const ApprovalStore::kApprovalsTableSQL =
    "    CREATE TABLE IF NOT EXISTS approvals (\n"
    "      id TEXT PRIMARY KEY,\n"
    "      json TEXT NOT NULL,\n"
    "      state TEXT NOT NULL,\n"
    "      created_at REAL NOT NULL\n"
    "    );";

const char* const ApprovalStore::kOwnerClosurePlansTableSQL =
    "CREATE TABLE IF NOT EXISTS owner_closure_plans (\n"
    "  event_id TEXT PRIMARY KEY, json TEXT NOT NULL, created_at REAL NOT NULL\n"
    ");";

namespace {

// Creates the file with its final mode before SQLite opens it, so that it is never readable by
// others, not even between its creation and the chmod below.
void createPrivateFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno(errno, "create " + path.string());
    ::close(fd);
}

// Compact, UTF-8 kept as is; text that is not UTF-8 is repaired rather than failing the write.
std::string encode(const nlohmann::ordered_json& json) {
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Decodes the stored JSON of one row; a failure names the row by its table and key, which the
// caller gives lazily since a read by order does not know the key of its rows.
template <typename T>
T decodeRow(const std::string& text, const char* table, const std::function<std::string()>& key) {
    try {
        nlohmann::json json;
        try {
            json = nlohmann::json::parse(text);
        } catch (const nlohmann::json::parse_error&) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON.");
        }
        return T::fromJSON(json);
    } catch (const DecodingError& e) {
        throw DamagedRowError(table, key(), e);
    }
}

}  // namespace

ApprovalStore::ApprovalStore(std::optional<fs::path> directory, Clock clock) : clock_(std::move(clock)) {
    fs::path folder = directory ? *directory : applicationSupportDirectory();
    ensureDirectory(folder, 0700);
    path_ = folder / kFileName;
    createPrivateFile(path_);

    db_ = std::make_shared<SQLiteDB>(path_.string());
    history_ = std::make_unique<HistoryStore>(db_, clock_);
    db_->exec("PRAGMA secure_delete = ON");
    if (::chmod(path_.c_str(), 0600) != 0) throwErrno(errno, "chmod " + path_.string());
    db_->exec(kApprovalsTableSQL);
    db_->exec(kOwnerClosurePlansTableSQL);
    history_->prepare(loadAll());
}

ApprovalStore::~ApprovalStore() = default;

std::vector<Approval> ApprovalStore::loadAll() const { return *loadAllShared(); }

std::shared_ptr<const std::vector<Approval>> ApprovalStore::loadAllShared() const {
    // Always a real read of the table, so a locked or damaged file fails here as before.
    const auto count = db_->query("SELECT count(*) FROM approvals");
    // Inside a transaction a read may see writes that are later rolled back: never keep those.
    const bool inTransaction = db_->inTransaction();
    std::optional<LoadedApprovals> now;
    if (!inTransaction) {
        now = LoadedApprovals{db_->query("PRAGMA data_version").at(0), sqlite3_total_changes64(db_->handle()), {}};
        if (loaded_ && loaded_->dataVersion == now->dataVersion && loaded_->ownChanges == now->ownChanges &&
            std::to_string(loaded_->approvals->size()) == count.at(0))
            return loaded_->approvals;
    }
    auto approvals = std::make_shared<std::vector<Approval>>();
    const auto rows = db_->query("SELECT json FROM approvals ORDER BY created_at DESC");
    approvals->reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        approvals->push_back(decodeRow<Approval>(rows[i], "approvals", [&] {
            // The same order over the same rows, read only to name the damaged one.
            const auto ids = db_->query("SELECT id FROM approvals ORDER BY created_at DESC");
            return i < ids.size() ? ids[i] : std::string("?");
        }));
    }
    if (now) {
        now->approvals = approvals;
        loaded_ = std::move(now);
    }
    return approvals;
}

std::optional<Approval> ApprovalStore::find(const std::string& id) const {
    auto rows = db_->query("SELECT json FROM approvals WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return decodeRow<Approval>(rows.front(), "approvals", [&] { return id; });
}

std::vector<Approval> ApprovalStore::openApprovals() const {
    const auto all = loadAllShared();
    std::vector<Approval> open;
    for (const auto& approval : *all)
        if (!isTerminal(approval.state)) open.push_back(approval);
    return open;
}

void ApprovalStore::upsert(const Approval& approval) {
    db_->run("INSERT OR REPLACE INTO approvals(id, json, state, created_at) VALUES(?,?,?,?)",
             {approval.id, encode(approval.toJSON()), toWire(approval.state),
              sqlDecimal(approval.createdAt.secondsSince1970())});
    history_->append(HistoryStore::approvalItem(approval), approval.createdAt);
}

OwnerClosurePlan ApprovalStore::beginOwnerClosurePlan(const OwnerTurnEnd& signal,
                                                      const std::function<std::vector<std::string>()>& candidates) {
    double cutoff = (clock_() - kPlanRetention).secondsSince1970();
    db_->run("DELETE FROM owner_closure_plans WHERE created_at < ?", {sqlDecimal(cutoff)});

    const std::string key = signal.eventKey();
    auto rows = db_->query("SELECT json FROM owner_closure_plans WHERE event_id=?", {key});
    if (!rows.empty()) {
        OwnerClosurePlan stored = decodeRow<OwnerClosurePlan>(rows.front(), "owner_closure_plans", [&] { return key; });
        if (OwnerTurnEnd::isSameEvent(stored.signal, signal)) return stored;
        throw OwnerClosureError(OwnerClosureError::Case::conflictingEvent);
    }

    OwnerClosurePlan plan{signal, candidates(), false};
    db_->run("INSERT INTO owner_closure_plans VALUES(?,?,?)",
             {key, encode(plan.toJSON()), sqlDecimal(clock_().secondsSince1970())});
    return plan;
}

void ApprovalStore::updateOwnerClosurePlan(const std::vector<Approval>& approvals, OwnerClosurePlan plan) {
    for (const auto& approval : approvals) upsert(approval);
    plan.completed = true;
    db_->run("UPDATE owner_closure_plans SET json=? WHERE event_id=?", {encode(plan.toJSON()), plan.signal.eventKey()});
}

std::vector<Approval> ApprovalStore::orphanOpenApprovals() {
    std::vector<Approval> orphaned = openApprovals();
    for (auto& approval : orphaned) {
        approval.state = ApprovalState::orphaned;
        approval.decision.reset();
        approval.reason = ApprovalResolutionReason::orphaned;
        approval.resolvedAt = clock_();
        upsert(approval);
    }
    return orphaned;
}

}  // namespace gavelink
