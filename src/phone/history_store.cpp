#include "phone/history_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/approvals/json_decoding.h"
#include "core/approvals/sql_text.h"
#include "phone/history_cursor.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace gavelink {

const char* const HistoryStore::kSchemaScript =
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
    ");";

// Retention runs before every bound a phone receives, so it must not scan the journal: these let
// it find due events and old superseded versions directly, and test "NOT IN history_current"
// by index.
const char* const HistoryStore::kRetentionIndexesScript =
    "CREATE INDEX IF NOT EXISTS history_current_expiry ON history_current(expires_at);\n"
    "CREATE INDEX IF NOT EXISTS history_current_sequence ON history_current(sequence);\n"
    "CREATE INDEX IF NOT EXISTS history_versions_changed ON history_versions(changed_at);";

namespace {

// The recent set is read through one partial index over the stored JSON, so that it walks the
// finished versions newest first and stops after the few it returns. The index holds only the
// versions that can be finished (completions, input requests, approvals in a terminal state),
// keyed by their activity date. Stored dates are whole-second UTC ISO-8601 text, so their text
// order is their time order. Text that is not JSON stays out of the index instead of failing
// every write and the index's creation.
const std::string kKindSQL = "json_extract(json,'$.item.kind')";
const std::string kReceivedSQL = "json_extract(json,'$.receivedAt')";
const std::string kCreatedSQL = "json_extract(json,'$.item.createdAt')";
const std::string kActivitySQL = "(CASE " + kKindSQL + " WHEN 'approval.requested' THEN COALESCE(" +
                                 "json_extract(json,'$.item.resolvedAt')," + kCreatedSQL + "," + kReceivedSQL +
                                 ") ELSE COALESCE(" + kCreatedSQL + "," + kReceivedSQL + ") END)";
const std::string kFinishedSQL = "json_valid(json) AND (" + kKindSQL +
                                 " IN ('task.completed','user_input.requested') OR (" + kKindSQL +
                                 " = 'approval.requested' AND json_extract(json,'$.item.state') IN "
                                 "('resolved','expired','orphaned')))";
// A finished approval's completion date is its activity date; other items finish on receipt.
// A version counts only while no later one of its item lies at or below the upper sequence.
const std::string kRecentQuery =
    "SELECT json FROM history_versions v INDEXED BY history_versions_recent WHERE " + kFinishedSQL +
    " AND sequence <= ?1 AND (CASE " + kKindSQL + " WHEN 'approval.requested' THEN " + kActivitySQL + " ELSE " +
    kReceivedSQL + " END) > ?2 AND NOT EXISTS (SELECT 1 FROM history_versions w WHERE w.event_id = v.event_id" +
    " AND w.sequence > v.sequence AND w.sequence <= ?1) ORDER BY " + kActivitySQL + " DESC, sequence DESC LIMIT ?3";

}  // namespace

const std::string HistoryStore::kRecentIndexScript = "CREATE INDEX IF NOT EXISTS history_versions_recent ON "
                                                     "history_versions(" +
                                                     kActivitySQL + ", sequence) WHERE " + kFinishedSQL + ";";

