#pragma once

#include <cstdint>
#include <vector>

#include "core/approvals/sqlite_db.h"
#include "phone/history_record.h"
#include "platform/date.h"

namespace gavelink::testing {

// The recent history set the plain way, to hold the indexed read against: every version up to
// `through` decoded, the newest of each item kept, filtered and sorted in full.
std::vector<HistoryRecord> recentByFullScan(SQLiteDB& db, int64_t through, int64_t limit, Date retentionStart);

}  // namespace gavelink::testing
