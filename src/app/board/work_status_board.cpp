/*
 * Holds the board's cards: the open approvals, each decision's progress (sending, needs check,
 * checking, receipt) and the live sessions. update takes each read, keeps only the records that
 * can still matter, turns vanished waiting cards into receipts and rebuilds the sessions. layout
 * then orders card ids, approvals oldest first and then sessions newest started first, unless the
 * board is held. The progress methods move a card through its steps, and dismissing a receipt puts
 * its id in the dismissed set, which keeps it off the board. The caches keep each laid-out card's
 * record so it can still be drawn.
 */
#include "app/board/work_status_board.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_set>

namespace gavelink {

namespace {

using CardID = WorkStatusBoard::CardID;
using Progress = WorkStatusBoard::Progress;

void assignIfChanged(std::unordered_map<std::string, Approval>& map, const std::string& id, const Approval& a) {
    // A new id is copied in; an existing entry is overwritten only when the record differs.
    const auto [entry, added] = map.try_emplace(id, a);
    if (!added && entry->second != a) entry->second = a;
}

std::optional<std::string> decisionText(const std::optional<ApprovalDecision>& decision) {
    // An absent decision stays absent rather than getting a wire text.
    if (!decision) return std::nullopt;
    return toWire(*decision);
}

}  // namespace

bool operator==(const Progress& a, const Progress& b) {
    if (a.kind != b.kind) return false;
    // Only the fields the kind uses are compared; checking carries none, so any two checking
    // entries are equal.
    switch (a.kind) {
        case Progress::Kind::sending: return a.decision == b.decision;
        case Progress::Kind::needsCheck: return a.result == b.result;
        case Progress::Kind::receipt: return a.result == b.result && a.ready == b.ready;
        case Progress::Kind::checking: return true;
    }
    return false;
}

void WorkStatusBoard::update(const std::optional<std::vector<Approval>>& latestApprovals,
                             const std::optional<ActiveSessionsSnapshot>& snapshot) {
    // This flag gates canDecide.
    approvalsReadable = latestApprovals.has_value();
    // Without a list nothing on the approval side changes: no receipt is made from a store that
    // could not be read.
    if (latestApprovals) {
        // A well-used store hands over thousands of finished approvals on every refresh; the board
        // copies only those that can still matter: the open ones, and those of its cards.
        std::unordered_set<std::string_view> ofCards;
        // The ids of pending cards and of every card with progress; the views point into those
        // maps' keys and are used before either map changes.
        for (const auto& [id, a] : approvals)
            if (a.state == ApprovalState::pending) ofCards.insert(id);
        for (const auto& entry : progress) ofCards.insert(entry.first);
        // Ids are unique in the store; should a list repeat one anyway, the later record wins here
        // and everywhere below (everything reads this index, not the list).
        std::unordered_map<std::string_view, const Approval*> next;
        for (const Approval& a : *latestApprovals) {
            // Unfinished records are always indexed, and finished ones only for cards. A finished
            // duplicate of an indexed id replaces it: pending A followed by denied A leaves the
            // denied one.
            if (!isTerminal(a.state) || ofCards.count(a.id)) {
                next.insert_or_assign(a.id, &a);
            } else if (const auto earlier = next.find(a.id); earlier != next.end()) {
                earlier->second = &a;
            }
        }

        // A card that was waiting never just vanishes: answered elsewhere, closed, expired or
        // gone, it becomes a receipt that says so.
        std::set<std::string> candidates = pendingApprovalIDs();
        for (const auto& [id, p] : progress)
            if (p.kind == Progress::Kind::needsCheck) candidates.insert(id);
        for (const std::string& id : candidates) {
            const auto found = next.find(id);
            const Approval* now = found == next.end() ? nullptr : found->second;
            if (now && !isTerminal(now->state)) continue;  // still pending, delivered or unknown
            const auto current = progress.find(id);
            // Cards that are sending, being checked or already a receipt are left to their own
            // answer.
            if (current != progress.end() && current->second.kind != Progress::Kind::needsCheck) continue;
            ApprovalResult r;
            // An id missing from the read becomes a notFound receipt; a finished one becomes a
            // found receipt that carries the store's state, decision, reason and time.
            r.outcome = now ? ApprovalResult::Outcome::found : ApprovalResult::Outcome::notFound;
            r.approvalId = id;
            if (now) {
                r.state = now->state;
                r.decision = decisionFromText(now->decision);
                r.reason = now->reason;
                r.resolvedAt = now->resolvedAt;
            }
            // The receipt stays until markReceiptReady flags it.
            progress.insert_or_assign(id, Progress::receipt(std::move(r), false));
        }

        // Records are compared and copied only when they changed: most refreshes repeat them.
        std::erase_if(approvals, [&](const auto& entry) {
            const auto it = next.find(entry.first);
            return it == next.end() || isTerminal(it->second->state);
        });
        for (const auto& [id, a] : next) {
            const std::string key(id);
            if (!isTerminal(a->state)) assignIfChanged(approvals, key, *a);
            // The cache gets pending records and those of cards with progress, so receipts keep
            // their record.
            if (a->state == ApprovalState::pending || progress.count(key)) assignIfChanged(approvalCache, key, *a);
        }
    }

    sessionsLoaded = snapshot.has_value();
    // Without a snapshot the coverage is emptied, so activeSessionCount gives nothing.
    coverage = snapshot ? snapshot->coverage : std::map<std::string, ActiveProviderCoverage>{};

    // Keys are unique in the registry; should a snapshot repeat one anyway, the later record wins
    // and stands where it was listed.
    std::vector<const ActiveSession*> listed;
    if (snapshot) {
        std::set<std::string> seen;
        // The reverse walk keeps the last record of each id, and reversing restores the listed
        // order: [a1, b, a2] becomes [b, a2].
        for (auto it = snapshot->sessions.rbegin(); it != snapshot->sessions.rend(); ++it)
            if (seen.insert(it->id()).second) listed.push_back(&*it);
        std::reverse(listed.begin(), listed.end());
    }
    sessions.clear();
    unconfirmed.clear();
    for (const ActiveSession* s : listed) {
        // Unconfirmed sessions are listed apart and never cached or counted as live.
        if (s->state == ActiveSessionState::unconfirmed) {
            unconfirmed.push_back(*s);
        } else {
            sessions.insert_or_assign(s->id(), *s);
            sessionCache.insert_or_assign(s->id(), *s);
        }
    }
    // Newest evidence first; the stable sort keeps the listed order on ties.
    std::stable_sort(unconfirmed.begin(), unconfirmed.end(),
                     [](const ActiveSession& a, const ActiveSession& b) { return a.lastEvidenceAt > b.lastEvidenceAt; });

    // Not forced, so a held board keeps its current order.
    layout(false);
}

void WorkStatusBoard::layout(bool force) {
    const bool held = isHeld();
    // Ready receipts leave only when nothing holds the board, even on a forced layout.
    if (!held) {
        for (auto it = progress.begin(); it != progress.end();) {
            if (it->second.kind == Progress::Kind::receipt && it->second.ready) {
                dismissed.insert(it->first);
                it = progress.erase(it);
            } else {
                ++it;
            }
        }
    }
    // While held, the order and the caches stay as they were, so cards don't move under the
    // pointer.
    if (held && !force) return;

    std::set<std::string> shown = pendingApprovalIDs();
    for (const auto& entry : progress) shown.insert(entry.first);
    std::vector<const Approval*> cards;
    for (const std::string& id : shown) {
        // Dismissed ids are skipped, and ids without a cached record make no card.
        if (dismissed.count(id)) continue;
        const auto cached = approvalCache.find(id);
        if (cached != approvalCache.end()) cards.push_back(&cached->second);
    }
    // Oldest created first; the id breaks ties.
    std::sort(cards.begin(), cards.end(), [](const Approval* a, const Approval* b) {
        return std::tie(a->createdAt, a->id) < std::tie(b->createdAt, b->id);
    });

    std::vector<std::pair<const ActiveSession*, std::string>> live;
    live.reserve(sessions.size());
    for (const auto& [key, s] : sessions) live.emplace_back(&s, key);
    // Newest started first; the key breaks ties.
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
        if (a.first->startedAt != b.first->startedAt) return a.first->startedAt > b.first->startedAt;
        return a.second < b.second;
    });

    std::vector<CardID> order;
    order.reserve(std::max<std::size_t>(cards.size(), 1) + live.size());
    for (const Approval* a : cards) order.push_back(CardID::approval(a->id));
    // With no approvals a placeholder card leads, so the order is never empty.
    if (order.empty()) order.push_back(CardID::emptyApprovals());
    for (const auto& entry : live) order.push_back(CardID::session(entry.second));
    orderedIDs = std::move(order);

    std::set<std::string> cardIDs;
    for (const Approval* a : cards) cardIDs.insert(a->id);
    // The caches shrink to the cards just laid out and the live sessions.
    std::erase_if(approvalCache, [&](const auto& entry) { return !cardIDs.count(entry.first); });
    std::erase_if(sessionCache, [&](const auto& entry) { return !sessions.count(entry.first); });
}

