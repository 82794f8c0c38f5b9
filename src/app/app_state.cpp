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
#include "integrations/codex_hook_trust_query.h"
#include "integrations/codex_hooks_installer.h"
#include "phone/pairing_qr.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/unicode.h"

namespace gavelink {

namespace {

constexpr int kNetworkTimerMilliseconds = 1000;
constexpr size_t kRecentCount = 20;
constexpr size_t kPairingNameLength = 80;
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

bool sameCandidates(const std::vector<LANAddress::Candidate>& a, const std::vector<LANAddress::Candidate>& b) {
    return a == b;
}

bool contains(const std::vector<LANAddress::Candidate>& list, const LANAddress::Candidate& candidate) {
    return std::find(list.begin(), list.end(), candidate) != list.end();
}

}  // namespace

AppState::Batch::~Batch() {
    if (--state_.batchDepth_ == 0) state_.emitDirty();
}

void AppState::emitDirty() {
    const unsigned dirty = dirty_;
    dirty_ = 0;
    if (dirty & kSection) emit sectionChanged();
    if (dirty & kApprovals) emit approvalsChanged();
    if (dirty & kService) emit serviceChanged();
    if (dirty & kPairing) emit pairingChanged();
    if (dirty & kIntegrations) emit integrationsChanged();
    if (dirty & kSettings) emit settingsChanged();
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
      claudeInstaller_(std::move(d.claudeInstaller)),
      codexInstaller_(std::move(d.codexInstaller)),
      configurationBackups_(std::move(d.configurationBackups)),
      installation_(std::move(d.installation)),
      languageDefaults_(std::move(d.languageDefaults)),
      workStatus_(std::make_unique<WorkStatusModel>(scheduler_)) {
    fillSystemSeams(d);
    windows_ = std::move(d.windows);
    hostName_ = std::move(d.hostName);
    lanCandidates_ = std::move(d.lanCandidates);
    openFolder_ = std::move(d.openFolder);
    clock_ = std::move(d.clock);
    Batch batch(*this);
    codexSettings_ = bridge_->codexSettings();
    language_ = loadAppLanguage(*languageDefaults_);

    codexTrustMonitor_ = std::move(d.trustMonitor);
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
                std::call_once(discovery->once, [&] { discovery->query = CodexHookTrustQuery::discovered(); });
                return discovery->query.run(t);
            },
            *mainQueue_);
    }
    QPointer<AppState> weak(this);
    codexTrustMonitor_->onChange = [weak](CodexHookTrustStatus status) {
        if (!weak) return;
        Batch inner(*weak);
        weak->assign(weak->codexHookTrust_, status, kIntegrations);
    };

    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);

    configurationQueue_ = std::make_unique<SerialQueue>("app.gavelink.Gavelink.agent-configuration");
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
        readPairingLater();
        Batch inner(*this);
        updateBoardVisibility();
    });
    networkTimer_.start();
}

AppState::~AppState() {
    shutdown();
    if (codexTrustMonitor_) codexTrustMonitor_->onChange = nullptr;
}

void AppState::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    networkTimer_.stop();
    snapshotTimer_.stop();
    configurationQueue_->stop();
    bridge_->onChange = nullptr;
    bridge_->shutdown();
}

bool AppState::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) emit localeChanged();
    return QObject::eventFilter(watched, event);
}

// ---- published fields with observers ---------------------------------------------------------

void AppState::setSelectedSection(AppSection section) {
    Batch batch(*this);
    assign(selectedSection_, section, kSection);
}

void AppState::setApprovalToReveal(std::optional<std::string> approvalId) {
    Batch batch(*this);
    assign(approvalToReveal_, std::move(approvalId), kApprovals);
}

void AppState::setPresentedApproval(std::optional<Approval> approval) {
    Batch batch(*this);
    assign(presentedApproval_, std::move(approval), kApprovals);
    syncBoardReading();
}

void AppState::syncBoardReading() {
    workStatus_->setReading(presentedApproval_ ? std::optional<std::string>(presentedApproval_->id) : std::nullopt);
}

