#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/approvals/approval.h"
#include "core/approvals/approval_result.h"
#include "platform/date.h"

namespace gavelink {

class WorkStatusModel;

// What the work status board asks of the application state. The state's approvals part
// implements it; the board's model and views are tested against a small fake. Main thread only;
// every completion runs once, on the main thread.
class WorkStatusUiState {
public:
    using ResultCompletion = std::function<void(const ApprovalResult&)>;

    virtual ~WorkStatusUiState() = default;

    // The one model of the board, kept for the life of the application.
    virtual WorkStatusModel& workStatus() = 0;

    // Hands a decision ("allow", "deny" or "unrecognized") to the bridge. Returns false, and does
    // nothing else, while a decision for the same approval is still in flight.
    virtual bool decide(const std::string& approvalId, const std::string& decision, ResultCompletion completion) = 0;
    // Asks the bridge for an approval's current status.
    virtual void queryApprovalStatus(const std::string& approvalId, ResultCompletion completion) = 0;

    // Set while the stored approvals cannot be read.
    virtual std::optional<std::string> approvalReadIssue() const = 0;
    // When approval data was last read successfully.
    virtual std::optional<Date> approvalReceivedAt() const = 0;
    // Ids with a decision sent to the bridge and not yet answered.
    virtual std::set<std::string> approvalCommandsInFlight() const = 0;

    // An approval another surface asks the board to show; the board clears it once handled.
    virtual std::optional<std::string> approvalToReveal() const = 0;
    virtual void setApprovalToReveal(std::optional<std::string> approvalId) = 0;

    // The approval whose full request is open; setting it opens or closes the full request.
    virtual std::optional<Approval> presentedApproval() const = 0;
    virtual void setPresentedApproval(std::optional<Approval> approval) = 0;
    // Hands the open request's id (or none) to the model's reading input.
    virtual void syncBoardReading() = 0;
    // Re-reads whether the board is on screen and tells the model.
    virtual void updateBoardVisibility() = 0;
};

}  // namespace gavelink
