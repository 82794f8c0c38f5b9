#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "app/app_language.h"
#include "app/app_readiness.h"
#include "app/app_section.h"
#include "app/diagnostics_report.h"
#include "app/integrations_state.h"
#include "app/pairing_state.h"
#include "app/settings_state.h"
#include "app/state_changes.h"
#include "bridge/bridge.h"
#include "integrations/agent_config_backups.h"
#include "integrations/agent_config_installer.h"
#include "integrations/agent_install_issue.h"
#include "integrations/codex_hook_trust_monitor.h"
#include "phone/lan_address.h"
#include "app/board/work_status_model.h"
#include "app/board/work_status_scheduler.h"
#include "app/board/work_status_ui_state.h"

namespace gavelink {

// What the state learns of the application's windows. The application delegate answers with the
// real windows; tests with a fake.
class AppWindows {
public:
    virtual ~AppWindows() = default;
    virtual bool applicationHidden() const = 0;
    // Some window is visible, can become the main window and is not minimised.
    virtual bool hasVisibleMainWindow() const = 0;
    // Whether the menu panel's window is visible; nothing once that window is gone.
    virtual std::optional<bool> menuPanelVisible() const = 0;
};

// The interface's one observable object: it starts the bridge, mirrors its state for every view
// and carries the user's actions to the bridge and the installers. Main thread only; each group
// of fields has one change signal, emitted once at the end of the operation that changed it.
class AppState final : public QObject, public WorkStatusUiState {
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
        std::function<void(const std::filesystem::path&)> openFolder;
        Clock clock;
    };

    static constexpr const char* kStartingStatus = "starting\u2026";
    static constexpr const char* kRunningStatus = "running";
    static constexpr const char* kApprovalsUnreadableStatus = "error: approval storage unavailable";
    static constexpr const char* kStartErrorText = "Gavelink could not start: %1";

    // Gives every empty seam the system's: no windows, the host's name and network addresses, the
    // desktop's file manager and the system clock.
    static void fillSystemSeams(Dependencies& dependencies);

