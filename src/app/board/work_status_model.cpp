#include "app/board/work_status_model.h"

#include <QPointer>

#include "app/board/work_status_ui_state.h"

namespace gavelink {

WorkStatusModel::WorkStatusModel(WorkStatusScheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

WorkStatusModel::~WorkStatusModel() = default;  // dropping the handles cancels every timer

void WorkStatusModel::update(std::optional<std::vector<Approval>> approvals,
                             std::optional<ActiveSessionsSnapshot> sessions) {
    approvals_ = std::move(approvals);
    sessions_ = std::move(sessions);
    if (!visible_) return;  // a hidden board costs nothing; it is rebuilt once when shown
    board_.update(approvals_, sessions_);
    boardEdited();
}

void WorkStatusModel::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    ++generation_;
    if (release_) release_->cancel();
    release_.reset();
    receipts_.clear();
    hovered_.clear();
    focused_.reset();
    reading_.reset();

    const int columns = board_.columns;
    board_ = WorkStatusBoard{};
    board_.columns = columns < 2 ? 1 : columns;
    board_.layout(true);
    if (visible_) board_.update(approvals_, sessions_);
    emit boardChanged();
}

void WorkStatusModel::setReading(std::optional<std::string> approvalId) {
    if (approvalId == reading_) return;
    reading_ = std::move(approvalId);
    syncHold();
}

void WorkStatusModel::setColumns(int columns) {
    if (columns == board_.columns) return;
    board_.columns = columns < 2 ? 1 : columns;
    board_.layout(true);
    boardEdited();
}

void WorkStatusModel::syncHold() {
    if (release_) release_->cancel();
    if (!visible_) return;
    dropInputsOfUnshownCards();
    if (!hovered_.empty() || focused_ || reading_) {
        board_.hovered = hovered_;
        board_.focused = focused_;
        board_.reading = reading_;
        board_.layout(false);  // held: records the inputs, keeps the order
        emit boardChanged();
        return;
    }
    release_ = scheduler_.schedule(kHoldRelease, [model = QPointer<WorkStatusModel>(this), generation = generation_] {
        if (model) model->releaseHold(generation);
    });
}

void WorkStatusModel::scheduleReceipts() {
    const std::set<std::string> unready = board_.unreadyReceiptIDs();
    std::erase_if(receipts_, [&](const auto& entry) { return !unready.count(entry.first); });
    for (const std::string& id : unready) {
        if (receipts_.count(id)) continue;  // one timer per receipt, never restarted
        receipts_.emplace(id, scheduler_.schedule(kReceiptShowing, [model = QPointer<WorkStatusModel>(this), id,
                                                                   generation = generation_] {
                              if (model) model->receiptShown(id, generation);
                          }));
    }
}

void WorkStatusModel::decide(WorkStatusUiState& state, const std::string& approvalId, ApprovalDecision decision) {
    if (!visible_ || !board_.canDecide(approvalId)) return;
    board_.progress.insert_or_assign(approvalId, WorkStatusBoard::Progress::sending(decision));
    boardEdited();
    const std::int64_t generation = generation_;
    const bool started =
        state.decide(approvalId, std::string(toWire(decision)), resultHandler(approvalId, generation));
    if (started) return;
    // Deciding emits the state's change signals, whose observers may have replaced the board;
    // a fresh board never saw this submit.
    if (!visible_ || generation != generation_) return;
    board_.markNeedsCheck(approvalId);
    boardEdited();
}

void WorkStatusModel::check(WorkStatusUiState& state, const std::string& approvalId) {
    if (!visible_ || !board_.beginCheck(approvalId)) return;
    boardEdited();
    state.queryApprovalStatus(approvalId, resultHandler(approvalId, generation_));
}

// The answer belongs to the board of the generation that asked; the model may be gone by then.
std::function<void(const ApprovalResult&)> WorkStatusModel::resultHandler(const std::string& approvalId,
                                                                          std::int64_t generation) {
    return [model = QPointer<WorkStatusModel>(this), approvalId, generation](const ApprovalResult& r) {
        if (model) model->applyResult(r, approvalId, generation);
    };
}

void WorkStatusModel::applyResult(const ApprovalResult& result, const std::string& approvalId,
                                  std::int64_t generation) {
    if (!visible_ || generation != generation_) return;  // meant for a board that has been replaced
    board_.applyResult(result, approvalId);
    boardEdited();
}

void WorkStatusModel::editBoard(const std::function<void(WorkStatusBoard&)>& change) {
    change(board_);
    boardEdited();
}

void WorkStatusModel::boardEdited() {
    if (dropInputsOfUnshownCards()) syncHold();
    scheduleReceipts();
    emit boardChanged();
}

// A card that leaves the shown cards (dismissed, collapsed away) reports no pointer leave and no
// focus loss; left in the inputs, its id would hold the board for good and keep new requests
// from ever getting a card.
bool WorkStatusModel::dropInputsOfUnshownCards() {
    if (hovered_.empty() && !focused_) return false;
    std::set<std::string> shown;
    for (const auto& card : board_.visibleIDs())
        if (card.kind == WorkStatusBoard::CardID::Kind::approval) shown.insert(card.value);
    const auto before = hovered_.size();
    std::erase_if(hovered_, [&](const std::string& id) { return !shown.count(id); });
    bool changed = hovered_.size() != before;
    if (focused_ && !shown.count(*focused_)) {
        focused_.reset();
        changed = true;
    }
    return changed;
}

void WorkStatusModel::releaseHold(std::int64_t generation) {
    if (!visible_ || generation != generation_) return;
    board_.hovered = hovered_;
    board_.focused = focused_;
    board_.reading = reading_;
    board_.layout(false);
    boardEdited();
}

void WorkStatusModel::receiptShown(std::string approvalId, std::int64_t generation) {
    if (!visible_ || generation != generation_) return;
    receipts_.erase(approvalId);
    board_.markReceiptReady(approvalId);
    boardEdited();
}

}  // namespace gavelink
