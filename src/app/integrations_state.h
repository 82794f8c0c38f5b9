#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "app/app_readiness.h"
#include "app/folder_opener.h"
#include "app/state_changes.h"
#include "bridge/bridge.h"
#include "integrations/agent_config_backups.h"
#include "integrations/agent_config_installer.h"
#include "integrations/agent_install_issue.h"
#include "integrations/codex_hook_trust_monitor.h"

namespace gavelink {

// The agents' configurations: what each agent's hooks look like, the last install's problem, the
// backups of the files changed, the Codex options and whether Codex trusts the hooks. Inspections
// and installs run on a queue of their own and report back on the main thread. The application
// state owns it; the integrations page reads and acts through it. Main thread only.
class IntegrationsState final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<Bridge> bridge;
        std::shared_ptr<MainQueue> mainQueue;
        std::unique_ptr<AgentConfigInstaller> claudeInstaller;
        std::unique_ptr<AgentConfigInstaller> codexInstaller;
        AgentConfigBackups configurationBackups;
        AppInstallation installation;
        // Built from the Codex installer's trust target when absent.
        std::shared_ptr<CodexHookTrustMonitor> trustMonitor;
        OpenFolder openFolder;
    };
    // What the integrations need of the state that owns them.
    struct Owner {
        std::function<bool()> live;
        std::function<void()> refresh;
        // A Codex option that could not be saved, with the reason.
        std::function<void(const std::optional<std::string>& failure)> reportUnsaved;
    };

    IntegrationsState(Dependencies dependencies, StateChanges& changes, Owner owner, QObject* parent = nullptr);
    ~IntegrationsState() override;

    // Lets the task at hand finish and drops the rest. Idempotent.
    void stop();

    const InstallReport& claude() const { return claude_; }
    const InstallReport& codex() const { return codex_; }
    const std::optional<AgentInstallIssue>& agentInstallIssue() const { return agentInstallIssue_; }
    bool hasConfigurationBackups() const { return hasConfigurationBackups_; }
    const CodexIntegrationSettings& codexSettings() const { return codexSettings_; }
    CodexHookTrustStatus codexHookTrust() const { return codexHookTrust_; }
    const AgentConfigBackups& configurationBackups() const { return configurationBackups_; }
    // The backups folder that the desktop did not open at the last "Show Backups", so that the
    // page can name it; cleared by the next attempt that opens it or finds no backups.
    const std::optional<std::filesystem::path>& unopenedConfigurationBackups() const {
        return backupsShowing_.unopened();
    }
    const AppInstallation& installation() const { return installation_; }
    // Whether the program runs from where it counts as installed; resolved once, as the program
    // does not move while it runs.
    bool inApplicationsFolder() const { return inApplicationsFolder_; }

    // Inspects the agents' configurations off the main thread; the reports arrive later, with `changed`.
    void refreshIntegrations();
    // An inspection or install of the agents' configurations is under way.
    bool integrationsBusy() const { return integrationWork_ > 0; }

    void updateCodexSettings(const CodexIntegrationSettings& settings);
    void installCodex(bool enabled, bool repair);
    void installClaude(const HookSelection& selection, bool repair);
    void repairClaude();
    void openConfigurationBackups();

signals:
    void changed();  // agent reports, install issue, backups, Codex settings and trust

private:
    // What the configuration queue found, for the main thread to take over.
    struct IntegrationReading {
        bool hasBackups = false;
        InstallReport claude;
        InstallReport codex;
        std::optional<AgentInstallIssue> issue;  // a failed or manual install
        std::optional<std::string> installedAgent;  // an install that went through
    };

    void readIntegrations(std::function<void(IntegrationReading&)> install);
    void applyIntegrations(IntegrationReading reading);
    void installAgent(AgentConfigInstaller& installer, const HookSelection& selection, bool repair);
    void reportInstallationRequired(const AgentConfigInstaller& installer);
    bool codexConnected() const;
    bool claudeActivityHooked() const;

    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<MainQueue> mainQueue_;
    StateChanges& changes_;
    Owner owner_;
    std::unique_ptr<AgentConfigInstaller> claudeInstaller_;
    std::unique_ptr<AgentConfigInstaller> codexInstaller_;
    AgentConfigBackups configurationBackups_;
    AppInstallation installation_;
    bool inApplicationsFolder_;
    std::shared_ptr<CodexHookTrustMonitor> codexTrustMonitor_;
    OpenFolder openFolder_;

    int integrationWork_ = 0;
    InstallReport claude_;
    InstallReport codex_;
    std::optional<AgentInstallIssue> agentInstallIssue_;
    bool hasConfigurationBackups_ = false;
    FolderShowing backupsShowing_;
    CodexIntegrationSettings codexSettings_;
    CodexHookTrustStatus codexHookTrust_ = CodexHookTrustStatus::notConnected;
    // Reads and writes the agents' configuration files. Declared last, so it stops (finishing
    // the task at hand) before the installers it uses go.
    std::unique_ptr<SerialQueue> configurationQueue_;
};

}  // namespace gavelink
