#include "app/app_state.h"

#include <mutex>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QEvent>
#include <QPointer>

#include <unistd.h>

#include "app/app_localization.h"
#include "bridge/stored_file_error.h"
#include "platform/files.h"
#include "platform/log.h"

namespace gavelink {

namespace {

constexpr int kNetworkTimerMilliseconds = 1000;
constexpr size_t kRecentCount = 20;
constexpr double kMenuPanelGraceSeconds = 60.0;
// Change notices of the bridge: after a quiet spell the first is read at once; while they keep
// coming they are gathered until none came for a moment, but never held longer than a second.
constexpr qint64 kQuietMilliseconds = 100;
constexpr qint64 kLongestGatherMilliseconds = 1000;

// Two session snapshots show the same thing when they differ at most in when they were taken.
bool sameSessions(const std::optional<ActiveSessionsSnapshot>& shown, const ActiveSessionsSnapshot& read) {
    return shown && shown->generation == read.generation && shown->revision == read.revision &&
           shown->sessions == read.sessions && shown->coverage == read.coverage;
}

// Without a window system attached nothing is on screen.
class NoWindows final : public AppWindows {
public:
    bool applicationHidden() const override { return false; }
    bool hasVisibleMainWindow() const override { return false; }
    std::optional<bool> menuPanelVisible() const override { return std::nullopt; }
};

std::optional<std::string> systemHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

void showInFileManager(const std::filesystem::path& folder) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string()))))
        logError("[AppState] the file manager did not open " + folder.string());
}

}  // namespace

void AppState::emitChanged(unsigned dirty) {
    if (dirty & kSection) emit sectionChanged();
    if (dirty & kApprovals) emit approvalsChanged();
    if (dirty & kService) emit serviceChanged();
    if (dirty & kPairingGroup) emit pairing_->changed();
    if (dirty & kIntegrationsGroup) emit integrations_->changed();
    if (dirty & kSettingsGroup) emit settings_->changed();
}

void AppState::fillSystemSeams(Dependencies& d) {
    if (!d.windows) d.windows = std::make_shared<NoWindows>();
    if (!d.hostName) d.hostName = systemHostName;
    if (!d.lanCandidates) d.lanCandidates = [] { return LANAddress::candidates(); };
    if (!d.openFolder) d.openFolder = showInFileManager;
    if (!d.clock) d.clock = systemClock();
}

AppState::AppState(Dependencies d, QObject* parent)
    : QObject(parent),
      bridge_(std::move(d.bridge)),
      mainQueue_(std::move(d.mainQueue)),
      workStatus_(std::make_unique<WorkStatusModel>(scheduler_)),
      changes_([this](unsigned groups) { emitChanged(groups); }) {
    fillSystemSeams(d);
    windows_ = std::move(d.windows);
    clock_ = std::move(d.clock);
    SettingsState::Owner settingsOwner;
    settingsOwner.live = [this] { return live(); };
    settingsOwner.refresh = [this] { refresh(); };
    settings_ = std::make_unique<SettingsState>(bridge_, std::move(d.languageDefaults), changes_,
                                                std::move(settingsOwner));
    PairingState::Owner owner;
    owner.live = [this] { return live(); };
    owner.nextRead = [this] { return ++snapshotsAsked_; };
    owner.portRead = [this](uint16_t port) { assign(port_, port, kService); };
    owner.refresh = [this] { refresh(); };
    owner.localized = [this](std::string_view key) { return settings_->localized(key); };
    pairing_ = std::make_unique<PairingState>(bridge_, changes_, std::move(owner), std::move(d.hostName),
                                              std::move(d.lanCandidates));
    Batch batch(changes_);
    IntegrationsState::Owner integrationsOwner;
    integrationsOwner.live = [this] { return live(); };
    integrationsOwner.refresh = [this] { refresh(); };
    integrationsOwner.reportUnsaved = [this](const std::optional<std::string>& failure) {
        settings_->reportUnsaved(failure);
    };
    integrations_ = std::make_unique<IntegrationsState>(
        IntegrationsState::Dependencies{bridge_, mainQueue_, std::move(d.claudeInstaller), std::move(d.codexInstaller),
                                        std::move(d.configurationBackups), std::move(d.installation),
                                        std::move(d.trustMonitor), std::move(d.openFolder)},
        changes_, std::move(integrationsOwner));
    QPointer<AppState> weak(this);

    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);

    snapshotTimer_.setSingleShot(true);
    connect(&snapshotTimer_, &QTimer::timeout, this, &AppState::requestSnapshot);
    bridge_->onChange = [weak] {
        if (weak) weak->bridgeChanged();
    };
    try {
        bridge_->start(d.port, d.advertise);
        status_ = kRunningStatus;
    } catch (const StoredFileError& e) {
        status_ = std::string("error: ") + e.what();
        startFailed_ = true;
        const auto words = e.arguments();
        startError_ = UiText{e.textTemplate(), std::vector<UiValue>(words.begin(), words.end())};
    } catch (const std::exception& e) {
        status_ = std::string("error: ") + e.what();
        startFailed_ = true;
        startError_ = UiText{kStartErrorText, {e.what()}};
    }
    refresh();
    refreshIntegrations();

    networkTimer_.setInterval(kNetworkTimerMilliseconds);
    connect(&networkTimer_, &QTimer::timeout, this, [this] {
        // The countdown must not wait behind a burst of hook work on the bridge queue.
        pairing_->readPairingLater();
        Batch inner(changes_);
        updateBoardVisibility();
    });
    networkTimer_.start();
}

