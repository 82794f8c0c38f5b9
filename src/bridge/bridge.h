#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "bridge/allowlist.h"
#include "bridge/bridge_server.h"
#include "core/approvals/approval.h"
#include "core/approvals/approval_result.h"
#include "core/approvals/attention_detail.h"
#include "core/approvals/completion.h"
#include "core/approvals/input_request.h"
#include "integrations/codex_integration_settings.h"
#include "phone/apns_token_store.h"
#include "phone/pairing_store.h"
#include "phone/push_configuration.h"
#include "phone/relay_client.h"
#include "platform/date.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"
#include "sessions/active_session_registry.h"
#include "sessions/claude_agents_reconciler.h"
#include "sessions/session_title_lookup.h"

namespace gavelink {

class ApprovalLifecycle;
class ApprovalStore;
class SQLiteDB;

// The one coordinating object of the running application: it owns the local service, the
// approval storage and lifecycle, the phone-link stores, the session registry and the project
// allow-list. All of its state lives on one serial queue, the bridge queue (the server's). The
// interface reads and changes it only through the hops below; the bridge reports changes by
// posting `onChange` to the main queue and never waits for the main thread.
class Bridge : public std::enable_shared_from_this<Bridge> {
public:
    // The steps of the periodic session work that tests wait for instead of the clock.
    enum class ActivityStep {
        swept,                // a sweep of the session registry ended
        pollStarted,          // someone looks at the sessions: the Claude listing poll runs
        pollStopped,          // nobody looks any more: the poll is off
        listingStarted,       // a run of the Claude listing began
        listingFinished,      // that run ended and its result is in
        titleLookupStarted,   // a session title lookup was let through the throttle
        titleLookupFinished,  // a title lookup came back, with a title or without
    };

