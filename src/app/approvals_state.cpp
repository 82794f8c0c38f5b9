/*
 * Keeps the approvals side of the interface. Each read is split into the pending list, the newest
 * records and the sessions, and every change is recorded in the shared StateChanges under the
 * approvals group, so one signal goes out per batch. Decisions go through the bridge while their
 * ids sit in an in-flight set, which refuses a second decision on the same approval until the
 * answer returns. The work status model gets the same read and the open approval, and the ids it
 * shows shape what the next read asks for.
 */
#include "app/approvals_state.h"

#include <algorithm>

#include <QPointer>

namespace gavelink {

namespace {

// Two session snapshots show the same thing when they differ at most in when they were taken.
bool sameSessions(const std::optional<ActiveSessionsSnapshot>& shown, const ActiveSessionsSnapshot& read) {
    // An empty shown snapshot never matches, so the first read always assigns.
    return shown && shown->generation == read.generation && shown->revision == read.revision &&
           shown->sessions == read.sessions && shown->coverage == read.coverage;
}

}  // namespace

ApprovalsState::ApprovalsState(std::shared_ptr<Bridge> bridge, StateChanges& changes, Owner owner, Clock clock,
                               QObject* parent)
    : QObject(parent),
      bridge_(std::move(bridge)),
      changes_(changes),
      owner_(std::move(owner)),
      clock_(std::move(clock)),
      workStatus_(std::make_unique<WorkStatusModel>(scheduler_)) {}

ApprovalsState::~ApprovalsState() = default;

void ApprovalsState::setApprovalToReveal(std::optional<std::string> approvalId) {
    StateChanges::Scope scope(changes_);
    changes_.assign(approvalToReveal_, std::move(approvalId), kApprovalsGroup);
}

void ApprovalsState::setPresentedApproval(std::optional<Approval> approval) {
    StateChanges::Scope scope(changes_);
    changes_.assign(presentedApproval_, std::move(approval), kApprovalsGroup);
    syncBoardReading();
}

void ApprovalsState::syncBoardReading() {
    workStatus_->setReading(presentedApproval_ ? std::optional<std::string>(presentedApproval_->id) : std::nullopt);
}

std::optional<int> ApprovalsState::menuPendingCount() const {
    // Before the first successful read, or while the store cannot be read, the menu gets no count
    // rather than 0.
    if (approvalReadIssue_ || !approvalReceivedAt_) return std::nullopt;
    return static_cast<int>(pending_.size());
}

Bridge::SnapshotRequest ApprovalsState::snapshotRequest() const {
    Bridge::SnapshotRequest request;
    request.recentCount = kRecentCount;
    const WorkStatusBoard& board = workStatus_->board();
    // Cards and decisions in progress are asked for by id, so their fate arrives even after they
    // fall out of the recent list.
    for (const auto& entry : board.approvals) request.approvalIds.insert(entry.first);
    for (const auto& entry : board.progress) request.approvalIds.insert(entry.first);
    return request;
}

void ApprovalsState::apply(std::optional<std::vector<Approval>> approvals, ActiveSessionsSnapshot sessions,
                           std::optional<std::string> storageIssue) {
    StateChanges::Scope scope(changes_);
    if (!approvals) {
        // When the store cannot be read, the pending and recent lists keep their last values and
        // only the issue text is set.
        changes_.assign(approvalReadIssue_, std::optional<std::string>(Bridge::kApprovalIssueText), kApprovalsGroup);
    } else {
        changes_.assign(approvalReadIssue_, std::optional<std::string>(), kApprovalsGroup);
        // When the list was read is no change of what it holds: only the first read is news.
        if (!approvalReceivedAt_) changes_.mark(kApprovalsGroup);
        approvalReceivedAt_ = clock_();
        std::vector<Approval> pending;
        for (const auto& approval : *approvals)
            if (approval.state == ApprovalState::pending) pending.push_back(approval);
        changes_.assign(pending_, std::move(pending), kApprovalsGroup);
        // The recent list takes the first min(size, 20) records in the order the bridge lists
        // them: 35 records give 20, and 7 give 7.
        const size_t count = std::min(approvals->size(), kRecentCount);
        changes_.assign(recent_, std::vector<Approval>(approvals->begin(), approvals->begin() + count),
                        kApprovalsGroup);
    }
    if (!sameSessions(activeSessions_, sessions))
        changes_.assign(activeSessions_, std::optional<ActiveSessionsSnapshot>(std::move(sessions)), kApprovalsGroup);
    // The model gets the raw optional, so it can tell an unreadable store from an empty one; an
    // unchanged session read passes the snapshot already kept.
    workStatus_->update(std::move(approvals), activeSessions_);
    changes_.assign(approvalStorageIssue_, std::move(storageIssue), kApprovalsGroup);
}

bool ApprovalsState::decide(const std::string& approvalId, const std::string& decision, ResultCompletion completion) {
    // Returns false without calling the bridge after shutdown, or while a decision on this id is
    // still on its way.
    if (!owner_.live() || approvalCommandsInFlight_.count(approvalId)) return false;
    StateChanges::Scope scope(changes_);
    approvalCommandsInFlight_.insert(approvalId);
    changes_.mark(kApprovalsGroup);
    QPointer<ApprovalsState> weak(this);
    // Text that names no known decision is sent as unrecognized, not dropped.
    bridge_->decide(approvalId, decisionFromText(decision).value_or(ApprovalDecision::unrecognized),
                    [weak, approvalId, completion = std::move(completion)](ApprovalResult result) {
                        if (weak) {
                            StateChanges::Scope inner(weak->changes_);
                            // The id leaves the in-flight set only if this object still exists,
                            // and the group is marked only if the id was there; the completion
                            // runs either way.
                            if (weak->approvalCommandsInFlight_.erase(approvalId)) weak->changes_.mark(kApprovalsGroup);
                        }
                        if (completion) completion(result);
                    });
    return true;
}

void ApprovalsState::queryApprovalStatus(const std::string& approvalId, ResultCompletion completion) {
    if (!owner_.live()) return;
    // Status queries keep no in-flight record, so they never block a decision.
    bridge_->checkApproval(approvalId, [completion = std::move(completion)](ApprovalResult result) {
        if (completion) completion(result);
    });
}

}  // namespace gavelink
