/*
 * Adapts the app-wide AppState to the SettingsUiState interface that the settings page reads. Each
 * getter reads AppState or its settings, pairing and integrations parts at the moment it is
 * called, with nothing cached. The constructor funnels all of their change signals into the single
 * `changed` signal, so any change makes the page read again.
 */
#include "ui/pages/settings_app_state.h"

#include "app/app_state.h"

namespace gavelink {

AppStateSettings::AppStateSettings(AppState& state, QObject* parent) : SettingsUiState(parent), state_(state) {
    // Three AppState signals and the changed signals of three sub-states all go to `changed`.
    for (auto signal : {&AppState::serviceChanged, &AppState::approvalsChanged, &AppState::localeChanged})
        connect(&state_, signal, this, &SettingsUiState::changed);
    connect(&state_.settings(), &SettingsState::changed, this, &SettingsUiState::changed);
    connect(&state_.pairing(), &PairingState::changed, this, &SettingsUiState::changed);
    connect(&state_.integrations(), &IntegrationsState::changed, this, &SettingsUiState::changed);
}

AppLanguage AppStateSettings::language() const { return state_.settings().language(); }
void AppStateSettings::setLanguage(AppLanguage language) { state_.settings().setLanguage(language); }
std::optional<std::string> AppStateSettings::settingsError() const { return state_.settings().settingsError(); }
AppLocalization AppStateSettings::localization() const { return AppLocalization::current(state_.settings().language()); }

SettingsFacts AppStateSettings::facts() const {
    // One snapshot supplies readiness, the storage issue, the push configuration and the
    // Applications check, so these four values come from the same moment. The other fields are
    // read live below.
    const DiagnosticsReport::Snapshot snapshot = state_.diagnosticsSnapshot();
    SettingsFacts f;
    f.readiness = snapshot.readiness;
    f.lanAddress = state_.lanAddress();
    f.hasApprovalStorageIssue = snapshot.hasApprovalStorageIssue;
    f.claude = state_.integrations().claude();
    f.codex = state_.integrations().codex();
    f.codexHookTrust = state_.integrations().codexHookTrust();
    f.lastPushMismatch = state_.lastPushMismatch();
    f.pushConfiguration = snapshot.configuration;
    f.installationPath = state_.integrations().installation().url.string();
    f.inApplicationsFolder = snapshot.inApplications;
    return f;
}

// The report text is built from a fresh snapshot on each call.
std::string AppStateSettings::diagnosticsReport() const { return DiagnosticsReport::textNow(state_.diagnosticsSnapshot()); }

void AppStateSettings::refresh() { state_.refresh(); }
void AppStateSettings::refreshIntegrations() { state_.refreshIntegrations(); }

}  // namespace gavelink
