/*
 * Serves the settings page. A change in the service, approvals, settings, pairing or integrations
 * group, or in the locale, is relayed as the page's single changed signal. facts gathers the
 * page's values in one call, and only the diagnostics report forces a fresh bridge read before it
 * is built.
 */
#include "app/pages/settings_app_state.h"

#include "app/app_state.h"
#include "app/state_readiness.h"

namespace gavelink {

AppStateSettings::AppStateSettings(AppState& state, QObject* parent) : SettingsUiState(parent), state_(state) {
    connect(&state_.service(), &ServiceState::changed, this, &SettingsUiState::changed);
    connect(&state_.approvals(), &ApprovalsState::changed, this, &SettingsUiState::changed);
    connect(&state_, &AppState::localeChanged, this, &SettingsUiState::changed);
    connect(&state_.settings(), &SettingsState::changed, this, &SettingsUiState::changed);
    connect(&state_.pairing(), &PairingState::changed, this, &SettingsUiState::changed);
    connect(&state_.integrations(), &IntegrationsState::changed, this, &SettingsUiState::changed);
}

AppLanguage AppStateSettings::language() const { return state_.settings().language(); }
void AppStateSettings::setLanguage(AppLanguage language) { state_.settings().setLanguage(language); }
std::optional<std::string> AppStateSettings::settingsError() const { return state_.settings().settingsError(); }
AppLocalization AppStateSettings::localization() const { return AppLocalization::current(state_.settings().language()); }

// Readiness, the approval-storage flag, the push configuration and the installed-location flag
// come from one diagnostics snapshot, so they agree with the report that would be copied now; the
// other fields are read directly.
SettingsFacts AppStateSettings::facts() const {
    const DiagnosticsReport::Snapshot snapshot = diagnosticsSnapshotOf(state_);
    SettingsFacts f;
    f.readiness = snapshot.readiness;
    f.lanAddress = state_.service().lanAddress();
    f.hasApprovalStorageIssue = snapshot.hasApprovalStorageIssue;
    f.claude = state_.integrations().claude();
    f.codex = state_.integrations().codex();
    f.codexHookTrust = state_.integrations().codexHookTrust();
    f.lastPushMismatch = state_.service().lastPushMismatch();
    f.pushConfiguration = snapshot.configuration;
    f.installationPath = state_.integrations().installation().url.string();
    f.inApplicationsFolder = snapshot.inApplications;
    return f;
}

std::string AppStateSettings::diagnosticsReport() const {
    // Of the bridge as it is now: a refresh only asks for a read that comes later.
    state_.readNow();
    // The snapshot is taken after readNow, so the copied text includes what that read brought in.
    return DiagnosticsReport::textNow(diagnosticsSnapshotOf(state_));
}

void AppStateSettings::refresh() { state_.refresh(); }
void AppStateSettings::refreshIntegrations() { state_.refreshIntegrations(); }

}  // namespace gavelink
