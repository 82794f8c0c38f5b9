#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/approvals/approval.h"
#include "core/approvals/approval_result.h"
#include "sessions/active_session.h"

namespace gavelink {

// The board behind the "Work status" section: which approval and session cards exist, their
// order, which are hidden behind "Show all", and how far each decision made on this computer has
// come. A plain value: every operation is a synchronous function of its fields and arguments.
// The work status model owns the live one and runs its timers; the views read it and call the
// progress operations on it in place.
//
// Cards must not move under the user's hand: while the board is held (pointer on a card, a
// control focused, a full request open, a decision or check in flight) an unforced layout keeps
// the order, and the caches keep drawing cards whose approval or session has left the live maps.
struct WorkStatusBoard {
    struct CardID {
        enum class Kind { approval, session, emptyApprovals };

        Kind kind = Kind::emptyApprovals;
        std::string value;  // approval id or session key; empty for the placeholder

        static CardID approval(std::string id) { return {Kind::approval, std::move(id)}; }
        static CardID session(std::string key) { return {Kind::session, std::move(key)}; }
        static CardID emptyApprovals() { return {}; }

        friend bool operator==(const CardID& a, const CardID& b) {
            return a.kind == b.kind && (a.kind == Kind::emptyApprovals || a.value == b.value);
        }
    };

    // How far one decision made on the board has come.
    struct Progress {
        enum class Kind { sending, needsCheck, receipt, checking };

        Kind kind = Kind::checking;
        ApprovalDecision decision = ApprovalDecision::unrecognized;  // sending only
        std::optional<ApprovalResult> result;                        // needsCheck (may be absent), receipt
        bool ready = false;                                          // receipt only

        static Progress sending(ApprovalDecision d) { return {Kind::sending, d, std::nullopt, false}; }
        static Progress needsCheck(std::optional<ApprovalResult> r = std::nullopt) {
            return {Kind::needsCheck, ApprovalDecision::unrecognized, std::move(r), false};
        }
        static Progress receipt(ApprovalResult r, bool ready) {
            return {Kind::receipt, ApprovalDecision::unrecognized, std::move(r), ready};
        }
        static Progress checking() { return {}; }

        // Sending and checking wait for an answer and hold the board.
        bool inFlight() const { return kind == Kind::sending || kind == Kind::checking; }

        friend bool operator==(const Progress& a, const Progress& b);
    };

    int columns = 1;  // never below 1; a collapsed board shows columns × 2 cards
    bool expanded = false;
    bool approvalsReadable = false;
    std::map<std::string, ActiveProviderCoverage> coverage;
    bool sessionsLoaded = false;
    std::vector<ActiveSession> unconfirmed;  // latest lastEvidenceAt first
    // The open approvals of the last update (pending, delivered, unknown state) by id, with the
    // answers to decisions made here applied. Finished approvals are left out: nothing on the
    // board reads them except through a card, which draws from the cache.
    std::unordered_map<std::string, Approval> approvals;
    std::unordered_map<std::string, Approval> approvalCache;  // what each approval card draws
    std::unordered_map<std::string, ActiveSession> sessions;  // by session key, unconfirmed left out
    std::unordered_map<std::string, ActiveSession> sessionCache;
    std::map<std::string, Progress> progress;
    std::set<std::string> dismissed;
    std::set<std::string> hovered;
    std::optional<std::string> focused;
    std::optional<std::string> reading;
    std::vector<CardID> orderedIDs{CardID::emptyApprovals()};

    friend bool operator==(const WorkStatusBoard&, const WorkStatusBoard&) = default;

    // Folds the latest stored approvals (absent when they could not be read) and session snapshot
    // (absent when there is none) into the board, then lays out unforced.
    void update(const std::optional<std::vector<Approval>>& latestApprovals,
                const std::optional<ActiveSessionsSnapshot>& snapshot);

    // Prunes released receipts and, unless held and not forced, rebuilds the order and the caches.
    void layout(bool force);

    bool isHeld() const;
    std::vector<CardID> visibleIDs() const;
    std::set<std::string> pendingApprovalIDs() const;
    // Absent while no snapshot is loaded or no provider is tracked.
    std::optional<int> activeSessionCount() const;
    bool isApprovalHidden(const std::string& id) const;
    int hiddenSessionCount() const;

    // What the cards draw; null when there is no such card.
    const Approval* approval(const std::string& id) const;
    const ActiveSession* session(const std::string& key) const;
    bool isSessionActive(const std::string& key) const;
    bool canDecide(const std::string& id) const;

    // A submit that the application state refused: sending becomes needsCheck.
    void markNeedsCheck(const std::string& id);
    // Starts a status check; the caller asks the bridge only when this returns true.
    bool beginCheck(const std::string& id);
    // The answer of a submit or a status check; trusted only when consistent with the request.
    void applyResult(const ApprovalResult& result, const std::string& id);
    void markReceiptReady(const std::string& id);
    std::set<std::string> unreadyReceiptIDs() const;
    // The user closes a receipt card: it goes at once, held or not.
    void dismiss(const std::string& id);
    // Brings an approval's card into view, showing all cards when it is beyond the first rows.
    void reveal(const std::string& id);
};

}  // namespace gavelink

template <>
struct std::hash<gavelink::WorkStatusBoard::CardID> {
    std::size_t operator()(const gavelink::WorkStatusBoard::CardID& id) const noexcept;
};
