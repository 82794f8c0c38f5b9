#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "app/board/work_status_board.h"
#include "app/board/work_status_scheduler.h"

namespace gavelink {

class WorkStatusUiState;

// The one owner of the live work status board. It keeps the latest inputs the application state
// hands it, turns the view's pointer, focus and reading signals into the board's hold (released
// only after a short quiet spell, so the pointer can pass between cards without them moving), and
// keeps each decision receipt on screen for a minimum time. It works only while the board is
// visible; every change of visibility starts a new generation, and any completion that started in
// an earlier one has no effect. Main thread only.
class WorkStatusModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHoldRelease{150};
    static constexpr std::chrono::milliseconds kReceiptShowing{1200};

    // The scheduler must outlive the model.
    explicit WorkStatusModel(WorkStatusScheduler& scheduler, QObject* parent = nullptr);
    ~WorkStatusModel() override;

    const WorkStatusBoard& board() const { return board_; }
    bool visible() const { return visible_; }
    std::int64_t generation() const { return generation_; }
    const std::optional<std::vector<Approval>>& approvals() const { return approvals_; }
    const std::optional<ActiveSessionsSnapshot>& sessions() const { return sessions_; }
    const std::set<std::string>& hovered() const { return hovered_; }
    const std::optional<std::string>& focused() const { return focused_; }
    const std::optional<std::string>& reading() const { return reading_; }

    // The latest stored approvals (absent when they could not be read) and session snapshot.
    // While hidden they are only kept.
    void update(std::optional<std::vector<Approval>> approvals, std::optional<ActiveSessionsSnapshot> sessions);
    void setVisible(bool visible);
    void setReading(std::optional<std::string> approvalId);
    void setColumns(int columns);

    // Hold inputs written by the view; it calls syncHold after changing them.
    void setHovered(std::set<std::string> approvalIds) { hovered_ = std::move(approvalIds); }
    void setFocused(std::optional<std::string> approvalId) { focused_ = std::move(approvalId); }
    void syncHold();

    void scheduleReceipts();

    // The user's allow or deny on a card. The card shows the decision as sending before the
    // application state gets it; its answer comes back through applyResult. A submit the state
    // refuses (a decision for the same approval still on its way) leaves the card needing a check,
    // not retried. Nothing happens while hidden or on a card that offers no decision.
    void decide(WorkStatusUiState& state, const std::string& approvalId, ApprovalDecision decision);
    // The user's check of an unconfirmed result: asks for the approval's status, only for a card
    // that needs a check; the answer comes back through applyResult.
    void check(WorkStatusUiState& state, const std::string& approvalId);
    // The completion of a decision or a status check started in `generation`.
    void applyResult(const ApprovalResult& result, const std::string& approvalId, std::int64_t generation);

    // The view's own card actions on the board (dismiss, reveal, "Show all"):
    // the change runs in place, then receipts are scheduled and observers told.
    void editBoard(const std::function<void(WorkStatusBoard&)>& change);

signals:
    // The board changed; observers redraw from board().
    void boardChanged();

private:
    std::function<void(const ApprovalResult&)> resultHandler(const std::string& approvalId, std::int64_t generation);
    void boardEdited();
    bool dropInputsOfUnshownCards();
    void releaseHold(std::int64_t generation);
    // The id by value: dropping the timer's entry may drop the work that holds it.
    void receiptShown(std::string approvalId, std::int64_t generation);

    WorkStatusScheduler& scheduler_;
    WorkStatusBoard board_;
    bool visible_ = false;
    std::int64_t generation_ = 0;
    std::optional<std::vector<Approval>> approvals_;
    std::optional<ActiveSessionsSnapshot> sessions_;
    std::set<std::string> hovered_;
    std::optional<std::string> focused_;
    std::optional<std::string> reading_;
    std::unique_ptr<ScheduledWork> release_;
    std::map<std::string, std::unique_ptr<ScheduledWork>> receipts_;
};

}  // namespace gavelink
