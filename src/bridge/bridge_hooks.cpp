// The agents' hooks: permission requests held open until they end, questions, notifications,
// completions, and the closing of an owner's approvals when its turn ends.
#include "bridge/bridge.h"

#include "bridge/claude_adapter.h"
#include "bridge/codex_adapter.h"
#include "core/approvals/approval_lifecycle.h"
#include "core/approvals/approval_store.h"
#include "core/approvals/owner_closure_error.h"
#include "phone/history_store.h"
#include "platform/log.h"

namespace gavelink {

// Handles the Claude and Codex hook routes. A permission request under an allowed project becomes
// an approval: admitApproval hands it to the lifecycle, and once it is saved parkApproval holds
// the HTTP connection open on a timer until a decision or a time-out writes the provider's reply.
// Arrivals and time-outs are saved by group commits on the bridge queue through scheduleWrites and
// commitWrites. Notification and pre-tool hooks publish input requests, while stop hooks publish
// completions and close the owner's open approvals for that turn. Requests outside the allowed
// projects get an empty "{}" reply at once.
void Bridge::admitApproval(Approval approval, const std::shared_ptr<HTTPConnection>& connection, double waitSeconds,
                           std::function<std::string(std::optional<ApprovalDecision>)> reply) {
    approval.projectRoot = allowlist_->projectRoot(approval.cwd);
    if (!approval.projectRoot) return connection->respond(200, "{}");
    std::weak_ptr<Bridge> weak = weak_from_this();
    ApprovalLifecycle::Arrival arrival;
    arrival.approval = std::move(approval);
    // Parking, the "approval.requested" event and notifyChange all wait until the arrival is
    // saved, so phones never see an approval that failed to store.
    arrival.onSaved = [weak, connection, waitSeconds, reply = std::move(reply)](const Approval& approval) mutable {
        auto self = weak.lock();
        if (!self) return;
        self->parkApproval(approval, connection, waitSeconds, std::move(reply));
        self->publishApprovalEvent("approval.requested", approval);
        self->notifyChange();
    };
    arrival.onFailed = [weak, connection] {
        if (auto self = weak.lock()) self->reportStorageUnavailable();
        connection->respond(200, "{}");
    };
    approvals_->admit(std::move(arrival));
    // Counts arrivals that came while a commit task was already queued; commitWrites reads this to
    // decide whether to wait for more.
    if (writesScheduled_) ++admittedSinceScheduled_;
    scheduleWrites();
}

void Bridge::scheduleWrites() {
    // At most one commit task is queued at a time, and each new one restarts the arrival count.
    if (writesScheduled_) return;
    writesScheduled_ = true;
    admittedSinceScheduled_ = 0;
    std::weak_ptr<Bridge> weak = weak_from_this();
    queue_->post([weak] {
        if (auto self = weak.lock()) self->commitWrites();
    });
}

void Bridge::commitWrites() {
    // Cleared first so that scheduleWrites can queue the next task from inside this one.
    writesScheduled_ = false;
    // Group commit: while approvals keep arriving, let the queue read those already waiting
    // before writing, so that one sync of the file serves as many as a batch holds. A lone one
    // is written on the task's first turn.
    if (admittedSinceScheduled_ > 0 && approvals_->pendingArrivals() < kArrivalsPerCommit) return scheduleWrites();
    // A burst is written in bounded batches, each its own task, so that /health, decisions and
    // new event streams get their turn between two syncs of the file rather than after the
    // whole burst.
    if (approvals_->commitArrivals(kArrivalsPerCommit) > 0) scheduleWrites();
    try {
        // Time-outs are committed on every turn that gets this far; a failure is reported and does
        // not undo the arrivals already committed.
        approvals_->commitTimeouts();
    } catch (const std::exception&) {
        reportStorageUnavailable();
    }
}

void Bridge::parkApproval(const Approval& approval, const std::shared_ptr<HTTPConnection>& connection,
                          double waitSeconds, std::function<std::string(std::optional<ApprovalDecision>)> reply) {
    auto registry = approvals_->pending();
    // waitSeconds is converted from fractional seconds to a steady_clock duration for the timer.
    auto timer = PendingRegistry::makeTimer(
        queue_->context(), std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(waitSeconds)));
    PendingRegistry::Waiter waiter;
    // The provider's reply function shapes the body for a decision or for none.
    waiter.onResolve = [connection, reply = std::move(reply)](std::optional<ApprovalDecision> decision) {
        connection->respond(200, reply(decision));
    };
    waiter.timer = timer;
    std::weak_ptr<HTTPConnection> weakConnection = connection;
    // The waiter counts as live only while the connection still exists and is not closed.
    waiter.isLive = [weakConnection] {
        auto c = weakConnection.lock();
        return c && !c->isClosed();
    };
    registry->registerWaiter(approval.id, std::move(waiter));
    server_->markParked(connection);
    std::weak_ptr<Bridge> weak = weak_from_this();
    // When the timer ends the wait, the approval is expired through the bridge if it still exists.
    PendingRegistry::resume(*timer, registry, approval.id, [weak, approval] {
        if (auto self = weak.lock()) self->expireApproval(approval);
    });
}

void Bridge::expireApproval(const Approval& approval) {
    // Saved with the other time-outs that come meanwhile: a burst of parked requests runs out
    // together too.
    if (approvals_->fileTimeout(approval)) scheduleWrites();
}

// ---- Claude Code ---------------------------------------------------------------------------

