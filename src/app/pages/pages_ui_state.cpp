/*
 * Serves the projects and integrations pages from the application state. Project reads and edits
 * go to the settings state, and agent reports and installs go to the integrations state. The only
 * state kept here is the id of the install issue the user dismissed, which filters what
 * agentInstallIssue returns.
 */
#include "app/pages/pages_ui_state.h"

#include "app/app_state.h"

namespace gavelink {

AppStatePages::AppStatePages(AppState& state, QObject* parent) : PagesUiState(parent), state_(state) {
    connect(&state_.settings(), &SettingsState::changed, this, &PagesUiState::projectsChanged);
    connect(&state_.integrations(), &IntegrationsState::changed, this, &PagesUiState::integrationsChanged);
    // A locale change can alter translated text on both pages, so it is relayed to both signals.
    connect(&state_, &AppState::localeChanged, this, &PagesUiState::projectsChanged);
    connect(&state_, &AppState::localeChanged, this, &PagesUiState::integrationsChanged);
}

QString AppStatePages::localized(std::string_view key) const { return state_.settings().localized(key); }
std::vector<std::string> AppStatePages::allowlist() const { return state_.settings().allowlist(); }
std::optional<std::string> AppStatePages::settingsError() const { return state_.settings().settingsError(); }
bool AppStatePages::addProject(const std::string& path) { return state_.settings().addProject(path); }
bool AppStatePages::removeProject(const std::string& path) { return state_.settings().removeProject(path); }
InstallReport AppStatePages::claude() const { return state_.integrations().claude(); }
InstallReport AppStatePages::codex() const { return state_.integrations().codex(); }
CodexIntegrationSettings AppStatePages::codexSettings() const { return state_.integrations().codexSettings(); }
CodexHookTrustStatus AppStatePages::codexHookTrust() const { return state_.integrations().codexHookTrust(); }

// The issue is hidden only while its id equals the dismissed one: after dismissing id X, a later
// issue with id Y is returned again. The dismissal lives only in this adapter, so the integrations
// state still holds the issue.
std::optional<AgentInstallIssue> AppStatePages::agentInstallIssue() const {
    const auto& issue = state_.integrations().agentInstallIssue();
    if (issue && issue->id == dismissedIssueId_) return std::nullopt;
    return issue;
}

// Nothing in the integrations state changes here, so integrationsChanged is emitted by hand for
// the page to read again and drop the dismissed issue.
void AppStatePages::dismissAgentInstallIssue(const std::string& issueId) {
    dismissedIssueId_ = issueId;
    emit integrationsChanged();
}

bool AppStatePages::hasConfigurationBackups() const { return state_.integrations().hasConfigurationBackups(); }
// The path is handed over in its string form, or as nothing when the integrations state holds no
// unopened folder.
std::optional<std::string> AppStatePages::unopenedConfigurationBackups() const {
    const auto& folder = state_.integrations().unopenedConfigurationBackups();
    return folder ? std::optional(folder->string()) : std::nullopt;
}
AppInstallation AppStatePages::installation() const { return state_.integrations().installation(); }
void AppStatePages::refreshIntegrations() { state_.refreshIntegrations(); }
void AppStatePages::openConfigurationBackups() { state_.integrations().openConfigurationBackups(); }
void AppStatePages::installClaude(const HookSelection& selection, bool repair) { state_.integrations().installClaude(selection, repair); }
void AppStatePages::repairClaude() { state_.integrations().repairClaude(); }
void AppStatePages::installCodex(bool enable, bool repair) { state_.integrations().installCodex(enable, repair); }
void AppStatePages::updateCodexSettings(const CodexIntegrationSettings& settings) { state_.integrations().updateCodexSettings(settings); }

}  // namespace gavelink
