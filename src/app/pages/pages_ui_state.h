#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_readiness.h"
#include "integrations/agent_config_installer.h"
#include "integrations/agent_install_issue.h"
#include "integrations/codex_hook_trust_status.h"
#include "integrations/codex_integration_settings.h"

namespace gavelink {

class AppState;

// What the projects and integrations pages read and ask of the application state. The pages only
// see this, so each one is tested on a small fake; `AppStatePages` serves it from the real state.
class PagesUiState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString localized(std::string_view key) const = 0;

    // --- projects ---
    virtual std::vector<std::string> allowlist() const = 0;
    // The reason the last setting could not be saved, translated, or nothing.
    virtual std::optional<std::string> settingsError() const = 0;
    // Both store at once and tell the bridge before the list is read back; false when not saved.
    virtual bool addProject(const std::string& path) = 0;
    virtual bool removeProject(const std::string& path) = 0;

    // --- integrations ---
    virtual InstallReport claude() const = 0;
    virtual InstallReport codex() const = 0;
    virtual CodexIntegrationSettings codexSettings() const = 0;
    virtual CodexHookTrustStatus codexHookTrust() const = 0;
    virtual std::optional<AgentInstallIssue> agentInstallIssue() const = 0;
    virtual void dismissAgentInstallIssue(const std::string& issueId) = 0;
    virtual bool hasConfigurationBackups() const = 0;
    // The backups folder that nothing on the desktop opened when last asked, to name on the page.
    virtual std::optional<std::string> unopenedConfigurationBackups() const = 0;
    virtual AppInstallation installation() const = 0;
    // Running from a location that goes away: the agents' configurations must not be pointed at it.
    bool readOnlyLocation() const { return installation().isOnDiskImage; }

    virtual void refreshIntegrations() = 0;
    virtual void openConfigurationBackups() = 0;
    virtual void installClaude(const HookSelection& selection, bool repair) = 0;
    virtual void repairClaude() = 0;
    virtual void installCodex(bool enable, bool repair) = 0;
    virtual void updateCodexSettings(const CodexIntegrationSettings& settings) = 0;

signals:
    void projectsChanged();
    void integrationsChanged();
};

// The pages' view of the application's one state object.
class AppStatePages final : public PagesUiState {
    Q_OBJECT
public:
    explicit AppStatePages(AppState& state, QObject* parent = nullptr);

    QString localized(std::string_view key) const override;
    std::vector<std::string> allowlist() const override;
    std::optional<std::string> settingsError() const override;
    bool addProject(const std::string& path) override;
    bool removeProject(const std::string& path) override;
    InstallReport claude() const override;
    InstallReport codex() const override;
    CodexIntegrationSettings codexSettings() const override;
    CodexHookTrustStatus codexHookTrust() const override;
    std::optional<AgentInstallIssue> agentInstallIssue() const override;
    void dismissAgentInstallIssue(const std::string& issueId) override;
    bool hasConfigurationBackups() const override;
    std::optional<std::string> unopenedConfigurationBackups() const override;
    AppInstallation installation() const override;
    void refreshIntegrations() override;
    void openConfigurationBackups() override;
    void installClaude(const HookSelection& selection, bool repair) override;
    void repairClaude() override;
    void installCodex(bool enable, bool repair) override;
    void updateCodexSettings(const CodexIntegrationSettings& settings) override;

private:
    AppState& state_;
    // The state keeps an issue until the next install replaces it; an issue the user has
    // dismissed is not shown again.
    std::string dismissedIssueId_;
};

}  // namespace gavelink
