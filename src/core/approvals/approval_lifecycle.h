#pragma once

#include <deque>
#include <functional>
#include <limits>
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
// New approvals are saved together: `admit` only files them, and `commitArrivals` writes what
// has arrived in one transaction, so that a burst of agents costs a few syncs of the file rather
// than one each. Time-outs (`fileTimeout`, `commitTimeouts`) and the orphaning of hooks that
// hung up (`refresh`) are written together the same way. Every other operation commits what has arrived first, so none of them sees
// the store without an approval that came before it.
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

    // A new approval on its way to its first save.
    struct Arrival {
        Approval approval;
        std::function<void(const Approval&)> onSaved;  // it is on disk: park its hook and publish it
        std::function<void()> onFailed;                // it could not be stored: nothing of it may be published
    };
    // Files a new approval to be saved with the others that arrive meanwhile; nothing is
    // written yet.
    void admit(Arrival arrival);
    size_t pendingArrivals() const { return arrivals_.size(); }
    // Saves up to `limit` filed arrivals, oldest first, in one transaction, each in a savepoint
    // of its own so that one that cannot be written fails alone; then, in arrival order, tells
    // each whether it is stored. A batch with a failure marks the journal's reception failure
    // once. Returns how many still wait. Store errors end up in the arrivals' `onFailed`, never
    // thrown.
    size_t commitArrivals(size_t limit = std::numeric_limits<size_t>::max());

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

    // The time-out action of a parked approval: `fileTimeout`, then `commitTimeouts`.
    void expire(const Approval& parked);
    // Files the expired version of a parked approval whose wait ran out, to be saved with the
    // other time-outs that came meanwhile. False (nothing filed) when its waiter is gone: it was
    // decided, closed or orphaned first.
    bool fileTimeout(const Approval& parked);
    // Saves every filed time-out in one transaction, then answers and announces each. A failed
    // save still answers their hooks (the agent must not wait on our storage), keeps the
    // versions filed to be saved before anything else touches those approvals, and throws.
    void commitTimeouts();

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
    // Saves the versions in one transaction, then clears the failure mark; all or nothing.
    void saveTogether(const std::vector<Approval>& approvals);
    void clearFailureStart();
    void release(const std::string& approvalId, std::optional<ApprovalDecision> decision);
    void announce(const Approval& approval);
    // Saves, clears, releases with no decision and announces the orphaned copy.
    Approval orphan(const Approval& approval);
    Approval orphanedVersion(const Approval& approval) const;
    // The version an owner's turn end leaves: resolved while its hook listens, else orphaned.
    Approval closedVersion(const Approval& approval);
    static bool closesUnder(const Approval& approval, const OwnerTurnEnd& signal);

    std::shared_ptr<ApprovalStore> store_;
    std::shared_ptr<PendingRegistry> pending_;
    std::map<std::string, Approval> uncommittedTimeouts_;
    std::deque<Arrival> arrivals_;
    Clock clock_;
};

}  // namespace gavelink
