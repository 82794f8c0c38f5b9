/*
 * Test support for the work status board. The PrintTo overloads make card IDs and progress values
 * readable in test output, and the builders create approvals, sessions and snapshots with fixed
 * defaults and times measured from one base. ManualScheduler keeps scheduled work in a
 * ticket-keyed map and runs it only when advance moves its virtual clock. FakeUiState wraps a
 * WorkStatusModel, records decisions and status checks, and holds their completions until answer
 * is called. Its in-flight set is exposed through approvalCommandsInFlight.
 */
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/board/work_status_board.h"
#include "app/board/work_status_model.h"
#include "app/board/work_status_scheduler.h"
#include "app/board/work_status_ui_state.h"

namespace gavelink {

inline void PrintTo(const WorkStatusBoard::CardID& id, std::ostream* os) {
    // The array is indexed by the enum's underlying value, so its entries must stay in the
    // declaration order of CardID's kind and name every kind.
    static const char* const kinds[] = {"approval", "session", "emptyApprovals"};
    *os << kinds[static_cast<int>(id.kind)] << "(" << id.value << ")";
}

inline void PrintTo(const WorkStatusBoard::Progress& p, std::ostream* os) {
    static const char* const kinds[] = {"sending", "needsCheck", "receipt", "checking"};
    *os << kinds[static_cast<int>(p.kind)];
    // Only sending shows the decision. A result is appended for any kind, with ", ready" when
    // flagged, so a finished receipt prints as receipt({...}, ready).
    if (p.kind == WorkStatusBoard::Progress::Kind::sending) *os << "(" << toWire(p.decision) << ")";
    if (p.result) *os << "(" << p.result->toJSON().dump() << (p.ready ? ", ready" : "") << ")";
}

}  // namespace gavelink

namespace gavelink::testing {

// Every test time is an offset in seconds from one fixed base, so at(0) and at(100) are exactly
// 100 seconds apart.
inline Date at(double seconds) { return Date::fromSecondsSince1970(1'750'000'000 + seconds); }

// The title comes from the id: approval("a1") is titled "Run a1" and is pending at the base time.
inline Approval approval(const std::string& id, double createdAt = 0, ApprovalState state = ApprovalState::pending) {
    Approval a;
    a.id = id;
    a.agent = "claude";
    a.cwd = "/home/u/proj";
    a.title = "Run " + id;
    a.state = state;
    a.createdAt = at(createdAt);
    return a;
}

// Takes the approval by value and returns the changed copy, so resolved(approval("a"), "allow")
// composes. It resolves at at(100) unless told otherwise.
inline Approval resolved(Approval a, std::optional<std::string> decision,
                         ApprovalResolutionReason reason = ApprovalResolutionReason::user, double when = 100) {
    a.state = ApprovalState::resolved;
    a.decision = std::move(decision);
    a.reason = reason;
    a.resolvedAt = at(when);
    return a;
}

inline ActiveSession session(const std::string& id, double startedAt = 0,
                             ActiveSessionState state = ActiveSessionState::active, double lastEvidenceAt = 0) {
    ActiveSession s;
    s.agent = "claude";
    s.sessionId = id;
    s.cwd = "/home/u/proj";
    s.state = state;
    s.startedAt = at(startedAt);
    s.lastEvidenceAt = at(lastEvidenceAt);
    return s;
}

inline ActiveSessionsSnapshot snapshot(std::vector<ActiveSession> sessions, bool tracking = true) {
    ActiveSessionsSnapshot s;
    s.sessions = std::move(sessions);
    // Only the "claude" agent gets a coverage entry, matching the agent the builders set.
    s.coverage["claude"].tracking = tracking;
    return s;
}

inline WorkStatusBoard::CardID card(const std::string& id) { return WorkStatusBoard::CardID::approval(id); }
// Session cards key on "agent:sessionId", so sessionCard("s1") names the card for session("s1").
inline WorkStatusBoard::CardID sessionCard(const std::string& id) { return WorkStatusBoard::CardID::session("claude:" + id); }

// Timers that fire only when the test moves time, each at its own due time, in due order.
class ManualScheduler final : public WorkStatusScheduler {
public:
    // The due time is relative to the virtual clock. The returned handle cancels the work when
    // destroyed, so the caller must keep it to let the work fire.
    std::unique_ptr<ScheduledWork> schedule(std::chrono::milliseconds delay, std::function<void()> work) override {
        const std::uint64_t ticket = next_++;
        pending_.emplace(ticket, Entry{now_ + delay, std::move(work)});
        return std::make_unique<Handle>(this, ticket);
    }

    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        for (;;) {
            auto due = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->second.at <= until && (due == pending_.end() || it->second.at < due->second.at)) due = it;
            if (due == pending_.end()) break;
            // The clock moves to the fire time first, so a callback that reschedules itself 100ms
            // ahead during advance(250) from 0 fires at 100 and 200.
            now_ = due->second.at;
            // The work is moved out and erased before it runs, so the callback can schedule or
            // cancel without disturbing the scan. A later cancel of this ticket erases nothing.
            auto work = std::move(due->second.work);
            pending_.erase(due);
            work();
        }
        // The clock ends at until even when nothing fired.
        now_ = until;
    }

    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Entry {
        std::chrono::milliseconds at;
        std::function<void()> work;
    };
    class Handle final : public ScheduledWork {
    public:
        Handle(ManualScheduler* owner, std::uint64_t ticket) : owner_(owner), ticket_(ticket) {}
        // Holds a raw owner pointer, so the scheduler must outlive every handle.
        ~Handle() override { cancel(); }
        void cancel() override { owner_->pending_.erase(ticket_); }

    private:
        ManualScheduler* owner_;
        std::uint64_t ticket_;
    };

    std::chrono::milliseconds now_{0};
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Entry> pending_;
};

// The application state as the board sees it: decisions and checks wait until the test answers.
class FakeUiState final : public WorkStatusUiState {
public:
    explicit FakeUiState(WorkStatusModel& model) : model_(model) {}

