/*
 * Serves the devices page from the application state. Every getter reads the pairing state, or the
 * service state for the port, at the moment it is called. Each action passes straight on to the
 * pairing state. The page learns of changes only through the two forwarded signals, and then reads
 * the getters again.
 */
#include "app/pages/devices_ui_state.h"

#include "app/app_state.h"

namespace gavelink {

AppStateDevices::AppStateDevices(AppState& state, QObject* parent) : DevicesUiState(parent), state_(state) {
    // Signal-to-signal connections carry no data: pairingChanged only tells the page to read the
    // getters again.
    connect(&state_.pairing(), &PairingState::changed, this, &DevicesUiState::pairingChanged);
    // The port belongs to the service group but decides the code button.
    connect(&state_.service(), &ServiceState::changed, this, &DevicesUiState::pairingChanged);
    // The language can change in two ways, through the chosen setting or through the system locale
    // that the owner reports, and both end in languageChanged.
    connect(&state_.settings(), &SettingsState::languageChanged, this, &DevicesUiState::languageChanged);
    connect(&state_, &AppState::localeChanged, this, &DevicesUiState::languageChanged);
}

// Built anew on each call from the chosen language, so it never lags behind a language change.
AppLocalization AppStateDevices::localization() const { return AppLocalization::current(state_.settings().language()); }
Date AppStateDevices::now() const { return systemNow(); }
std::vector<PairedDevice> AppStateDevices::pairings() const { return state_.pairing().pairings(); }
std::optional<std::set<std::string>> AppStateDevices::registeredPushPairingIDs() const {
    return state_.pairing().registeredPushPairingIDs();
}
std::set<std::string> AppStateDevices::outdatedPairingIDs() const { return state_.pairing().outdatedPairingIDs(); }
bool AppStateDevices::outdatedPairingAttempt() const { return state_.pairing().outdatedPairingAttempt(); }
std::optional<std::string> AppStateDevices::pairingError() const { return state_.pairing().pairingError(); }
std::optional<PairingCode> AppStateDevices::pairingCode() const { return state_.pairing().pairingCode(); }
std::optional<std::string> AppStateDevices::pairingQR() const { return state_.pairing().pairingQR(); }
std::vector<LANAddress::Candidate> AppStateDevices::pairingAddresses() const { return state_.pairing().pairingAddresses(); }
std::optional<LANAddress::Candidate> AppStateDevices::selectedPairingAddress() const {
    return state_.pairing().selectedPairingAddress();
}
uint16_t AppStateDevices::port() const { return state_.service().port(); }

// Returns at once; the pairing state reads again and asks the bridge for a code only when a port
// is known, and the code reaches the page later through pairingChanged.
void AppStateDevices::requestPairingCode() { state_.pairing().requestPairingCode(); }

void AppStateDevices::selectPairingAddress(const std::optional<LANAddress::Candidate>& candidate) {
    state_.pairing().selectPairingAddress(candidate);
}

void AppStateDevices::removePairing(const std::string& pairingId) { state_.pairing().removePairing(pairingId); }

void AppStateDevices::renameDevice(const std::string& pairingId, const std::string& name,
                                   std::function<void(std::optional<QString>)> completion) {
    // The completion is moved into the pairing state, which passes it to the owner's refresh so it
    // runs after the list has been read again.
    state_.pairing().renamePairing(pairingId, name, std::move(completion));
}

}  // namespace gavelink