bool WorkStatusBoard::isHeld() const {
    if (!hovered.empty() || focused || reading) return true;
    return std::any_of(progress.begin(), progress.end(), [](const auto& entry) { return entry.second.inFlight(); });
}

std::vector<WorkStatusBoard::CardID> WorkStatusBoard::visibleIDs() const {
    // Two rows are shown, and columns below 1 count as 1: with 3 columns, 6 ids show unless
    // expanded.
    const std::size_t limit = static_cast<std::size_t>(std::max(columns, 1)) * 2;
    if (expanded || orderedIDs.size() <= limit) return orderedIDs;
    return {orderedIDs.begin(), orderedIDs.begin() + static_cast<std::ptrdiff_t>(limit)};
}

std::set<std::string> WorkStatusBoard::pendingApprovalIDs() const {
    std::set<std::string> ids;
    for (const auto& [id, a] : approvals)
        if (a.state == ApprovalState::pending && !dismissed.count(id)) ids.insert(id);
    return ids;
}

std::optional<int> WorkStatusBoard::activeSessionCount() const {
    if (!sessionsLoaded) return std::nullopt;
    // A count only when at least one provider is tracking; otherwise nothing.
    const bool tracked = std::any_of(coverage.begin(), coverage.end(), [](const auto& c) { return c.second.tracking; });
    if (!tracked) return std::nullopt;
    return static_cast<int>(sessions.size());
}

