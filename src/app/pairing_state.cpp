/*
 * Keeps the pairing side of the application state: paired devices, push registrations, the pairing
 * code, the LAN addresses it may be shown for and the QR built from them. Reads from the bridge
 * are numbered through the owner, and a read older than the one shown is dropped, so a late answer
 * cannot bring back a withdrawn code. Changes go through StateChanges under the pairing group.
 * Removals and renames answer later through bridge callbacks, which a QPointer guards in case this
 * object is gone.
 */
#include "app/pairing_state.h"

#include <algorithm>

#include <QPointer>

#include "phone/pairing_qr.h"
#include "platform/log.h"
#include "platform/unicode.h"

namespace gavelink {

namespace {

// The limit passed to graphemePrefix for the host name placed in the pairing QR.
constexpr size_t kPairingNameLength = 80;

bool contains(const std::vector<LANAddress::Candidate>& list, const LANAddress::Candidate& candidate) {
    return std::find(list.begin(), list.end(), candidate) != list.end();
}

}  // namespace

PairingState::PairingState(std::shared_ptr<Bridge> bridge, StateChanges& changes, Owner owner,
                           std::function<std::optional<std::string>()> hostName,
                           std::function<std::vector<LANAddress::Candidate>()> lanCandidates, QObject* parent)
    : QObject(parent),
      bridge_(std::move(bridge)),
      changes_(changes),
      owner_(std::move(owner)),
      hostName_(std::move(hostName)),
      lanCandidates_(std::move(lanCandidates)) {}

// The device, registration and outdated lists are assigned whatever the sequence; only the code
// part goes through applyRead, which can drop a stale read.
void PairingState::apply(uint64_t sequence, Bridge::PairingSnapshot pairing) {
    changes_.assign(pairings_, std::move(pairing.devices), kPairingGroup);
    changes_.assign(registeredPushPairingIDs_, std::move(pairing.registeredPushPairingIDs), kPairingGroup);
    changes_.assign(outdatedPairingIDs_, std::move(pairing.outdatedPairingIDs), kPairingGroup);
    changes_.assign(outdatedPairingAttempt_, pairing.outdatedPairingAttempt, kPairingGroup);
    applyRead(sequence, pairing);
}

// Reads synchronously on the caller's thread. A stopped bridge queue throws SerialQueue::Stopped,
// which ends the refresh with nothing changed; the number is taken before the read so that it
// ranks against reads started earlier or later.
void PairingState::refreshPairing() {
    if (!owner_.live()) return;
    const uint64_t sequence = owner_.nextRead();
    Bridge::PairingSnapshot pairing;
    try {
        pairing = bridge_->pairingSnapshot();
    } catch (const SerialQueue::Stopped&) {
        return;
    }
    // Only the code, addresses and QR are applied here; the device lists change only through
    // apply.
    StateChanges::Scope scope(changes_);
    applyRead(sequence, pairing);
}

void PairingState::readPairingLater() {
    if (!owner_.live()) return;
    const uint64_t sequence = owner_.nextRead();
    // The bridge answers later, so the QPointer detects a destroyed PairingState and the live
    // check skips an owner that has stopped.
    QPointer<PairingState> weak(this);
    bridge_->pairingSnapshotLater([weak, sequence](Bridge::PairingSnapshot pairing) {
        if (!weak || !weak->owner_.live()) return;
        StateChanges::Scope scope(weak->changes_);
        weak->applyRead(sequence, pairing);
    });
}

void PairingState::applyRead(uint64_t sequence, const Bridge::PairingSnapshot& pairing) {
    // A read taken before the one shown would bring back a code that has since changed.
    if (sequence < shownRead_) return;
    shownRead_ = sequence;
    applyCode(pairing);
}

void PairingState::applyCode(const Bridge::PairingSnapshot& pairing) {
    auto candidates = lanCandidates_();
    const uint16_t port = pairing.port;
    std::optional<PairingCode> code = pairing.code;
    // Any change in the address list or port clears the bridge's code as well as the copy held
    // here, so a code is never shown against an address or port it was not made for.
    if (candidates != pairingAddresses_ || port != pairingPort_) {
        // A code shown for an address or port that no longer holds is withdrawn.
        bridge_->clearPairingCode();
        code.reset();
        changes_.assign(pairingAddresses_, candidates, kPairingGroup);
        pairingPort_ = port;
        // The selection survives a new list only if its address is still in it; otherwise
        // LANAddress::preferred picks one from the new list.
        if (!selectedPairingAddress_ || !contains(pairingAddresses_, *selectedPairingAddress_))
            changes_.assign(selectedPairingAddress_, LANAddress::preferred(pairingAddresses_), kPairingGroup);
    }
    // The owner hears of every port read, whether or not it changed.
    owner_.portRead(port);
    changes_.assign(pairingCode_, std::move(code), kPairingGroup);

    std::optional<std::string> qr;
    // A QR needs a chosen address, a nonzero port and a code; if any is missing, qr stays empty
    // and replaces an earlier QR.
    if (selectedPairingAddress_ && port != 0 && pairingCode_) {
        PairingQR payload{pairingName(hostName_()), selectedPairingAddress_->ip, port, pairingCode_->value,
                          pairingCode_->expiresAt};
        // A payload that cannot be built is logged and leaves the QR empty instead of failing the
        // whole read.
        try {
            qr = payload.payload();
        } catch (const std::exception& e) {
            logError(std::string("[AppState] pairing QR payload not built: ") + e.what());
        }
    }
    changes_.assign(pairingQR_, std::move(qr), kPairingGroup);
}

void PairingState::requestPairingCode() {
    if (!owner_.live()) return;
    // Reads synchronously first, so pairingPort_ reflects the bridge's current port; with port 0
    // no code is requested.
    refreshPairing();
    // refreshPairing has just built the pairing information for the bridge's current port, so
    // that port is the one the code would be shown for.
    if (pairingPort_ != 0) bridge_->regeneratePairingCode();
}

void PairingState::selectPairingAddress(const std::optional<LANAddress::Candidate>& candidate) {
    // Choosing the current address again (or none again) does nothing, and an address outside the
    // list is ignored, so the selection is always empty or one of pairingAddresses_.
    if (!owner_.live() || candidate == selectedPairingAddress_) return;
    if (candidate && !contains(pairingAddresses_, *candidate)) return;
    StateChanges::Scope scope(changes_);
    // The code and QR are cleared before the new read, so a code made for the old address is never
    // shown against the new one.
    bridge_->clearPairingCode();
    // Numbered like a read: one taken before the code was withdrawn must not bring it back.
    shownRead_ = owner_.nextRead();
    changes_.assign(pairingCode_, std::optional<PairingCode>(), kPairingGroup);
    changes_.assign(pairingQR_, std::optional<std::string>(), kPairingGroup);
    changes_.assign(selectedPairingAddress_, candidate, kPairingGroup);
    // Choosing no address stops here: the code and QR stay empty until an address is chosen.
    if (!candidate) return;
    refreshPairing();
    if (pairingPort_ != 0) bridge_->regeneratePairingCode();
}

void PairingState::removePairing(const std::string& pairingId) {
    if (!owner_.live()) return;
    QPointer<PairingState> weak(this);
    // The callback holds only a QPointer, so the result is dropped if this PairingState is
    // destroyed before the bridge answers.
    bridge_->removePairing(pairingId, [weak](std::optional<std::string> message) {
        if (weak) weak->removeDeviceFinished(std::move(message));
    });
}

void PairingState::renamePairing(const std::string& pairingId, const std::string& name,
                                 std::function<void(std::optional<QString>)> completion) {
    if (!owner_.live()) return;
    QPointer<PairingState> weak(this);
    bridge_->renamePairing(pairingId, name,
                           [weak, completion = std::move(completion)](
                               std::optional<PairingStore::Failure::Case> failure) {
                               if (weak) weak->renameDeviceFinished(failure, completion);
                           });
}

void PairingState::removeDeviceFinished(std::optional<std::string> message) {
    // The bridge's message replaces pairingError_, so an empty one clears the earlier error; the
    // owner then reads the list again with no completion.
    StateChanges::Scope scope(changes_);
    changes_.assign(pairingError_, std::move(message), kPairingGroup);
    owner_.refresh({});
}

void PairingState::renameDeviceFinished(std::optional<PairingStore::Failure::Case> failure,
                                        const std::function<void(std::optional<QString>)>& completion) {
    std::optional<QString> message;
    if (failure) {
        // The default text for any failure not singled out below; the keys are English text that
        // owner_.localized translates.
        const char* key = "Could not save the device name. Check storage access and try again.";
        if (*failure == PairingStore::Failure::invalidDevice)
            key = "Enter a name with 1\u201380 characters and no control characters.";
        else if (*failure == PairingStore::Failure::deviceNotFound)
            key = "This iPhone is no longer paired. Close this dialog and check the device list.";
        message = owner_.localized(key);
    }
    // Answered once the list is read again, so that a sheet closing on success leaves the new
    // name on show, not the old one until a later read.
    owner_.refresh([completion, message] {
        if (completion) completion(message);
    });
}

// Builds the device name put in the QR from the host name, and falls back to "Mac" when there is
// none or when nothing is left after filtering.
std::string PairingState::pairingName(const std::optional<std::string>& hostName) {
    std::string kept;
    const std::string source = hostName.value_or("Mac");
    // Drop control characters scalar by scalar, keeping the bytes of everything else.
    for (size_t i = 0; i < source.size();) {
        const unsigned char lead = static_cast<unsigned char>(source[i]);
        // Length from the UTF-8 lead byte: 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4; a stray
        // continuation byte (0x80 to 0xBF) counts as 1, so the loop always advances.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the string is shortened to the bytes that are left, so
        // piece never reaches past the end.
        if (i + length > source.size()) length = source.size() - i;
        const std::string_view piece(source.data() + i, length);
        const std::u32string scalars = decodeUTF8(piece);
        bool control = false;
        // A piece is dropped whole if any scalar it decodes to is a control or format character.
        for (char32_t c : scalars) control = control || isControlOrFormat(c);
        if (!control) kept.append(piece);
        i += length;
    }
    // The name is cut to kPairingNameLength through graphemePrefix, and a host name made only of
    // control characters ends empty here and becomes "Mac".
    std::string name = graphemePrefix(kept, kPairingNameLength);
    return name.empty() ? "Mac" : name;
}

}  // namespace gavelink
