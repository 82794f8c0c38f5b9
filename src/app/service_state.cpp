#include "app/service_state.h"

namespace gavelink {

ServiceState::ServiceState(std::shared_ptr<Bridge> bridge, StateChanges& changes, QObject* parent)
    : QObject(parent), bridge_(std::move(bridge)), changes_(changes) {}

void ServiceState::started() {
    StateChanges::Scope scope(changes_);
    changes_.assign(status_, std::string(kRunningStatus), kServiceGroup);
}

void ServiceState::failedToStart(std::string status, UiText error) {
    StateChanges::Scope scope(changes_);
    startFailed_ = true;
    startError_ = std::move(error);
    changes_.assign(status_, std::move(status), kServiceGroup);
}

void ServiceState::readPort(uint16_t port) {
    StateChanges::Scope scope(changes_);
    changes_.assign(port_, port, kServiceGroup);
}

void ServiceState::apply(Read read) {
    StateChanges::Scope scope(changes_);
    changes_.assign(port_, read.port, kServiceGroup);
    changes_.assign(lastPushMismatch_, std::move(read.pushMismatch), kServiceGroup);
    changes_.assign(pushStorageIssue_, std::move(read.pushStorageIssue), kServiceGroup);
    changes_.assign(lanAddress_, std::move(read.lanAddress), kServiceGroup);
    // The status is settled before it is stored, so that a read telling the same thing again is
    // no change.
    std::string status = status_;
    // A start error says more than unreadable approvals; it stays while nothing listens.
    if (!read.approvalsReadable && !startFailed_) status = kApprovalsUnreadableStatus;
    if (read.approvalStorageIssue)
        status = *read.approvalStorageIssue;
    else if (port_ != 0)
        status = kRunningStatus;
    changes_.assign(status_, std::move(status), kServiceGroup);
}

}  // namespace gavelink
