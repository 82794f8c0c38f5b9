#include "core/approvals/approval_lifecycle.h"

#include <algorithm>
#include <utility>

#include "core/approvals/approval_closure_evidence.h"
#include "core/approvals/approval_store.h"
#include "core/approvals/owner_closure_plan.h"
#include "phone/history_store.h"

namespace gavelink {
namespace {

ApprovalResult bareResult(ApprovalResult::Outcome outcome, const std::string& approvalId) {
    ApprovalResult result;
    result.outcome = outcome;
    result.approvalId = approvalId;
    return result;
}

ApprovalResult resultFor(const Approval& approval, ApprovalResult::Outcome outcome) {
    ApprovalResult result;
    result.outcome = outcome;
    result.approvalId = approval.id;
    result.state = approval.state;
    result.decision = decisionFromText(approval.decision);
    result.reason = approval.reason;
    result.resolvedAt = approval.resolvedAt;
    return result;
}

std::optional<ApprovalDecision> parseDecision(const std::string& text) {
    if (text == "allow") return ApprovalDecision::allow;
    if (text == "deny") return ApprovalDecision::deny;
    return std::nullopt;
}

}  // namespace

ApprovalLifecycle::ApprovalLifecycle(std::shared_ptr<ApprovalStore> store, Clock clock)
    : store_(std::move(store)), pending_(std::make_shared<PendingRegistry>()), clock_(std::move(clock)) {}

Date ApprovalLifecycle::now() const { return clock_(); }

void ApprovalLifecycle::save(const Approval& approval) {
    store_->db().transaction([&] { store_->upsert(approval); });
}

void ApprovalLifecycle::saveTogether(const std::vector<Approval>& approvals) {
    if (approvals.empty()) return;
    store_->db().transaction([&] {
        for (const auto& approval : approvals) store_->upsert(approval);
    });
    clearFailureStart();
}

void ApprovalLifecycle::admit(Arrival arrival) { arrivals_.push_back(std::move(arrival)); }

size_t ApprovalLifecycle::commitArrivals(size_t limit) {
    if (arrivals_.empty()) return 0;
    // Taken out first: what the arrivals are told may file new ones.
    std::vector<Arrival> batch;
    batch.reserve(std::min(limit, arrivals_.size()));
    while (!arrivals_.empty() && batch.size() < limit) {
        batch.push_back(std::move(arrivals_.front()));
        arrivals_.pop_front();
    }
    std::vector<char> stored(batch.size(), 0);
    try {
        SQLiteDB& db = store_->db();
        db.transaction([&] {
            for (size_t i = 0; i < batch.size(); ++i) {
                try {
                    db.savepoint([&] { store_->upsert(batch[i].approval); });
                    stored[i] = 1;
                } catch (...) {
                    // A fault of the whole file ended the transaction: none of the batch stands.
                    if (!db.inTransaction()) throw;
                }
            }
        });
    } catch (...) {
        std::fill(stored.begin(), stored.end(), 0);
    }
    // As if each had been written on its own: a failure opens the gap the phones see, and an
    // arrival stored after it closes it again, so the gap never covers items that exist.
    if (std::any_of(stored.begin(), stored.end(), [](char s) { return s == 0; })) store_->history().recordReceptionFailure();
    if (stored.empty() || stored.back()) clearFailureStart();
    for (size_t i = 0; i < batch.size(); ++i) {
        if (stored[i] && batch[i].onSaved) batch[i].onSaved(batch[i].approval);
        if (!stored[i] && batch[i].onFailed) batch[i].onFailed();
    }
    return arrivals_.size();
}

void ApprovalLifecycle::clearFailureStart() { store_->history().clearFailureStart(); }

void ApprovalLifecycle::release(const std::string& approvalId, std::optional<ApprovalDecision> decision) {
    // take() returns with the registry unlocked, so the answer may call back into it.
    if (auto waiter = pending_->take(approvalId)) {
        if (waiter->onResolve) waiter->onResolve(decision);
    }
}

void ApprovalLifecycle::announce(const Approval& approval) {
    if (onResolved) onResolved(approval);
}

std::vector<Approval> ApprovalLifecycle::refresh() { return refresh(SIZE_MAX, {}); }

std::vector<Approval> ApprovalLifecycle::refresh(size_t leading, const std::set<std::string>& wanted) {
    commitArrivals();
    commitTimeouts();

    // Every approval whose hook has gone is orphaned in one transaction: when many hooks hang
    // up at once, the next look costs one sync of the file, not one each.
    const auto all = store_->loadAllShared();
    std::vector<Approval> result;
    std::vector<size_t> orphanedAt;
    std::vector<Approval> orphaned;
    for (size_t i = 0; i < all->size(); ++i) {
        const Approval& approval = (*all)[i];
        // Open approvals are always kept, so every one that is orphaned here is in the result.
        if (!(i < leading || !isTerminal(approval.state) || wanted.count(approval.id))) continue;
        if (!isTerminal(approval.state) && !pending_->hasLiveWaiter(approval.id)) {
            orphanedAt.push_back(result.size());
            orphaned.push_back(orphanedVersion(approval));
        }
        result.push_back(approval);
    }
    saveTogether(orphaned);
    for (size_t k = 0; k < orphaned.size(); ++k) {
        result[orphanedAt[k]] = orphaned[k];
        release(orphaned[k].id, std::nullopt);
        announce(orphaned[k]);
    }
    return result;
}

void ApprovalLifecycle::commitUncommittedTimeout(const std::string& approvalId) {
    commitArrivals();
    auto it = uncommittedTimeouts_.find(approvalId);
    if (it == uncommittedTimeouts_.end()) return;
    // Written over whatever is stored: nothing else may change this approval before it lands.
    Approval expired = it->second;
    save(expired);
    clearFailureStart();
    uncommittedTimeouts_.erase(approvalId);
    release(approvalId, std::nullopt);
    announce(expired);
}

Approval ApprovalLifecycle::orphanedVersion(const Approval& approval) const {
    Approval orphaned = approval;
    orphaned.state = ApprovalState::orphaned;
    orphaned.decision.reset();
    orphaned.reason = ApprovalResolutionReason::orphaned;
    orphaned.resolvedAt = now();
    return orphaned;
}

Approval ApprovalLifecycle::orphan(const Approval& approval) {
    Approval orphaned = orphanedVersion(approval);
    save(orphaned);
    clearFailureStart();
    release(orphaned.id, std::nullopt);
    announce(orphaned);
    return orphaned;
}

Approval ApprovalLifecycle::orphanIfUnwaited(const Approval& approval) {
    if (isTerminal(approval.state) || pending_->hasLiveWaiter(approval.id)) return approval;
    return orphan(approval);
}

ApprovalResult ApprovalLifecycle::resolveCommand(const std::string& approvalId, const std::string& decisionText) {
    auto decision = parseDecision(decisionText);
    if (!decision) return bareResult(ApprovalResult::Outcome::invalidDecision, approvalId);

    commitUncommittedTimeout(approvalId);
    auto found = store_->find(approvalId);
    if (!found) return bareResult(ApprovalResult::Outcome::notFound, approvalId);

    Approval approval = orphanIfUnwaited(*found);
    if (isTerminal(approval.state)) return resultFor(approval, ApprovalResult::Outcome::alreadyFinished);

    if (!pending_->hasLiveWaiter(approvalId)) {
        return resultFor(orphan(approval), ApprovalResult::Outcome::alreadyFinished);
    }
    Approval resolved = approval;
    resolved.state = ApprovalState::resolved;
    resolved.decision = decisionText;
    resolved.reason = ApprovalResolutionReason::user;
    resolved.resolvedAt = now();
    // A failed save leaves the waiter filed and its timer armed: the hook keeps waiting.
    save(resolved);
    clearFailureStart();
    release(approvalId, decision);
    announce(resolved);
    return resultFor(resolved, ApprovalResult::Outcome::accepted);
}

ApprovalResult ApprovalLifecycle::status(const std::string& approvalId) {
    commitUncommittedTimeout(approvalId);
    auto found = store_->find(approvalId);
    if (!found) return bareResult(ApprovalResult::Outcome::notFound, approvalId);

    Approval approval = orphanIfUnwaited(*found);
    if (isTerminal(approval.state) || pending_->hasLiveWaiter(approvalId)) {
        return resultFor(approval, ApprovalResult::Outcome::found);
    }
    return resultFor(orphan(approval), ApprovalResult::Outcome::found);
}

void ApprovalLifecycle::expire(const Approval& parked) {
    if (fileTimeout(parked)) commitTimeouts();
}

bool ApprovalLifecycle::fileTimeout(const Approval& parked) {
    // Decided, closed or orphaned meanwhile: the waiter is gone and there is nothing to do.
    if (!pending_->hasWaiter(parked.id)) return false;
    Approval expired = parked;
    expired.state = ApprovalState::expired;
    expired.decision.reset();
    expired.reason = ApprovalResolutionReason::timeout;
    expired.resolvedAt = now();
    uncommittedTimeouts_[parked.id] = expired;
    return true;
}

void ApprovalLifecycle::commitTimeouts() {
    std::vector<Approval> expired;
    expired.reserve(uncommittedTimeouts_.size());
    for (const auto& entry : uncommittedTimeouts_) expired.push_back(entry.second);
    try {
        // Written over whatever is stored: nothing else may change these approvals before they land.
        saveTogether(expired);
    } catch (...) {
        for (const auto& approval : expired) release(approval.id, std::nullopt);
        throw;
    }
    for (const auto& approval : expired) {
        uncommittedTimeouts_.erase(approval.id);
        release(approval.id, std::nullopt);
        announce(approval);
    }
}

bool ApprovalLifecycle::closesUnder(const Approval& approval, const OwnerTurnEnd& signal) {
    if (!approval.owner || !(*approval.owner == signal.owner)) return false;
    if (!approval.hookOrder) return false;
    // Only stamps decide what came first; createdAt plays no part.
    return approval.hookOrder->isEarlierThan(signal.order);
}

std::vector<std::string> ApprovalLifecycle::closureCandidates(const OwnerTurnEnd& signal) {
    std::vector<std::string> ids;
    for (const auto& approval : store_->openApprovals()) {
        if (closesUnder(approval, signal)) ids.push_back(approval.id);
    }
    return ids;
}

Approval ApprovalLifecycle::closedVersion(const Approval& approval) {
    Approval closed = approval;
    if (pending_->hasLiveWaiter(approval.id)) {
        closed.state = ApprovalState::resolved;
        closed.reason = ApprovalResolutionReason::ownerStop;
    } else {
        closed.state = ApprovalState::orphaned;
        closed.reason = ApprovalResolutionReason::orphaned;
    }
    closed.decision.reset();
    closed.resolvedAt = now();
    return closed;
}

std::vector<Approval> ApprovalLifecycle::closeForOwnerTurnEnd(const OwnerTurnEnd& signal) {
    if (!ownerTextIsComplete(signal.owner) || !signal.order.isUsableForOrdering()) return {};
    // An approval that arrived before the turn ended is one the turn end closes.
    commitArrivals();

    OwnerClosurePlan plan = store_->db().transaction([&] {
        return store_->beginOwnerClosurePlan(signal, [&] { return closureCandidates(signal); });
    });
    if (plan.completed) return {};

    std::vector<Approval> closed;
    for (const auto& id : plan.approvalIds) {
        commitUncommittedTimeout(id);
        auto found = store_->find(id);
        if (!found || isTerminal(found->state)) continue;
        if (!closesUnder(*found, signal)) continue;
        Approval version = closedVersion(*found);
        version.closureEvidence = ApprovalClosureEvidence{ApprovalClosureEvidence::kOwnerStopObserved, plan.signal};
        closed.push_back(std::move(version));
    }

    // All or nothing: the closed versions and the plan's completion land together.
    store_->db().transaction([&] { store_->updateOwnerClosurePlan(closed, plan); });
    clearFailureStart();
    for (const auto& approval : closed) {
        release(approval.id, std::nullopt);
        announce(approval);
    }
    return closed;
}

std::vector<Approval> ApprovalLifecycle::closeForCodexStop(const ApprovalOwner& owner, const std::string& turnId) {
    commitArrivals();
    std::vector<Approval> closed;
    for (const auto& approval : store_->openApprovals()) {
        if (!approval.owner || !(*approval.owner == owner)) continue;
        if (!approval.turnId || *approval.turnId != turnId) continue;
        if (approval.agent != "codex") continue;
        if (uncommittedTimeouts_.count(approval.id)) {
            // Its time-out came first: it ends as expired, not as closed.
            commitUncommittedTimeout(approval.id);
            continue;
        }
        Approval version = closedVersion(approval);
        save(version);
        clearFailureStart();
        release(version.id, std::nullopt);
        announce(version);
        closed.push_back(std::move(version));
    }
    return closed;
}

}  // namespace gavelink
