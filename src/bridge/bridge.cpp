/*
 * Runs the bridge's start-up, shut-down, periodic work and the interface's operations, all against
 * state that lives on the serial bridge queue. `start` takes an exclusive lock file in the storage
 * folder and opens the approval and pairing stores, where damage stops the start and names the
 * file. It then opens push storage, whose failure only disables pushes, orphans approvals left
 * open, arms the timers and wires the server's callbacks. Interface calls either run synchronously
 * through `queue_->sync`, or post a task holding a weak pointer that hands its result back through
 * `postToMain`. Every storage failure goes through `reportStorageUnavailable`, and snapshots
 * gather approvals, sessions, pairing and push state in one visit to the queue.
 */
#include "bridge/bridge.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "bridge/hook/service_port.h"
#include "bridge/stored_file_error.h"
#include "core/approvals/approval_lifecycle.h"
#include "core/approvals/approval_resolved_event.h"
#include "core/approvals/approval_store.h"
#include "phone/history_store.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"

namespace gavelink {

namespace {

// Every bridge uses this fixed registry policy; none of these values is taken from `Options`.
ActiveSessionRegistry::Policy defaultActivityPolicy() {
    ActiveSessionRegistry::Policy policy;
    policy.unconfirmedAfter = 1800;
    policy.removeAfter = 3600;
    policy.reconciliationFreshFor = 60;
    policy.listingDisagreementWindow = 600;
    policy.tombstoneRetention = 600;
    return policy;
}

// Logs the problem before throwing it; `throw error` throws a copy whose static type is
// `StoredFileError`.
[[noreturn]] void failStart(const StoredFileError& error) {
    logError(std::string("[Bridge] start failed: ") + error.what());
    throw error;
}

// Called in a catch block: damage or a SQLite failure of a stored file becomes an error that
// names the file (and the row); anything else (a folder's error names its path) goes on as it is.
[[noreturn]] void rethrowNamingFile(StoredFileError::Contents contents, const std::filesystem::path& file) {
    // Puts the coding path in front of the message when there is one: a path "rows.3" and a
    // message "bad value" give "rows.3: bad value".
    auto problem = [](const DecodingError& e) {
        return e.codingPath().empty() ? std::string(e.what()) : e.codingPath() + ": " + e.what();
    };
    // A bare `throw` rethrows the exception being handled, so this must only be called from inside
    // a catch block. Exceptions matching no handler below leave the function unchanged, which
    // keeps it `[[noreturn]]`.
    try {
        throw;
    } catch (const DamagedRowError& e) {
        failStart(StoredFileError(contents, file, problem(e), StoredFileError::Row{e.table(), e.key()}));
    } catch (const DecodingError& e) {
        failStart(StoredFileError(contents, file, problem(e)));
    } catch (const SQLiteError& e) {
        failStart(StoredFileError(contents, file, e.message()));
    }
}

}  // namespace

// The constructor is private, so `std::make_shared` cannot reach it. The bridge must be owned by a
// `shared_ptr` because `weak_from_this` is used throughout.
std::shared_ptr<Bridge> Bridge::create(Options options) {
    return std::shared_ptr<Bridge>(new Bridge(std::move(options)));
}

// Members are initialized in the header's declaration order, not the order of this list. Each
// initializer here reads only `options_` or `defaults_`, both declared before their users. No
// store is opened here; that waits for `start`.
Bridge::Bridge(Options options)
    : options_(std::move(options)),
      clock_(options_.clock),
      queue_(std::make_shared<SerialQueue>(options_.queueLabel)),
      server_(std::make_shared<BridgeServer>(queue_)),
      mainQueue_(options_.mainQueue),
      defaults_(options_.defaults ? options_.defaults : UserDefaults::standard()),
      approvalTimeout_(options_.approvalTimeout),
      codexApprovalTimeout_(options_.codexApprovalTimeout),
      codexSettings_(CodexIntegrationSettings::load(*defaults_)),
      allowlist_(std::make_unique<Allowlist>(defaults_)) {
    // The map and the registry are set alike: Claude's tracking starts off, and Codex's follows
    // its stored setting.
    activity_ = std::make_unique<ActiveSessionRegistry>(defaultActivityPolicy(), now());
    activityTracking_ = {{"claude", false}, {"codex", codexSettings_.activityTracking}};
    activity_->setTracking("claude", false, now());
    activity_->setTracking("codex", codexSettings_.activityTracking, now());

    home_ = (options_.homeDirectory ? *options_.homeDirectory : homeDirectory()).string();
    codexIndexPath_ =
        (options_.codexSessionIndex ? *options_.codexSessionIndex
                                    : std::filesystem::path(home_) / ".codex" / "session_index.jsonl")
            .string();
    // A copy of the Claude options runs on the bridge's clock, and on the bridge's home folder
    // unless the options name one.
    auto agents = options_.claudeAgents;
    agents.clock = clock_;
    if (!agents.home) agents.home = home_;
    claudeReconciler_ = ClaudeAgentsReconciler::create(queue_, std::move(agents));
    // Title lookups get their own serial queue, separate from the bridge queue.
    titleQueue_ = std::make_unique<SerialQueue>(options_.titleQueueLabel);
}

// The queue stops first so that no task it still holds runs against members that are being
// destroyed.
Bridge::~Bridge() {
    // Timers and connections hold the bridge weakly; stop the queue before the members go.
    queue_->stop();
    // Closing the descriptor releases the `flock` taken in `start`, so another instance can start.
    if (instanceLock_ >= 0) ::close(instanceLock_);
}

// Aborts the process instead of throwing, so a call from the wrong thread cannot go on quietly.
void Bridge::requireQueue() const {
    if (!queue_->isCurrent()) {
        std::fputs("Bridge: bridge state touched off the bridge queue\n", stderr);
        std::abort();
    }
}

// Without a main queue, the work is dropped and never run.
void Bridge::postToMain(std::function<void()> work) {
    if (mainQueue_) mainQueue_->post(std::move(work));
}

// `onChange` is read when the task runs on the main queue; if the bridge is gone by then, nothing
// happens.
void Bridge::notifyChange() {
    std::weak_ptr<Bridge> weak = weak_from_this();
    postToMain([weak] {
        auto self = weak.lock();
        if (self && self->onChange) self->onChange();
    });
}

// ---- start ------------------------------------------------------------------------------

void Bridge::start(std::optional<uint16_t> port, bool advertise) {
    // The whole start runs on the bridge queue and blocks the caller; an exception thrown by any
    // step ends the start there.
    queue_->sync([&] {
        const std::filesystem::path folder = options_.directory.value_or(applicationSupportDirectory());

        // Two instances would share one database, and the second would orphan the first one's
        // waiting approvals: refuse to start beside a running one before anything is opened.
        ensureDirectory(folder, 0700);
        const std::filesystem::path lockPath = folder / "gavelink.lock";
        // `O_CLOEXEC` keeps child processes from inheriting the descriptor, and with it the lock.
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + lockPath.string());
        // A non-blocking exclusive lock fails at once when another process holds it. Any failure
        // of `flock` is reported as an instance already running.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            throw std::runtime_error(kAlreadyRunningText);
        }
        // The descriptor stays open for the bridge's whole life; the lock lasts only as long as it
        // does.
        instanceLock_ = fd;

        // Nothing is repaired or reset here: a damaged file stops the start, named for the user.
        const auto approvalsFile = folder / ApprovalStore::kFileName;
        try {
            // The store gets the optional directory as it stands, while the error names the file
            // in the resolved folder.
            store_ = std::make_shared<ApprovalStore>(options_.directory, clock_);
        } catch (...) {
            rethrowNamingFile(StoredFileError::Contents::approvals, approvalsFile);
        }
        // Called once the approval database is open, before open approvals are orphaned, so the
        // watcher sees that transaction too.
        if (options_.onStorageOpened) options_.onStorageOpened(store_->db());
        try {
            pairings_ = std::make_unique<PairingStore>(options_.directory, clock_);
        } catch (...) {
            rethrowNamingFile(StoredFileError::Contents::pairings, folder / PairingStore::kFileName);
        }

        // Push storage is optional: any failure in this block sets `pushStorageIssue_` and leaves
        // the relay absent, while the local service still starts.
        try {
            apnsTokens_ = std::make_unique<APNSTokenStore>(options_.directory);
            std::set<std::string> paired;
            for (const auto& device : pairings_->devices()) paired.insert(device.id);
            // On each start, tokens belonging to pairings that no longer exist are dropped.
            apnsTokens_->removeUnpaired(paired);
            if (options_.pushConfiguration.endpoint.isConfigured()) {
                // The relay exists only when an endpoint is configured; its rejection callback
                // reaches the bridge only through `relayHop`.
                relay_ = std::make_unique<RelayClient>(
                    options_.pushConfiguration, options_.directory,
                    [hop = relayHop()](const APNSRegistration& registration) {
                        hop([registration](Bridge& bridge) { bridge.pruneRejectedRegistration(registration); });
                    });
            }
        } catch (const std::exception& e) {
            pushStorageIssue_ = kPushStorageIssueText;
            logError(std::string("[Bridge] push storage unavailable; pushes disabled (") + e.what() + ")");
        }

        approvals_ = std::make_unique<ApprovalLifecycle>(store_, clock_);
        try {
            // Orphaning runs in one transaction, so a failure leaves none of the open approvals
            // half changed.
            store_->db().transaction([&] { store_->orphanOpenApprovals(); });
        } catch (...) {
            rethrowNamingFile(StoredFileError::Contents::approvals, approvalsFile);
        }
        store_->history().clearFailureStart();

        // With the default options, cleanup first runs a minute after start and then hourly, while
        // the sweep runs every minute from the start.
        armRepeatingTimer(historyCleanup_, options_.historyCleanupFirst, options_.historyCleanupEvery,
                          &Bridge::runHistoryCleanup);
        armRepeatingTimer(activitySweep_, options_.activitySweepEvery, options_.activitySweepEvery,
                          &Bridge::sweepActivity);

        std::weak_ptr<Bridge> weak = weak_from_this();
        // Every callback holds the bridge weakly, so the server never keeps a bridge alive past
        // its last owner.
        approvals_->onResolved = [weak](const Approval& approval) {
            if (auto self = weak.lock()) {
                self->publishApprovalResolved(approval);
                self->notifyChange();
            }
        };
        server_->onReady = [weak](uint16_t) {
            if (auto self = weak.lock()) self->notifyChange();
        };
        // The number of event-stream clients, together with board visibility, decides whether the
        // activity poll runs.
        server_->onSSEClientsChanged = [weak](int count) {
            if (auto self = weak.lock()) {
                self->sseClientCount_ = count;
                self->updateActivityPoll();
            }
        };
        // When the listener becomes unavailable, the pairing code being shown is withdrawn.
        server_->onUnavailable = [weak] {
            if (auto self = weak.lock()) {
                self->withdrawPairingCode();
                self->notifyChange();
            }
        };
        server_->onRequest = [weak](HTTPRequest request, std::shared_ptr<HTTPConnection> connection) {
            if (auto self = weak.lock()) self->handleRequest(std::move(request), std::move(connection));
        };
        server_->advertise = advertise;
        // Without an explicit port, the port comes from the environment.
        server_->start(port.value_or(servicePortFromEnvironment()), true);
    });
}