bool WorkStatusBoard::isApprovalHidden(const std::string& id) const {
    const auto shown = visibleIDs();
    // An id that isn't laid out at all also counts as hidden.
    return std::find(shown.begin(), shown.end(), CardID::approval(id)) == shown.end();
}

int WorkStatusBoard::hiddenSessionCount() const {
    std::set<std::string> shown;
    for (const CardID& card : visibleIDs())
        if (card.kind == CardID::Kind::session) shown.insert(card.value);
    int hidden = 0;
    // Live sessions past the two visible rows.
    for (const auto& entry : sessions)
        if (!shown.count(entry.first)) ++hidden;
    return hidden;
}

const Approval* WorkStatusBoard::approval(const std::string& id) const {
    const auto it = approvalCache.find(id);
    return it == approvalCache.end() ? nullptr : &it->second;
}

const ActiveSession* WorkStatusBoard::session(const std::string& key) const {
    const auto it = sessionCache.find(key);
    return it == sessionCache.end() ? nullptr : &it->second;
}

bool WorkStatusBoard::isSessionActive(const std::string& key) const { return sessions.count(key) > 0; }

bool WorkStatusBoard::canDecide(const std::string& id) const {
    // No deciding while the store is unreadable, while the card has any progress or after it was
    // dismissed.
    if (!approvalsReadable || progress.count(id) || dismissed.count(id)) return false;
    const auto it = approvals.find(id);
    return it != approvals.end() && it->second.state == ApprovalState::pending;
}

void WorkStatusBoard::markNeedsCheck(const std::string& id) {
    const auto it = progress.find(id);
    // Only a sending entry turns into needsCheck; any other kind is left alone.
    if (it == progress.end() || it->second.kind != Progress::Kind::sending) return;
    it->second = Progress::needsCheck();
    layout(false);
}

bool WorkStatusBoard::beginCheck(const std::string& id) {
    const auto it = progress.find(id);
    // Returns false unless the card awaits a check, so a second check is refused while one runs.
    if (it == progress.end() || it->second.kind != Progress::Kind::needsCheck) return false;
    it->second = Progress::checking();
    return true;
}