    WorkStatusModel& workStatus() override { return model_; }

    bool decide(const std::string& id, const std::string& decision, ResultCompletion completion) override {
        // A second decision for an id still awaiting its answer is refused and not recorded.
        if (inFlight_.count(id)) return false;
        inFlight_.insert(id);
        decisions.emplace_back(id, decision);
        waiting_.push_back({id, false, std::move(completion)});
        return true;
    }
    void queryApprovalStatus(const std::string& id, ResultCompletion completion) override {
        // Checks are neither deduplicated nor counted as in flight.
        checks.push_back(id);
        waiting_.push_back({id, true, std::move(completion)});
    }
    // Answers the oldest waiting decision (or status check) for the id, as the bridge would on
    // the main queue.
    void answer(const std::string& id, const ApprovalResult& result, bool check = false) {
        // waiting_ keeps call order, so the first match is the oldest. If nothing matches, the
        // call does nothing.
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (it->id != id || it->check != check) continue;
            auto completion = std::move(it->completion);
            // The entry is removed and the id cleared before the completion runs, so the
            // completion may decide the same id again.
            waiting_.erase(it);
            if (!check) inFlight_.erase(id);
            completion(result);
            return;
        }
    }

    std::optional<std::string> approvalReadIssue() const override { return readIssue; }
    std::optional<Date> approvalReceivedAt() const override { return receivedAt; }
    std::set<std::string> approvalCommandsInFlight() const override { return inFlight_; }
    std::optional<std::string> approvalToReveal() const override { return toReveal; }
    void setApprovalToReveal(std::optional<std::string> id) override { toReveal = std::move(id); }
    std::optional<Approval> presentedApproval() const override { return presented; }
    void setPresentedApproval(std::optional<Approval> a) override { presented = std::move(a); }
    void syncBoardReading() override { model_.setReading(presented ? std::optional(presented->id) : std::nullopt); }
    // Tests set windowShown, then call this to push it to the model.
    void updateBoardVisibility() override { model_.setVisible(windowShown); }

    std::vector<std::pair<std::string, std::string>> decisions;
    std::vector<std::string> checks;
    std::optional<std::string> readIssue;
    std::optional<Date> receivedAt;
    std::optional<std::string> toReveal;
    std::optional<Approval> presented;
    bool windowShown = false;

private:
    WorkStatusModel& model_;
    std::set<std::string> inFlight_;
    struct Waiting {
        std::string id;
        bool check;
        ResultCompletion completion;
    };
    std::vector<Waiting> waiting_;
};

}  // namespace gavelink::testing
