#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/approvals/approval_owner.h"
#include "core/approvals/hook_order_stamp.h"
#include "platform/date.h"
#include "sessions/active_session.h"
#include "sessions/claude_session_observation.h"

namespace gavelink {

// The in-memory table of live agent sessions, fed by hook events and by Claude Code's session
// listing, aged by a fixed policy and published as rows, changes and snapshots.
//
// Not thread-safe by design: the bridge owns it and calls it only on its serial queue. Every
// operation that changes records returns the resulting changes in order; the caller broadcasts
// them. Maps are ordered so that every walk over the table, and with it the order of the changes
// it yields, is deterministic.
class ActiveSessionRegistry final {
public:
    struct Policy {
        double unconfirmedAfter = 1800;
        double removeAfter = 3600;
        double reconciliationFreshFor = 60;
        double listingDisagreementWindow = 600;
        double tombstoneRetention = 600;

        friend bool operator==(const Policy&, const Policy&) = default;
    };

    enum class Phase { executing, waiting, ended, unconfirmed };
    enum class CoverageDispute { none, pending, confirmed };
    enum class EventOutcome { applied, stale, unordered, ignored };

    struct BackgroundTask {
        std::string id;
        std::string type;  // "subagent" stands for a subagent running in the background

        friend bool operator==(const BackgroundTask&, const BackgroundTask&) = default;
    };

    struct Signal {
        enum class Kind {
            promptSubmitted,
            stopped,
            waiting,
            resumed,
            subagentStarted,
            subagentStopped,
            interrupted,
            sessionEnded,
        };
        Kind kind = Kind::waiting;
        // promptSubmitted only.
        std::optional<std::string> prompt;
        std::optional<std::string> customTitle;
        // stopped only. Absent: the hook said nothing about background work; empty: none runs.
        std::optional<std::vector<BackgroundTask>> backgroundTasks;

        static Signal promptSubmitted(std::optional<std::string> prompt = std::nullopt,
                                      std::optional<std::string> customTitle = std::nullopt) {
            return Signal{Kind::promptSubmitted, std::move(prompt), std::move(customTitle), std::nullopt};
        }
        static Signal stopped(std::optional<std::vector<BackgroundTask>> tasks = std::nullopt) {
            return Signal{Kind::stopped, std::nullopt, std::nullopt, std::move(tasks)};
        }
        static Signal of(Kind kind) { return Signal{kind, std::nullopt, std::nullopt, std::nullopt}; }

        friend bool operator==(const Signal&, const Signal&) = default;
    };

    struct Event {
        ApprovalOwner owner;
        Signal signal;
        std::optional<HookOrderStamp> order;
        std::optional<std::string> turnId;
        std::string cwd;
        std::optional<std::string> projectRoot;
        bool listingCovered = false;
        bool requiresOrder = false;
        Date observedAt;

        friend bool operator==(const Event&, const Event&) = default;
    };

    struct Executor {
        Phase phase = Phase::ended;
        std::optional<HookOrderStamp> lastStamp;
        std::optional<std::string> currentTurn;
        std::set<std::string> seenTurns;
        bool isSubagent = false;
        Date lastEvidenceAt;

        // The ordering test: whether the event comes after everything this executor has taken.
        // Updates the stamp or turn bookkeeping it accepts; never yields `ignored`.
        EventOutcome admit(const Event& event);

        friend bool operator==(const Executor&, const Executor&) = default;
    };

    struct Record {
        std::string agent;
        std::string sessionId;
        std::string cwd;
        std::optional<std::string> projectRoot;
        std::map<std::string, Executor> executors;  // "main" or "subagent:<agent id>"
        std::vector<BackgroundTask> backgroundTasks;
        bool backgroundObserved = false;
        bool residual = false;
        bool listingCovered = false;
        CoverageDispute dispute = CoverageDispute::none;
        std::optional<Date> lastListedAt;
        std::optional<std::string> title;
        std::optional<ActiveSessionTitleSource> titleSource;
        std::optional<Date> startedAt;
        Date lastEvidenceAt;
        int64_t hookRevision = 0;
        std::optional<Date> unconfirmedSince;
        std::optional<ActiveSession> lastRow;

