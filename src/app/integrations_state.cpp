/*
 * Keeps the app's view of the Claude Code and Codex hook integrations and carries out changes to
 * them. Reading and installing run on a serial configuration queue, the only place the installers
 * and backups folder are used. Each result is posted back to the main queue and applied through
 * StateChanges in the integrations group. Applying a reading also tells the Codex trust monitor
 * and the bridge whether Codex is connected. integrationWork_ counts queued readings and backup
 * checks whose answer has not yet reached the main queue. Entry points do nothing once the owner
 * is no longer live, and on a disk image setup requests become an installation-required issue.
 */
#include "app/integrations_state.h"

#include <mutex>

#include <QPointer>

#include "integrations/codex_hook_trust_query.h"
#include "integrations/codex_hooks_installer.h"

namespace gavelink {

IntegrationsState::IntegrationsState(Dependencies d, StateChanges& changes, Owner owner, QObject* parent)
    : QObject(parent),
      bridge_(std::move(d.bridge)),
      mainQueue_(std::move(d.mainQueue)),
      changes_(changes),
      owner_(std::move(owner)),
      claudeInstaller_(std::move(d.claudeInstaller)),
      codexInstaller_(std::move(d.codexInstaller)),
      configurationBackups_(std::move(d.configurationBackups)),
      installation_(std::move(d.installation)),
      inApplicationsFolder_(AppInstallation::isInApplicationsFolder(installation_.url)),
      codexTrustMonitor_(std::move(d.trustMonitor)),
      openFolder_(std::move(d.openFolder)) {
    // Read once here; afterwards the value is replaced only by what the bridge's setIntegrations
    // returns.
    codexSettings_ = bridge_->codexSettings();
    // With no monitor given, one is built here. The trust target is known only when the Codex
    // installer is a CodexHooksInstaller; otherwise it stays empty.
    if (!codexTrustMonitor_) {
        std::optional<CodexHookTrustTarget> target;
        if (auto* codex = dynamic_cast<CodexHooksInstaller*>(codexInstaller_.get())) target = codex->trustTarget();
        // Finding Codex runs the login shell, which can take seconds: done once, on the monitor's own
        // queue when the first check runs, never on the main thread while the window opens.
        struct Discovery {
            std::once_flag once;
            CodexHookTrustQuery query;
        };
        auto discovery = std::make_shared<Discovery>();
        codexTrustMonitor_ = CodexHookTrustMonitor::create(
            target,
            [discovery](const CodexHookTrustTarget& t) {
                // call_once runs discovery a single time even when checks overlap; every later
                // check reuses the discovered query.
                std::call_once(discovery->once, [&] { discovery->query = CodexHookTrustQuery::discovered(); });
                return discovery->query.run(t);
            },
            *mainQueue_);
    }
    // Statuses that arrive after this object is destroyed find the QPointer null and are dropped;
    // the destructor also clears the callback.
    QPointer<IntegrationsState> weak(this);
    codexTrustMonitor_->onChange = [weak](CodexHookTrustStatus status) {
        if (!weak) return;
        StateChanges::Scope scope(weak->changes_);
        weak->changes_.assign(weak->codexHookTrust_, status, kIntegrationsGroup);
    };
    configurationQueue_ = std::make_unique<SerialQueue>("app.gavelink.Gavelink.agent-configuration");
}

IntegrationsState::~IntegrationsState() {
    // The queue is stopped before the monitor callback is cleared and before any member is
    // destroyed.
    stop();
    if (codexTrustMonitor_) codexTrustMonitor_->onChange = nullptr;
}

void IntegrationsState::stop() { configurationQueue_->stop(); }

bool IntegrationsState::codexConnected() const {
    return codex_.state.isInstalled() && codex_.state.installedSelection().connected;
}

bool IntegrationsState::claudeActivityHooked() const {
    // Activity counts only when Claude is installed, connected and has the activity hook selected.
    const auto selection = claude_.state.installedSelection();
    return claude_.state.isInstalled() && selection.connected && selection.activity;
}

void IntegrationsState::refreshIntegrations() { readIntegrations(nullptr); }

// The optional install step runs on the queue before inspection, so the reading shows what it just
// wrote.
void IntegrationsState::readIntegrations(std::function<void(IntegrationReading&)> install) {
    if (!owner_.live()) return;
    ++integrationWork_;
    QPointer<IntegrationsState> weak(this);
    // The installers and the backups folder are used on this queue only; the queue stops before
    // they go, so `this` outlives every task.
    configurationQueue_->post([this, weak, install = std::move(install), mainQueue = mainQueue_] {
        IntegrationReading reading;
        if (install) install(reading);
        reading.hasBackups = configurationBackups_.hasBackups();
        reading.claude = claudeInstaller_->inspect();
        reading.codex = codexInstaller_->inspect();
        // The reading is held in a shared pointer and moved out once, on the main queue.
        auto found = std::make_shared<IntegrationReading>(std::move(reading));
        mainQueue->post([weak, found] {
            if (weak) weak->applyIntegrations(std::move(*found));
        });
    });
}

void IntegrationsState::applyIntegrations(IntegrationReading reading) {
    // The counter drops before the live check, so each posted reading is balanced even after the
    // owner has stopped.
    --integrationWork_;
    if (!owner_.live()) return;
    StateChanges::Scope scope(changes_);
    // A new issue replaces the old one. A successful install clears an existing issue only if it
    // names the same agent, so success for one agent leaves another agent's issue in place.
    if (reading.issue) {
        changes_.assign(agentInstallIssue_, std::move(reading.issue), kIntegrationsGroup);
    } else if (reading.installedAgent && agentInstallIssue_ && agentInstallIssue_->agentName == *reading.installedAgent) {
        // This agent is set up now: an earlier problem with it no longer holds.
        changes_.assign(agentInstallIssue_, std::optional<AgentInstallIssue>(), kIntegrationsGroup);
    }
    changes_.assign(hasConfigurationBackups_, reading.hasBackups, kIntegrationsGroup);
    changes_.assign(claude_, std::move(reading.claude), kIntegrationsGroup);
    changes_.assign(codex_, std::move(reading.codex), kIntegrationsGroup);

    // Computed from the Codex reading just assigned, so the monitor and the bridge see the new
    // state.
    const bool connected = codexConnected();
    codexTrustMonitor_->refresh(connected);
    // If the bridge's queue has stopped, the call throws Stopped and the owner refresh is skipped.
    try {
        changes_.assign(codexSettings_, bridge_->setIntegrations(connected, claudeActivityHooked()), kIntegrationsGroup);
    } catch (const SerialQueue::Stopped&) {
        return;
    }
    // The bridge sends no change notice for tracking switched on or off alone, and the board
    // shows which agents' sessions are tracked.
    owner_.refresh();
}

void IntegrationsState::updateCodexSettings(const CodexIntegrationSettings& settings) {
    if (!owner_.live()) return;
    StateChanges::Scope scope(changes_);
    if (installation_.isOnDiskImage) {
        // Saying nothing would leave the person thinking the change was made.
        return reportInstallationRequired(*codexInstaller_);
    }
    // Equal settings make no call to the bridge.
    if (settings == codexSettings_) return;
    // The save result goes to the owner's unsaved report. The bridge is then given the current
    // connection and hands back the settings now in force.
    owner_.reportUnsaved(bridge_->setCodexSettings(settings));
    changes_.assign(codexSettings_, bridge_->setIntegrations(codexConnected(), claudeActivityHooked()),
                    kIntegrationsGroup);
    owner_.refresh();
}

void IntegrationsState::installCodex(bool enabled, bool repair) {
    // Codex has a single switch: connected and approvals both follow it, and the other hooks keep
    // HookSelection's defaults.
    HookSelection selection;
    selection.connected = enabled;
    selection.approvals = enabled;
    installAgent(*codexInstaller_, selection, repair);
}

void IntegrationsState::installClaude(const HookSelection& selection, bool repair) {
    installAgent(*claudeInstaller_, selection, repair);
}

void IntegrationsState::installAgent(AgentConfigInstaller& installer, const HookSelection& selection, bool repair) {
    if (!owner_.live()) return;
    if (installation_.isOnDiskImage) {
        StateChanges::Scope scope(changes_);
        return reportInstallationRequired(installer);
    }
    // The selection and repair flag are copied into the task, which runs later on the
    // configuration queue.
    readIntegrations([&installer, selection, repair](IntegrationReading& reading) {
        const std::string agentName = installer.agentName();
        try {
            const ApplyResult result = installer.install(selection, repair);
            // A manual result records the reason and snippet for the user to apply by hand, and
            // any other result marks the agent as installed. An exception becomes a Failed issue
            // carrying its message.
            if (const auto* manual = std::get_if<ApplyResult::Manual>(&result.value()))
                reading.issue = AgentInstallIssue(agentName, AgentInstallIssue::Manual{manual->reason, manual->snippet});
            else
                reading.installedAgent = agentName;
        } catch (const std::exception& e) {
            reading.issue = AgentInstallIssue(agentName, AgentInstallIssue::Failed{e.what()});
        }
    });
}

void IntegrationsState::reportInstallationRequired(const AgentConfigInstaller& installer) {
    changes_.assign(agentInstallIssue_,
                    std::optional<AgentInstallIssue>(
                        AgentInstallIssue(installer.agentName(), AgentInstallIssue::InstallationRequired{})),
                    kIntegrationsGroup);
}

void IntegrationsState::repairClaude() {
    const HookSelection installed = claude_.state.installedSelection();
    const HookSelection& foreign = claude_.foreignSelection;
    // Repair asks for every hook either the installed or the foreign configuration has. For
    // example, installed {connected} and foreign {approvals} give {connected, approvals}. If
    // neither has any hook, all hooks are selected.
    HookSelection wanted{installed.connected || foreign.connected, installed.waiting || foreign.waiting,
                         installed.questions || foreign.questions, installed.approvals || foreign.approvals,
                         installed.activity || foreign.activity};
    if (!wanted.any()) wanted = HookSelection::all();
    installClaude(wanted, true);
}

void IntegrationsState::openConfigurationBackups() {
    if (!owner_.live()) return;
    // Counted like a reading; the counter drops on the main queue when the check's answer arrives.
    ++integrationWork_;
    QPointer<IntegrationsState> weak(this);
    configurationQueue_->post([this, weak, mainQueue = mainQueue_] {
        // Checked on the configuration queue, since the backups folder is used only there.
        const bool has = configurationBackups_.hasBackups();
        mainQueue->post([weak, has] {
            if (!weak) return;
            --weak->integrationWork_;
            if (!weak->owner_.live()) return;
            StateChanges::Scope scope(weak->changes_);
            weak->changes_.assign(weak->hasConfigurationBackups_, has, kIntegrationsGroup);
            IntegrationsState& self = *weak;
            // With no backups the folder is not opened. A remembered unopened folder is forgotten,
            // and the group is marked only if there was one.
            if (!has) {
                if (self.backupsShowing_.forget()) self.changes_.mark(kIntegrationsGroup);
                return;
            }
            // The desktop's answer comes later; the state may have stopped by then.
            self.backupsShowing_.show(self.openFolder_, self.configurationBackups_.root(), [&self] {
                if (!self.owner_.live()) return;
                StateChanges::Scope answered(self.changes_);
                self.changes_.mark(kIntegrationsGroup);
            });
        });
    });
}

}  // namespace gavelink