void Bridge::stopListening() {
    queue_->sync([&] { server_->stop(); });
}

// The relay stops before the queue, so none of its threads is left posting to a stopped queue.
void Bridge::shutdown() {
    // Pushes end on the relay's own threads; stopped first, none of them is left to post to a
    // stopped queue or to outlive the owners' references.
    if (relay_) relay_->stop();
    try {
        stopListening();
    } catch (const SerialQueue::Stopped&) {
        return;  // already shut down
    }
    queue_->stop();
}

// The hop holds both the queue and the bridge weakly. Work is dropped when either is gone: the
// queue at once, the bridge when the task runs.
std::function<void(std::function<void(Bridge&)>)> Bridge::relayHop() {
    std::weak_ptr<Bridge> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = queue_;
    // Runs on a relay thread, which must never hold the bridge: were it to hold the last
    // reference, the bridge would be destroyed there and the relay would join its own thread.
    return [weak, queue](std::function<void(Bridge&)> work) {
        auto target = queue.lock();
        if (!target) return;
        target->post([weak, work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    };
}

// `slot` holds the only strong reference to the timer, so resetting or replacing it ends the loop
// at its next firing.
void Bridge::armRepeatingTimer(std::shared_ptr<asio::steady_timer>& slot, std::chrono::milliseconds first,
                               std::chrono::milliseconds every, void (Bridge::*work)()) {
    auto timer = std::make_shared<asio::steady_timer>(queue_->context());
    slot = timer;
    std::weak_ptr<Bridge> weak = weak_from_this();
    std::weak_ptr<asio::steady_timer> weakTimer = timer;
    struct Loop {
        static void arm(std::weak_ptr<Bridge> weak, std::weak_ptr<asio::steady_timer> weakTimer,
                        std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds every,
                        void (Bridge::*work)()) {
            auto timer = weakTimer.lock();
            if (!timer) return;
            // Each deadline is the previous one plus `every`, not the current time plus `every`,
            // so the period does not drift. With `first` = 60 s and `every` = 3600 s, the timer
            // fires at 60 s, 3660 s and 7260 s; when work runs late, the next wait may end at
            // once.
            timer->expires_at(deadline);
            timer->async_wait([weak, weakTimer, deadline, every, work](const std::error_code& ec) {
                // A timer let go of after this firing was already queued is stopped all the same.
                if (ec || weakTimer.expired()) return;
                auto self = weak.lock();
                if (!self) return;
                (self.get()->*work)();
                arm(weak, weakTimer, deadline + every, every, work);
            });
        }
    };
    Loop::arm(weak, weakTimer, std::chrono::steady_clock::now() + first, every, work);
}

// ---- storage failures and periodic work -------------------------------------------------

void Bridge::reportStorageUnavailable() {
    // The log line is written on every failure, but streams are closed and the interface told only
    // when no issue was set before.
    const bool wasWorking = !approvalIssue_;
    approvalIssue_ = kApprovalIssueText;
    logError(kStorageFailureLogLine);
    // Only the step from working to failed is news. The interface answers a change by reading
    // the approvals again; telling it about every failed read of a store already known to be
    // failed would have it read, fail and be told again without end.
    if (!wasWorking) return;
    server_->closeAllSSEClients();
    notifyChange();
}

void Bridge::runHistoryCleanup() {
    try {
        // A read with no leading approvals and no wanted ids checks the storage before the purge.
        approvals_->refresh(0, {});
        store_->db().transaction([&] { store_->history().purgeExpired(); });
        // Runs only after a purge that succeeded; any failure above goes to the single
        // storage-failure path instead.
        store_->history().clearFailureStart();
    } catch (const std::exception&) {
        reportStorageUnavailable();
    }
}

void Bridge::publishApprovalResolved(const Approval& approval) {
    // The history change is published before encoding, so an encoding failure skips only the
    // `approval.resolved` broadcast.
    publishHistoryChanged(approval.id);
    std::string data;
    try {
        data = ApprovalResolvedEvent::forApproval(approval).toJSON().dump();
    } catch (const std::exception&) {
        logError("[Bridge] could not encode committed approval event");
        return;
    }
    server_->broadcastSSE("approval.resolved", data);
}

void Bridge::pruneRejectedRegistration(const APNSRegistration& registration) {
    // Does nothing without a token store, or when the store removed nothing.
    if (!apnsTokens_ || !apnsTokens_->removeInvalid(registration)) return;
    std::vector<PairedDevice> devices = pairings_ ? pairings_->devices() : std::vector<PairedDevice>{};
    auto ids = registeredPushPairingIDs(devices);
    logNotice("[Bridge] dropped a registration APNs rejected; " + std::to_string(ids ? ids->size() : 0) +
              " active registrations left");
    notifyChange();
}

std::optional<std::set<std::string>> Bridge::registeredPushPairingIDs(const std::vector<PairedDevice>& devices) {
    // No token store gives `nullopt`, which differs from an empty set: whether devices are
    // registered is unknown, not known to be none.
    if (!apnsTokens_) return std::nullopt;
    std::set<std::string> ids;
    for (const auto& registration :
         apnsTokens_->registrationsFor(apnsEnvironment(options_.pushConfiguration.environment))) {
        if (!registration.pairingId) continue;
        // A device counts only when both its pairing id and its install id match; a registration
        // from an earlier install of a paired device is not counted.
        for (const auto& device : devices)
            if (device.id == *registration.pairingId && device.installId == registration.installId)
                ids.insert(device.id);
    }
    return ids;
}

// ---- operations of the interface ----------------------------------------------------------

void Bridge::decide(const std::string& approvalId, ApprovalDecision decision,
                    std::function<void(ApprovalResult)> completion) {
    std::weak_ptr<Bridge> weak = weak_from_this();
    // The completion is moved into the posted task and is later called on the main queue, never on
    // the bridge queue.
    queue_->post([weak, approvalId, decision, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->performDecision(approvalId, decision, std::move(completion));
    });
}

void Bridge::performDecision(const std::string& approvalId, ApprovalDecision decision,
                             std::function<void(ApprovalResult)> completion) {
    ApprovalResult result = decideApproval(approvalId, toWire(decision));
    if (completion) postToMain([completion = std::move(completion), result] { completion(result); });
}

void Bridge::checkApproval(const std::string& approvalId, std::function<void(ApprovalResult)> completion) {
    std::weak_ptr<Bridge> weak = weak_from_this();
    queue_->post([weak, approvalId, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->queryApprovalStatus(approvalId, std::move(completion));
    });
}

void Bridge::queryApprovalStatus(const std::string& approvalId, std::function<void(ApprovalResult)> completion) {
    ApprovalResult result;
    try {
        // Missing lifecycle storage is answered like a storage failure, with a
        // `storageUnavailable` result.
        if (!approvals_) throw SQLiteError::exec("Approval storage not initialized");
        result = approvals_->status(approvalId);
    } catch (const std::exception&) {
        reportStorageUnavailable();
        result = ApprovalResult{};
        result.outcome = ApprovalResult::Outcome::storageUnavailable;
        result.approvalId = approvalId;
    }
    // The interface is told after every status check, including one that succeeded.
    notifyChange();
    if (completion) postToMain([completion = std::move(completion), result] { completion(result); });
}

void Bridge::regeneratePairingCode() {
    std::weak_ptr<Bridge> weak = weak_from_this();
    // The code `issuePairingCode` returns is dropped here; the interface learns of it through
    // `notifyChange`.
    queue_->post([weak] {
        if (auto self = weak.lock()) self->issuePairingCode();
    });
}

std::optional<PairingCode> Bridge::issuePairingCode() {
    std::optional<PairingCode> code;
    if (pairings_) code = pairings_->issueCode();
    notifyChange();
    return code;
}

void Bridge::clearPairingCode() {
    queue_->sync([&] { withdrawPairingCode(); });
}

void Bridge::withdrawPairingCode() {
    if (pairings_) pairings_->withdrawCode();
}

const PushConfiguration& Bridge::pushConfiguration() const { return options_.pushConfiguration; }

std::optional<APNSRegistrationMismatch> Bridge::pushMismatch() {
    return queue_->sync([&]() -> std::optional<APNSRegistrationMismatch> {
        if (!apnsTokens_) return std::nullopt;
        return apnsTokens_->mismatch();
    });
}

void Bridge::removePairing(const std::string& pairingId, std::function<void(std::optional<std::string>)> completion) {
    std::weak_ptr<Bridge> weak = weak_from_this();
    queue_->post([weak, pairingId, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> failure;
        // If removing the device throws, the push cleanup is skipped. Any failure, in either the
        // removal or the cleanup, gives the same single text.
        try {
            if (!self->pairings_) throw PairingStore::Failure(PairingStore::Failure::storage);
            self->pairings_->removeDevice(pairingId);
            self->cleanUpRevokedPairings(pairingId);
        } catch (const std::exception&) {
            failure = kRemovalFailedText;
        }
        if (completion) self->postToMain([completion = std::move(completion), failure] { completion(failure); });
    });
}

void Bridge::renamePairing(const std::string& pairingId, const std::string& name,
                           std::function<void(std::optional<PairingStore::Failure::Case>)> completion) {
    std::weak_ptr<Bridge> weak = weak_from_this();
    queue_->post([weak, pairingId, name, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PairingStore::Failure::Case> failure;
        try {
            if (!self->pairings_) throw PairingStore::Failure(PairingStore::Failure::storage);
            self->pairings_->renameDevice(pairingId, name);
            // The interface is told only after a rename that succeeded.
            self->notifyChange();
        } catch (const PairingStore::Failure& f) {
            // Store failures keep their own case; any other exception counts as a storage failure.
            failure = f.failureCase();
        } catch (const std::exception&) {
            failure = PairingStore::Failure::storage;
        }
        if (completion) self->postToMain([completion = std::move(completion), failure] { completion(failure); });
    });
}

std::optional<std::string> Bridge::setCodexSettings(const CodexIntegrationSettings& settings) {
    return queue_->sync([&] {
        auto failure = settings.save(*defaults_);
        // Work with what is stored, so that the next launch behaves as this one does.
        codexSettings_ = failure ? CodexIntegrationSettings::load(*defaults_) : settings;
        return failure;
    });
}

void Bridge::setBoardVisible(bool visible) {
    queue_->sync([&] {
        boardVisible_ = visible;
        updateActivityPoll();
        // Showing the board asks for a Claude coverage refresh, passing 5.0 as the minimum
        // interval.
        if (visible) refreshClaudeCoverage(5.0);
    });
}

std::optional<std::string> Bridge::approvalIssue() {
    return queue_->sync([&] { return approvalIssue_; });
}

std::optional<std::string> Bridge::pushStorageIssue() {
    return queue_->sync([&] { return pushStorageIssue_; });
}

uint16_t Bridge::port() {
    return queue_->sync([&] { return server_->port(); });
}

CodexIntegrationSettings Bridge::codexSettings() {
    return queue_->sync([&] { return codexSettings_; });
}

ActiveSessionsSnapshot Bridge::activeSessions() {
    return queue_->sync([&] { return activity_->snapshot(now()); });
}

std::vector<Approval> Bridge::loadApprovals() {
    // `SIZE_MAX` as the leading count sets no bound on it.
    return queue_->sync([&] { return loadApprovalsOnQueue(SIZE_MAX, {}); });
}

std::vector<Approval> Bridge::loadApprovalsOnQueue(size_t leading, const std::set<std::string>& wanted) {
    // This throw is not reported through `reportStorageUnavailable`; only failures of the refresh
    // itself are.
    if (!approvals_) throw SQLiteError::exec("Approval storage not initialized");
    try {
        return approvals_->refresh(leading, wanted);
    } catch (const std::exception&) {
        // The failure is reported, then rethrown so that the caller still sees it.
        reportStorageUnavailable();
        throw;
    }
}

Bridge::PairingSnapshot Bridge::pairingSnapshot() {
    return queue_->sync([&] { return pairingSnapshotOnQueue(); });
}

void Bridge::pairingSnapshotLater(std::function<void(PairingSnapshot)> done) {
    std::weak_ptr<Bridge> weak = weak_from_this();
    queue_->post([weak, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        // The snapshot is taken on the bridge queue. It is kept behind a `shared_ptr` so that the
        // main-queue lambda stays copyable, and it is moved out when `done` runs.
        auto taken = std::make_shared<PairingSnapshot>(self->pairingSnapshotOnQueue());
        self->postToMain([taken, done = std::move(done)] { done(std::move(*taken)); });
    });
}

Bridge::PairingSnapshot Bridge::pairingSnapshotOnQueue() {
    PairingSnapshot snapshot;
    snapshot.port = server_->port();
    if (pairings_) {
        snapshot.devices = pairings_->devices();
        snapshot.code = pairings_->currentCode();
    }
    snapshot.registeredPushPairingIDs = registeredPushPairingIDs(snapshot.devices);
    // Outdated ids are limited to devices that are still paired.
    for (const auto& device : snapshot.devices)
        if (outdatedPairings_.count(device.id)) snapshot.outdatedPairingIDs.insert(device.id);
    snapshot.outdatedPairingAttempt = outdatedPairingAttempt_;
    return snapshot;
}

Bridge::Snapshot Bridge::snapshot(const SnapshotRequest& request) {
    return queue_->sync([&] { return snapshotOnQueue(request); });
}

void Bridge::snapshotLater(SnapshotRequest request, std::function<void(Snapshot)> done) {
    std::weak_ptr<Bridge> weak = weak_from_this();
    queue_->post([weak, request = std::move(request), done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto taken = std::make_shared<Snapshot>(self->snapshotOnQueue(request));
        self->postToMain([taken, done = std::move(done)] { done(std::move(*taken)); });
    });
}

Bridge::Snapshot Bridge::snapshotOnQueue(const SnapshotRequest& request) {
    Snapshot s;
    try {
        // Approvals open in the last snapshot are always requested again. If A was open in one
        // snapshot and resolved before the next, the next snapshot still brings A; A is now
        // terminal, so the snapshot after that no longer forces it.
        std::set<std::string> wanted = request.approvalIds;
        wanted.insert(openInLastSnapshot_.begin(), openInLastSnapshot_.end());
        s.approvals = loadApprovalsOnQueue(request.recentCount, wanted);
        // The set is replaced only after a read that succeeded; a failed read keeps it for the
        // next snapshot.
        openInLastSnapshot_.clear();
        for (const Approval& approval : *s.approvals)
            if (!isTerminal(approval.state)) openInLastSnapshot_.insert(approval.id);
    } catch (const std::exception&) {
    }
    s.sessions = activity_->snapshot(now());
    s.allowlist = allowlist_->projects();
    s.pairing = pairingSnapshotOnQueue();
    if (apnsTokens_) s.pushMismatch = apnsTokens_->mismatch();
    s.pushStorageIssue = pushStorageIssue_;
    // Read last: a failed approvals read above sets it.
    s.approvalIssue = approvalIssue_;
    return s;
}

}  // namespace gavelink
