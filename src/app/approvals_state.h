#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "app/board/work_status_model.h"
#include "app/board/work_status_scheduler.h"
#include "app/board/work_status_ui_state.h"
#include "app/state_changes.h"
#include "bridge/bridge.h"

namespace gavelink {

// The approvals as the interface shows them: the pending and recent lists, the agents' sessions,
// why the store cannot be read, the decisions on their way, the approval to reveal and the one
// whose full request is open, and the board's model over them. The application state feeds it
// from its reads and owns it; the board, the menu and the main window read and act through it.
// Main thread only.
class ApprovalsState final : public QObject, public WorkStatusUiState {
    Q_OBJECT
public:
    // What the approvals need of the state that owns them.
    struct Owner {
        std::function<bool()> live;
        // Re-reads whether the board is on screen.
        std::function<void()> updateBoardVisibility;
    };

    // How many of the newest approvals the recent list holds.
    static constexpr size_t kRecentCount = 20;

    ApprovalsState(std::shared_ptr<Bridge> bridge, StateChanges& changes, Owner owner, Clock clock,
                   QObject* parent = nullptr);
    ~ApprovalsState() override;

    const std::vector<Approval>& pending() const { return pending_; }
    const std::vector<Approval>& recent() const { return recent_; }
    const std::optional<ActiveSessionsSnapshot>& activeSessions() const { return activeSessions_; }
    std::optional<std::string> approvalReadIssue() const override { return approvalReadIssue_; }
    const std::optional<std::string>& approvalStorageIssue() const { return approvalStorageIssue_; }
    std::optional<Date> approvalReceivedAt() const override { return approvalReceivedAt_; }
    std::set<std::string> approvalCommandsInFlight() const override { return approvalCommandsInFlight_; }
    std::optional<std::string> approvalToReveal() const override { return approvalToReveal_; }
    void setApprovalToReveal(std::optional<std::string> approvalId) override;
    std::optional<Approval> presentedApproval() const override { return presentedApproval_; }
    void setPresentedApproval(std::optional<Approval> approval) override;
    WorkStatusModel& workStatus() override { return *workStatus_; }
    // The count the menu shows; nothing before the first read or while the list cannot be read.
    std::optional<int> menuPendingCount() const;

    // What a read is to bring: the recent list, and the fate of every approval the board shows,
    // finished ones included.
    Bridge::SnapshotRequest snapshotRequest() const;
    // Takes over the approval part of a read; `approvals` is nothing when the store could not be read.
    void apply(std::optional<std::vector<Approval>> approvals, ActiveSessionsSnapshot sessions,
               std::optional<std::string> storageIssue);

    bool decide(const std::string& approvalId, const std::string& decision, ResultCompletion completion) override;
    void queryApprovalStatus(const std::string& approvalId, ResultCompletion completion) override;
    void syncBoardReading() override;
    void updateBoardVisibility() override { owner_.updateBoardVisibility(); }

signals:
    void changed();  // pending, recent, sessions, read and storage issues, in-flight ids, reveal, open request

private:
    std::shared_ptr<Bridge> bridge_;
    StateChanges& changes_;
    Owner owner_;
    Clock clock_;

    QtWorkStatusScheduler scheduler_;
    std::unique_ptr<WorkStatusModel> workStatus_;

    std::vector<Approval> pending_;
    std::vector<Approval> recent_;
    std::optional<ActiveSessionsSnapshot> activeSessions_;
    std::optional<std::string> approvalReadIssue_;
    std::optional<std::string> approvalStorageIssue_;
    std::optional<Date> approvalReceivedAt_;
    std::set<std::string> approvalCommandsInFlight_;
    std::optional<std::string> approvalToReveal_;
    std::optional<Approval> presentedApproval_;
};

}  // namespace gavelink
