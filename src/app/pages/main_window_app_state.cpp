/*
 * Adapts the application state to the main window's interface. Section, approval, language and
 * fact changes in the owning groups are relayed as the window's signals, and overviewFacts copies
 * the overview values out of the state in one call.
 */
#include "app/pages/main_window_app_state.h"

#include "app/state_readiness.h"

namespace gavelink {

AppMainWindowState::AppMainWindowState(AppState& state, QObject* parent) : MainWindowUiState(parent), state_(state) {
    connect(&state_, &AppState::sectionChanged, this, &MainWindowUiState::sectionChanged);
    // The sheet's approval changes with the approval lists.
    connect(&state_.approvals(), &ApprovalsState::changed, this, &MainWindowUiState::presentedApprovalChanged);
    connect(&state_.settings(), &SettingsState::languageChanged, this, &MainWindowUiState::languageChanged);
    connect(&state_, &AppState::localeChanged, this, &MainWindowUiState::languageChanged);
    // The project list is a setting; everything else the overview reads is service, pairing or agent state.
    connect(&state_.service(), &ServiceState::changed, this, &MainWindowUiState::factsChanged);
    connect(&state_.settings(), &SettingsState::changed, this, &MainWindowUiState::factsChanged);
    connect(&state_.pairing(), &PairingState::changed, this, &MainWindowUiState::factsChanged);
    connect(&state_.integrations(), &IntegrationsState::changed, this, &MainWindowUiState::factsChanged);
}

// All fields come from this one call, so a presenter never mixes a port from one moment with a
// readiness from another; readiness is computed from the whole state here, not stored.
OverviewFacts AppMainWindowState::overviewFacts() const {
    OverviewFacts facts;
    facts.port = state_.service().port();
    facts.lanAddress = state_.service().lanAddress();
    facts.projectCount = state_.settings().allowlist().size();
    facts.pairingCount = state_.pairing().pairings().size();
    facts.pushRegisteredDevices = state_.pairing().pushRegisteredDevices();
    facts.claude = state_.integrations().claude();
    facts.codex = state_.integrations().codex();
    facts.codexHookTrust = state_.integrations().codexHookTrust();
    facts.inApplicationsFolder = state_.integrations().inApplicationsFolder();
    facts.readiness = readinessOf(state_);
    return facts;
}

}  // namespace gavelink
