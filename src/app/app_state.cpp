#include "app/app_state.h"


#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <unistd.h>

#include "app/app_localization.h"
#include "app/folder_opener.h"
#include "bridge/stored_file_error.h"

namespace gavelink {

namespace {

constexpr int kNetworkTimerMilliseconds = 1000;
// Change notices of the bridge: after a quiet spell the first is read at once; while they keep
// coming they are gathered until none came for a moment, but never held longer than a second.
constexpr qint64 kQuietMilliseconds = 100;
constexpr qint64 kLongestGatherMilliseconds = 1000;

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

}  // namespace

void AppState::emitChanged(unsigned dirty) {
    if (dirty & kSectionGroup) emit sectionChanged();
    if (dirty & kApprovalsGroup) emit approvals_->changed();
    if (dirty & kServiceGroup) emit service_->changed();
    if (dirty & kPairingGroup) emit pairing_->changed();
    if (dirty & kIntegrationsGroup) emit integrations_->changed();
    if (dirty & kLanguageGroup) emit settings_->languageChanged();
    if (dirty & kSettingsGroup) emit settings_->changed();
}

void AppState::fillSystemSeams(Dependencies& d) {
    if (!d.windows) d.windows = std::make_shared<NoWindows>();
    if (!d.hostName) d.hostName = systemHostName;
    if (!d.lanCandidates) d.lanCandidates = [] { return LANAddress::candidates(); };
    if (!d.openFolder) d.openFolder = openFolderOnDesktop;
    if (!d.clock) d.clock = systemClock();
}

AppState::AppState(Dependencies d, QObject* parent)
    : QObject(parent), bridge_(std::move(d.bridge)), changes_([this](unsigned groups) { emitChanged(groups); }) {
    fillSystemSeams(d);
    const auto live = [this] { return this->live(); };
    const auto refresh = [this] { this->refresh(); };
    const auto refreshThen = [this](std::function<void()> shown) { this->refresh(std::move(shown)); };
    const auto nextRead = [this] { return ++snapshotsAsked_; };
    settings_ = std::make_unique<SettingsState>(bridge_, std::move(d.languageDefaults), changes_,
                                                SettingsState::Owner{live, nextRead, refresh});
    service_ = std::make_unique<ServiceState>(bridge_, changes_);
    approvals_ = std::make_unique<ApprovalsState>(bridge_, changes_,
                                                  ApprovalsState::Owner{live, [this] { board_->update(); }}, d.clock);
    board_ = std::make_unique<BoardVisibility>(bridge_, std::move(d.windows), *approvals_,
                                               BoardVisibility::Owner{live, [this] { return selectedSection_; }},
                                               std::move(d.clock));
    PairingState::Owner owner;
    owner.live = live;
    owner.nextRead = nextRead;
    owner.portRead = [this](uint16_t port) { service_->readPort(port); };
    owner.refresh = refreshThen;
    owner.localized = [this](std::string_view key) { return settings_->localized(key); };
    pairing_ = std::make_unique<PairingState>(bridge_, changes_, std::move(owner), std::move(d.hostName),
                                              std::move(d.lanCandidates));
    Batch batch(changes_);
    IntegrationsState::Owner integrationsOwner;
    integrationsOwner.live = live;
    integrationsOwner.refresh = refresh;
    integrationsOwner.reportUnsaved = [this](const std::optional<std::string>& failure) {
        settings_->reportUnsaved(failure);
    };
    integrations_ = std::make_unique<IntegrationsState>(
        IntegrationsState::Dependencies{bridge_, std::move(d.mainQueue), std::move(d.claudeInstaller),
                                        std::move(d.codexInstaller), std::move(d.configurationBackups),
                                        std::move(d.installation), std::move(d.trustMonitor),
                                        std::move(d.openFolder)},
        changes_, std::move(integrationsOwner));
    QPointer<AppState> weak(this);

    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);

    snapshotTimer_.setSingleShot(true);
    connect(&snapshotTimer_, &QTimer::timeout, this, [this] { requestSnapshot(); });
    bridge_->onChange = [weak] {
        if (weak) weak->bridgeChanged();
    };
    start(d.port, d.advertise);
    // The first read is whole before any view is built.
    readNow();
    refreshIntegrations();