AppState::~AppState() {
    shutdown();
}

void AppState::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    networkTimer_.stop();
    snapshotTimer_.stop();
    integrations_->stop();
    bridge_->onChange = nullptr;
    bridge_->shutdown();
}

bool AppState::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) emit localeChanged();
    return QObject::eventFilter(watched, event);
}

// ---- published fields with observers ---------------------------------------------------------

void AppState::setSelectedSection(AppSection section) {
    Batch batch(changes_);
    assign(selectedSection_, section, kSection);
}

void AppState::setApprovalToReveal(std::optional<std::string> approvalId) {
    Batch batch(changes_);
    assign(approvalToReveal_, std::move(approvalId), kApprovals);
}

void AppState::setPresentedApproval(std::optional<Approval> approval) {
    Batch batch(changes_);
    assign(presentedApproval_, std::move(approval), kApprovals);
    syncBoardReading();
}

void AppState::syncBoardReading() {
    workStatus_->setReading(presentedApproval_ ? std::optional<std::string>(presentedApproval_->id) : std::nullopt);
}

// ---- refresh ---------------------------------------------------------------------------------

Bridge::SnapshotRequest AppState::snapshotRequest() const {
    Bridge::SnapshotRequest request;
    request.recentCount = kRecentCount;
    // The board's cards need their approvals' fate even once finished.
    const WorkStatusBoard& board = workStatus_->board();
    for (const auto& entry : board.approvals) request.approvalIds.insert(entry.first);
    for (const auto& entry : board.progress) request.approvalIds.insert(entry.first);
    return request;
}

void AppState::refresh() {
    if (!live()) return;
    // Whatever the bridge has announced so far is in this read.
    changePending_ = false;
    snapshotTimer_.stop();
    const uint64_t sequence = ++snapshotsAsked_;
    Bridge::Snapshot snapshot;
    try {
        snapshot = bridge_->snapshot(snapshotRequest());
    } catch (const SerialQueue::Stopped&) {
        return;
    }
    apply(sequence, std::move(snapshot));
}

void AppState::bridgeChanged() {
    if (!live()) return;
    if (!changePending_) {
        changePending_ = true;
        sinceFirstChange_.start();
    }
    scheduleSnapshot();
}

void AppState::scheduleSnapshot() {
    // A read on its way asks for the next one when it arrives.
    if (!changePending_ || snapshotInFlight_ || !live()) return;
    const bool quiet = !sinceSnapshot_.isValid() || sinceSnapshot_.elapsed() >= kQuietMilliseconds;
    const qint64 held = sinceFirstChange_.elapsed();
    if ((quiet && !snapshotTimer_.isActive()) || held >= kLongestGatherMilliseconds) return requestSnapshot();
    snapshotTimer_.start(static_cast<int>(std::min(kQuietMilliseconds, kLongestGatherMilliseconds - held)));
}

void AppState::requestSnapshot() {
    if (!live()) return;
    snapshotTimer_.stop();
    changePending_ = false;
    snapshotInFlight_ = true;
    const uint64_t sequence = ++snapshotsAsked_;
    QPointer<AppState> weak(this);
    // Taken when the bridge queue gets to it, so the main thread never waits behind its work.
    bridge_->snapshotLater(snapshotRequest(), [weak, sequence](Bridge::Snapshot snapshot) {
        if (!weak) return;
        weak->snapshotInFlight_ = false;
        weak->apply(sequence, std::move(snapshot));
        weak->scheduleSnapshot();
    });
}

