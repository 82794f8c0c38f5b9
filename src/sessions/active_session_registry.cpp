#include "sessions/active_session_registry.h"

#include <algorithm>

#include "platform/unicode.h"
#include "platform/uuid.h"

namespace gavelink {

namespace {

using Registry = ActiveSessionRegistry;
using Phase = Registry::Phase;
using Kind = Registry::Signal::Kind;

constexpr std::string_view kMainExecutor = "main";
constexpr std::string_view kSubagentPrefix = "subagent:";
constexpr std::string_view kSubagentTaskType = "subagent";
constexpr size_t kTitleLimit = 80;

// Agent ids and task ids name the same subagent when one is a prefix of the other (the two
// sides report ids of different lengths). An empty id names nothing: as a prefix it would
// otherwise match every subagent.
bool subagentIdsMatch(std::string_view agentId, std::string_view taskId) {
    if (agentId.empty() || taskId.empty()) return false;
    return agentId.starts_with(taskId) || taskId.starts_with(agentId);
}

bool isSubagentTask(const Registry::BackgroundTask& task) { return task.type == kSubagentTaskType; }

bool taskIsLive(const Registry::Record& record, const Registry::BackgroundTask& task) {
    if (!isSubagentTask(task)) return true;
    for (auto it = record.executors.lower_bound(std::string(kSubagentPrefix)); it != record.executors.end(); ++it) {
        if (!it->first.starts_with(kSubagentPrefix)) break;
        if (!it->second.isSubagent) continue;
        if (subagentIdsMatch(std::string_view(it->first).substr(kSubagentPrefix.size()), task.id)) return false;
    }
    return true;
}

bool hasLiveBackgroundTask(const Registry::Record& record) {
    return std::any_of(record.backgroundTasks.begin(), record.backgroundTasks.end(),
                       [&](const auto& task) { return taskIsLive(record, task); });
}

// Line breaks as the title rule splits on them: U+000A to U+000D, U+0085, U+2028, U+2029.
// Returns the byte length of the break starting at `i`, or 0.
size_t lineBreakLength(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto d = static_cast<unsigned char>(text[i + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;
    }
    return 0;
}

Registry::Executor newExecutor(bool isSubagent, Date at) {
    Registry::Executor executor;
    executor.phase = Phase::ended;
    executor.isSubagent = isSubagent;
    executor.lastEvidenceAt = at;
    return executor;
}

// Keeps the time the record became "unconfirmed", and forgets it in any other state.
void updateUnconfirmedSince(Registry::Record& record, Date at) {
    if (record.publicState() == ActiveSessionState::unconfirmed) {
        if (!record.unconfirmedSince) record.unconfirmedSince = at;
    } else {
        record.unconfirmedSince.reset();
    }
}

// The entries of a provider are exactly the keys that begin with the provider and ":".
std::string providerPrefix(const std::string& provider) { return provider + ":"; }

template <typename Map>
void eraseWithPrefix(Map& map, const std::string& prefix) {
    auto it = map.lower_bound(prefix);
    while (it != map.end() && it->first.starts_with(prefix)) it = map.erase(it);
}

}  // namespace

// --- Executor and Record -----------------------------------------------------------------

Registry::EventOutcome Registry::Executor::admit(const Event& event) {
    if (event.order && event.order->isUsableForOrdering()) {
        const HookOrderStamp& stamp = *event.order;
        if (!lastStamp) {
            lastStamp = stamp;
            return EventOutcome::applied;
        }
        if (lastStamp->streamId != stamp.streamId) {
            // Stamps of two streams cannot be compared; the new stream becomes the reference.
            lastStamp = stamp;
            return EventOutcome::unordered;
        }
        if (lastStamp->sequence >= stamp.sequence) return EventOutcome::stale;
        lastStamp = stamp;
        return EventOutcome::applied;
    }
    if (event.requiresOrder || lastStamp) return EventOutcome::unordered;
    if (event.turnId && !event.turnId->empty()) {
        if (currentTurn == *event.turnId) return EventOutcome::applied;
        if (seenTurns.count(*event.turnId)) return EventOutcome::stale;
        currentTurn = *event.turnId;
        seenTurns.insert(*event.turnId);
        return EventOutcome::applied;
    }
    return currentTurn ? EventOutcome::unordered : EventOutcome::applied;
}

std::optional<ActiveSessionState> Registry::Record::publicState() const {
    bool anyUnconfirmed = false;
    for (const auto& [key, executor] : executors) {
        if (executor.phase == Phase::executing) return ActiveSessionState::active;
        if (executor.phase == Phase::unconfirmed) anyUnconfirmed = true;
    }
    if (backgroundObserved || hasLiveBackgroundTask(*this)) return ActiveSessionState::background;
    if (residual || anyUnconfirmed) return ActiveSessionState::unconfirmed;
    return std::nullopt;
}

std::vector<Registry::BackgroundTask> Registry::Record::liveBackgroundTasks() const {
    std::vector<BackgroundTask> live;
    for (const auto& task : backgroundTasks)
        if (taskIsLive(*this, task)) live.push_back(task);
    return live;
}

bool Registry::Record::applyTitle(const std::string& newTitle, ActiveSessionTitleSource source) {
    if (titleSource) {
        if (source < *titleSource) return false;
        if (source == *titleSource && title == newTitle) return false;
    }
    title = newTitle;
    titleSource = source;
    return true;
}

// --- Registry ----------------------------------------------------------------------------

Registry::ActiveSessionRegistry(Policy policy, Date now) : generation_(randomUUIDString()), policy_(policy) {
    for (const char* provider : {"claude", "codex"}) coverageEntry(provider, now);
}

std::string Registry::recordKey(std::string_view provider, std::string_view sessionId) {
    std::string key;
    key.reserve(provider.size() + 1 + sessionId.size());
    key.append(provider).append(":").append(sessionId);
    return key;
}

std::optional<std::string> Registry::normalizedTitle(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string trimmed = trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return std::nullopt;
    // The trimmed text starts with neither white space nor a break, so its first line is the
    // first non-empty piece.
    size_t end = 0;
    while (end < trimmed.size() && lineBreakLength(trimmed, end) == 0) ++end;
    const std::string firstLine = trimWhitespaceAndNewlines(std::string_view(trimmed).substr(0, end));
    return graphemePrefix(firstLine, kTitleLimit);
}

bool Registry::rowChanged(const ActiveSession& last, const ActiveSession& next) {
    if (last.state == ActiveSessionState::unconfirmed || next.state == ActiveSessionState::unconfirmed)
        return !(last == next);
    ActiveSession comparable = next;
    comparable.lastEvidenceAt = last.lastEvidenceAt;
    return !(last == comparable);
}

ActiveProviderCoverage& Registry::coverageEntry(const std::string& provider, Date at) {
    auto it = coverage_.find(provider);
    if (it == coverage_.end()) {
        ActiveProviderCoverage fresh;
        fresh.hookOnlySince = at;
        it = coverage_.emplace(provider, fresh).first;
    }
    return it->second;
}

ActiveSessionChange Registry::makeChange(const Record& record, std::optional<ActiveSession> row) const {
    return ActiveSessionChange{generation_, revision_, record.agent, record.sessionId, std::move(row)};
}

const Registry::Record* Registry::record(const std::string& key) const {
    auto it = records_.find(key);
    return it == records_.end() ? nullptr : &it->second;
}

// --- Hook events ---------------------------------------------------------------------------

std::pair<Registry::EventOutcome, std::vector<ActiveSessionChange>> Registry::applyEvent(const Event& event) {
    const std::string key = recordKey(event.owner.provider, event.owner.sessionId);
    const bool isMain = event.owner.actor.isMain();
    const std::string executorKey =
        isMain ? std::string(kMainExecutor) : std::string(kSubagentPrefix) + *event.owner.actor.subagentId;
    const Date at = event.observedAt;

    coverageEntry(event.owner.provider, at);

    if (event.signal.kind == Kind::sessionEnded) {
        if (records_.count(key)) return {EventOutcome::applied, removeRecord(key, at)};
        // Remember the end even for a session never seen, so a listing run that started
        // earlier cannot bring it back.
        ++revision_;
        tombstones_[key] = Tombstone{revision_, at};
        return {EventOutcome::applied, {}};
    }

    // Everything below works on a copy: a stale or ignored event must leave nothing behind.
    const auto stored = records_.find(key);
    Record record;
    if (stored != records_.end()) {
        record = stored->second;
    } else {
        record.agent = event.owner.provider;
        record.sessionId = event.owner.sessionId;
        record.cwd = event.cwd;
        record.projectRoot = event.projectRoot;
        record.lastEvidenceAt = at;
    }

    if (auto removed = removedByListing_.find(key);
        removed != removedByListing_.end() && at.secondsSince(removed->second) <= policy_.listingDisagreementWindow)
        record.dispute = CoverageDispute::pending;

    const auto existing = record.executors.find(executorKey);
    const bool isNewExecutor = existing == record.executors.end();
    Executor executor;
    if (isNewExecutor) {
        if (event.signal.kind == Kind::subagentStopped || event.signal.kind == Kind::interrupted)
            return {EventOutcome::ignored, {}};
        executor = newExecutor(!isMain, at);
    } else {
        executor = existing->second;
    }

    const EventOutcome outcome = executor.admit(event);
    if (outcome == EventOutcome::stale) return {EventOutcome::stale, {}};

    if (outcome == EventOutcome::unordered) {
        // Evidence of life only: the signal cannot be placed, so it changes nothing else.
        executor.phase = Phase::unconfirmed;
    } else {
        const auto stateBefore = record.publicState();
        const Signal& signal = event.signal;
        switch (signal.kind) {
            case Kind::promptSubmitted:
                executor.phase = Phase::executing;
                if (isMain) {
                    if (signal.customTitle) {
                        const std::string custom = trimWhitespaceAndNewlines(*signal.customTitle);
                        if (!custom.empty()) record.applyTitle(custom, ActiveSessionTitleSource::custom);
                    }
                    if (auto title = normalizedTitle(signal.prompt))
                        record.applyTitle(*title, ActiveSessionTitleSource::prompt);
                }
                break;
            case Kind::stopped:
                executor.phase = Phase::ended;
                if (signal.backgroundTasks) {
                    record.backgroundTasks = *signal.backgroundTasks;
                    record.backgroundObserved = false;
                }
                break;
            case Kind::waiting:
                executor.phase = Phase::waiting;
                break;
            case Kind::resumed:
                if (isNewExecutor || executor.phase == Phase::waiting || executor.phase == Phase::unconfirmed)
                    executor.phase = Phase::executing;
                break;
            case Kind::subagentStarted:
                executor.phase = Phase::executing;
                executor.isSubagent = true;
                break;
            case Kind::subagentStopped:
            case Kind::interrupted:
                executor.phase = Phase::ended;
                break;
            case Kind::sessionEnded:
                break;  // handled above
        }
        record.residual = false;
        // A session that was not shown starts a new visible period when it shows again.
        if (!stateBefore) record.startedAt.reset();
    }

    executor.lastEvidenceAt = at;
    record.executors[executorKey] = std::move(executor);
    record.cwd = event.cwd;
    if (event.projectRoot) record.projectRoot = event.projectRoot;
    if (event.listingCovered && record.dispute != CoverageDispute::confirmed) record.listingCovered = true;
    record.lastEvidenceAt = at;
    updateUnconfirmedSince(record, at);
    tombstones_.erase(key);
    removedByListing_.erase(key);
    ++revision_;
    record.hookRevision = revision_;

    return {outcome, publishRecord(std::move(record), key, at)};
}

std::vector<ActiveSessionChange> Registry::removeRecord(std::string key, Date at) {
    auto it = records_.find(key);
    if (it == records_.end()) return {};
    Record record = std::move(it->second);
    records_.erase(it);
    ++revision_;
    tombstones_[key] = Tombstone{revision_, at};
    if (!record.lastRow) return {};
    return {makeChange(record, std::nullopt)};
}

// --- Publishing and tracking -----------------------------------------------------------------

std::vector<ActiveSessionChange> Registry::updateRecord(Record record, const std::string& key, Date at) {
    ++revision_;
    return publishRecord(std::move(record), key, at);
}

std::vector<ActiveSessionChange> Registry::publishRecord(Record record, const std::string& key, Date at) {
    const auto state = record.publicState();
    if (!state) {
        auto stored = records_.find(key);
        const bool wasShown = stored != records_.end() && stored->second.lastRow.has_value();
        record.lastRow.reset();
        record.startedAt.reset();
        std::vector<ActiveSessionChange> changes;
        if (wasShown) changes.push_back(makeChange(record, std::nullopt));
        records_.insert_or_assign(key, std::move(record));
        return changes;
    }

    if (!record.startedAt) record.startedAt = at;
    ActiveSession row;
    row.agent = record.agent;
    row.sessionId = record.sessionId;
    row.cwd = record.cwd;
    row.projectRoot = record.projectRoot;
    row.title = record.title;
    row.titleSource = record.titleSource;
    row.state = *state;
    row.startedAt = *record.startedAt;
    row.lastEvidenceAt = record.lastEvidenceAt;
    int64_t subagents = 0;
    for (const auto& [executorKey, executor] : record.executors)
        if (executor.isSubagent && executor.phase == Phase::executing) ++subagents;
    for (const auto& task : record.backgroundTasks)
        if (isSubagentTask(task) && taskIsLive(record, task)) ++subagents;
    row.subagentCount = subagents;

    const bool report = !record.lastRow || rowChanged(*record.lastRow, row);
    std::vector<ActiveSessionChange> changes;
    if (report) changes.push_back(makeChange(record, row));
    record.lastRow = std::move(row);
    records_.insert_or_assign(key, std::move(record));
    return changes;
}

void Registry::setTracking(const std::string& provider, bool tracking, Date at) {
    coverageEntry(provider, at).tracking = tracking;
}

// --- Listing reconciliation -----------------------------------------------------------------

Registry::ReconciliationToken Registry::beginReconciliation(const std::string& provider, Date at) {
    coverageEntry(provider, at).reconciliationAttemptedAt = at;
    auto epoch = epochs_.find(provider);
    return ReconciliationToken{revision_, at, epoch == epochs_.end() ? 0 : epoch->second};
}

void Registry::reconciliationFailed(const std::string& provider, Date at) {
    coverageEntry(provider, at).reconciliationFailed = true;
}

std::vector<ActiveSessionChange> Registry::reconcile(const ReconciliationToken& token, const std::string& provider,
                                                     const std::vector<ClaudeSessionObservation>& observations,
                                                     bool complete, Date at) {
    // Tracking was switched off (and maybe on again) while the listing ran: the result belongs
    // to a table that no longer exists.
    auto epoch = epochs_.find(provider);
    if ((epoch == epochs_.end() ? 0 : epoch->second) != token.epoch) return {};

    std::vector<ActiveSessionChange> changes;
    std::set<std::string> listed;

    for (const auto& observation : observations) {
        const std::string key = recordKey(provider, observation.sessionId);
        listed.insert(key);

        const auto stored = records_.find(key);
        const bool isStored = stored != records_.end();
        // Hook evidence or a removal newer than the listing outranks it.
        if (isStored && token.revision < stored->second.hookRevision) continue;
        if (!isStored) {
            auto tombstone = tombstones_.find(key);
            if (tombstone != tombstones_.end() && tombstone->second.revision > token.revision) continue;
        }

        Record record;
        if (isStored) {
            record = stored->second;
        } else {
            record.agent = provider;
            record.sessionId = observation.sessionId;
            record.cwd = observation.cwd;
            record.projectRoot = observation.projectRoot;
            record.lastEvidenceAt = at;
        }
        record.listingCovered = true;
        record.dispute = CoverageDispute::none;
        record.lastListedAt = at;
        if (observation.projectRoot) record.projectRoot = observation.projectRoot;

        const auto stateBefore = record.publicState();
        auto mainExecutor = [&]() -> Executor& {
            auto it = record.executors.find(std::string(kMainExecutor));
            if (it == record.executors.end())
                it = record.executors.emplace(std::string(kMainExecutor), newExecutor(false, at)).first;
            return it->second;
        };

        switch (observation.presence) {
            case ClaudePresence::executing:
                mainExecutor().phase = Phase::executing;
                break;
            case ClaudePresence::waiting:
                mainExecutor().phase = Phase::waiting;
                break;
            case ClaudePresence::selfDriven:
                if (auto it = record.executors.find(std::string(kMainExecutor)); it != record.executors.end())
                    it->second.phase = Phase::ended;
                record.backgroundObserved = true;
                break;
            case ClaudePresence::idle:
                for (auto& [executorKey, executor] : record.executors) executor.phase = Phase::ended;
                record.backgroundTasks.clear();
                record.backgroundObserved = false;
                break;
            case ClaudePresence::residual:
                // A leftover row never creates a record.
                if (!isStored) continue;
                for (auto& [executorKey, executor] : record.executors)
                    if (executor.phase != Phase::ended) executor.phase = Phase::unconfirmed;
                record.backgroundObserved = false;
                break;
            case ClaudePresence::ended: {
                auto removed = removeRecord(key, at);
                changes.insert(changes.end(), removed.begin(), removed.end());
                continue;
            }
            case ClaudePresence::unknown:
                continue;
        }

        record.residual = observation.presence == ClaudePresence::residual;
        if (observation.presence != ClaudePresence::residual && !stateBefore) record.startedAt.reset();
        if (observation.name) {
            const std::string name = trimWhitespaceAndNewlines(*observation.name);
            if (!name.empty()) record.applyTitle(name, ActiveSessionTitleSource::agentName);
        }
        for (auto& [executorKey, executor] : record.executors) executor.lastEvidenceAt = at;
        record.lastEvidenceAt = at;
        updateUnconfirmedSince(record, at);

        // A listing row never creates a record that would show nothing.
        if (!record.publicState() && !isStored) continue;
        ++revision_;
        auto published = publishRecord(std::move(record), key, at);
        changes.insert(changes.end(), published.begin(), published.end());
    }

    if (complete) {
        const std::string prefix = providerPrefix(provider);
        std::vector<std::string> missing;
        for (auto it = records_.lower_bound(prefix); it != records_.end() && it->first.starts_with(prefix); ++it) {
            const Record& record = it->second;
            if (record.agent != provider || !record.listingCovered || listed.count(it->first) ||
                record.hookRevision > token.revision)
                continue;
            missing.push_back(it->first);
        }
        for (const auto& key : missing) {
            Record& record = records_.at(key);
            if (record.dispute == CoverageDispute::pending) {
                // Hooks kept reporting the session after the listing dropped it once: believe
                // the hooks, and let the expiry sweep age the record from now on.
                record.listingCovered = false;
                record.dispute = CoverageDispute::confirmed;
                continue;
            }
            auto removed = removeRecord(key, at);
            changes.insert(changes.end(), removed.begin(), removed.end());
            removedByListing_[key] = at;
        }
        std::erase_if(removedByListing_, [&](const auto& entry) {
            return at.secondsSince(entry.second) > policy_.listingDisagreementWindow;
        });
    }

    auto& entry = coverageEntry(provider, at);
    entry.reconciledAt = at;
    entry.reconciliationAttemptedAt = at;
    entry.reconciliationFailed = false;
    return changes;
}

// --- Expiry ------------------------------------------------------------------------------------

std::vector<ActiveSessionChange> Registry::expire(Date now) {
    std::erase_if(tombstones_,
                  [&](const auto& entry) { return now.secondsSince(entry.second.at) > policy_.tombstoneRetention; });
    std::vector<ActiveSessionChange> changes;
    // Each step touches only the record at hand, so walking the table in place visits exactly
    // the records that stood at the start.
    for (auto it = records_.begin(); it != records_.end();) it = expireRecord(it, now, changes);
    return changes;
}

Registry::RecordIterator Registry::expireRecord(RecordIterator it, Date now,
                                                std::vector<ActiveSessionChange>& changes) {
    const auto next = std::next(it);
    const std::string& key = it->first;
    auto age = [&](Date since) { return now.secondsSince(since); };

    // The listing just vouched for this session.
    if (it->second.lastListedAt && age(*it->second.lastListedAt) <= policy_.reconciliationFreshFor) return next;

    // Most records have nothing stale; look before copying.
    const Record& current = it->second;
    const bool recordStale = age(current.lastEvidenceAt) >= policy_.unconfirmedAfter;
    bool needsWork = recordStale && (!current.backgroundTasks.empty() || current.backgroundObserved);
    for (const auto& [executorKey, executor] : current.executors)
        if (age(executor.lastEvidenceAt) >= policy_.unconfirmedAfter &&
            (executor.phase == Phase::executing || executor.phase == Phase::waiting))
            needsWork = true;

    if (needsWork) {
        Record copy = current;
        bool changed = false;
        bool removedExecutor = false;
        for (auto e = copy.executors.begin(); e != copy.executors.end();) {
            if (age(e->second.lastEvidenceAt) < policy_.unconfirmedAfter) {
                ++e;
                continue;
            }
            if (e->second.phase == Phase::executing) {
                e->second.phase = Phase::unconfirmed;
                changed = true;
            } else if (e->second.phase == Phase::waiting) {
                if (e->first.starts_with(kSubagentPrefix)) {
                    const std::string_view agentId = std::string_view(e->first).substr(kSubagentPrefix.size());
                    std::erase_if(copy.backgroundTasks, [&](const BackgroundTask& task) {
                        return isSubagentTask(task) && subagentIdsMatch(agentId, task.id);
                    });
                }
                e = copy.executors.erase(e);
                removedExecutor = true;
                continue;
            }
            ++e;
        }
        if (recordStale && (copy.backgroundObserved || hasLiveBackgroundTask(copy))) {
            copy.backgroundTasks.clear();
            copy.backgroundObserved = false;
            copy.residual = true;
            changed = true;
        }
        if (changed) {
            updateUnconfirmedSince(copy, now);
            ++revision_;
            auto published = publishRecord(std::move(copy), key, now);
            changes.insert(changes.end(), published.begin(), published.end());
        } else if (removedExecutor) {
            it->second = std::move(copy);
        }
    }

    const Record& record = it->second;
    if (record.unconfirmedSince && age(*record.unconfirmedSince) >= policy_.removeAfter &&
        record.publicState() == ActiveSessionState::unconfirmed) {
        auto removed = removeRecord(key, now);
        changes.insert(changes.end(), removed.begin(), removed.end());
        return next;
    }

    if (!record.lastRow) {
        const bool empty = record.executors.empty() && record.backgroundTasks.empty() && !record.backgroundObserved;
        // A session that stopped without saying it ended (no end hook, or one that never
        // came) leaves a record with only ended executors and no row; once its evidence is as
        // old as an unconfirmed session's, it goes the same way, silently.
        const bool leftover =
            age(record.lastEvidenceAt) >= policy_.removeAfter && !record.publicState() &&
            std::all_of(record.executors.begin(), record.executors.end(),
                        [](const auto& entry) { return entry.second.phase == Phase::ended; });
        if (empty || leftover) {
            records_.erase(it);
            return next;
        }
    }
    return next;
}

// --- Clearing, snapshots, look-ups ----------------------------------------------------------------

std::vector<ActiveSessionChange> Registry::clearProvider(const std::string& provider, Date at) {
    const std::string prefix = providerPrefix(provider);
    std::vector<std::string> keys;
    for (auto it = records_.lower_bound(prefix); it != records_.end() && it->first.starts_with(prefix); ++it)
        if (it->second.agent == provider) keys.push_back(it->first);

    std::vector<ActiveSessionChange> changes;
    for (const auto& key : keys) {
        auto removed = removeRecord(key, at);
        changes.insert(changes.end(), removed.begin(), removed.end());
    }

    const auto old = coverage_.find(provider);
    ActiveProviderCoverage fresh;
    fresh.hookOnlySince = at;
    fresh.tracking = old == coverage_.end() ? true : old->second.tracking;
    coverage_.insert_or_assign(provider, fresh);

    ++epochs_[provider];
    // The tombstones just written go too, so that hooks are taken at once when tracking returns.
    eraseWithPrefix(removedByListing_, prefix);
    eraseWithPrefix(tombstones_, prefix);
    return changes;
}

ActiveSessionsSnapshot Registry::snapshot(Date at) const {
    ActiveSessionsSnapshot snap;
    snap.generation = generation_;
    snap.revision = revision_;
    snap.generatedAt = at;
    for (const auto& [key, record] : records_)
        if (record.lastRow) snap.sessions.push_back(*record.lastRow);
    std::stable_sort(snap.sessions.begin(), snap.sessions.end(),
                     [](const ActiveSession& a, const ActiveSession& b) { return a.startedAt > b.startedAt; });
    snap.coverage = coverage_;
    return snap;
}

std::optional<ActiveSession> Registry::session(const std::string& agent, const std::string& sessionId) const {
    auto it = records_.find(recordKey(agent, sessionId));
    if (it == records_.end()) return std::nullopt;
    return it->second.lastRow;
}

}  // namespace gavelink
