// The event stream and the history routes through which a phone keeps itself in step.
#include "bridge/bridge.h"

#include <algorithm>

#include "bridge/protocol.h"
#include "core/approvals/approval_lifecycle.h"
#include "core/approvals/approval_store.h"
#include "phone/history_store.h"
#include "platform/text.h"

namespace gavelink {

// Serves the event stream a paired phone opens and the history routes it reads to catch up.
// handleEvents builds the approvals snapshot and the history boundary before writing anything, so
// a storage failure becomes a plain 503 instead of a broken stream; it then registers the
// connection and sends status, approvals, sessions and boundary events in that order. The snapshot
// holds only non-terminal approvals, newest first, with owner, turn, hook order and closure
// evidence cleared. Both history routes refresh approvals before reading, and answer 409 when
// history needs a reset and 503 for other failures.
Approval Bridge::withoutOwnerFields(Approval approval) {
    approval.owner.reset();
    approval.turnId.reset();
    approval.hookOrder.reset();
    approval.closureEvidence.reset();
    return approval;
}

std::vector<Approval> Bridge::sortedForSnapshot(std::vector<Approval> approvals) {
    // Newest first by createdAt; approvals with equal timestamps keep the order refresh returned
    // them in.
    std::stable_sort(approvals.begin(), approvals.end(),
                     [](const Approval& a, const Approval& b) { return a.createdAt > b.createdAt; });
    return approvals;
}

std::string Bridge::approvalsSnapshotBody() {
    std::vector<Approval> open;
    for (auto& approval : approvals_->refresh(0, {}))
        if (!isTerminal(approval.state)) open.push_back(std::move(approval));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& approval : sortedForSnapshot(std::move(open))) list.push_back(withoutOwnerFields(approval).toJSON());
    return list.dump();
}

void Bridge::handleEvents(HTTPConnection& connection, const std::shared_ptr<HTTPConnection>& shared,
                          const PairedDevice& device) {
    std::string approvals, boundary;
    try {
        approvals = approvalsSnapshotBody();
        boundary = store_->history().boundary().toJSON().dump();
    } catch (const std::exception&) {
        reportStorageUnavailable();
        return connection.respond(503, R"({"reason":"storage_unavailable"})");
    }
    connection.sendEventStreamHeader();
    server_->registerSSEClient(shared, device.id);
    connection.sendEvent("bridge.status_changed", bridgeHealthBody());
    connection.sendEvent("approvals.snapshot", approvals);
    try {
        // A failed sessions snapshot is swallowed so the stream stays open and the phone still
        // gets the history boundary.
        connection.sendEvent("sessions.snapshot", activity_->snapshot(now()).toJSON().dump());
    } catch (const std::exception&) {
    }
    connection.sendEvent("history.boundary", boundary);
    // A phone that just connected should soon see current Claude sessions.
    refreshClaudeCoverage(5.0);
}

namespace {

void historyFailure(const std::exception& error, HTTPConnection& connection, const std::function<void()>& report) {
    // Only a HistoryFailure of the resetRequired case maps to 409, and it is not reported as a
    // storage failure.
    if (auto* h = dynamic_cast<const HistoryFailure*>(&error); h && h->errorCase() == HistoryFailure::Case::resetRequired)
        return connection.respond(409, R"({"reason":"reset_required"})");
    report();
    connection.respond(503, R"({"reason":"storage_unavailable"})");
}

}  // namespace

void Bridge::handleHistoryPage(const HTTPRequest& request, HTTPConnection& connection) {
    try {
        approvals_->refresh(0, {});
        // A page holds at most 100 entries; after and through are passed on as found in the query,
        // each possibly absent.
        auto page = store_->history().page(queryItem(request.path, "after"), queryItem(request.path, "through"), 100);
        connection.respond(200, page.toJSON().dump());
    } catch (const std::exception& e) {
        historyFailure(e, connection, [this] {
            reportStorageUnavailable();
        });
    }
}

void Bridge::handleHistoryRecent(const HTTPRequest& request, HTTPConnection& connection) {
    auto through = queryItem(request.path, "through");
    auto limitText = queryItem(request.path, "limit");
    long long limit = 0;
    // through is required and limit must parse as an integer from 1 to 10; for example limit=0,
    // limit=11 or limit=abc gets a 400 before storage is touched.
    if (!through || !limitText || !parseInt64(*limitText, limit) || limit < 1 || limit > 10)
        return connection.respond(400, R"({"reason":"invalid_history_query"})");
    try {
        approvals_->refresh(0, {});
        connection.respond(200, store_->history().recent(*through, limit).toJSON().dump());
    } catch (const std::exception& e) {
        historyFailure(e, connection, [this] {
            reportStorageUnavailable();
        });
    }
}

}  // namespace gavelink