    networkTimer_.setInterval(kNetworkTimerMilliseconds);
    connect(&networkTimer_, &QTimer::timeout, this, [this] {
        // The countdown must not wait behind a burst of hook work on the bridge queue.
        pairing_->readPairingLater();
        board_->update();
    });
    networkTimer_.start();
}

void AppState::start(std::optional<uint16_t> port, bool advertise) {
    try {
        bridge_->start(port, advertise);
        service_->started();
    } catch (const StoredFileError& e) {
        const auto words = e.arguments();
        service_->failedToStart(std::string("error: ") + e.what(),
                                UiText{e.textTemplate(), std::vector<UiValue>(words.begin(), words.end())});
    } catch (const std::exception& e) {
        service_->failedToStart(std::string("error: ") + e.what(), UiText{ServiceState::kStartErrorText, {e.what()}});
    }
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

// ---- the section -----------------------------------------------------------------------------

void AppState::setSelectedSection(AppSection section) {
    Batch batch(changes_);
    changes_.assign(selectedSection_, section, kSectionGroup);
}

// ---- refresh ---------------------------------------------------------------------------------

void AppState::refresh(std::function<void()> shown) {
    // Asked now rather than gathered: it is the person who is waiting.
    requestSnapshot(std::move(shown));
}

void AppState::readNow() {
    if (!live()) return;
    // Whatever the bridge has announced so far is in this read.
    changePending_ = false;
    snapshotTimer_.stop();
    const uint64_t sequence = ++snapshotsAsked_;
    Bridge::Snapshot snapshot;
    try {
        snapshot = bridge_->snapshot(approvals_->snapshotRequest());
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
    if (!changePending_ || readsInFlight_ > 0 || !live()) return;
    const bool quiet = !sinceSnapshot_.isValid() || sinceSnapshot_.elapsed() >= kQuietMilliseconds;
    const qint64 held = sinceFirstChange_.elapsed();
    if ((quiet && !snapshotTimer_.isActive()) || held >= kLongestGatherMilliseconds) return requestSnapshot();
    snapshotTimer_.start(static_cast<int>(std::min(kQuietMilliseconds, kLongestGatherMilliseconds - held)));
}

void AppState::requestSnapshot(std::function<void()> shown) {
    if (!live()) {
        // No read will come: whoever waits for one is not left waiting.
        if (shown) shown();
        return;
    }
    // Whatever the bridge has announced so far is in this read.
    snapshotTimer_.stop();
    changePending_ = false;
    ++readsInFlight_;
    const uint64_t sequence = ++snapshotsAsked_;
    QPointer<AppState> weak(this);
    // Taken when the bridge queue gets to it, so the main thread never waits behind its work. The
    // queue answers in the order it was asked, so reads are shown in the order they were taken.
    bridge_->snapshotLater(approvals_->snapshotRequest(),
                           [weak, sequence, shown = std::move(shown)](Bridge::Snapshot snapshot) {
                               if (!weak) return;
                               --weak->readsInFlight_;
                               // Dropped only when a later read is already on show.
                               weak->apply(sequence, std::move(snapshot));
                               if (shown && weak->live()) shown();
                               if (weak) weak->scheduleSnapshot();
                           });
}

void AppState::apply(uint64_t sequence, Bridge::Snapshot snapshot) {
    // A read taken before one already shown would show the past again.
    if (!live() || sequence < snapshotApplied_) return;
    snapshotApplied_ = sequence;
    sinceSnapshot_.start();
    Batch batch(changes_);
    ServiceState::Read service;
    service.port = snapshot.pairing.port;
    service.approvalsReadable = snapshot.approvals.has_value();
    service.approvalStorageIssue = snapshot.approvalIssue;
    service.pushMismatch = std::move(snapshot.pushMismatch);
    service.pushStorageIssue = std::move(snapshot.pushStorageIssue);
    approvals_->apply(std::move(snapshot.approvals), std::move(snapshot.sessions), std::move(snapshot.approvalIssue));
    settings_->applyAllowlist(sequence, std::move(snapshot.allowlist));
    pairing_->apply(sequence, std::move(snapshot.pairing));
    // The pairing has just enumerated the addresses; the first is the local address.
    const auto& addresses = pairing_->pairingAddresses();
    if (!addresses.empty()) service.lanAddress = addresses.front().ip;
    service_->apply(std::move(service));
}

}  // namespace gavelink
