/*
 * Tests WorkStatusBoard, a value type that keeps approvals, live and unconfirmed sessions,
 * per-approval progress, dismissals and hover/focus/reading state, and turns them into
 * `orderedIDs`, the ordered list of cards it draws. Boards are built through `update` with an
 * optional approval list and an optional session snapshot. The tests then change fields directly
 * and drive `layout`, `applyResult`, `beginCheck`, `markNeedsCheck`, `markReceiptReady`, `dismiss`
 * and `reveal`. Parameterised tables set out how `update` creates receipts for waiting cards and
 * how `applyResult` moves progress. A seeded random walk checks the structural invariants of the
 * card list after every operation.
 */
#include "app/board/work_status_board.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <unordered_set>

#include "app/board/board_test_support.h"

namespace gavelink {
namespace {

using namespace gavelink::testing;
using CardID = WorkStatusBoard::CardID;
using Progress = WorkStatusBoard::Progress;
using Outcome = ApprovalResult::Outcome;
using Ids = std::vector<CardID>;

// Builds an ApprovalResult from an outcome, with every other field optional. The id defaults to
// "a", the approval most tests watch, so an answer for a different approval must pass its id
// explicitly, as SendingOtherId does.
ApprovalResult result(Outcome outcome, std::optional<ApprovalState> state = std::nullopt,
                      std::optional<ApprovalDecision> decision = std::nullopt,
                      std::optional<ApprovalResolutionReason> reason = std::nullopt,
                      std::optional<Date> resolvedAt = std::nullopt, std::string id = "a") {
    return {outcome, std::move(id), state, decision, reason, resolvedAt};
}

// The usual successful submit answer: resolved by the user at time 50 with the given decision. In
// ResultTransitions, a sending card becomes a receipt only when the decision matches, the reason
// is user and a time is present.
ApprovalResult accepted(ApprovalDecision d) {
    return result(Outcome::accepted, ApprovalState::resolved, d, ApprovalResolutionReason::user, at(50));
}

// Returns a copy or nullopt, so a case's expected optional Progress compares directly, including
// the case where there is no entry at all.
std::optional<Progress> progressOf(const WorkStatusBoard& b, const std::string& id) {
    const auto it = b.progress.find(id);
    return it == b.progress.end() ? std::nullopt : std::optional(it->second);
}

// A board showing the pending approval "a", its progress set to `start`.
WorkStatusBoard boardDeciding(const std::optional<Progress>& start) {
    // Progress is set only after the first update, so that update's receipt logic never sees it;
    // only the following update or answer acts on it.
    WorkStatusBoard b;
    b.update(std::vector<Approval>{approval("a")}, snapshot({}));
    // Uses insert_or_assign so the test's start state replaces whatever entry the update may have
    // left.
    if (start) b.progress.insert_or_assign("a", *start);
    return b;
}

// One update with both lists; `snapshot` wraps the sessions for the board.
WorkStatusBoard boardWith(std::vector<Approval> approvals, std::vector<ActiveSession> sessions = {}) {
    WorkStatusBoard b;
    b.update(std::move(approvals), snapshot(std::move(sessions)));
    return b;
}

// A board that was never updated has one column and only the placeholder card, is not held, and
// reports the session count as unknown (nullopt) rather than zero. CardID hashes equal values
// alike, and an approval and a session with the same value are different cards.
TEST(WorkStatusBoard, EmptyBoardShowsOnlyThePlaceholder) {
    const WorkStatusBoard b;
    EXPECT_EQ(b.columns, 1);
    EXPECT_EQ(b.orderedIDs, Ids{CardID::emptyApprovals()});
    EXPECT_FALSE(b.isHeld());
    EXPECT_EQ(b.activeSessionCount(), std::nullopt);
    EXPECT_EQ(std::hash<CardID>{}(CardID::approval("x")), std::hash<CardID>{}(CardID::approval("x")));
    EXPECT_NE(CardID::approval("x"), CardID::session("x"));
}

// --- update: receipts for cards that were waiting -------------------------------------------

struct SynthesisCase {
    // Used by PrintTo and as the generated test-name suffix.
    const char* name;
    std::optional<Approval> next;  // "a" in the next list, or absent from it
    std::optional<Progress> before;
    // When true, "a" is put in `dismissed` before the update; the DismissedGetsNone case shows
    // this suppresses any receipt.
    bool dismissedBefore;
    // Progress of "a" after the update; nullopt means no entry.
    std::optional<Progress> expected;
};
// Lets gtest print a failing case by its name instead of a byte dump.
void PrintTo(const SynthesisCase& c, std::ostream* os) { *os << c.name; }

class ReceiptSynthesis : public ::testing::TestWithParam<SynthesisCase> {};

// Each case starts with "a" pending on the board, applies the prior progress and dismissal, then
// updates with a list that always holds "other". That keeps the list non-empty, so "a" alone
// decides the outcome. "a" is added in the case's form, or left out to model its disappearance.
TEST_P(ReceiptSynthesis, FollowsTheNextList) {
    const auto& c = GetParam();
    WorkStatusBoard b = boardDeciding(c.before);
    if (c.dismissedBefore) b.dismissed.insert("a");
    std::vector<Approval> next{approval("other", 5)};
    if (c.next) next.push_back(*c.next);
    // Sessions play no part here, so the snapshot is omitted.
    b.update(next, std::nullopt);
    EXPECT_EQ(progressOf(b, "a"), c.expected);
    // When a receipt comes from a listed approval, `approval("a")` must return the newly recorded
    // state, so the card draws the final form of the request and not the pending one it first
    // showed.
    if (c.expected && c.expected->kind == Progress::Kind::receipt && c.next) {
        EXPECT_EQ(b.approval("a")->state, c.next->state) << "the card draws the recorded approval";
    }
}

// kAllowed and kOddCase differ only in the case of the decision text; the table shows that only
// the exact "allow" turns into a decision on the synthesized receipt. kExpired is a terminal state
// with no decision.
const Approval kAllowed = resolved(approval("a"), "allow");
const Approval kOddCase = resolved(approval("a"), "Allow");
const Approval kExpired = approval("a", 0, ApprovalState::expired);

// An approval that was waiting with no progress gets an unready receipt if it vanished from the
// list (notFound). It also gets one if it reached a terminal state, as found with the record's
// state, decision, reason and time. Delivered, unrecognized and pending give nothing. Existing
// sending, checking and receipt progress is never replaced. needsCheck turns into a receipt only
// once the state is terminal, and a dismissed approval gets nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiptSynthesis,
    ::testing::Values(
        SynthesisCase{"Gone", std::nullopt, std::nullopt, false,
                      Progress::receipt(result(Outcome::notFound), false)},
        SynthesisCase{"ResolvedElsewhere", kAllowed, std::nullopt, false,
                      Progress::receipt(result(Outcome::found, ApprovalState::resolved, ApprovalDecision::allow,
                                               ApprovalResolutionReason::user, at(100)),
                                        false)},
        SynthesisCase{"DecisionTextInOtherCaseIsNoDecision", kOddCase, std::nullopt, false,
                      Progress::receipt(result(Outcome::found, ApprovalState::resolved, std::nullopt,
                                               ApprovalResolutionReason::user, at(100)),
                                        false)},
        SynthesisCase{"DeliveredGetsNone", approval("a", 0, ApprovalState::delivered), std::nullopt, false, std::nullopt},
        SynthesisCase{"UnknownStateGetsNone", approval("a", 0, ApprovalState::unrecognized), std::nullopt, false,
                      std::nullopt},
        SynthesisCase{"StillPending", approval("a"), std::nullopt, false, std::nullopt},
        SynthesisCase{"NeverOverSending", std::nullopt, Progress::sending(ApprovalDecision::allow), false,
                      Progress::sending(ApprovalDecision::allow)},
        SynthesisCase{"NeverOverChecking", kExpired, Progress::checking(), false, Progress::checking()},
        SynthesisCase{"NeverOverAReceipt", std::nullopt, Progress::receipt(accepted(ApprovalDecision::deny), false),
                      false, Progress::receipt(accepted(ApprovalDecision::deny), false)},
        SynthesisCase{"OverNeedsCheckOnceTerminal", kExpired, Progress::needsCheck(), false,
                      Progress::receipt(result(Outcome::found, ApprovalState::expired), false)},
        SynthesisCase{"NeedsCheckStaysWhilePending", approval("a"), Progress::needsCheck(), false,
                      Progress::needsCheck()},
        SynthesisCase{"DismissedGetsNone", std::nullopt, std::nullopt, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A nullopt approval list means the approvals could not be read. The approval maps, progress and
// cards stay exactly as they were, but `approvalsReadable` turns false, and with it `canDecide`,
// so the user cannot act on possibly stale data.
TEST(WorkStatusBoard, UpdateWithoutApprovalsKeepsTheApprovalSide) {
    WorkStatusBoard b = boardWith({approval("a"), approval("b", 1)});
    b.progress.insert_or_assign("b", Progress::needsCheck());
    // A full copy, so the maps can be compared wholesale after the update.
    const WorkStatusBoard before = b;
    b.update(std::nullopt, snapshot({}));
    EXPECT_FALSE(b.approvalsReadable);
    EXPECT_EQ(b.approvals, before.approvals);
    EXPECT_EQ(b.approvalCache, before.approvalCache);
    EXPECT_EQ(b.progress, before.progress);
    // "a" (time 0) comes before "b" (time 1) because approvals are ordered oldest first.
    EXPECT_EQ(b.orderedIDs, (Ids{card("a"), card("b")}));
    EXPECT_FALSE(b.canDecide("a"));
}

// Unconfirmed sessions get no card; they go to `unconfirmed`, newest evidence first. Trace: u1 at
// 5, u2 at 9 and u3 at 5 give u2, then u1 and u3 in snapshot order because they tie. Only "live"
// gets a card, after the placeholder, and only live sessions count as active.
TEST(WorkStatusBoard, SessionsSplitIntoCardsAndUnconfirmed) {
    WorkStatusBoard b = boardWith({}, {session("u1", 0, ActiveSessionState::unconfirmed, 5),
                                       session("live", 3),
                                       session("u2", 0, ActiveSessionState::unconfirmed, 9),
                                       session("u3", 0, ActiveSessionState::unconfirmed, 5)});
    EXPECT_EQ(b.orderedIDs, (Ids{CardID::emptyApprovals(), sessionCard("live")}));
    ASSERT_EQ(b.unconfirmed.size(), 3u);
    EXPECT_EQ(b.unconfirmed[0].sessionId, "u2");
    EXPECT_EQ(b.unconfirmed[1].sessionId, "u1") << "equal evidence times keep the snapshot's order";
    EXPECT_EQ(b.unconfirmed[2].sessionId, "u3");
    EXPECT_EQ(b.activeSessionCount(), 1);

    // Unlike approvals, a missing snapshot clears every piece of session state: cards, caches and
    // coverage. The count goes back to unknown.
    b.update(std::vector<Approval>{}, std::nullopt);
    EXPECT_FALSE(b.sessionsLoaded);
    EXPECT_TRUE(b.coverage.empty());
    EXPECT_TRUE(b.unconfirmed.empty());
    EXPECT_EQ(b.orderedIDs, Ids{CardID::emptyApprovals()});
    EXPECT_TRUE(b.sessionCache.empty());
    EXPECT_EQ(b.activeSessionCount(), std::nullopt);

    // A snapshot that tracks no provider leaves the count unknown even though a live session is
    // listed.
    b.update(std::vector<Approval>{}, snapshot({session("live", 3)}, /*tracking=*/false));
    EXPECT_EQ(b.activeSessionCount(), std::nullopt) << "no provider is tracked";
}

// With repeated entries, the later one wins. "a" is listed pending, then resolved with deny, so it
// counts as finished. It leaves `approvals` but stays in `approvalCache`, and because it was
// waiting on the board it gets a receipt carrying deny. Session "s" keeps startedAt 2 from its
// second entry. Sessions are ordered newest first, so t (3) comes before s (2).
TEST(WorkStatusBoard, RepeatedIdsAndKeysLetTheLaterRecordWin) {
    Approval first = approval("a", 0);
    Approval later = resolved(approval("a", 0), "deny");
    WorkStatusBoard b = boardWith({approval("a", 0)});
    b.update(std::vector<Approval>{first, later}, snapshot({session("s", 1), session("s", 2), session("t", 3)}));
    EXPECT_FALSE(b.approvals.count("a")) << "finished";
    EXPECT_EQ(b.approvalCache.at("a"), later);
    ASSERT_TRUE(b.progress.count("a"));
    EXPECT_EQ(b.progress.at("a").result->decision, ApprovalDecision::deny);
    EXPECT_EQ(b.sessions.at("claude:s").startedAt, at(2));
    EXPECT_EQ(b.orderedIDs, (Ids{card("a"), sessionCard("t"), sessionCard("s")}));

    // A key listed once as unconfirmed and later as live is live only.
    b.update(std::vector<Approval>{}, snapshot({session("s", 1, ActiveSessionState::unconfirmed), session("s", 2)}));
    EXPECT_TRUE(b.unconfirmed.empty());
    EXPECT_TRUE(b.isSessionActive("claude:s"));
}

// --- order and hold ---------------------------------------------------------------------------

struct OrderCase {
    const char* name;
    std::vector<Approval> approvals;
    std::vector<ActiveSession> sessions;
    Ids expected;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class CardOrder : public ::testing::TestWithParam<OrderCase> {};

// Every case is also checked with both input lists reversed. The order must then come only from
// times and ids, and ties must be broken by id, not by position in the input.
TEST_P(CardOrder, IsUniqueAndStable) {
    const auto& c = GetParam();
    EXPECT_EQ(boardWith(c.approvals, c.sessions).orderedIDs, c.expected);
    auto reversed = c.approvals;
    std::reverse(reversed.begin(), reversed.end());
    auto reversedSessions = c.sessions;
    std::reverse(reversedSessions.begin(), reversedSessions.end());
    EXPECT_EQ(boardWith(reversed, reversedSessions).orderedIDs, c.expected) << "input order never matters";
}

// The placeholder shows only when no approval has a card. Approvals run oldest first and sessions
// newest first, and equal times fall back to the smaller id in both groups, so x comes before y at
// time 4. Delivered and resolved approvals get no card unless something else keeps them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardOrder,
    ::testing::Values(
        OrderCase{"PlaceholderThenLatestSessionFirst", {}, {session("old", 1), session("new", 2)},
                  {CardID::emptyApprovals(), sessionCard("new"), sessionCard("old")}},
        OrderCase{"EarliestApprovalFirst", {approval("late", 9), approval("early", 1)}, {session("s", 0)},
                  {card("early"), card("late"), sessionCard("s")}},
        OrderCase{"EqualTimesBySmallerId", {approval("b", 1), approval("a", 1)}, {session("y", 4), session("x", 4)},
                  {card("a"), card("b"), sessionCard("x"), sessionCard("y")}},
        OrderCase{"OnlyPendingApprovalsGetCards",
                  {approval("d", 0, ApprovalState::delivered), resolved(approval("r", 1), "allow"), approval("p", 2)},
                  {},
                  {card("p")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Progress gives a delivered approval a card, and dismissal removes a pending one; the dismissed
// approval also leaves `approvalCache`. The test puts "d" in the cache itself so that its card has
// a record to draw. `layout(true)` forces the rebuild.
TEST(WorkStatusBoard, ProgressOrDismissalDecidesADeliveredOrPendingCard) {
    WorkStatusBoard b = boardWith({approval("d", 0, ApprovalState::delivered), approval("p", 1)});
    b.approvalCache.insert_or_assign("d", approval("d", 0, ApprovalState::delivered));
    b.progress.insert_or_assign("d", Progress::needsCheck());
    b.dismissed.insert("p");
    b.layout(true);
    EXPECT_EQ(b.orderedIDs, Ids{card("d")});
    EXPECT_FALSE(b.approvalCache.count("p"));
}

// Hovering "a" holds the board. An update while held changes the maps but not `orderedIDs`, and
// the ended session "s" can still be fetched for drawing, though it no longer counts as active.
// After the hover is cleared, a non-forced layout rebuilds: new (time 1) before a (5), then t, and
// the cache drops s.
TEST(WorkStatusBoard, HeldBoardKeepsItsOrderUntilAFreeLayout) {
    WorkStatusBoard b = boardWith({approval("a", 5)}, {session("s", 1), session("t", 2)});
    b.hovered.insert("a");
    ASSERT_TRUE(b.isHeld());
    const Ids held = b.orderedIDs;

    b.update(std::vector<Approval>{approval("a", 5), approval("new", 1)}, snapshot({session("t", 2)}));
    EXPECT_EQ(b.orderedIDs, held) << "new data lands in the maps only";
    EXPECT_TRUE(b.approvals.count("new"));
    ASSERT_NE(b.session("claude:s"), nullptr) << "an ended session's card still draws";
    EXPECT_FALSE(b.isSessionActive("claude:s"));

    b.hovered.clear();
    b.layout(false);
    EXPECT_EQ(b.orderedIDs, (Ids{card("new"), card("a"), sessionCard("t")}));
    EXPECT_EQ(b.session("claude:s"), nullptr);
}

// A ready receipt survives a forced layout while any of four things holds the board: a hover,
// focus, reading, or another card ("z") that is checking. Only a non-forced layout of a board that
// is not held removes it, and that also marks it dismissed, so the same approval cannot get its
// card back.
TEST(WorkStatusBoard, ReadyReceiptLeavesOnlyAtAFreeLayout) {
    WorkStatusBoard b = boardWith({approval("a")});
    b.progress.insert_or_assign("a", Progress::receipt(accepted(ApprovalDecision::allow), true));
    for (auto hold : std::vector<std::function<void(WorkStatusBoard&)>>{
             [](auto& x) { x.hovered.insert("a"); }, [](auto& x) { x.focused = "a"; },
             [](auto& x) { x.reading = "a"; }, [](auto& x) { x.progress.insert_or_assign("z", Progress::checking()); }}) {
        WorkStatusBoard held = b;
        hold(held);
        held.layout(true);
        EXPECT_TRUE(held.progress.count("a")) << "forced layouts keep it while held";
        EXPECT_EQ(held.orderedIDs.front(), card("a"));
    }
    // `b` itself was never held, so this non-forced layout applies.
    b.layout(false);
    EXPECT_FALSE(b.progress.count("a"));
    EXPECT_TRUE(b.dismissed.count("a"));
    EXPECT_EQ(b.orderedIDs, Ids{CardID::emptyApprovals()});
}

// Two columns collapsed show two rows, so 2 × 2 = 4 cards: a1 to a4. a5 and both sessions are
// hidden, and an unknown id also counts as hidden. Revealing a card that is already visible
// changes nothing. Revealing a hidden one expands the board, so all 7 cards show and no session is
// hidden.
TEST(WorkStatusBoard, CollapsedBoardShowsTwoRows) {
    WorkStatusBoard b = boardWith({approval("a1", 1), approval("a2", 2), approval("a3", 3), approval("a4", 4),
                                   approval("a5", 5)},
                                  {session("s1", 2), session("s2", 1)});
    b.columns = 2;
    ASSERT_EQ(b.orderedIDs.size(), 7u);
    EXPECT_EQ(b.visibleIDs(), (Ids{card("a1"), card("a2"), card("a3"), card("a4")}));
    EXPECT_FALSE(b.isApprovalHidden("a4"));
    EXPECT_TRUE(b.isApprovalHidden("a5"));
    EXPECT_TRUE(b.isApprovalHidden("nothing"));
    EXPECT_EQ(b.hiddenSessionCount(), 2);

    b.reveal("a1");
    EXPECT_FALSE(b.expanded);
    b.reveal("a5");
    EXPECT_TRUE(b.expanded);
    EXPECT_EQ(b.visibleIDs().size(), 7u);
    EXPECT_FALSE(b.isApprovalHidden("a5"));
    EXPECT_EQ(b.hiddenSessionCount(), 0);
}

// --- decision progress --------------------------------------------------------------------------

struct TransitionCase {
    const char* name;
    std::optional<Progress> before;
    ApprovalResult answer;
    std::optional<Progress> after;
    std::optional<ApprovalState> storedState;  // absent: the approval left `approvals`
    // The decision text stored on the approval, compared as a string, including the literal
    // "unrecognized".
    std::optional<std::string> storedDecision;
};
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

class ResultTransitions : public ::testing::TestWithParam<TransitionCase> {};

// Each case puts "a" pending with the given prior progress, applies one answer for it, and then
// checks the progress, the stored approval, and that the card still draws first. A notFound answer
// must not leave the card with nothing to draw.
TEST_P(ResultTransitions, MoveTheProgress) {
    const auto& c = GetParam();
    WorkStatusBoard b = boardDeciding(c.before);
    b.applyResult(c.answer, "a");
    EXPECT_EQ(progressOf(b, "a"), c.after);
    // No entry in `approvals` stands for nullopt, meaning the approval left the map.
    const auto stored = b.approvals.find("a");
    EXPECT_EQ(stored == b.approvals.end() ? std::nullopt : std::optional(stored->second.state), c.storedState);
    if (stored != b.approvals.end()) {
        EXPECT_EQ(stored->second.decision, c.storedDecision);
    }
    ASSERT_NE(b.approval("a"), nullptr) << "the card keeps drawing its approval";
    EXPECT_EQ(b.orderedIDs.front(), card("a"));
}

const auto kAllow = ApprovalDecision::allow;
const auto kUser = ApprovalResolutionReason::user;
const auto kSending = Progress::sending(kAllow);
const auto kChecking = Progress::checking();
const auto kPending = ApprovalState::pending;
const auto kResolved = ApprovalState::resolved;
const ApprovalResult kFoundDeny = result(Outcome::found, kResolved, ApprovalDecision::deny, kUser, at(9));
// A found answer whose decision the code does not recognise;
// CheckingFoundUnknownDecisionKeptAsGiven shows it is stored as given.
const ApprovalResult kFoundOdd = result(Outcome::found, kResolved, ApprovalDecision::unrecognized, kUser, at(9));
// A timeout expiry reported as already finished, which ends a sending card as a receipt.
const ApprovalResult kFinished = result(Outcome::alreadyFinished, ApprovalState::expired, std::nullopt,
                                        ApprovalResolutionReason::timeout, at(9));
const ApprovalResult kInvalid = result(Outcome::invalidDecision);
const ApprovalResult kStorage = result(Outcome::storageUnavailable);
const ApprovalResult kDelivered = result(Outcome::found, ApprovalState::delivered);
const ApprovalResult kUnknownState = result(Outcome::found, ApprovalState::unrecognized);

// From sending, a receipt needs one of three answers. The first is an accepted answer for the same
// id with the sent decision, reason user and a time, which also records the state as resolved. The
// others are alreadyFinished and a notFound without state. Every other answer gives needsCheck,
// which carries the answer only for invalidDecision or a storage failure. From checking, a found
// terminal state or notFound gives a receipt, and found pending clears the progress. Found
// delivered, found with an unknown state, or a storage failure keeps the answer; accepted or
// invalid does not. Other states ignore answers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultTransitions,
    ::testing::Values(
        TransitionCase{"SendingAccepted", kSending, accepted(kAllow), Progress::receipt(accepted(kAllow), false),
                       kResolved, "allow"},
        TransitionCase{"SendingAcceptedOtherDecision", kSending, accepted(ApprovalDecision::deny),
                       Progress::needsCheck(), kPending, std::nullopt},
        TransitionCase{"SendingAcceptedWithoutTime", kSending,
                       result(Outcome::accepted, kResolved, kAllow, kUser), Progress::needsCheck(), kPending,
                       std::nullopt},
        TransitionCase{"SendingAcceptedByTimeout", kSending,
                       result(Outcome::accepted, kResolved, kAllow, ApprovalResolutionReason::timeout, at(1)),
                       Progress::needsCheck(), kPending, std::nullopt},
        TransitionCase{"SendingFound", kSending, kFoundDeny, Progress::needsCheck(), kPending, std::nullopt},
        TransitionCase{"SendingOtherId", kSending,
                       result(Outcome::accepted, kResolved, kAllow, kUser, at(1), "b"), Progress::needsCheck(),
                       kPending, std::nullopt},
        TransitionCase{"SendingAlreadyFinished", kSending, kFinished, Progress::receipt(kFinished, false),
                       ApprovalState::expired, std::nullopt},
        TransitionCase{"SendingNotFound", kSending, result(Outcome::notFound),
                       Progress::receipt(result(Outcome::notFound), false), std::nullopt, std::nullopt},
        TransitionCase{"SendingNotFoundWithState", kSending, result(Outcome::notFound, kPending),
                       Progress::needsCheck(), kPending, std::nullopt},
        TransitionCase{"SendingInvalid", kSending, kInvalid, Progress::needsCheck(kInvalid), kPending, std::nullopt},
        TransitionCase{"SendingStorage", kSending, kStorage, Progress::needsCheck(kStorage), kPending, std::nullopt},
        TransitionCase{"SendingUnknownOutcome", kSending, result(Outcome::unrecognized), Progress::needsCheck(),
                       kPending, std::nullopt},
        TransitionCase{"CheckingFoundFinal", kChecking, kFoundDeny, Progress::receipt(kFoundDeny, false), kResolved,
                       "deny"},
        TransitionCase{"CheckingFoundUnknownDecisionKeptAsGiven", kChecking, kFoundOdd,
                       Progress::receipt(kFoundOdd, false), kResolved, "unrecognized"},
        TransitionCase{"CheckingFoundPending", kChecking, result(Outcome::found, kPending), std::nullopt, kPending,
                       std::nullopt},
        TransitionCase{"CheckingFoundDelivered", kChecking, kDelivered, Progress::needsCheck(kDelivered), kPending,
                       std::nullopt},
        TransitionCase{"CheckingFoundUnknownState", kChecking, kUnknownState, Progress::needsCheck(kUnknownState),
                       kPending, std::nullopt},
        TransitionCase{"CheckingStorage", kChecking, kStorage, Progress::needsCheck(kStorage), kPending, std::nullopt},
        TransitionCase{"CheckingNotFound", kChecking, result(Outcome::notFound),
                       Progress::receipt(result(Outcome::notFound), false), std::nullopt, std::nullopt},
        TransitionCase{"CheckingAccepted", kChecking, accepted(kAllow), Progress::needsCheck(), kPending, std::nullopt},
        TransitionCase{"CheckingInvalid", kChecking, kInvalid, Progress::needsCheck(), kPending, std::nullopt},
        TransitionCase{"NeedsCheckIgnoresAnswers", Progress::needsCheck(), accepted(kAllow), Progress::needsCheck(),
                       kPending, std::nullopt},
        TransitionCase{"ReceiptIgnoresAnswers", Progress::receipt(kFinished, false), kFoundDeny,
                       Progress::receipt(kFinished, false), kPending, std::nullopt},
        TransitionCase{"NoEntryIgnoresAnswers", std::nullopt, accepted(kAllow), std::nullopt, kPending, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the resolved approval is dropped from `approvals`, so size 2 counts "a" and "d". Deciding
// needs all of these: readable approvals, the pending state, no progress entry of any kind, and no
// dismissal. A delivered approval cannot be decided.
TEST(WorkStatusBoard, CanDecideOnlyAPendingUntouchedReadableApproval) {
    const WorkStatusBoard base = boardWith({approval("a"), approval("d", 1, ApprovalState::delivered),
                                            resolved(approval("r", 2), "allow")});
    EXPECT_EQ(base.approvals.size(), 2u) << "finished approvals are not kept";
    EXPECT_FALSE(base.canDecide("r"));
    EXPECT_TRUE(base.canDecide("a"));
    EXPECT_FALSE(base.canDecide("d"));
    EXPECT_FALSE(base.canDecide("missing"));
    for (const Progress& p : {kSending, kChecking, Progress::needsCheck(), Progress::receipt(kFinished, false)}) {
        WorkStatusBoard b = base;
        b.progress.insert_or_assign("a", p);
        EXPECT_FALSE(b.canDecide("a"));
    }
    WorkStatusBoard dismissed = base;
    dismissed.dismissed.insert("a");
    EXPECT_FALSE(dismissed.canDecide("a"));
    WorkStatusBoard unreadable = base;
    // Passing nullopt for both makes the approvals unreadable while keeping "a" stored.
    unreadable.update(std::nullopt, std::nullopt);
    EXPECT_FALSE(unreadable.canDecide("a"));
}

// Each transition moves only its own source state. `beginCheck` succeeds, and moves to checking,
// only from needsCheck, with or without a carried answer. `markNeedsCheck` changes only sending,
// and gives plain needsCheck. Every other start, including no entry, is left untouched.
TEST(WorkStatusBoard, CheckAndRefusedSubmitOnlyMoveTheirOwnStates) {
    const std::vector<std::optional<Progress>> states{std::nullopt, kSending, kChecking, Progress::needsCheck(),
                                                      Progress::needsCheck(kStorage), Progress::receipt(kFinished, true)};
    for (const auto& start : states) {
        WorkStatusBoard b = boardDeciding(start);
        const bool isNeedsCheck = start && start->kind == Progress::Kind::needsCheck;
        EXPECT_EQ(b.beginCheck("a"), isNeedsCheck);
        EXPECT_EQ(progressOf(b, "a"), isNeedsCheck ? std::optional(kChecking) : start);

        WorkStatusBoard refused = boardDeciding(start);
        refused.markNeedsCheck("a");
        const bool isSending = start && start->kind == Progress::Kind::sending;
        EXPECT_EQ(progressOf(refused, "a"), isSending ? std::optional(Progress::needsCheck()) : start);
    }
}

// `dismiss` acts only on receipts. `markReceiptReady` can be repeated, and while "b" is hovered
// the ready receipt "a" stays. `dismiss` removes a card at once, even while held. Once the hover
// is cleared, marking the already-ready "a" again leads to the free layout that removes it. Both
// end up dismissed, and the placeholder returns.
TEST(WorkStatusBoard, ReceiptBecomesReadyThenGoesOrIsDismissed) {
    WorkStatusBoard b = boardWith({approval("a"), approval("b", 1)});
    b.progress.insert_or_assign("a", Progress::needsCheck());
    b.dismiss("a");
    EXPECT_EQ(b.progress.at("a"), Progress::needsCheck()) << "only receipts can be dismissed";

    b.progress.insert_or_assign("a", Progress::receipt(kFinished, false));
    b.progress.insert_or_assign("b", Progress::receipt(kFoundDeny, false));
    EXPECT_EQ(b.unreadyReceiptIDs(), (std::set<std::string>{"a", "b"}));
    b.hovered.insert("b");
    b.markReceiptReady("a");
    b.markReceiptReady("a");
    EXPECT_EQ(b.progress.at("a"), Progress::receipt(kFinished, true)) << "held: a ready receipt stays";
    EXPECT_EQ(b.unreadyReceiptIDs(), std::set<std::string>{"b"});

    b.dismiss("b");
    EXPECT_EQ(b.orderedIDs, Ids{card("a")}) << "dismissing goes at once, even while held";
    b.hovered.clear();
    b.markReceiptReady("a");
    EXPECT_EQ(b.orderedIDs, Ids{CardID::emptyApprovals()});
    EXPECT_EQ(b.dismissed, (std::set<std::string>{"a", "b"}));
}

// --- invariants over random operation sequences --------------------------------------------------

void expectInvariants(const WorkStatusBoard& b, bool rebuilt, int step) {
    // Tags any failure with the random step that caused it.
    SCOPED_TRACE(step);
    // The checks that follow hold for any board: at least one card, each card once, session cards
    // after all others, the placeholder only at index 0, and every approval card cached and not
    // dismissed.
    ASSERT_FALSE(b.orderedIDs.empty());
    std::unordered_set<CardID> seen;
    bool sessionsBegan = false;
    for (std::size_t i = 0; i < b.orderedIDs.size(); ++i) {
        const CardID& id = b.orderedIDs[i];
        EXPECT_TRUE(seen.insert(id).second) << "a card appears once";
        if (id.kind == CardID::Kind::session) {
            sessionsBegan = true;
        } else {
            EXPECT_FALSE(sessionsBegan) << "session cards come last";
        }
        if (id.kind == CardID::Kind::emptyApprovals) {
            EXPECT_EQ(i, 0u);
        }
        if (id.kind == CardID::Kind::approval) {
            EXPECT_TRUE(b.approvalCache.count(id.value)) << "every approval card is cached";
            EXPECT_FALSE(b.dismissed.count(id.value)) << "a dismissed approval has no card";
        }
    }
    EXPECT_TRUE(b.orderedIDs.front().kind != CardID::Kind::session);
    // The session-cache rule holds only after a rebuild; a held board keeps ended sessions cached
    // so their cards can still draw.
    if (!rebuilt) return;
    for (const auto& entry : b.sessionCache) {
        EXPECT_TRUE(b.sessions.count(entry.first)) << "sessions cached only while live";
    }
}

// A fixed seed keeps the walk reproducible. Each step picks an id and one of eleven operations,
// then checks invariants. `rebuilt` is set only when a free layout surely ran.
TEST(WorkStatusBoard, InvariantsHoldOverRandomOperations) {
    std::mt19937 rng(18);
    // The small modulo bias does not matter for coverage.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> ids{"a", "b", "c", "d", "e", "f"};
    // pending is listed twice, so about two in seven approvals are pending and can be decided.
    const std::vector<ApprovalState> states{kPending, kPending, ApprovalState::delivered, kResolved,
                                            ApprovalState::expired, ApprovalState::orphaned, ApprovalState::unrecognized};
    const std::vector<ApprovalResult> answers{accepted(kAllow), accepted(ApprovalDecision::deny), kFoundDeny, kFoundOdd,
                                              kFinished, kInvalid, kStorage, kDelivered, result(Outcome::notFound),
                                              result(Outcome::found, kPending)};
    WorkStatusBoard b;
    for (int step = 0; step < 4000; ++step) {
        const std::string& id = ids[pick(static_cast<int>(ids.size()))];
        bool rebuilt = false;
        const int op = pick(11);
        SCOPED_TRACE(op);
        switch (op) {
            // Operations 0 and 1 both pick update, so it runs twice as often. About one update in
            // six passes unreadable approvals and one in five has no snapshot. The board is
            // rebuilt only if nothing holds it afterwards.
            case 0: case 1: {
                std::vector<Approval> list;
                for (const auto& each : ids)
                    if (pick(3)) list.push_back(approval(each, pick(4), states[pick(static_cast<int>(states.size()))]));
                if (pick(4) && !list.empty()) list.push_back(list.front());  // a repeated id now and then
                std::vector<ActiveSession> live;
                for (int s = 0; s < 4; ++s)
                    if (pick(2)) live.push_back(session("s" + std::to_string(s), pick(3),
                                                        pick(4) ? ActiveSessionState::active : ActiveSessionState::unconfirmed));
                b.update(pick(6) ? std::optional(list) : std::nullopt,
                         pick(5) ? std::optional(snapshot(live)) : std::nullopt);
                rebuilt = !b.isHeld();
                break;
            }
            // Sending is set only where `canDecide` allows, as the model does before it submits.
            case 2: if (b.canDecide(id)) b.progress.insert_or_assign(id, Progress::sending(pick(2) ? kAllow : ApprovalDecision::deny)); break;
            // The answer's id is overwritten with the chosen id, so matching answers occur as well
            // as stale ones.
            case 3: b.applyResult([&] { auto r = answers[pick(static_cast<int>(answers.size()))]; r.approvalId = id; return r; }(), id); break;
            case 4: b.markNeedsCheck(id); break;
            case 5: b.beginCheck(id); break;
            case 6: b.markReceiptReady(id); break;
            case 7:
                // Dismissing a receipt removes its card at once; dismissing anything else changes
                // nothing, so only the receipt case counts as rebuilt.
                rebuilt = b.progress.count(id) && b.progress.at(id).kind == Progress::Kind::receipt;
                b.dismiss(id);
                break;
            case 8: b.reveal(id); rebuilt = true; break;
            case 9:
                if (pick(2)) b.hovered.insert(id);
                else b.hovered.clear();
                b.focused = pick(5) ? std::nullopt : std::optional(id);
                b.layout(false);
                rebuilt = !b.isHeld();
                break;
            // Picks a column count from 1 to 3, flips `expanded`, and forces a layout.
            case 10: b.columns = 1 + pick(3); b.expanded = !b.expanded; b.layout(true); rebuilt = true; break;
        }
        expectInvariants(b, rebuilt, step);
        // Stops at the first failure rather than repeating it for thousands of steps.
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace gavelink
