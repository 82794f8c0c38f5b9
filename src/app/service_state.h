#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "app/app_localization.h"
#include "app/state_changes.h"
#include "bridge/bridge.h"

namespace gavelink {

// The local service as the person sees it: whether it runs, the port it listens on, the relay it
// pushes through and what went wrong with either, and the address the phone reaches. The
// application state starts the bridge, tells the outcome, feeds it from its reads and owns it.
// Main thread only.
class ServiceState final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kStartingStatus = "starting\u2026";
    static constexpr const char* kRunningStatus = "running";
    static constexpr const char* kApprovalsUnreadableStatus = "error: approval storage unavailable";
    static constexpr const char* kStartErrorText = "Gavelink could not start: %1";

    // What a read of the bridge brings for the service.
    struct Read {
        uint16_t port = 0;
        bool approvalsReadable = true;
        std::optional<std::string> approvalStorageIssue;
        std::optional<APNSRegistrationMismatch> pushMismatch;
        std::optional<std::string> pushStorageIssue;
        std::optional<std::string> lanAddress;
    };

    ServiceState(std::shared_ptr<Bridge> bridge, StateChanges& changes, QObject* parent = nullptr);

    const std::string& status() const { return status_; }
    uint16_t port() const { return port_; }
    const RelayEndpoint& relay() const { return bridge_->pushConfiguration().endpoint; }
    // The relay and environment pushes go through now.
    const PushConfiguration& pushConfiguration() const { return bridge_->pushConfiguration(); }
    const std::optional<APNSRegistrationMismatch>& lastPushMismatch() const { return lastPushMismatch_; }
    const std::optional<std::string>& pushStorageIssue() const { return pushStorageIssue_; }
    const std::optional<std::string>& lanAddress() const { return lanAddress_; }
    // Why the service did not start, for the window: the file it names and what removing it costs.
    const std::optional<UiText>& startError() const { return startError_; }

    void started();
    // `status` is what the status line says; it stays for as long as nothing listens.
    void failedToStart(std::string status, UiText error);
    // The port of a read; a pairing read brings it along too.
    void readPort(uint16_t port);
    void apply(Read read);

signals:
    void changed();  // status, port, relay, push storage and mismatch, local address

private:
    std::shared_ptr<Bridge> bridge_;
    StateChanges& changes_;

    std::string status_ = kStartingStatus;
    bool startFailed_ = false;
    std::optional<UiText> startError_;
    uint16_t port_ = 0;
    std::optional<APNSRegistrationMismatch> lastPushMismatch_;
    std::optional<std::string> pushStorageIssue_;
    std::optional<std::string> lanAddress_;
};

}  // namespace gavelink