    struct Options {
        PushConfiguration pushConfiguration;
        // Where every store keeps its files; the Application Support folder when absent.
        std::optional<std::filesystem::path> directory;
        std::shared_ptr<UserDefaults> defaults;  // the standard defaults when null
        std::shared_ptr<MainQueue> mainQueue;    // required
        Clock clock = systemClock();
        double approvalTimeout = 540.0;
        std::optional<double> codexApprovalTimeout;
        std::string queueLabel = "app.gavelink.Gavelink.bridge";
        // Intervals of the periodic work; tests shorten them.
        std::chrono::milliseconds historyCleanupFirst{60'000};
        std::chrono::milliseconds historyCleanupEvery{3'600'000};
        std::chrono::milliseconds activitySweepEvery{60'000};
        // How often the Claude listing is considered while someone looks at the sessions.
        std::chrono::milliseconds activityPollInterval{5'000};
        // Where `claude` is looked for and how it runs (its clock is the bridge's).
        ClaudeAgentsReconciler::Options claudeAgents;
        // The user's home folder (transcript roots, Codex's session index); the real one when absent.
        std::optional<std::filesystem::path> homeDirectory;
        // Codex's session index; "<home>/.codex/session_index.jsonl" when absent.
        std::optional<std::filesystem::path> codexSessionIndex;
        std::string titleQueueLabel = "app.gavelink.Gavelink.session-titles";
        // Told of each step on the bridge queue; must not call back into the bridge.
        std::function<void(ActivityStep)> onActivityStep;
        // Given the approval database's connection once it is open, on the bridge queue; tests
        // and benchmarks watch its transactions through it.
        std::function<void(SQLiteDB&)> onStorageOpened;
    };

    static std::shared_ptr<Bridge> create(Options options);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Set before `start`; posted to the main queue after every change the interface shows.
    std::function<void()> onChange;

    // Opens the stores, orphans what a previous run left open, arms the timers and starts the
    // listener. Throws the error of the step that failed. Never call it twice.
    void start(std::optional<uint16_t> port, bool advertise);
    // Stops the listener (used when the program quits on a signal).
    void stopListening();
    // Stops the relay client's pushes, the listener and the bridge queue, and waits for them.
    // Call it from outside the queue before letting go of the bridge, so that the last
    // reference never goes away inside a task of the queue or of the relay being destroyed.
    void shutdown();

    void notifyChange();

    // --- operations of the interface; the async ones complete on the main queue -----------
    void decide(const std::string& approvalId, ApprovalDecision decision,
                std::function<void(ApprovalResult)> completion = {});
    void checkApproval(const std::string& approvalId, std::function<void(ApprovalResult)> completion);
    void regeneratePairingCode();
    void removePairing(const std::string& pairingId, std::function<void(std::optional<std::string>)> completion);
    void renamePairing(const std::string& pairingId, const std::string& name,
                       std::function<void(std::optional<PairingStore::Failure::Case>)> completion);
    void setActivityTracking(const std::string& provider, bool enabled);
    // What the agents' configurations allow, in one hop: whether Codex's hooks are connected and
    // whether Claude's activity hooks are; Codex's activity tracking follows its own setting as
    // well. Returns the Codex settings in force.
    CodexIntegrationSettings setIntegrations(bool codexConnected, bool claudeActivity);
    // Returns the reason when the settings could not be saved; the bridge then keeps working with
    // the stored ones.
    std::optional<std::string> setCodexSettings(const CodexIntegrationSettings& settings);
    // Withdraws the pairing code being shown (synchronous).
    void clearPairingCode();
    void setBoardVisible(bool visible);
    // After the allow-list changed: moves tracked sessions to their new project folders and
    // drops those that lie in none.
    void reapplyProjectRoots();

    struct PairingSnapshot {
        uint16_t port = 0;  // 0 while nothing listens
        std::optional<PairingCode> code;
        std::vector<PairedDevice> devices;
        std::optional<std::set<std::string>> registeredPushPairingIDs;
        std::set<std::string> outdatedPairingIDs;
        bool outdatedPairingAttempt = false;
    };
    // What the interface shows of the bridge, taken in one visit to the bridge queue so that
    // every part belongs to the same moment.
    struct Snapshot {
        // The first `recentCount` approvals of the list, every open one, those asked for by id and
        // those open in the previous snapshot, in list order; nothing when the stored approvals
        // could not be read.
        std::optional<std::vector<Approval>> approvals;
        ActiveSessionsSnapshot sessions;
        std::vector<std::string> allowlist;
        PairingSnapshot pairing;
        std::optional<APNSRegistrationMismatch> pushMismatch;
        std::optional<std::string> pushStorageIssue;
        std::optional<std::string> approvalIssue;
    };
    struct SnapshotRequest {
        size_t recentCount = 0;
        std::set<std::string> approvalIds;
    };
    // One synchronous hop (never from the bridge queue).
    Snapshot snapshot(const SnapshotRequest& request);
    // The same taken on the bridge queue when it gets to it; `done` receives it on the main queue.
    void snapshotLater(SnapshotRequest request, std::function<void(Snapshot)> done);

    // Synchronous reads (never from the bridge queue).
    std::optional<std::string> approvalIssue();
    std::optional<std::string> pushStorageIssue();
    uint16_t port();
    CodexIntegrationSettings codexSettings();
    ActiveSessionsSnapshot activeSessions();
    std::vector<Approval> loadApprovals();  // throws the storage error
    PairingSnapshot pairingSnapshot();
    // The same taken on the bridge queue when it gets to it; `done` receives it on the main queue.
    void pairingSnapshotLater(std::function<void(PairingSnapshot)> done);
    // The last push-environment mismatch a phone reported; nothing without a push-token store.
    std::optional<APNSRegistrationMismatch> pushMismatch();
    const PushConfiguration& pushConfiguration() const;

    Allowlist& allowlist() { return *allowlist_; }
    SerialQueue& queue() { return *queue_; }
    BridgeServer& server() { return *server_; }

    // Texts the interface and the phones rely on.
    static constexpr const char* kApprovalIssueText =
        "Local record storage unavailable. Decisions are not confirmed; check local storage and retry.";
    static constexpr const char* kStorageFailureLogLine =
        "[Bridge] approval storage operation failed; no successful decision reported";
    static constexpr const char* kPushStorageIssueText =
        "Push storage unavailable. Fix file access or damaged push state, then reopen Gavelink. LAN features "
        "remain available; no data was reset.";
    static constexpr const char* kRevokedPushCleanupIssueText =
        "Pairing revoked; saved push address cleanup failed. Old addresses are inactive. Reopen Gavelink to retry "
        "cleanup.";
    static constexpr const char* kRemovalFailedText = "Could not finish removing this pairing. Reopen Gavelink and retry.";
    static constexpr const char* kAlreadyRunningText = "Gavelink is already running.";

    // --- what the router and the handlers use (bridge queue only) ---------------------------
    void handleRequest(HTTPRequest request, std::shared_ptr<HTTPConnection> connection);

    // The order stamp a hook request carries in "X-Gavelink-Hook-Order", when it is well formed.
    static std::optional<HookOrderStamp> requestStamp(const HTTPRequest& request);

private:
    explicit Bridge(Options options);

    void requireQueue() const;
    Date now() const { return clock_(); }

    // Storage failures are handled one way everywhere: issue text, log line, streams closed,
    // interface told.
    void reportStorageUnavailable();

    // Router pieces.
    struct Route;
    struct RouteCall;
    static const Route* findRoute(const HTTPRequest& request, std::string_view& parameter);
    std::optional<PairedDevice> authenticatedDevice(const HTTPRequest& request, HTTPConnection& connection,
                                                    bool checkProtocol);
    bool checkClientProtocol(const HTTPRequest& request, HTTPConnection& connection,
                             const std::optional<PairedDevice>& device);
    void logHook(const std::string& label, const HTTPRequest& request);

    // Phone API.
    void handleCommandRequest(const HTTPRequest& request, HTTPConnection& connection);
    ApprovalResult decideApproval(const std::string& approvalId, const std::string& decisionText);
    void handleApprovalState(const std::string& approvalId, HTTPConnection& connection);
    void handleAttention(const std::string& id, HTTPConnection& connection);
    std::optional<std::string> attentionDetailResponse(const std::string& id);
    void handleAPNSRegistration(const HTTPRequest& request, HTTPConnection& connection, const PairedDevice& device);
    void handlePair(const HTTPRequest& request, HTTPConnection& connection);
    void handleRemoveOwnPairing(HTTPConnection& connection, const PairedDevice& device);
    void cleanUpRevokedPairings(const std::string& pairingId);
    void removePushTask(const std::string& pairingId, const std::string& taskId);

    // Event stream and history.
    void handleEvents(HTTPConnection& connection, const std::shared_ptr<HTTPConnection>& shared,
                      const PairedDevice& device);
    void handleHistoryPage(const HTTPRequest& request, HTTPConnection& connection);
    void handleHistoryRecent(const HTTPRequest& request, HTTPConnection& connection);
    std::string approvalsSnapshotBody();

    // Publishing.
    void publishApprovalEvent(const std::string& event, const Approval& approval);
    void publishInputRequested(const std::string& kind, const InputRequest& request);
    // False when the completion could not be stored (and so was not published).
    bool publishTaskCompleted(const std::string& kind, const Completion& completion);
    // Appends an item to the journal in its own transaction; false (storage failure handled)
    // when that failed.
    bool appendHistoryItem(const AttentionDetail& item);
    void publishHistoryChanged(const std::string& itemId);
    void publishApprovalResolved(const Approval& approval);
    void schedulePushes(const std::string& itemId, const std::string& kind);
    static void encodeReply(const ApprovalResult& result, HTTPConnection& connection);
    static std::vector<Approval> sortedForSnapshot(std::vector<Approval> approvals);
    static Approval withoutOwnerFields(Approval approval);

    // Hook handlers.
    // A new approval from a permission hook: answered "{}" at once outside the allow-list;
    // otherwise filed to be saved with what arrives meanwhile, then parked and published (or
    // answered "{}" when it could not be stored).
    void admitApproval(Approval approval, const std::shared_ptr<HTTPConnection>& connection, double waitSeconds,
                       std::function<std::string(std::optional<ApprovalDecision>)> reply);
    // Posts `commitWrites` unless it is already on its way.
    void scheduleWrites();
    // The task that writes what has come since it was posted: filed arrivals, a bounded batch
    // at a time, and filed time-outs.
    void commitWrites();
    static constexpr size_t kArrivalsPerCommit = 256;
    void parkApproval(const Approval& approval, const std::shared_ptr<HTTPConnection>& connection, double waitSeconds,
                      std::function<std::string(std::optional<ApprovalDecision>)> reply);
    void expireApproval(const Approval& approval);
    void handleClaudePermissionRequest(const HTTPRequest& request, const std::shared_ptr<HTTPConnection>& connection);
    void handleClaudePreToolUse(const HTTPRequest& request, HTTPConnection& connection);
    void handleClaudeStop(const HTTPRequest& request, HTTPConnection& connection, bool subagent);
    void handleClaudeNotification(const HTTPRequest& request, HTTPConnection& connection);
    void handleCodexPermissionRequest(const HTTPRequest& request, const std::shared_ptr<HTTPConnection>& connection);
    void handleCodexStop(const HTTPRequest& request, HTTPConnection& connection, const std::string& event);

    // Session activity.
    bool isTrackingEnabled(const std::string& provider) const;
    void recordClaudeHookActivity(const HTTPRequest& request, const std::string& event,
                                  const std::optional<std::string>& transcriptPath);
    void recordCodexHookActivity(const HTTPRequest& request, const std::string& event);
    void recordSessionEvent(ActiveSessionRegistry::Event event, const std::optional<std::string>& transcriptPath);
    void publishSessionChanges(const std::vector<ActiveSessionChange>& changes);
    void publishSessionsSnapshot();
    void sweepActivity();
    void updateActivityPoll();
    void pollActivity();
    void refreshClaudeCoverage(double minimumInterval);
    std::optional<ClaudeSessionObservation> resolveObservationProject(const ClaudeSessionObservation& observation) const;
    void applyClaudeListing(const std::vector<ActiveSessionChange>& changes,
                            const std::optional<ActiveProviderCoverage>& before);
    std::optional<ActiveProviderCoverage> claudeCoverage() const;
    void scheduleTitleLookup(const std::string& provider, const std::string& sessionId, Date at);
    void applyTitleLookup(const std::string& provider, const std::string& sessionId, std::optional<std::string> title);
    void forgetSessionKeys(const std::string& prefix);
    void tell(ActivityStep step) const {
        if (options_.onActivityStep) options_.onActivityStep(step);
    }

    // Periodic work.
    void runHistoryCleanup();
    void pruneRejectedRegistration(const APNSRegistration& registration);
    // For the relay's callbacks: hands work for the bridge over to its queue without touching it.
    std::function<void(std::function<void(Bridge&)>)> relayHop();
    std::optional<std::set<std::string>> registeredPushPairingIDs(const std::vector<PairedDevice>& devices);
    void armRepeatingTimer(std::shared_ptr<asio::steady_timer>& timer, std::chrono::milliseconds first,
                           std::chrono::milliseconds every, void (Bridge::*work)());

    // Interface operations' work on the queue.
    void performDecision(const std::string& approvalId, ApprovalDecision decision,
                         std::function<void(ApprovalResult)> completion);
    void queryApprovalStatus(const std::string& approvalId, std::function<void(ApprovalResult)> completion);
    void withdrawPairingCode();
    std::optional<PairingCode> issuePairingCode();
    std::vector<Approval> loadApprovalsOnQueue(size_t leading, const std::set<std::string>& wanted);
    Snapshot snapshotOnQueue(const SnapshotRequest& request);
    PairingSnapshot pairingSnapshotOnQueue();
    void setActivityTrackingOnQueue(const std::string& provider, bool enabled);
    void postToMain(std::function<void()> work);

    Options options_;
    Clock clock_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<BridgeServer> server_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<ActiveSessionRegistry> activity_;
    std::map<std::string, bool> activityTracking_;
    bool boardVisible_ = false;
    int sseClientCount_ = 0;
    bool pollActive_ = false;
    std::shared_ptr<asio::steady_timer> activitySweep_;
    std::shared_ptr<asio::steady_timer> activityPoll_;
    std::shared_ptr<ClaudeAgentsReconciler> claudeReconciler_;
    std::string home_;
    std::string codexIndexPath_;
    // Per session key: the transcript path its last Claude hook carried, and its title throttle.
    std::map<std::string, std::string> claudeTranscripts_;
    std::map<std::string, TitleLookupThrottle::Entry> titleLookups_;
    TitleLookupThrottle titleThrottle_;
    std::unique_ptr<SerialQueue> titleQueue_;
    std::shared_ptr<asio::steady_timer> historyCleanup_;
    double approvalTimeout_;
    std::optional<double> codexApprovalTimeout_;
    CodexIntegrationSettings codexSettings_;
    bool codexIntegrationEnabled_ = true;
    std::set<std::string> codexNotifiedStops_;
    std::unique_ptr<ApprovalLifecycle> approvals_;
    bool writesScheduled_ = false;
    size_t admittedSinceScheduled_ = 0;  // approvals filed after `commitWrites` was posted
    std::optional<std::string> approvalIssue_;
    std::unique_ptr<Allowlist> allowlist_;
    std::shared_ptr<ApprovalStore> store_;
    std::unique_ptr<PairingStore> pairings_;
    std::map<std::string, std::map<std::string, std::shared_ptr<RelayClient::PushTask>>> pushTasks_;
    std::unique_ptr<APNSTokenStore> apnsTokens_;
    std::unique_ptr<RelayClient> relay_;
    std::optional<std::string> pushStorageIssue_;
    std::set<std::string> outdatedPairings_;
    bool outdatedPairingAttempt_ = false;
    // The approvals open in the last snapshot taken. The next one brings them whatever became of
    // them: the interface asks for the ids of the cards it shows, but a card can come with a
    // snapshot still on its way to it when the next one is asked for.
    std::set<std::string> openInLastSnapshot_;
    int instanceLock_ = -1;
};

}  // namespace gavelink
