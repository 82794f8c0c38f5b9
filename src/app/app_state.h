#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "app/app_section.h"
#include "app/approvals_state.h"
#include "app/board_visibility.h"
#include "app/integrations_state.h"
#include "app/pairing_state.h"
#include "app/service_state.h"
#include "app/settings_state.h"
#include "app/state_changes.h"
#include "bridge/bridge.h"
#include "integrations/agent_config_backups.h"
#include "integrations/agent_config_installer.h"
#include "integrations/codex_hook_trust_monitor.h"
#include "phone/lan_address.h"

namespace gavelink {

// The interface's one observable object: it builds the parts of the state (approvals, service,
// board visibility, pairing, integrations, settings), starts the bridge and feeds every part from
// one read of it. Main thread only; each group of fields has one change signal, on the part that
// holds it, emitted once at the end of the operation that changed it.
class AppState final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<Bridge> bridge;
        std::shared_ptr<MainQueue> mainQueue;
        std::unique_ptr<AgentConfigInstaller> claudeInstaller;
        std::unique_ptr<AgentConfigInstaller> codexInstaller;
        AgentConfigBackups configurationBackups;
        AppInstallation installation;
        std::shared_ptr<UserDefaults> languageDefaults;
        // Built from the Codex installer's trust target when absent.
        std::shared_ptr<CodexHookTrustMonitor> trustMonitor;
        std::optional<uint16_t> port;
        bool advertise = true;
        // Seams for a headless run; the system's when empty (`fillSystemSeams`).
        std::shared_ptr<AppWindows> windows;
        std::function<std::optional<std::string>()> hostName;
        std::function<std::vector<LANAddress::Candidate>()> lanCandidates;
        OpenFolder openFolder;
        Clock clock;
    };

    // Gives every empty seam the system's: no windows, the host's name and network addresses, the
    // desktop's file manager and the system clock.
    static void fillSystemSeams(Dependencies& dependencies);

    explicit AppState(Dependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // Stops the timer, lets go of the bridge's change callback and shuts the bridge down, in that
    // order, so that nothing hops onto the stopped bridge queue afterwards. Idempotent.
    void shutdown();

    AppSection selectedSection() const { return selectedSection_; }
    void setSelectedSection(AppSection section);

    // --- the parts, each with its own change signal ---------------------------------------------
    // The approvals, the sessions and the board's model.
    ApprovalsState& approvals() { return *approvals_; }
    const ApprovalsState& approvals() const { return *approvals_; }
    // The local service: status, port, relay, local address.
    ServiceState& service() { return *service_; }
    const ServiceState& service() const { return *service_; }
    // Whether the board is on screen (no signal: the bridge and the board's model are told).
    BoardVisibility& board() { return *board_; }
    const BoardVisibility& board() const { return *board_; }
    // The paired devices and the pairing of new ones.
    PairingState& pairing() { return *pairing_; }
    const PairingState& pairing() const { return *pairing_; }
    // The agents' configurations.
    IntegrationsState& integrations() { return *integrations_; }
    const IntegrationsState& integrations() const { return *integrations_; }
    // The language, the project list and the last setting not saved.
    SettingsState& settings() { return *settings_; }
    const SettingsState& settings() const { return *settings_; }

    // --- refresh ----------------------------------------------------------------------------
    // Asks the bridge for a read at once and returns without waiting for it: the read is taken when
    // the bridge queue gets to it, so it holds everything announced so far, and is shown in order
    // with the others. The bridge's own change notices are gathered instead: however many arrive
    // while a read is on its way or due, one more follows. `shown`, when given, runs once that
    // read (or a later one) is on show; at once after shutdown, when no read comes.
    void refresh(std::function<void()> shown = {});
    // Reads the bridge and shows the read before returning, in one synchronous hop onto its queue:
    // for what must hold the bridge's present state, such as the report the person copies.
    void readNow();
    // Inspects the agents' configurations off the main thread; the reports arrive later.
    void refreshIntegrations() { integrations_->refreshIntegrations(); }

signals:
    void sectionChanged();
    // The desktop's locale changed: every localised text is to be looked up again.
    void localeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Batch = StateChanges::Scope;

    void emitChanged(unsigned groups);
    bool live() const { return !shutDown_; }
    void start(std::optional<uint16_t> port, bool advertise);
    void apply(uint64_t sequence, Bridge::Snapshot snapshot);
    void bridgeChanged();
    void scheduleSnapshot();
    void requestSnapshot(std::function<void()> shown = {});

    std::shared_ptr<Bridge> bridge_;

    QTimer networkTimer_;
    // Gathering of the bridge's change notices (see refresh).
    QTimer snapshotTimer_;
    QElapsedTimer sinceSnapshot_;
    QElapsedTimer sinceFirstChange_;
    bool changePending_ = false;
    int readsInFlight_ = 0;
    uint64_t snapshotsAsked_ = 0;
    uint64_t snapshotApplied_ = 0;
    StateChanges changes_;
    std::unique_ptr<SettingsState> settings_;
    std::unique_ptr<ServiceState> service_;
    std::unique_ptr<ApprovalsState> approvals_;
    std::unique_ptr<BoardVisibility> board_;
    std::unique_ptr<PairingState> pairing_;
    std::unique_ptr<IntegrationsState> integrations_;
    bool shutDown_ = false;
    AppSection selectedSection_ = AppSection::overview;
};

}  // namespace gavelink