void Bridge::handleClaudePermissionRequest(const HTTPRequest& request,
                                           const std::shared_ptr<HTTPConnection>& connection) {
    // Activity is recorded before the body is parsed as an approval, so even a request that yields
    // no approval updates the session registry.
    recordClaudeHookActivity(request, "PermissionRequest", std::nullopt);
    auto approval = ClaudeAdapter::approvalRequest(request.body, Bridge::requestStamp(request), clock_);
    if (!approval) return connection->respond(200, "{}");
    admitApproval(std::move(*approval), connection, approvalTimeout_,
                  [](std::optional<ApprovalDecision> decision) { return ClaudeAdapter::hookReply(decision); });
}

void Bridge::handleClaudePreToolUse(const HTTPRequest& request, HTTPConnection& connection) {
    recordClaudeHookActivity(request, "PreToolUse", std::nullopt);
    auto input = ClaudeAdapter::inputRequest(request.body, clock_);
    // The hook is answered before anything is published; an input request is published only when
    // its cwd lies under an allowed project.
    connection.respond(200, "{}");
    if (input && allowlist_->projectRoot(input->cwd)) publishInputRequested(AttentionDetail::kUserInputRequested, *input);
}

void Bridge::handleClaudeNotification(const HTTPRequest& request, HTTPConnection& connection) {
    // Answered first so the agent is not held while the notification is recorded and published.
    connection.respond(200, "{}");
    recordClaudeHookActivity(request, "Notification", std::nullopt);
    auto input = ClaudeAdapter::notificationRequest(request.body, clock_);
    if (input && allowlist_->projectRoot(input->cwd)) publishInputRequested(AttentionDetail::kUserInputRequested, *input);
}

void Bridge::handleClaudeStop(const HTTPRequest& request, HTTPConnection& connection, bool subagent) {
    connection.respond(200, "{}");
    const std::string name = subagent ? "SubagentStop" : "Stop";
    // Stop hooks hand over the transcript path so a title lookup can read it later.
    recordClaudeHookActivity(request, name, ClaudeAdapter::transcriptPath(request.body));
    if (!subagent) {
        // Only the main agent's Stop publishes a completion; SubagentStop still closes approvals
        // below.
        auto completion = ClaudeAdapter::completion(request.body, clock_);
        if (completion && allowlist_->projectRoot(completion->cwd))
            publishTaskCompleted(AttentionDetail::kTaskCompleted, *completion);
    }
    auto turnEnd = ClaudeAdapter::turnEnd(
        request.body, subagent ? OwnerTurnEnd::Event::subagentStop : OwnerTurnEnd::Event::stop, Bridge::requestStamp(request), clock_);
    // Without a complete owner identity and hook ordering, no approvals are closed.
    if (!turnEnd) {
        logInfo("[Bridge] " + name + " skipped inferred cleanup: incomplete identity or ordering");
        return;
    }
    try {
        if (!approvals_->closeForOwnerTurnEnd(*turnEnd).empty()) notifyChange();
    } catch (const OwnerClosureError&) {
        logNotice("[Bridge] hook order ID reused with conflicting content; skipped cleanup");
    } catch (const std::exception&) {
        reportStorageUnavailable();
    }
}

// ---- Codex ----------------------------------------------------------------------------------

void Bridge::handleCodexPermissionRequest(const HTTPRequest& request,
                                          const std::shared_ptr<HTTPConnection>& connection) {
    // Activity is recorded before the integration and remote-approval settings are checked, so
    // tracking still sees requests those settings turn away.
    recordCodexHookActivity(request, "PermissionRequest");
    if (!codexIntegrationEnabled_ || !codexSettings_.remoteApprovals) return connection->respond(200, "{}");
    auto approval = CodexAdapter::approvalRequest(request.body, clock_);
    if (!approval) return connection->respond(200, "{}");
    // The wait is read once: a later settings change does not move an armed timer.
    const double wait = codexApprovalTimeout_.value_or(static_cast<double>(codexSettings_.waitSeconds()));
    admitApproval(std::move(*approval), connection, wait,
                  [](std::optional<ApprovalDecision> decision) { return CodexAdapter::permissionReply(decision); });
}

void Bridge::handleCodexStop(const HTTPRequest& request, HTTPConnection& connection, const std::string& event) {
    connection.respond(200, "{}");
    recordCodexHookActivity(request, event);
    auto turn = CodexAdapter::decodePayload(request.body, event);
    if (!turn) return;
    // Completion alerts need the integration on, responseAlerts enabled and an event name of
    // exactly "Stop"; other events only close approvals below.
    if (codexIntegrationEnabled_ && codexSettings_.responseAlerts && event == "Stop") {
        auto completion = CodexAdapter::completion(request.body, clock_);
        const std::string key = turn->completionKey();
        if (completion && allowlist_->projectRoot(completion->cwd) && !codexNotifiedStops_.count(key)) {
            // Recorded only once the completion is in the journal, so a redelivered Stop can
            // still publish one whose first publication failed.
            if (publishTaskCompleted(AttentionDetail::kTaskCompleted, *completion)) {
                // The set is emptied once it holds more than 1024 keys, which bounds its size.
                if (codexNotifiedStops_.size() > 1024) codexNotifiedStops_.clear();
                codexNotifiedStops_.insert(key);
            }
        }
    }
    try {
        // Closes the approvals opened under this owner and turn id; notifyChange runs only when at
        // least one was closed.
        if (!approvals_->closeForCodexStop(turn->owner, turn->id).empty()) notifyChange();
    } catch (const std::exception&) {
        reportStorageUnavailable();
    }
}

}  // namespace gavelink