void AppState::setLanguage(AppLanguage language) {
    Batch batch(*this);
    // Every choice is written, also one that changes nothing; the automatic choice is the absence
    // of a stored one.
    const auto failure = language == AppLanguage::system
                             ? languageDefaults_->remove(kLanguageDefaultsKey)
                             : languageDefaults_->set(kLanguageDefaultsKey, std::string(rawValue(language)));
    reportUnsaved(failure, kSettingNotSavedText);
    assign(language_, failure ? loadAppLanguage(*languageDefaults_) : language, kSettings);
}

void AppState::reportUnsaved(const std::optional<std::string>& failure, const char* text) {
    if (!failure) return;
    const QString shown = joinedSentences({localized(text), QString::fromStdString(*failure)});
    assign(settingsError_, std::optional<std::string>(shown.toStdString()), kSettings);
}

void AppState::clearSettingsError() {
    Batch batch(*this);
    assign(settingsError_, std::optional<std::string>(), kSettings);
}

QString AppState::localized(std::string_view key) const { return AppLocalization::current(language_).text(key); }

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
    Batch batch(*this);
    assign(port_, snapshot.pairing.port, kService);

    auto& approvals = snapshot.approvals;
    if (!approvals) {
        assign(approvalReadIssue_, std::optional<std::string>(Bridge::kApprovalIssueText), kApprovals);
        // A start error says more than this; it stays while nothing listens.
        if (!startFailed_) assign(status_, std::string(kApprovalsUnreadableStatus), kService);
    } else {
        assign(approvalReadIssue_, std::optional<std::string>(), kApprovals);
        // When the list was read is no change of what it holds: only the first read is news.
        if (!approvalReceivedAt_) dirty_ |= kApprovals;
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

    assign(allowlist_, std::move(snapshot.allowlist), kSettings);
    assign(relay_, bridge_->pushConfiguration().endpoint, kService);

    auto& pairing = snapshot.pairing;
    assign(pairings_, std::move(pairing.devices), kPairing);
    assign(registeredPushPairingIDs_, std::move(pairing.registeredPushPairingIDs), kPairing);
    assign(outdatedPairingIDs_, std::move(pairing.outdatedPairingIDs), kPairing);
    assign(outdatedPairingAttempt_, pairing.outdatedPairingAttempt, kPairing);
    assign(pushRegisteredDevices_, registeredPushPairingIDs_ ? static_cast<int>(registeredPushPairingIDs_->size()) : 0,
           kPairing);
    applyPairingRead(sequence, pairing);

    assign(lastPushMismatch_, std::move(snapshot.pushMismatch), kService);
    assign(pushStorageIssue_, std::move(snapshot.pushStorageIssue), kService);
    // applyPairing has just enumerated the addresses; the first is the local address.
    assign(lanAddress_, pairingAddresses_.empty() ? std::optional<std::string>() : pairingAddresses_.front().ip,
           kService);
    assign(approvalStorageIssue_, std::move(snapshot.approvalIssue), kApprovals);

    if (approvalStorageIssue_) {
        assign(status_, *approvalStorageIssue_, kService);
    } else if (port_ != 0) {
        assign(status_, std::string(kRunningStatus), kService);
    }
}

bool AppState::codexConnected() const {
    return codex_.state.isInstalled() && codex_.state.installedSelection().connected;
}

bool AppState::claudeActivityHooked() const {
    const auto selection = claude_.state.installedSelection();
    return claude_.state.isInstalled() && selection.connected && selection.activity;
}

void AppState::refreshIntegrations() { readIntegrations(nullptr); }

void AppState::readIntegrations(std::function<void(IntegrationReading&)> install) {
    if (!live()) return;
    ++integrationWork_;
    QPointer<AppState> weak(this);
    // The installers and the backups folder are used on this queue only; the queue stops before
    // they go, so `this` outlives every task.
    configurationQueue_->post([this, weak, install = std::move(install), mainQueue = mainQueue_] {
        IntegrationReading reading;
        if (install) install(reading);
        reading.hasBackups = configurationBackups_.hasBackups();
        reading.claude = claudeInstaller_->inspect();
        reading.codex = codexInstaller_->inspect();
        auto found = std::make_shared<IntegrationReading>(std::move(reading));
        mainQueue->post([weak, found] {
            if (weak) weak->applyIntegrations(std::move(*found));
        });
    });
}

