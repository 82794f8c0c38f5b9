#include "support/history_reference.h"

#include <algorithm>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace gavelink::testing {

std::vector<HistoryRecord> recentByFullScan(SQLiteDB& db, int64_t through, int64_t limit, Date retentionStart) {
    std::map<std::string, HistoryRecord> newest;
    for (const auto& text : db.query("SELECT json FROM history_versions WHERE sequence <= ?", {std::to_string(through)})) {
        HistoryRecord record = HistoryRecord::fromJSON(nlohmann::json::parse(text));
        auto [it, inserted] = newest.try_emplace(record.item.id, record);
        if (!inserted && record.sequence > it->second.sequence) it->second = std::move(record);
    }
    std::vector<HistoryRecord> kept;
    for (auto& [id, record] : newest) {
        const auto& kind = record.item.kind;
        const bool finishedKind =
            kind == AttentionDetail::kTaskCompleted || kind == AttentionDetail::kUserInputRequested ||
            (kind == AttentionDetail::kApprovalRequested && record.item.state && isTerminal(*record.item.state));
        if (finishedKind && record.completedAt() && *record.completedAt() > retentionStart)
            kept.push_back(std::move(record));
    }
    const auto activity = [](const HistoryRecord& r) { return r.item.finishedAt().value_or(r.receivedAt); };
    std::sort(kept.begin(), kept.end(), [&](const HistoryRecord& a, const HistoryRecord& b) {
        if (activity(a) != activity(b)) return activity(a) > activity(b);
        return a.sequence > b.sequence;
    });
    kept.resize(std::min<size_t>(kept.size(), static_cast<size_t>(std::clamp<int64_t>(limit, 0, 10))));
    return kept;
}

}  // namespace gavelink::testing
