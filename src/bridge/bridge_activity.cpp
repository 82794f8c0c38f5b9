// Keeping the registry of active agent sessions current from the hooks, and telling the phones.
#include "bridge/bridge.h"

#include "bridge/claude_adapter.h"
#include "bridge/codex_adapter.h"
#include "platform/unicode.h"
#include "sessions/claude_executable.h"

namespace gavelink {

// Turns Claude and Codex hook calls into events for the active-session registry (activity_), keeps
// that registry in step with the allowed projects and the per-provider tracking switches, and
// broadcasts each resulting change to connected phones. Hook events pass through an adapter into
// recordSessionEvent, which scopes them to a project root, applies them and hands the changes to
// publishSessionChanges; the expiry sweep, the Claude listing poll and project-root reapplication
// feed that same path. Two side tables share the registry's record key, claudeTranscripts_ and
// titleLookups_, and are pruned whenever sessions leave the registry. Title lookups run on
// titleQueue_ and their answers come back on the bridge queue, throttled per session.
bool Bridge::isTrackingEnabled(const std::string& provider) const {
    auto it = activityTracking_.find(provider);
    if (it == activityTracking_.end() || !it->second) return false;
    // A stored "codex" switch only counts while the Codex integration is on, so it stays inert
    // after a disconnect without being rewritten.
    return provider != "codex" || codexIntegrationEnabled_;
}

// Returns quietly when claudeHookEvent does not know the event name or the body yields no session
// event; the executable hint is still taken in both cases.
void Bridge::recordClaudeHookActivity(const HTTPRequest& request, const std::string& event,
                                      const std::optional<std::string>& transcriptPath) {
    // Any local process can send this header: only a path that cannot be swapped under us by
    // someone else is ever run.
    if (auto exec = request.headers.find("x-gavelink-claude-exec");
        exec != request.headers.end() && ClaudeExecutable::isTrustedHint(exec->second)) {
        claudeReconciler_->setExecutableHint(exec->second);
    }
    auto kind = claudeHookEvent(event);
    if (!kind) return;
    auto sessionEvent = ClaudeAdapter::sessionEvent(request.body, *kind, Bridge::requestStamp(request), std::nullopt, now());
    if (!sessionEvent) return;
    auto entrypoint = request.headers.find("x-gavelink-entrypoint");
    // A missing entrypoint header counts as not covered, the same as an entrypoint outside
    // ClaudeAdapter::interactiveEntrypoints().
    sessionEvent->listingCovered = entrypoint != request.headers.end() &&
                                   ClaudeAdapter::interactiveEntrypoints().count(entrypoint->second) > 0;
    recordSessionEvent(std::move(*sessionEvent), transcriptPath);
}

// Codex hooks carry no transcript path and no executable hint, so only the event itself is
// recorded.
void Bridge::recordCodexHookActivity(const HTTPRequest& request, const std::string& event) {
    auto kind = codexHookEvent(event);
    if (!kind) return;
    auto sessionEvent = CodexAdapter::sessionEvent(request.body, *kind, Bridge::requestStamp(request), now());
    if (!sessionEvent) return;
    recordSessionEvent(std::move(*sessionEvent), std::nullopt);
}

void Bridge::recordSessionEvent(ActiveSessionRegistry::Event event, const std::optional<std::string>& transcriptPath) {
    if (!isTrackingEnabled(event.owner.provider)) return;
    auto root = allowlist_->projectRoot(event.cwd);
    if (!root) return;  // sessions outside the allowed projects are not tracked
    event.projectRoot = root;
    // The same key indexes claudeTranscripts_ and titleLookups_; forgetSessionKeys later drops
    // these entries by a provider prefix.
    const std::string key = ActiveSessionRegistry::recordKey(event.owner.provider, event.owner.sessionId);
    // The path is stored only when it validates against home_ and the Claude config directory; a
    // rejected path leaves any earlier stored path for the session in place.
    if (transcriptPath && validatedClaudeTranscriptURL(*transcriptPath, home_, claudeReconciler_->configDir()))
        claudeTranscripts_[key] = *transcriptPath;
    // Worked out before applyEvent runs: only the main actor's prompt submission or stop can start
    // a title lookup, so subagent events never do.
    const bool titleMoment = event.owner.actor.isMain() &&
                             (event.signal.kind == ActiveSessionRegistry::Signal::Kind::promptSubmitted ||
                              event.signal.kind == ActiveSessionRegistry::Signal::Kind::stopped);
    auto [outcome, changes] = activity_->applyEvent(event);
    publishSessionChanges(changes);
    // Any outcome other than applied, such as an event the registry turned down, leaves the
    // throttle state as it was.
    if (titleMoment && outcome == ActiveSessionRegistry::EventOutcome::applied) {
        // A new prompt or the end of a turn is when the agent may have named the session: the
        // throttle starts afresh.
        titleLookups_.erase(key);
        scheduleTitleLookup(event.owner.provider, event.owner.sessionId, now());
    }
}

// A change without a session means that session left the registry, so its transcript and throttle
// entries are dropped before anything is broadcast. An empty list returns before notifyChange.
void Bridge::publishSessionChanges(const std::vector<ActiveSessionChange>& changes) {
    if (changes.empty()) return;
    for (const auto& change : changes) {
        if (change.session) continue;
        const std::string key = ActiveSessionRegistry::recordKey(change.agent, change.sessionId);
        titleLookups_.erase(key);
        claudeTranscripts_.erase(key);
    }
    // Each change goes out as its own "session.changed" event; one that fails to serialize is
    // skipped without stopping the rest, and notifyChange still runs once at the end.
    for (const auto& change : changes) {
        std::string data;
        try {
            data = change.toJSON().dump();
        } catch (const std::exception&) {
            continue;
        }
        server_->broadcastSSE("session.changed", data);
    }
    notifyChange();
}

// If the snapshot cannot be built or serialized, nothing is broadcast.
void Bridge::publishSessionsSnapshot() {
    std::string data;
    try {
        data = activity_->snapshot(now()).toJSON().dump();
    } catch (const std::exception&) {
        return;
    }
    server_->broadcastSSE("sessions.snapshot", data);
}

void Bridge::sweepActivity() {
    publishSessionChanges(activity_->expire(now()));
    // The sweep also drops leftovers without telling anyone, so the registry's table, not the
    // change list, says which sessions are gone.
    const auto& records = activity_->records();
    std::erase_if(claudeTranscripts_, [&](const auto& entry) { return !records.contains(entry.first); });
    std::erase_if(titleLookups_, [&](const auto& entry) { return !records.contains(entry.first); });
    const Date at = now();
    for (const auto& session : activity_->snapshot(at).sessions) {
        // A session with no title source ranks as prompt, so it still qualifies;
        // scheduleTitleLookup checks again and its throttle paces repeat sweeps.
        if (session.titleSource.value_or(ActiveSessionTitleSource::prompt) < ActiveSessionTitleSource::aiTitle)
            scheduleTitleLookup(session.agent, session.sessionId, at);
    }
    tell(ActivityStep::swept);
}

void Bridge::forgetSessionKeys(const std::string& prefix) {
    // A key matches when it begins with the prefix; an empty prefix matches every key.
    auto matches = [&](const auto& entry) { return entry.first.compare(0, prefix.size(), prefix) == 0; };
    std::erase_if(claudeTranscripts_, matches);
    std::erase_if(titleLookups_, matches);
}

void Bridge::setActivityTracking(const std::string& provider, bool enabled) {
    // Runs the switch through queue_->sync, so the registry and the side tables are changed on the
    // bridge queue.
    queue_->sync([&] { setActivityTrackingOnQueue(provider, enabled); });
}

CodexIntegrationSettings Bridge::setIntegrations(bool codexConnected, bool claudeActivity) {
    return queue_->sync([&] {
        // Set first, so isTrackingEnabled already sees the new integration state while the two
        // switches below are applied.
        codexIntegrationEnabled_ = codexConnected;
        setActivityTrackingOnQueue("claude", claudeActivity);
        // Codex activity is tracked only when both the connection and the stored activityTracking
        // setting are on; connected with activityTracking false stores false.
        setActivityTrackingOnQueue("codex", codexConnected && codexSettings_.activityTracking);
        return codexSettings_;
    });
}

void Bridge::setActivityTrackingOnQueue(const std::string& provider, bool enabled) {
    auto it = activityTracking_.find(provider);
    // A provider with no entry counts as off, so turning a never-seen provider off stores false
    // and returns after setTracking.
    const bool old = it != activityTracking_.end() && it->second;
    activityTracking_[provider] = enabled;
    // The registry is told even when the value is unchanged; the early return below skips only the
    // poll, listing, clearing and snapshot steps.
    activity_->setTracking(provider, enabled, now());
    if (old == enabled) return;
    updateActivityPoll();
    if (enabled) {
        // refreshClaudeCoverage returns at once unless Claude tracking is on, so enabling Codex
        // starts no listing here.
        refreshClaudeCoverage(0.0);
    } else {
        // Removals are published before the side tables are pruned, so phones learn that every
        // session of the provider is gone.
        publishSessionChanges(activity_->clearProvider(provider, now()));
        forgetSessionKeys(provider + ":");
    }
    // The snapshot follows the switch so phones see the provider's coverage change even when no
    // session was removed.
    publishSessionsSnapshot();
}

void Bridge::reapplyProjectRoots() {
    queue_->sync([&] {
        const Date at = now();
        std::vector<ActiveSessionChange> changes;
        std::vector<std::string> keys;
        // Keys are gathered first because removeRecord and updateRecord change the table that
        // records() exposes.
        for (const auto& [key, record] : activity_->records()) keys.push_back(key);
        for (const auto& key : keys) {
            const auto* record = activity_->record(key);
            // Each record is looked up again and skipped when it is no longer there.
            if (!record) continue;
            auto root = allowlist_->projectRoot(record->cwd);
            std::vector<ActiveSessionChange> step;
            // A cwd no longer under any allowed project removes the session; a changed root
            // rewrites it; an unchanged root leaves step empty.
            if (!root) {
                step = activity_->removeRecord(key, at);
            } else if (root != record->projectRoot) {
                auto moved = *record;
                moved.projectRoot = root;
                step = activity_->updateRecord(std::move(moved), key, at);
            }
            changes.insert(changes.end(), step.begin(), step.end());
        }
        // All changes go out in one batch, so notifyChange runs once for the whole pass.
        publishSessionChanges(changes);
    });
}

// ---- the Claude listing ------------------------------------------------------------------

void Bridge::updateActivityPoll() {
    auto claude = activityTracking_.find("claude");
    // The poll runs only while Claude tracking is on and either the board is visible or at least
    // one event-stream client is connected.
    const bool wanted = (boardVisible_ || sseClientCount_ > 0) && claude != activityTracking_.end() && claude->second;
    if (wanted == pollActive_) return;
    pollActive_ = wanted;
    // Any armed timer is cancelled before a new one is armed, so at most one poll timer exists.
    if (activityPoll_) {
        activityPoll_->cancel();
        activityPoll_.reset();
    }
    // Delay and period are both activityPollInterval, so the first poll comes one interval after
    // arming.
    if (wanted)
        armRepeatingTimer(activityPoll_, options_.activityPollInterval, options_.activityPollInterval,
                          &Bridge::pollActivity);
    tell(wanted ? ActivityStep::pollStarted : ActivityStep::pollStopped);
}

// A zero minimum interval leaves the pacing to the timer and the reconciler's isDue.
void Bridge::pollActivity() { refreshClaudeCoverage(0.0); }

std::optional<ActiveProviderCoverage> Bridge::claudeCoverage() const {
    // Builds a full snapshot to read the single "claude" coverage entry; returns nullopt when
    // there is none.
    auto snapshot = activity_->snapshot(now());
    auto it = snapshot.coverage.find("claude");
    if (it == snapshot.coverage.end()) return std::nullopt;
    return it->second;
}

// minimumInterval is handed to isDue; the event-stream handler passes 5.0 and the poll passes 0.0.
void Bridge::refreshClaudeCoverage(double minimumInterval) {
    auto claude = activityTracking_.find("claude");
    if (claude == activityTracking_.end() || !claude->second) return;
    const Date at = now();
    if (!claudeReconciler_->isDue(at, minimumInterval)) return;
    auto before = claudeCoverage();
    // Read before refresh is called: if the reconciler was idle then and is running afterwards,
    // this call started the run.
    const bool idle = !claudeReconciler_->running();
    // A refresh held back by the back-off answers at once, before this is set: no run ended then.
    auto started = std::make_shared<bool>(false);
    // The callbacks hold only a weak reference, so a pending listing does not keep the bridge
    // alive; once the bridge is gone, observations resolve to nullopt and the result is dropped.
    std::weak_ptr<Bridge> weak = weak_from_this();
    claudeReconciler_->refresh(
        *activity_, at,
        [weak](const ClaudeSessionObservation& observation) -> std::optional<ClaudeSessionObservation> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            return self->resolveObservationProject(observation);
        },
        [weak, before, started](std::vector<ActiveSessionChange> changes) {
            auto self = weak.lock();
            if (!self) return;
            self->applyClaudeListing(changes, before);
            // The flag is read when the listing ends, so listingFinished is reported only for a
            // run this call started.
            if (*started) self->tell(ActivityStep::listingFinished);
        });
    if (idle && claudeReconciler_->running()) {
        *started = true;
        tell(ActivityStep::listingStarted);
    }
}

