// Making new items known: the history journal first, then the event streams, then pushes.
#include "bridge/bridge.h"

#include "core/approvals/approval_lifecycle.h"
#include "core/approvals/approval_store.h"
#include "phone/history_store.h"
#include "platform/log.h"
#include "platform/uuid.h"

namespace gavelink {

void Bridge::publishHistoryChanged(const std::string& itemId) {
    std::string data;
    try {
        auto record = store_->history().currentRecord(itemId);
        if (!record) throw std::runtime_error("Missing committed history");
        data = record->toJSON().dump();
    } catch (const std::exception&) {
        reportStorageUnavailable();
        return;
    }
    server_->broadcastSSE("history.changed", data);
}

void Bridge::publishApprovalEvent(const std::string& event, const Approval& approval) {
    publishHistoryChanged(approval.id);
    try {
        server_->broadcastSSE(event, withoutOwnerFields(approval).toJSON().dump());
    } catch (const std::exception&) {
        // Losing the event loses only the event: the history record and the pushes still go out.
    }
    schedulePushes(approval.id, event);
}

bool Bridge::appendHistoryItem(const AttentionDetail& item) {
    // The journal keeps the order in which items came: approvals that arrived first go first.
    approvals_->commitArrivals();
    try {
        store_->db().transaction([&] { store_->history().append(item); });
    } catch (const std::exception&) {
        store_->history().recordReceptionFailure();
        reportStorageUnavailable();
        return false;
    }
    store_->history().clearFailureStart();
    return true;
}

void Bridge::publishInputRequested(const std::string& kind, const InputRequest& request) {
    AttentionDetail item = AttentionDetail::forInputRequest(request, allowlist_->projectRoot(request.cwd));
    if (!appendHistoryItem(item)) return;
    publishHistoryChanged(request.id);
    schedulePushes(request.id, kind);
}

bool Bridge::publishTaskCompleted(const std::string& kind, const Completion& completion) {
    AttentionDetail item = completion.attentionDetailJSON(kind, allowlist_->projectRoot(completion.cwd));
    if (!appendHistoryItem(item)) return false;
    publishHistoryChanged(completion.id);
    schedulePushes(completion.id, kind);
    return true;
}

void Bridge::schedulePushes(const std::string& itemId, const std::string& kind) {
    if (!relay_ || !relay_->isEnabled() || !apnsTokens_ || !pairings_) return;
    const auto registrations =
        apnsTokens_->registrationsFor(apnsEnvironment(options_.pushConfiguration.environment));
    if (registrations.empty()) return;
    const auto devices = pairings_->devices();
    const auto hop = relayHop();
    for (const auto& registration : registrations) {
        if (!registration.pairingId) continue;
        const std::string pairingId = *registration.pairingId;
        bool paired = false;
        for (const auto& device : devices) paired = paired || device.id == pairingId;
        if (!paired) continue;
        const std::string taskId = randomUUIDString();
        auto task = relay_->push(registration, itemId, kind, [hop, pairingId, taskId] {
            hop([pairingId, taskId](Bridge& bridge) { bridge.removePushTask(pairingId, taskId); });
        });
        pushTasks_[pairingId][taskId] = std::move(task);
    }
}

}  // namespace gavelink
