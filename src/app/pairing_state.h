#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include "app/state_changes.h"
#include "bridge/bridge.h"
#include "phone/lan_address.h"

namespace gavelink {

// The paired devices and the pairing of new ones: the device list and its push registrations, the
// pairing code with the address it is shown for and its QR payload, and the device actions. The
// application state feeds it from its reads and owns it; the devices page reads and acts through
// it. Main thread only.
class PairingState final : public QObject {
    Q_OBJECT
public:
    // What the pairing needs of the state that owns it.
    struct Owner {
        std::function<bool()> live;
        // Numbers a read; shared with the full reads, so that whichever was taken last is shown.
        std::function<uint64_t()> nextRead;
        // A pairing read brings the bridge's port along.
        std::function<void(uint16_t port)> portRead;
        // Reads everything again once a device action has finished; the function given, if any,
        // runs once that read is on show.
        std::function<void(std::function<void()> shown)> refresh;
        std::function<QString(std::string_view key)> localized;
    };

    PairingState(std::shared_ptr<Bridge> bridge, StateChanges& changes, Owner owner,
                 std::function<std::optional<std::string>()> hostName,
                 std::function<std::vector<LANAddress::Candidate>()> lanCandidates, QObject* parent = nullptr);

    const std::vector<PairedDevice>& pairings() const { return pairings_; }
    const std::optional<std::set<std::string>>& registeredPushPairingIDs() const { return registeredPushPairingIDs_; }
    int pushRegisteredDevices() const {
        return registeredPushPairingIDs_ ? static_cast<int>(registeredPushPairingIDs_->size()) : 0;
    }
    const std::set<std::string>& outdatedPairingIDs() const { return outdatedPairingIDs_; }
    bool outdatedPairingAttempt() const { return outdatedPairingAttempt_; }
    const std::optional<PairingCode>& pairingCode() const { return pairingCode_; }
    const std::optional<std::string>& pairingError() const { return pairingError_; }
    const std::vector<LANAddress::Candidate>& pairingAddresses() const { return pairingAddresses_; }
    const std::optional<LANAddress::Candidate>& selectedPairingAddress() const { return selectedPairingAddress_; }
    const std::optional<std::string>& pairingQR() const { return pairingQR_; }

    // Takes over the pairing part of a read numbered `sequence`.
    void apply(uint64_t sequence, Bridge::PairingSnapshot pairing);
    // Reads the code, the addresses and the port now, in one hop onto the bridge queue.
    void refreshPairing();
    // The same, taken when the bridge queue gets to it, so the main thread never waits behind its work.
    void readPairingLater();

    // Each device action returns at once; the bridge's answer comes back on the main thread.
    // Re-reads the addresses and the port, then asks for a fresh code when something listens.
    void requestPairingCode();
    void selectPairingAddress(const std::optional<LANAddress::Candidate>& candidate);
    void removePairing(const std::string& pairingId);
    // The completion receives nothing on success, otherwise the translated reason.
    void renamePairing(const std::string& pairingId, const std::string& name,
                       std::function<void(std::optional<QString>)> completion);
    void removeDeviceFinished(std::optional<std::string> message);
    void renameDeviceFinished(std::optional<PairingStore::Failure::Case> failure,
                              const std::function<void(std::optional<QString>)>& completion);

    // The name the phone shows for this computer: the host name without control characters, at
    // most 80 characters, "Mac" when nothing is left.
    static std::string pairingName(const std::optional<std::string>& hostName);

signals:
    void changed();  // devices, push registrations, code, address list and choice, QR, device error

private:
    void applyRead(uint64_t sequence, const Bridge::PairingSnapshot& pairing);
    void applyCode(const Bridge::PairingSnapshot& pairing);

    std::shared_ptr<Bridge> bridge_;
    StateChanges& changes_;
    Owner owner_;
    std::function<std::optional<std::string>()> hostName_;
    std::function<std::vector<LANAddress::Candidate>()> lanCandidates_;

    // The read whose code and addresses are shown: a pairing read and a full one can cross.
    uint64_t shownRead_ = 0;
    std::vector<PairedDevice> pairings_;
    std::optional<std::set<std::string>> registeredPushPairingIDs_;
    std::set<std::string> outdatedPairingIDs_;
    bool outdatedPairingAttempt_ = false;
    std::optional<PairingCode> pairingCode_;
    std::optional<std::string> pairingError_;
    std::vector<LANAddress::Candidate> pairingAddresses_;
    std::optional<LANAddress::Candidate> selectedPairingAddress_;
    std::optional<std::string> pairingQR_;
    // The port the addresses and the code were built for.
    uint16_t pairingPort_ = 0;
};

}  // namespace gavelink