void AppState::applyIntegrations(IntegrationReading reading) {
    --integrationWork_;
    if (!live()) return;
    Batch batch(*this);
    if (reading.issue) {
        assign(agentInstallIssue_, std::move(reading.issue), kIntegrations);
    } else if (reading.installedAgent && agentInstallIssue_ && agentInstallIssue_->agentName == *reading.installedAgent) {
        // This agent is set up now: an earlier problem with it no longer holds.
        assign(agentInstallIssue_, std::optional<AgentInstallIssue>(), kIntegrations);
    }
    assign(hasConfigurationBackups_, reading.hasBackups, kIntegrations);
    assign(claude_, std::move(reading.claude), kIntegrations);
    assign(codex_, std::move(reading.codex), kIntegrations);

    const bool connected = codexConnected();
    codexTrustMonitor_->refresh(connected);
    try {
        assign(codexSettings_, bridge_->setIntegrations(connected, claudeActivityHooked()), kIntegrations);
    } catch (const SerialQueue::Stopped&) {
    }
}

// ---- actions ---------------------------------------------------------------------------------

bool AppState::decide(const std::string& approvalId, const std::string& decision, ResultCompletion completion) {
    if (!live() || approvalCommandsInFlight_.count(approvalId)) return false;
    Batch batch(*this);
    auto inFlight = approvalCommandsInFlight_;
    inFlight.insert(approvalId);
    assign(approvalCommandsInFlight_, std::move(inFlight), kApprovals);
    QPointer<AppState> weak(this);
    bridge_->decide(approvalId, decisionFromText(decision).value_or(ApprovalDecision::unrecognized),
                    [weak, approvalId, completion = std::move(completion)](ApprovalResult result) {
                        if (weak) {
                            Batch inner(*weak);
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

void AppState::requestPairingCode() {
    if (!live()) return;
    refreshPairing();
    // refreshPairing has just built the pairing information for the bridge's current port, so
    // the published port is the one the code would be shown for.
    if (port_ != 0) bridge_->regeneratePairingCode();
}

void AppState::removePairing(const std::string& pairingId) {
    if (!live()) return;
    QPointer<AppState> weak(this);
    bridge_->removePairing(pairingId, [weak](std::optional<std::string> message) {
        if (weak) weak->removeDeviceFinished(std::move(message));
    });
}

void AppState::renamePairing(const std::string& pairingId, const std::string& name,
                             std::function<void(std::optional<QString>)> completion) {
    if (!live()) return;
    QPointer<AppState> weak(this);
    bridge_->renamePairing(pairingId, name,
                           [weak, completion = std::move(completion)](
                               std::optional<PairingStore::Failure::Case> failure) {
                               if (weak) weak->renameDeviceFinished(failure, completion);
                           });
}

void AppState::removeDeviceFinished(std::optional<std::string> message) {
    Batch batch(*this);
    assign(pairingError_, std::move(message), kPairing);
    refresh();
}

void AppState::renameDeviceFinished(std::optional<PairingStore::Failure::Case> failure,
                                    const std::function<void(std::optional<QString>)>& completion) {
    refresh();
    if (!completion) return;
    if (!failure) return completion(std::nullopt);
    const char* key = "Could not save the device name. Check storage access and try again.";
    if (*failure == PairingStore::Failure::invalidDevice)
        key = "Enter a name with 1\u201380 characters and no control characters.";
    else if (*failure == PairingStore::Failure::deviceNotFound)
        key = "This iPhone is no longer paired. Close this dialog and check the device list.";
    completion(localized(key));
}

void AppState::updateCodexSettings(const CodexIntegrationSettings& settings) {
    if (!live()) return;
    Batch batch(*this);
    if (installation_.isOnDiskImage) {
        // Saying nothing would leave the person thinking the change was made.
        return reportInstallationRequired(*codexInstaller_);
    }
    if (settings == codexSettings_) return;
    reportUnsaved(bridge_->setCodexSettings(settings), kSettingNotSavedText);
    assign(codexSettings_, bridge_->setIntegrations(codexConnected(), claudeActivityHooked()), kIntegrations);
    refresh();
}

void AppState::installCodex(bool enabled, bool repair) {
    HookSelection selection;
    selection.connected = enabled;
    selection.approvals = enabled;
    installAgent(*codexInstaller_, selection, repair);
}

void AppState::installClaude(const HookSelection& selection, bool repair) {
    installAgent(*claudeInstaller_, selection, repair);
}

void AppState::installAgent(AgentConfigInstaller& installer, const HookSelection& selection, bool repair) {
    if (!live()) return;
    if (installation_.isOnDiskImage) {
        Batch batch(*this);
        return reportInstallationRequired(installer);
    }
    readIntegrations([&installer, selection, repair](IntegrationReading& reading) {
        const std::string agentName = installer.agentName();
        try {
            const ApplyResult result = installer.install(selection, repair);
            if (const auto* manual = std::get_if<ApplyResult::Manual>(&result.value()))
                reading.issue = AgentInstallIssue(agentName, AgentInstallIssue::Manual{manual->reason, manual->snippet});
            else
                reading.installedAgent = agentName;
        } catch (const std::exception& e) {
            reading.issue = AgentInstallIssue(agentName, AgentInstallIssue::Failed{e.what()});
        }
    });
}

void AppState::reportInstallationRequired(const AgentConfigInstaller& installer) {
    assign(agentInstallIssue_,
           std::optional<AgentInstallIssue>(
               AgentInstallIssue(installer.agentName(), AgentInstallIssue::InstallationRequired{})),
           kIntegrations);
}

void AppState::repairClaude() {
    const HookSelection installed = claude_.state.installedSelection();
    const HookSelection& foreign = claude_.foreignSelection;
    HookSelection wanted{installed.connected || foreign.connected, installed.waiting || foreign.waiting,
                         installed.questions || foreign.questions, installed.approvals || foreign.approvals,
                         installed.activity || foreign.activity};
    if (!wanted.any()) wanted = HookSelection::all();
    installClaude(wanted, true);
}

void AppState::openConfigurationBackups() {
    if (!live()) return;
    ++integrationWork_;
    QPointer<AppState> weak(this);
    configurationQueue_->post([this, weak, mainQueue = mainQueue_] {
        const bool has = configurationBackups_.hasBackups();
        mainQueue->post([weak, has] {
            if (!weak) return;
            --weak->integrationWork_;
            if (!weak->live()) return;
            Batch batch(*weak);
            weak->assign(weak->hasConfigurationBackups_, has, kIntegrations);
            if (has && weak->openFolder_) weak->openFolder_(weak->configurationBackups_.root());
        });
    });
}

bool AppState::addProject(const std::string& path) {
    if (!live()) return false;
    return projectsChanged(bridge_->allowlist().add(path));
}

bool AppState::removeProject(const std::string& path) {
    if (!live()) return false;
    return projectsChanged(bridge_->allowlist().remove(path));
}

bool AppState::projectsChanged(const std::optional<std::string>& failure) {
    Batch batch(*this);
    reportUnsaved(failure, kSettingNotSavedText);
    if (!failure) bridge_->reapplyProjectRoots();
    refresh();
    return !failure;
}

// ---- pairing address and board visibility ------------------------------------------------------

std::vector<LANAddress::Candidate> AppState::lanCandidates() const { return lanCandidates_(); }

std::string AppState::pairingName(const std::optional<std::string>& hostName) {
    std::string kept;
    const std::string source = hostName.value_or("Mac");
    // Drop control characters scalar by scalar, keeping the bytes of everything else.
    for (size_t i = 0; i < source.size();) {
        const unsigned char lead = static_cast<unsigned char>(source[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (i + length > source.size()) length = source.size() - i;
        const std::string_view piece(source.data() + i, length);
        const std::u32string scalars = decodeUTF8(piece);
        bool control = false;
        for (char32_t c : scalars) control = control || isControlOrFormat(c);
        if (!control) kept.append(piece);
        i += length;
    }
    std::string name = graphemePrefix(kept, kPairingNameLength);
    return name.empty() ? "Mac" : name;
}

void AppState::refreshPairing() {
    if (!live()) return;
    const uint64_t sequence = ++snapshotsAsked_;
    Bridge::PairingSnapshot pairing;
    try {
        pairing = bridge_->pairingSnapshot();
    } catch (const SerialQueue::Stopped&) {
        return;
    }
    Batch batch(*this);
    applyPairingRead(sequence, pairing);
}

void AppState::readPairingLater() {
    if (!live()) return;
    const uint64_t sequence = ++snapshotsAsked_;
    QPointer<AppState> weak(this);
    bridge_->pairingSnapshotLater([weak, sequence](Bridge::PairingSnapshot pairing) {
        if (!weak || !weak->live()) return;
        Batch batch(*weak);
        weak->applyPairingRead(sequence, pairing);
    });
}

void AppState::applyPairingRead(uint64_t sequence, const Bridge::PairingSnapshot& pairing) {
    // A read taken before the one shown would bring back a code that has since changed.
    if (sequence < pairingShown_) return;
    pairingShown_ = sequence;
    applyPairing(pairing);
}

void AppState::applyPairing(const Bridge::PairingSnapshot& pairing) {
    auto candidates = lanCandidates();
    const uint16_t port = pairing.port;
    std::optional<PairingCode> code = pairing.code;
    if (!sameCandidates(candidates, pairingAddresses_) || port != pairingPort_) {
        // A code shown for an address or port that no longer holds is withdrawn.
        bridge_->clearPairingCode();
        code.reset();
        assign(pairingAddresses_, candidates, kPairing);
        pairingPort_ = port;
        if (!selectedPairingAddress_ || !contains(pairingAddresses_, *selectedPairingAddress_))
            assign(selectedPairingAddress_, LANAddress::preferred(pairingAddresses_), kPairing);
    }
    assign(port_, port, kService);
    assign(pairingCode_, std::move(code), kPairing);

    std::optional<std::string> qr;
    if (selectedPairingAddress_ && port_ != 0 && pairingCode_) {
        PairingQR payload{pairingName(hostName_()), selectedPairingAddress_->ip, port_, pairingCode_->value,
                          pairingCode_->expiresAt};
        try {
            qr = payload.payload();
        } catch (const std::exception& e) {
            logError(std::string("[AppState] pairing QR payload not built: ") + e.what());
        }
    }
    assign(pairingQR_, std::move(qr), kPairing);
}

void AppState::selectPairingAddress(const std::optional<LANAddress::Candidate>& candidate) {
    if (!live() || candidate == selectedPairingAddress_) return;
    if (candidate && !contains(pairingAddresses_, *candidate)) return;
    Batch batch(*this);
    bridge_->clearPairingCode();
    assign(pairingCode_, std::optional<PairingCode>(), kPairing);
    assign(pairingQR_, std::optional<std::string>(), kPairing);
    assign(selectedPairingAddress_, candidate, kPairing);
    if (!candidate) return;
    refreshPairing();
    if (pairingPort_ != 0) bridge_->regeneratePairingCode();
}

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
    r.pairedDevices = static_cast<int>(pairings_.size());
    r.pushRegistrations = pushRegisteredDevices_;
    r.projectCount = static_cast<int>(allowlist_.size());
    r.claude = claude_;
    r.codex = codex_;
    r.hasPushStorageIssue = pushStorageIssue_.has_value();
    r.startError = startError_;
    r.preferencesSetAside = languageDefaults_->setAside();
    return r;
}

DiagnosticsReport::Snapshot AppState::diagnosticsSnapshot() const {
    DiagnosticsReport::Snapshot s;
    s.readiness = readiness();
    s.configuration = bridge_->pushConfiguration();
    s.inApplications = AppInstallation::isInApplicationsFolder(installation_.url);
    s.hasApprovalStorageIssue = approvalReadIssue_.has_value() || approvalStorageIssue_.has_value();
    s.codexTrust = codexHookTrust_;
    s.lastPushMismatch = lastPushMismatch_;
    s.home = homeDirectory().string();
    return s;
}

}  // namespace gavelink
