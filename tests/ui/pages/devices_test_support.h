/*
 * Test fixtures for the devices page: a fixed pairing clock, a device factory, and
 * FakeDevicesState, a DevicesUiState whose getters return plain public fields that the test sets
 * directly. Actions the page asks for, such as code requests, address selections and removals, are
 * only recorded. Each rename keeps its completion, so the test decides when and how the rename
 * ends. A test changes fields and then calls publish, which emits pairingChanged so that views
 * read the state again.
 */
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/pages/devices_ui_state.h"

namespace gavelink::testing {

// A fixed instant keeps every date in the tests reproducible; devices and pairing codes are placed
// relative to it.
inline Date pairingNow() { return Date::fromSecondsSince1970(1'765'500'000); }

inline PairedDevice device(const std::string& id, const std::string& name) {
    // The install identifier is the pairing id with an "install-" prefix, and the pairing is dated
    // one day (86400 seconds) before pairingNow.
    return PairedDevice{id, "install-" + id, name, pairingNow() - 86400};
}

// The devices page's state as plain fields; actions are recorded, and renames wait for the test
// to answer them.
class FakeDevicesState : public DevicesUiState {
public:
    std::string language = "en";
    Date clock = pairingNow();
    std::vector<PairedDevice> devices;
    // Registrations start as a readable empty set rather than nullopt, so a fresh fake's devices
    // read as awaiting registration instead of unknown.
    std::optional<std::set<std::string>> registered = std::set<std::string>{};
    std::set<std::string> outdated;
    bool outdatedAttempt = false;
    std::optional<std::string> error;
    std::optional<PairingCode> code;
    std::optional<std::string> qr;
    std::vector<LANAddress::Candidate> addresses;
    std::optional<LANAddress::Candidate> selected;
    uint16_t listeningPort = 0;

    // The fields from here on record the calls the page makes, in order, for the test to assert
    // on.
    int codeRequests = 0;
    std::vector<std::optional<LANAddress::Candidate>> selections;
    std::vector<std::string> removals;
    struct Rename {
        std::string id;
        std::string name;
        // The completion is stored without being called; the test later calls it with nullopt or
        // an error text, which lets it inspect the page while a rename is still on its way.
        std::function<void(std::optional<QString>)> completion;
    };
    std::vector<Rename> renames;

    AppLocalization localization() const override { return AppLocalization(language); }
    Date now() const override { return clock; }
    std::vector<PairedDevice> pairings() const override { return devices; }
    std::optional<std::set<std::string>> registeredPushPairingIDs() const override { return registered; }
    std::set<std::string> outdatedPairingIDs() const override { return outdated; }
    bool outdatedPairingAttempt() const override { return outdatedAttempt; }
    std::optional<std::string> pairingError() const override { return error; }
    std::optional<PairingCode> pairingCode() const override { return code; }
    std::optional<std::string> pairingQR() const override { return qr; }
    std::vector<LANAddress::Candidate> pairingAddresses() const override { return addresses; }
    std::optional<LANAddress::Candidate> selectedPairingAddress() const override { return selected; }
    uint16_t port() const override { return listeningPort; }
    void requestPairingCode() override { ++codeRequests; }
    void selectPairingAddress(const std::optional<LANAddress::Candidate>& candidate) override {
        selections.push_back(candidate);
    }
    void removePairing(const std::string& pairingId) override { removals.push_back(pairingId); }
    void renameDevice(const std::string& pairingId, const std::string& name,
                      std::function<void(std::optional<QString>)> completion) override {
        renames.push_back({pairingId, name, std::move(completion)});
    }
    // Getters return whatever the fields hold at any moment, so the page only reacts once this
    // signal is emitted.
    void publish() { emit pairingChanged(); }
};

}  // namespace gavelink::testing
