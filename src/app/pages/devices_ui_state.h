#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_localization.h"
#include "phone/lan_address.h"
#include "phone/pairing_store.h"
#include "platform/date.h"

namespace gavelink {

class AppState;

// What the devices page, its pairing panel and the rename sheet read and change of the
// application state. The application answers with `AppStateDevices`; tests with a small fake.
// Main thread only; every completion runs once, on the main thread.
class DevicesUiState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual AppLocalization localization() const = 0;
    virtual Date now() const = 0;

    virtual std::vector<PairedDevice> pairings() const = 0;
    // Absent while the push registrations cannot be read.
    virtual std::optional<std::set<std::string>> registeredPushPairingIDs() const = 0;
    virtual std::set<std::string> outdatedPairingIDs() const = 0;
    virtual bool outdatedPairingAttempt() const = 0;
    virtual std::optional<std::string> pairingError() const = 0;

    virtual std::optional<PairingCode> pairingCode() const = 0;
    virtual std::optional<std::string> pairingQR() const = 0;
    virtual std::vector<LANAddress::Candidate> pairingAddresses() const = 0;
    virtual std::optional<LANAddress::Candidate> selectedPairingAddress() const = 0;
    // 0 while the local service has no listening port.
    virtual uint16_t port() const = 0;

    // Re-reads the addresses and the port, then asks the bridge for a fresh code when a port is
    // known. The code arrives later, with pairingChanged.
    virtual void requestPairingCode() = 0;
    // Withdraws the current code and, for a chosen address, asks for one built for it.
    virtual void selectPairingAddress(const std::optional<LANAddress::Candidate>& candidate) = 0;
    // Returns at once; the list and `pairingError` change when the bridge has finished.
    virtual void removePairing(const std::string& pairingId) = 0;
    // The completion receives nothing on success, otherwise the translated reason.
    virtual void renameDevice(const std::string& pairingId, const std::string& name,
                              std::function<void(std::optional<QString>)> completion) = 0;

signals:
    void pairingChanged();  // devices, registrations, code, addresses, QR, port, device error
    void languageChanged();
};

// The devices page's view of the real application state.
class AppStateDevices final : public DevicesUiState {
    Q_OBJECT
public:
    explicit AppStateDevices(AppState& state, QObject* parent = nullptr);

    AppLocalization localization() const override;
    Date now() const override;
    std::vector<PairedDevice> pairings() const override;
    std::optional<std::set<std::string>> registeredPushPairingIDs() const override;
    std::set<std::string> outdatedPairingIDs() const override;
    bool outdatedPairingAttempt() const override;
    std::optional<std::string> pairingError() const override;
    std::optional<PairingCode> pairingCode() const override;
    std::optional<std::string> pairingQR() const override;
    std::vector<LANAddress::Candidate> pairingAddresses() const override;
    std::optional<LANAddress::Candidate> selectedPairingAddress() const override;
    uint16_t port() const override;
    void requestPairingCode() override;
    void selectPairingAddress(const std::optional<LANAddress::Candidate>& candidate) override;
    void removePairing(const std::string& pairingId) override;
    void renameDevice(const std::string& pairingId, const std::string& name,
                      std::function<void(std::optional<QString>)> completion) override;

private:
    AppState& state_;
};

}  // namespace gavelink
