#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/approvals/approval.h"
#include "core/approvals/approval_owner.h"
#include "core/approvals/approval_result.h"
#include "core/approvals/owner_turn_end.h"
#include "core/approvals/pending_registry.h"
#include "platform/date.h"

namespace gavelink {

class ApprovalStore;

// The one place where a stored approval changes after it was created: decisions, status
// queries, time-outs, orphaning and the closing of approvals whose owner's turn ended.
//
// Every successful change runs in the same order: save (one transaction), clear the history
// journal's failure mark, answer the parked hook, announce through `onResolved`. A hook is
// never told about a decision that is not on disk.
//
// Runs on the bridge queue only; it holds no lock of its own (the registry has its own). Store
// errors pass through unchanged; callers turn them into "storage_unavailable".
class ApprovalLifecycle final {
public:
    // `clock` dates every resolution; pass the store's clock.
    explicit ApprovalLifecycle(std::shared_ptr<ApprovalStore> store, Clock clock = systemClock());
    ApprovalLifecycle(const ApprovalLifecycle&) = delete;
    ApprovalLifecycle& operator=(const ApprovalLifecycle&) = delete;

    ApprovalStore& store() const { return *store_; }
    // Shared so that time-out timers can hold it weakly.
    const std::shared_ptr<PendingRegistry>& pending() const { return pending_; }

    // Told about every approval just saved in a final state, after its hook was answered.
    std::function<void(const Approval&)> onResolved;

    // Every stored approval, newest first, after pending time-outs were saved and open ones
    // that no hook waits for were orphaned.
    std::vector<Approval> refresh();
    // The same, narrowed to what a view of the list needs: the first `leading` approvals, every
    // open one and those whose ids are in `wanted`, still in list order. A store of thousands of
    // finished approvals is walked, not copied.
    std::vector<Approval> refresh(size_t leading, const std::set<std::string>& wanted);

    // Saves the time-out kept for the id after an earlier save of it failed; nothing when
    // there is none.
    void commitUncommittedTimeout(const std::string& approvalId);

    // Orphans an open approval whose hook no longer listens; returns the approval as it stands.
    Approval orphanIfUnwaited(const Approval& approval);

    // A decision from a phone or the Mac: accepted, already_finished, not_found or
    // invalid_decision (only "allow" and "deny", exactly, are decisions).
    ApprovalResult resolveCommand(const std::string& approvalId, const std::string& decisionText);

    // found or not_found.
    ApprovalResult status(const std::string& approvalId);

    // The time-out action of a parked approval. A failed save still answers the hook and keeps
    // the expired version to be saved before anything else touches that approval.
    void expire(const Approval& parked);

    // Ids of the open approvals that an owner's turn end closes: same owner, stamped earlier
    // in the same stamp stream.
    std::vector<std::string> closureCandidates(const OwnerTurnEnd& signal);

    // Closes the owner's earlier open approvals once per turn-end event, through a stored plan.
    // Returns the approvals closed, in plan order. Throws OwnerClosureError(conflictingEvent)
    // for another event under the same stamp.
    std::vector<Approval> closeForOwnerTurnEnd(const OwnerTurnEnd& signal);

    // Closes the open Codex approvals of one owner's turn; newest first.
    std::vector<Approval> closeForCodexStop(const ApprovalOwner& owner, const std::string& turnId);

    // Whether a time-out of this approval is waiting to be saved.
    bool hasUncommittedTimeout(const std::string& approvalId) const { return uncommittedTimeouts_.count(approvalId) != 0; }

private:
    Date now() const;
    void save(const Approval& approval);
    void clearFailureStart();
    void release(const std::string& approvalId, std::optional<ApprovalDecision> decision);
    void announce(const Approval& approval);
    // Saves, clears, releases with no decision and announces the orphaned copy.
    Approval orphan(const Approval& approval);
    // The version an owner's turn end leaves: resolved while its hook listens, else orphaned.
    Approval closedVersion(const Approval& approval);
    static bool closesUnder(const Approval& approval, const OwnerTurnEnd& signal);

    std::shared_ptr<ApprovalStore> store_;
    std::shared_ptr<PendingRegistry> pending_;
    std::map<std::string, Approval> uncommittedTimeouts_;
    Clock clock_;
};

}  // namespace gavelink