void WorkStatusBoard::applyResult(const ApprovalResult& result, const std::string& id) {
    const auto it = progress.find(id);
    // An answer for a card no longer in flight is ignored.
    if (it == progress.end() || !it->second.inFlight()) return;  // late or repeated answer
    const bool checking = it->second.kind == Progress::Kind::checking;
    Progress& entry = it->second;

    const bool consistent = result.isConsistent(ApprovalResult::httpStatus(result.outcome), id, checking);
    // An accepted answer for a decision other than the one sent is treated like an inconsistent
    // one: the card waits for a check.
    const bool otherDecision = !checking && result.outcome == ApprovalResult::Outcome::accepted &&
                               result.decision != entry.decision;
    if (!consistent || otherDecision) {
        entry = Progress::needsCheck();
    } else if (result.state && isTerminal(*result.state)) {
        // The decision is kept exactly as answered: an unknown one stays unknown and is never
        // read as either allow or deny.
        const auto cached = approvalCache.find(id);
        if (cached != approvalCache.end()) {
            // The cached record takes the answer's state, reason, time and decision, and approvals
            // gets the same record.
            Approval recorded = cached->second;
            recorded.state = *result.state;
            recorded.reason = result.reason;
            recorded.resolvedAt = result.resolvedAt;
            recorded.decision = decisionText(result.decision);
            approvals.insert_or_assign(id, recorded);
            cached->second = std::move(recorded);
        } else {
            approvals.erase(id);
        }
        entry = Progress::receipt(result, false);
    } else if (result.outcome == ApprovalResult::Outcome::notFound) {
        // The store no longer has it: the card becomes a notFound receipt.
        approvals.erase(id);
        entry = Progress::receipt(result, false);
    } else if (checking && result.state == ApprovalState::pending) {
        // The check found it still pending: the progress goes, the cached record returns to
        // approvals as pending, and the card can be decided again.
        progress.erase(it);
        const auto cached = approvalCache.find(id);
        if (cached != approvalCache.end()) {
            Approval again = cached->second;
            again.state = ApprovalState::pending;
            approvals.insert_or_assign(id, std::move(again));
        }
    } else {
        // Any other answer leaves the card awaiting a check, keeping that answer.
        entry = Progress::needsCheck(result);
    }
    layout(false);
}

void WorkStatusBoard::markReceiptReady(const std::string& id) {
    const auto it = progress.find(id);
    if (it == progress.end() || it->second.kind != Progress::Kind::receipt) return;
    // A ready receipt leaves at the next layout that isn't held.
    it->second.ready = true;
    layout(false);
}

std::set<std::string> WorkStatusBoard::unreadyReceiptIDs() const {
    std::set<std::string> ids;
    for (const auto& [id, p] : progress)
        if (p.kind == Progress::Kind::receipt && !p.ready) ids.insert(id);
    return ids;
}

void WorkStatusBoard::dismiss(const std::string& id) {
    const auto it = progress.find(id);
    if (it == progress.end() || it->second.kind != Progress::Kind::receipt) return;
    progress.erase(it);
    dismissed.insert(id);
    // Forced, so the dismissed card goes even while the board is held.
    layout(true);
}

void WorkStatusBoard::reveal(const std::string& id) {
    // Forced so the card's place is current; the board expands only when the card is laid out but
    // beyond the visible rows.
    layout(true);
    const CardID card = CardID::approval(id);
    if (std::find(orderedIDs.begin(), orderedIDs.end(), card) != orderedIDs.end() && isApprovalHidden(id))
        expanded = true;
}

}  // namespace gavelink

std::size_t std::hash<gavelink::WorkStatusBoard::CardID>::operator()(
    const gavelink::WorkStatusBoard::CardID& id) const noexcept {
    using Kind = gavelink::WorkStatusBoard::CardID::Kind;
    std::size_t h = static_cast<std::size_t>(id.kind);
    // The kind seeds the hash, and the value is mixed in for every kind but emptyApprovals.
    if (id.kind != Kind::emptyApprovals) h ^= std::hash<std::string>{}(id.value) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