std::optional<ClaudeSessionObservation> Bridge::resolveObservationProject(
    const ClaudeSessionObservation& observation) const {
    // An observation outside the allowed projects resolves to nullopt; otherwise a copy carries
    // the resolved root.
    auto root = allowlist_->projectRoot(observation.cwd);
    if (!root) return std::nullopt;
    auto scoped = observation;
    scoped.projectRoot = root;
    return scoped;
}

void Bridge::applyClaudeListing(const std::vector<ActiveSessionChange>& changes,
                                const std::optional<ActiveProviderCoverage>& before) {
    auto claude = activityTracking_.find("claude");
    // Tracking may have been switched off while the listing ran; its changes are then discarded.
    if (claude == activityTracking_.end() || !claude->second) return;
    publishSessionChanges(changes);
    auto after = claudeCoverage();
    // A snapshot is sent only when Claude coverage differs from its value before the listing
    // started.
    if (after != before) publishSessionsSnapshot();
}

// ---- session titles ----------------------------------------------------------------------

void Bridge::scheduleTitleLookup(const std::string& provider, const std::string& sessionId, Date at) {
    auto row = activity_->session(provider, sessionId);
    if (!row) return;
    // A session gone from the registry, or already titled at aiTitle rank or above, needs no
    // lookup.
    if (row->titleSource.value_or(ActiveSessionTitleSource::prompt) >= ActiveSessionTitleSource::aiTitle) return;
    const std::string key = ActiveSessionRegistry::recordKey(provider, sessionId);
    auto current = titleLookups_.find(key);
    // The throttle gets the session's current state, or null when there is none; a refusal returns
    // without a lookup, and an admission is stored as the new state.
    auto admitted = titleThrottle_.admit(current == titleLookups_.end() ? nullptr : &current->second, at);
    if (!admitted) return;
    titleLookups_[key] = *admitted;
    tell(ActivityStep::titleLookupStarted);

    std::optional<std::string> transcript;
    // A Claude session without a stored transcript still runs the task, which yields no title and
    // counts as a miss.
    if (auto it = claudeTranscripts_.find(key); it != claudeTranscripts_.end()) transcript = it->second;
    std::weak_ptr<Bridge> weak = weak_from_this();
    // The title queue never takes the bridge itself: the answer goes back through the bridge
    // queue, where the bridge is looked up again.
    titleQueue_->post([weak, bridgeQueue = queue_, provider, sessionId, transcript, index = codexIndexPath_, home = home_,
                       configDir = claudeReconciler_->configDir()] {
        // Runs on the title queue; only copied values are used here, never bridge members.
        std::optional<std::string> title;
        if (provider == "claude" && transcript) {
            title = claudeSessionTitle(*transcript, sessionId, home, configDir);
        } else if (provider == "codex") {
            title = codexThreadName(sessionId, index);
        }
        bridgeQueue->post([weak, provider, sessionId, title = std::move(title)]() mutable {
            if (auto self = weak.lock()) self->applyTitleLookup(provider, sessionId, std::move(title));
        });
    });
}

void Bridge::applyTitleLookup(const std::string& provider, const std::string& sessionId,
                              std::optional<std::string> title) {
    const std::string key = ActiveSessionRegistry::recordKey(provider, sessionId);
    // With no title the miss is counted only if the throttle entry still exists; a session that
    // left the registry has lost its entry.
    if (!title) {
        if (auto it = titleLookups_.find(key); it != titleLookups_.end()) ++it->second.misses;
    } else {
        // A found title ends the throttle state; whitespace is trimmed first, so "  Fix login\n"
        // becomes "Fix login", while a blank title or a missing record publishes nothing.
        titleLookups_.erase(key);
        const auto* record = activity_->record(key);
        const std::string trimmed = trimWhitespaceAndNewlines(*title);
        if (record && !trimmed.empty()) {
            auto titled = *record;
            // Nothing is published when applyTitle reports that the record did not change.
            if (titled.applyTitle(trimmed, ActiveSessionTitleSource::aiTitle))
                publishSessionChanges(activity_->updateRecord(std::move(titled), key, now()));
        }
    }
    tell(ActivityStep::titleLookupFinished);
}

}  // namespace gavelink