    explicit AppState(Dependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // Stops the timer, lets go of the bridge's change callback and shuts the bridge down, in that
    // order, so that nothing hops onto the stopped bridge queue afterwards. Idempotent.
    void shutdown();

    // --- published fields -------------------------------------------------------------------
    AppSection selectedSection() const { return selectedSection_; }
    void setSelectedSection(AppSection section);
    std::optional<std::string> approvalReadIssue() const override { return approvalReadIssue_; }
    const std::optional<std::string>& approvalStorageIssue() const { return approvalStorageIssue_; }
    std::optional<Date> approvalReceivedAt() const override { return approvalReceivedAt_; }
    std::set<std::string> approvalCommandsInFlight() const override { return approvalCommandsInFlight_; }
    std::optional<std::string> approvalToReveal() const override { return approvalToReveal_; }
    void setApprovalToReveal(std::optional<std::string> approvalId) override;
    std::optional<Approval> presentedApproval() const override { return presentedApproval_; }
    void setPresentedApproval(std::optional<Approval> approval) override;
    WorkStatusModel& workStatus() override { return *workStatus_; }
    const std::string& status() const { return status_; }
    uint16_t port() const { return port_; }
    const std::vector<Approval>& pending() const { return pending_; }
    const std::vector<Approval>& recent() const { return recent_; }
    const std::optional<ActiveSessionsSnapshot>& activeSessions() const { return activeSessions_; }
    const RelayEndpoint& relay() const { return relay_; }
    const std::optional<APNSRegistrationMismatch>& lastPushMismatch() const { return lastPushMismatch_; }
    const std::optional<std::string>& pushStorageIssue() const { return pushStorageIssue_; }
    const std::optional<std::string>& lanAddress() const { return lanAddress_; }
    // The paired devices and the pairing of new ones, with their own change signal.
    PairingState& pairing() { return *pairing_; }
    const PairingState& pairing() const { return *pairing_; }
    // The agents' configurations, with their own change signal.
    IntegrationsState& integrations() { return *integrations_; }
    const IntegrationsState& integrations() const { return *integrations_; }
    // The language, the project list and the last setting not saved, with their own change signal.
    SettingsState& settings() { return *settings_; }
    const SettingsState& settings() const { return *settings_; }

    // Window facts the application delegate and the menu panel report.
    void setOverviewWindowHidden(bool hidden) { overviewWindowHidden_ = hidden; }
    void setMenuPanelShownAt(std::optional<Date> at) { menuPanelShownAt_ = at; }
    // The board visibility last told to the bridge.
    bool boardVisible() const { return boardVisible_; }

    // --- refresh ----------------------------------------------------------------------------
    // Reads the bridge at once, in one hop onto its queue. The bridge's own change notices are
    // gathered instead: however many arrive while one read is on its way or due, one more follows.
    void refresh();
    // Inspects the agents' configurations off the main thread; the reports arrive later.
    void refreshIntegrations() { integrations_->refreshIntegrations(); }

    // --- actions ----------------------------------------------------------------------------
    bool decide(const std::string& approvalId, const std::string& decision, ResultCompletion completion) override;
    void queryApprovalStatus(const std::string& approvalId, ResultCompletion completion) override;
    void syncBoardReading() override;

    // --- board visibility --------------------------------------------------------------------
    void updateBoardVisibility() override;
    std::optional<int> menuPendingCount() const;
    AppReadiness readiness() const;
    DiagnosticsReport::Snapshot diagnosticsSnapshot() const;

signals:
    void sectionChanged();
    void approvalsChanged();   // pending, recent, sessions, read and storage issues, in-flight ids, reveal, sheet
    void serviceChanged();     // status, port, relay, push storage and mismatch, local address
    // The desktop's locale changed: every localised text is to be looked up again.
    void localeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr StateGroup kSection = kSectionGroup;
    static constexpr StateGroup kApprovals = kApprovalsGroup;
    static constexpr StateGroup kService = kServiceGroup;
    using Batch = StateChanges::Scope;

    template <typename T>
    void assign(T& field, T value, StateGroup group) {
        changes_.assign(field, std::move(value), group);
    }

    void emitChanged(unsigned groups);
    bool live() const { return !shutDown_; }
    Bridge::SnapshotRequest snapshotRequest() const;
    void apply(uint64_t sequence, Bridge::Snapshot snapshot);
    void bridgeChanged();
    void scheduleSnapshot();
    void requestSnapshot();
    Date now() const { return clock_(); }

    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<AppWindows> windows_;
    Clock clock_;

    QtWorkStatusScheduler scheduler_;
    std::unique_ptr<WorkStatusModel> workStatus_;
    QTimer networkTimer_;
    // Gathering of the bridge's change notices (see refresh).
    QTimer snapshotTimer_;
    QElapsedTimer sinceSnapshot_;
    QElapsedTimer sinceFirstChange_;
    bool changePending_ = false;
    bool snapshotInFlight_ = false;
    uint64_t snapshotsAsked_ = 0;
    uint64_t snapshotApplied_ = 0;
    StateChanges changes_;
    std::unique_ptr<SettingsState> settings_;
    std::unique_ptr<PairingState> pairing_;
    std::unique_ptr<IntegrationsState> integrations_;
    bool shutDown_ = false;
    // The start error, kept in `status` for as long as nothing listens.
    bool startFailed_ = false;
    // The same for the window: the file it names and what removing it costs, translatable.
    std::optional<UiText> startError_;

    AppSection selectedSection_ = AppSection::overview;
    std::optional<Approval> presentedApproval_;
    std::optional<std::string> approvalToReveal_;
    std::optional<std::string> approvalReadIssue_;
    std::optional<std::string> approvalStorageIssue_;
    std::optional<Date> approvalReceivedAt_;
    std::set<std::string> approvalCommandsInFlight_;
    std::string status_ = kStartingStatus;
    uint16_t port_ = 0;
    std::vector<Approval> pending_;
    std::vector<Approval> recent_;
    std::optional<ActiveSessionsSnapshot> activeSessions_;
    RelayEndpoint relay_ = RelayEndpoint::unconfigured();
    std::optional<APNSRegistrationMismatch> lastPushMismatch_;
    std::optional<std::string> pushStorageIssue_;
    std::optional<std::string> lanAddress_;
    bool boardVisible_ = false;
    bool overviewWindowHidden_ = false;
    std::optional<Date> menuPanelShownAt_;
};

}  // namespace gavelink
