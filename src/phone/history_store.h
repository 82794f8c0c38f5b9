#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/approvals/approval.h"
#include "core/approvals/attention_detail.h"
#include "core/approvals/sqlite_db.h"
#include "phone/history_record.h"
#include "platform/date.h"

namespace gavelink {

// The history journal: every version of every attention item (approval, input request,
// completion) under one journal-wide sequence, which phones page through to catch up. It lives in
// the approval database on the approval store's own connection and never opens a transaction
// for a write that a caller makes: `append` joins the caller's transaction, so an approval row and
// its version are committed together, and a failed append consumes no sequence number.
//
// No lock: used from one thread at a time (the bridge's queue, and the store's start).
class HistoryStore {
public:
    // The schema, run as one batch.
    static const char* const kSchemaScript;
    // Not part of the schema script: lets retention find expired events and old superseded
    // versions without scanning the journal.
    static const char* const kRetentionIndexesScript;
    // Not part of the schema script either: lets the recent set read about as many versions as
    // it returns.
    static const std::string kRecentIndexScript;

    HistoryStore(std::shared_ptr<SQLiteDB> db, Clock clock);

    // Start-up preparation: creates or checks the journal (copying `approvals`, newest first, into
    // a new journal) in one transaction, runs retention in a second, then clears `failureStart`.
    void prepare(const std::vector<Approval>& approvals);

    // The history item of an approval.
    static AttentionDetail approvalItem(const Approval& approval);

    // Appends one version of `item` and makes it the item's current one. Must run inside the
    // caller's transaction. `receivedAt` dates the item's first version (later versions keep the
    // first one's); without it the clock dates it.
    void append(const AttentionDetail& item, std::optional<Date> receivedAt = std::nullopt);

    // The item's newest version, or nothing.
    std::optional<HistoryRecord> currentRecord(const std::string& eventId);

    // Retention: deletes events that expired (with their approval rows) and superseded versions
    // older than seven days, raising the floor first. Run inside one transaction.
    void purgeExpired();

    // Notes that storing a received item failed: opens (or extends) a gap that phones see. Never
    // throws; runs outside any transaction.
    void recordReceptionFailure();

    // The open reception-failure interval, kept in memory only. Owners clear it after each of
    // their successful commits.
    std::optional<Date> failureStart() const { return failureStart_; }
    void clearFailureStart() { failureStart_.reset(); }

    // The journal's bounds; runs retention in a transaction of its own first, so never call it
    // inside another transaction.
    HistoryBoundary boundary();
    // One page of versions after `after` up to `through` (both cursor texts). Throws
    // HistoryFailure(resetRequired) when a cursor does not fit the journal.
    HistoryPage page(const std::optional<std::string>& after, const std::optional<std::string>& through, int64_t limit);
    // The newest finished items up to `through`, at most min(limit, 10).
    HistoryRecent recent(const std::string& through, int64_t limit);

    // Building blocks, public for tests and for the callers named above.
    void persistFailureInterval();
    std::vector<HistoryGap> readGaps();
    int64_t readCounter(const std::string& sql, const std::vector<std::string>& args = {});
    void raiseFloor(const std::string& sql, const std::vector<std::string>& args);

private:
    void migrate(const std::vector<Approval>& approvals);

    std::shared_ptr<SQLiteDB> db_;
    Clock clock_;
    std::optional<Date> failureStart_;
};

}  // namespace gavelink