void AppState::apply(uint64_t sequence, Bridge::Snapshot snapshot) {
    // A read taken before one already shown would show the past again.
    if (!live() || sequence < snapshotApplied_) return;
    snapshotApplied_ = sequence;
    sinceSnapshot_.start();
    Batch batch(changes_);
    assign(port_, snapshot.pairing.port, kService);

    auto& approvals = snapshot.approvals;
    if (!approvals) {
        assign(approvalReadIssue_, std::optional<std::string>(Bridge::kApprovalIssueText), kApprovals);
        // A start error says more than this; it stays while nothing listens.
        if (!startFailed_) assign(status_, std::string(kApprovalsUnreadableStatus), kService);
    } else {
        assign(approvalReadIssue_, std::optional<std::string>(), kApprovals);
        // When the list was read is no change of what it holds: only the first read is news.
        if (!approvalReceivedAt_) changes_.mark(kApprovals);
        approvalReceivedAt_ = now();
        std::vector<Approval> pending;
        for (const auto& approval : *approvals)
            if (approval.state == ApprovalState::pending) pending.push_back(approval);
        assign(pending_, std::move(pending), kApprovals);
        const size_t count = std::min(approvals->size(), kRecentCount);
        assign(recent_, std::vector<Approval>(approvals->begin(), approvals->begin() + count), kApprovals);
    }
    if (!sameSessions(activeSessions_, snapshot.sessions))
        assign(activeSessions_, std::optional<ActiveSessionsSnapshot>(std::move(snapshot.sessions)), kApprovals);
    workStatus_->update(std::move(approvals), activeSessions_);

    settings_->applyAllowlist(std::move(snapshot.allowlist));
    assign(relay_, bridge_->pushConfiguration().endpoint, kService);

    pairing_->apply(sequence, std::move(snapshot.pairing));

    assign(lastPushMismatch_, std::move(snapshot.pushMismatch), kService);
    assign(pushStorageIssue_, std::move(snapshot.pushStorageIssue), kService);
    // The pairing has just enumerated the addresses; the first is the local address.
    const auto& addresses = pairing_->pairingAddresses();
    assign(lanAddress_, addresses.empty() ? std::optional<std::string>() : addresses.front().ip, kService);
    assign(approvalStorageIssue_, std::move(snapshot.approvalIssue), kApprovals);

    if (approvalStorageIssue_) {
        assign(status_, *approvalStorageIssue_, kService);
    } else if (port_ != 0) {
        assign(status_, std::string(kRunningStatus), kService);
    }
}

// ---- actions ---------------------------------------------------------------------------------

bool AppState::decide(const std::string& approvalId, const std::string& decision, ResultCompletion completion) {
    if (!live() || approvalCommandsInFlight_.count(approvalId)) return false;
    Batch batch(changes_);
    auto inFlight = approvalCommandsInFlight_;
    inFlight.insert(approvalId);
    assign(approvalCommandsInFlight_, std::move(inFlight), kApprovals);
    QPointer<AppState> weak(this);
    bridge_->decide(approvalId, decisionFromText(decision).value_or(ApprovalDecision::unrecognized),
                    [weak, approvalId, completion = std::move(completion)](ApprovalResult result) {
                        if (weak) {
                            Batch inner(weak->changes_);
                            auto remaining = weak->approvalCommandsInFlight_;
                            remaining.erase(approvalId);
                            weak->assign(weak->approvalCommandsInFlight_, std::move(remaining), kApprovals);
                        }
                        if (completion) completion(result);
                    });
    return true;
}

void AppState::queryApprovalStatus(const std::string& approvalId, ResultCompletion completion) {
    if (!live()) return;
    bridge_->checkApproval(approvalId, [completion = std::move(completion)](ApprovalResult result) {
        if (completion) completion(result);
    });
}

// ---- board visibility ----------------------------------------------------------------------------

void AppState::updateBoardVisibility() {
    if (!live()) return;
    const bool hidden = overviewWindowHidden_ || windows_->applicationHidden();
    const bool inMainWindow =
        !hidden && selectedSection_ == AppSection::overview && windows_->hasVisibleMainWindow();
    workStatus_->setVisible(hidden ? false : inMainWindow);
    if (inMainWindow) {
        syncBoardReading();
        if (!boardVisible_) {
            boardVisible_ = true;
            bridge_->setBoardVisible(true);
        }
        return;
    }
    bool visible = false;
    if (menuPanelShownAt_) {
        if (auto panel = windows_->menuPanelVisible())
            visible = *panel;
        else
            visible = now().secondsSince(*menuPanelShownAt_) < kMenuPanelGraceSeconds;
    }
    if (visible != boardVisible_) {
        boardVisible_ = visible;
        bridge_->setBoardVisible(visible);
    }
}

std::optional<int> AppState::menuPendingCount() const {
    if (approvalReadIssue_ || !approvalReceivedAt_) return std::nullopt;
    return static_cast<int>(pending_.size());
}

AppReadiness AppState::readiness() const {
    AppReadiness r;
    r.port = port_;
    r.relay = relay_;
    r.pairedDevices = static_cast<int>(pairing_->pairings().size());
    r.pushRegistrations = pairing_->pushRegisteredDevices();
    r.projectCount = static_cast<int>(settings_->allowlist().size());
    r.claude = integrations_->claude();
    r.codex = integrations_->codex();
    r.hasPushStorageIssue = pushStorageIssue_.has_value();
    r.startError = startError_;
    r.preferencesSetAside = settings_->preferencesSetAside();
    return r;
}

DiagnosticsReport::Snapshot AppState::diagnosticsSnapshot() const {
    DiagnosticsReport::Snapshot s;
    s.readiness = readiness();
    s.configuration = bridge_->pushConfiguration();
    s.inApplications = AppInstallation::isInApplicationsFolder(integrations_->installation().url);
    s.hasApprovalStorageIssue = approvalReadIssue_.has_value() || approvalStorageIssue_.has_value();
    s.codexTrust = integrations_->codexHookTrust();
    s.lastPushMismatch = lastPushMismatch_;
    s.home = homeDirectory().string();
    return s;
}

}  // namespace gavelink