        // Absent when the record shows no row.
        std::optional<ActiveSessionState> publicState() const;
        // Background tasks that are not already represented by one of the record's subagent
        // executors.
        std::vector<BackgroundTask> liveBackgroundTasks() const;
        // Stores the title unless the current one comes from a better source, or from the same
        // source with the same text. True when something was stored.
        bool applyTitle(const std::string& title, ActiveSessionTitleSource source);

        friend bool operator==(const Record&, const Record&) = default;
    };

    struct Tombstone {
        int64_t revision = 0;
        Date at;

        friend bool operator==(const Tombstone&, const Tombstone&) = default;
    };

    // The receipt of one listing run, handed back with its result.
    struct ReconciliationToken {
        int64_t revision = 0;
        Date startedAt;
        int64_t epoch = 0;

        friend bool operator==(const ReconciliationToken&, const ReconciliationToken&) = default;
    };

    // Starts with a fresh generation and coverage entries for "claude" and "codex".
    ActiveSessionRegistry(Policy policy, Date now);

    // "provider:sessionId", the key of records, tombstones and listing removals.
    static std::string recordKey(std::string_view provider, std::string_view sessionId);
    // The title a submitted prompt yields: its first non-empty line, trimmed, at most 80
    // user-perceived characters; nothing for a blank or absent prompt.
    static std::optional<std::string> normalizedTitle(const std::optional<std::string>& text);
    // Whether a newly built row must be reported: evidence times count only when either row
    // is "unconfirmed".
    static bool rowChanged(const ActiveSession& last, const ActiveSession& next);

    // Hook events.
    std::pair<EventOutcome, std::vector<ActiveSessionChange>> applyEvent(const Event& event);
    // Takes the key by value: callers often hold a reference into the table they are changing.
    std::vector<ActiveSessionChange> removeRecord(std::string key, Date at);

    // For the coordinator's own record updates (agent titles, moved project folders): stores the
    // changed record under the key as a change of its own, at a new revision, and reports its row
    // when a reader would see a difference.
    std::vector<ActiveSessionChange> updateRecord(Record record, const std::string& key, Date at);
    void setTracking(const std::string& provider, bool tracking, Date at);

    // Listing reconciliation.
    ReconciliationToken beginReconciliation(const std::string& provider, Date at);
    void reconciliationFailed(const std::string& provider, Date at);
    std::vector<ActiveSessionChange> reconcile(const ReconciliationToken& token, const std::string& provider,
                                               const std::vector<ClaudeSessionObservation>& observations,
                                               bool complete, Date at);

    // Ageing; called every minute.
    std::vector<ActiveSessionChange> expire(Date now);

    std::vector<ActiveSessionChange> clearProvider(const std::string& provider, Date at);
    ActiveSessionsSnapshot snapshot(Date at) const;
    std::optional<ActiveSession> session(const std::string& agent, const std::string& sessionId) const;

    const Record* record(const std::string& key) const;

    const std::string& generation() const { return generation_; }
    int64_t revision() const { return revision_; }
    const Policy& policy() const { return policy_; }
    const std::map<std::string, Record>& records() const { return records_; }
    const std::map<std::string, ActiveProviderCoverage>& coverage() const { return coverage_; }
    const std::map<std::string, int64_t>& epochs() const { return epochs_; }
    const std::map<std::string, Date>& removedByListing() const { return removedByListing_; }
    const std::map<std::string, Tombstone>& tombstones() const { return tombstones_; }

private:
    // Stores the record under the key and reports its row when a reader would see a difference.
    // Never raises the revision: the caller raises it first for the change it made.
    std::vector<ActiveSessionChange> publishRecord(Record record, const std::string& key, Date at);

    ActiveProviderCoverage& coverageEntry(const std::string& provider, Date at);
    ActiveSessionChange makeChange(const Record& record, std::optional<ActiveSession> row) const;
    using RecordIterator = std::map<std::string, Record>::iterator;
    // Ages one record and returns the position of the next one (the record may leave the table).
    RecordIterator expireRecord(RecordIterator it, Date now, std::vector<ActiveSessionChange>& changes);

    std::string generation_;
    int64_t revision_ = 0;
    Policy policy_;
    std::map<std::string, Record> records_;
    std::map<std::string, ActiveProviderCoverage> coverage_;
    std::map<std::string, int64_t> epochs_;
    std::map<std::string, Date> removedByListing_;
    std::map<std::string, Tombstone> tombstones_;
};

}  // namespace gavelink