namespace {

SQLiteError missingMetadata() { return SQLiteError::exec("Missing history metadata"); }

std::string encode(const nlohmann::ordered_json& json) {
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::json parseStored(const std::string& text) {
    nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON.");
    return json;
}

HistoryRecord decodeRecord(const std::string& text) { return HistoryRecord::fromJSON(parseStored(text)); }

std::string seconds(Date date) { return sqlDecimal(date.secondsSince1970()); }

}  // namespace

HistoryStore::HistoryStore(std::shared_ptr<SQLiteDB> db, Clock clock) : db_(std::move(db)), clock_(std::move(clock)) {}

// ---- schema and append -------------------------------------------------------------------

void HistoryStore::prepare(const std::vector<Approval>& approvals) {
    db_->transaction([&] { migrate(approvals); });
    db_->transaction([&] { purgeExpired(); });
    failureStart_.reset();
}

void HistoryStore::migrate(const std::vector<Approval>& approvals) {
    db_->exec(kSchemaScript);
    auto versions = db_->query("SELECT schema_version FROM history_meta");
    if (!versions.empty()) {
        if (versions.front() != "1") throw SQLiteError::exec("Unsupported history schema");
        db_->exec(kRetentionIndexesScript);
        db_->exec(kRecentIndexScript);
        return;
    }
    db_->exec(kRetentionIndexesScript);
    db_->exec(kRecentIndexScript);
    db_->run("INSERT INTO history_meta VALUES(1,1,?,0,0,?,?, '[]')",
             {randomUUIDString(), seconds(clock_()), approvals.empty() ? "0" : "1"});
    for (const auto& approval : approvals) append(approvalItem(approval), approval.createdAt);
}

AttentionDetail HistoryStore::approvalItem(const Approval& approval) {
    AttentionDetail item = AttentionDetail::forApproval(approval);
    item.fullDetail.reset();
    return item;
}

void HistoryStore::append(const AttentionDetail& item, std::optional<Date> receivedAt) {
    persistFailureInterval();
    auto current = currentRecord(item.id);

    HistoryRecord record;
    record.item = item;
    record.receivedAt = current ? current->receivedAt : receivedAt ? *receivedAt : clock_();

    db_->exec("UPDATE history_meta SET high = high + 1 WHERE id = 1");
    record.sequence = readCounter("SELECT high FROM history_meta");

    const std::string sequence = sqlInteger(record.sequence);
    db_->run("INSERT INTO history_versions VALUES(?,?,?,?)",
             {sequence, item.id, encode(record.toJSON()), seconds(clock_())});

    if (auto completed = record.completedAt())
        db_->run("INSERT OR REPLACE INTO history_current VALUES(?,?,?)",
                 {item.id, sequence, seconds(*completed + kHistoryRetention)});
    else
        db_->run("INSERT OR REPLACE INTO history_current VALUES(?,?,NULL)", {item.id, sequence});
}

std::optional<HistoryRecord> HistoryStore::currentRecord(const std::string& eventId) {
    auto rows = db_->query(
        "SELECT v.json FROM history_versions v JOIN history_current c ON c.sequence = v.sequence WHERE c.event_id = ?",
        {eventId});
    if (rows.empty()) return std::nullopt;
    return decodeRecord(rows.front());
}

int64_t HistoryStore::readCounter(const std::string& sql, const std::vector<std::string>& args) {
    auto rows = db_->query(sql, args);
    long long value = 0;
    if (rows.empty() || !parseInt64(rows.front(), value)) throw SQLiteError::exec("Invalid history counter");
    return value;
}

// ---- reception failures, purge and floor -------------------------------------------------

void HistoryStore::recordReceptionFailure() {
    if (!failureStart_) failureStart_ = Date::fromSecondsSince1970(std::floor(clock_().secondsSince1970()));
    try {
        persistFailureInterval();
    } catch (const std::exception&) {
        logError("[History] failure interval could not be persisted; consult system diagnostics");
    }
    logError("[History] reception storage failed; content was not published; coverage is incomplete");
}

void HistoryStore::persistFailureInterval() {
    if (!failureStart_) return;
    auto gaps = readGaps();
    if (!gaps.empty() && gaps.back().end >= *failureStart_) {
        gaps.back() = {std::min(*failureStart_, gaps.back().start), clock_()};
    } else {
        gaps.push_back({*failureStart_, clock_()});
    }
    std::erase_if(gaps, [&](const HistoryGap& gap) { return gap.end < clock_() - kHistoryRetention; });

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& gap : gaps) list.push_back(gap.toJSON());
    db_->run("UPDATE history_meta SET gaps = ? WHERE id = 1", {encode(list)});
}

std::vector<HistoryGap> HistoryStore::readGaps() {
    auto rows = db_->query("SELECT gaps FROM history_meta");
    if (rows.empty()) throw missingMetadata();
    nlohmann::json json = parseStored(rows.front());
    if (!json.is_array())
        throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected to decode Array<Any> but found another type.");
    std::vector<HistoryGap> gaps;
    for (size_t i = 0; i < json.size(); ++i) gaps.push_back(HistoryGap::fromJSON(json[i], jsondecode::indexPath("", i)));
    return gaps;
}

void HistoryStore::raiseFloor(const std::string& sql, const std::vector<std::string>& args) {
    const std::string value = sqlInteger(readCounter(sql, args));
    db_->run("UPDATE history_meta SET floor = CAST(? AS INTEGER) WHERE id = 1 AND floor < CAST(? AS INTEGER)",
             {value, value});
}

void HistoryStore::purgeExpired() {
    persistFailureInterval();
    const Date now = clock_();
    for (const auto& id : db_->query("SELECT event_id FROM history_current WHERE expires_at <= ?", {seconds(now)})) {
        raiseFloor("SELECT COALESCE(MAX(sequence),0) FROM history_versions WHERE event_id = ?", {id});
        db_->run("DELETE FROM history_versions WHERE event_id = ?", {id});
        db_->run("DELETE FROM history_current WHERE event_id = ?", {id});
        db_->run("DELETE FROM approvals WHERE id = ?", {id});
    }
    const std::string cutoff = seconds(now - kHistoryRetention);
    // "+sequence" keeps SQLite from answering MAX by walking the whole table down from the top
    // sequence; the changed_at index then visits only the versions old enough to go.
    raiseFloor(std::string("SELECT COALESCE(MAX(+sequence),0) FROM history_versions WHERE ") +
                   "changed_at < ? AND sequence NOT IN (SELECT sequence FROM history_current)",
               {cutoff});
    db_->run("DELETE FROM history_versions WHERE changed_at < ? AND sequence NOT IN (SELECT sequence FROM history_current)",
             {cutoff});
}

// ---- paging, recent and boundary ---------------------------------------------------------

HistoryBoundary HistoryStore::boundary() {
    db_->transaction([&] { purgeExpired(); });
    failureStart_.reset();

    auto generation = db_->query("SELECT generation FROM history_meta");
    if (generation.empty()) throw missingMetadata();
    auto dataStartText = db_->query("SELECT data_start FROM history_meta");
    if (dataStartText.empty()) throw missingMetadata();
    double dataStart = 0;
    {
        const std::string& t = dataStartText.front();
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), dataStart);
        if (t.empty() || ec != std::errc() || end != t.data() + t.size()) throw missingMetadata();
    }
    const Date now = clock_();

    HistoryBoundary b;
    b.generation = generation.front();
    b.upperBound = readCounter("SELECT high FROM history_meta");
    b.minimumCursor = readCounter("SELECT floor FROM history_meta");
    b.serverTime = now;
    b.retentionStart = now - kHistoryRetention;
    b.dataStart = Date::fromSecondsSince1970(dataStart);
    b.migratedApprovals = readCounter("SELECT migrated FROM history_meta") == 1;
    b.gaps = readGaps();
    return b;
}

HistoryPage HistoryStore::page(const std::optional<std::string>& afterText, const std::optional<std::string>& throughText,
                               int64_t limit) {
    const auto reset = [] { return HistoryFailure::resetRequired(); };
    HistoryBoundary b = boundary();

    std::optional<HistoryCursor> after;
    if (afterText) after = HistoryCursor::parse(*afterText);

    int64_t upper = b.upperBound;
    if (throughText) {
        HistoryCursor through = HistoryCursor::parse(*throughText);
        if (through.generation != b.generation) throw reset();
        upper = through.sequence;
    }
    if (upper < b.minimumCursor || upper > b.upperBound) throw reset();

    int64_t lower = 0;
    if (after) {
        if (after->generation != b.generation || after->sequence > upper) throw reset();
        const bool plainContinues = !after->rebuildFloor && after->sequence >= b.minimumCursor;
        const bool rebuildContinues = after->rebuildFloor && *after->rebuildFloor == b.minimumCursor;
        if (!plainContinues && !rebuildContinues) throw reset();
        lower = after->sequence;
    }

    const int64_t pageSize = std::clamp<int64_t>(limit, 1, 100);
    auto rows = db_->query("SELECT json FROM history_versions WHERE sequence > ? AND sequence <= ? ORDER BY sequence LIMIT ?",
                           {sqlInteger(lower), sqlInteger(upper), sqlInteger(pageSize + 1)});

    HistoryPage page;
    page.hasMore = static_cast<int64_t>(rows.size()) > pageSize;
    const size_t count = std::min<size_t>(rows.size(), static_cast<size_t>(pageSize));
    for (size_t i = 0; i < count; ++i) page.changes.push_back(decodeRecord(rows[i]));

    HistoryCursor next;
    next.generation = b.generation;
    if (page.hasMore) {
        next.sequence = page.changes.back().sequence;
        next.rebuildFloor = after ? after->rebuildFloor : std::optional<int64_t>(b.minimumCursor);
    } else {
        next.sequence = upper;
    }
    page.nextCursor = next.text();
    page.boundary = b;
    page.boundary.upperBound = upper;
    return page;
}

HistoryRecent HistoryStore::recent(const std::string& throughText, int64_t limit) {
    HistoryBoundary b = boundary();
    HistoryCursor through = HistoryCursor::parse(throughText);
    if (through.generation != b.generation || through.sequence < b.minimumCursor || through.sequence > b.upperBound)
        throw HistoryFailure::resetRequired();
    const int64_t upper = through.sequence;

    HistoryRecent result;
    result.boundary = b;
    result.boundary.upperBound = upper;
    const int64_t n = std::min<int64_t>(limit, 10);
    if (n < 1) return result;

    // Stored completion dates are whole seconds, so "later than retentionStart" is "later than
    // its whole second" in text.
    for (const auto& text :
         db_->query(kRecentQuery, {sqlInteger(upper), formatISO8601(b.retentionStart), sqlInteger(n)}))
        result.records.push_back(decodeRecord(text));
    return result;
}

}  // namespace gavelink
