/*
 * Tests WorkStatusModel, the QObject that owns a WorkStatusBoard and adds visibility, generations,
 * timed hold release and receipt timers, run by a ManualScheduler that only advances when told.
 * FakeUiState records the decisions and checks the model sends; `answer` delivers results back to
 * the model's callbacks. While hidden, the model only keeps its inputs. Each visibility change
 * starts a fresh board and drops answers from older generations. A decision shows as sending
 * before it is forwarded. A hold ends only after 150 ms without hover, focus or reading, and a
 * receipt becomes ready after 1200 ms.
 */
#include "app/board/work_status_model.h"

#include <gtest/gtest.h>

#include "app/board/board_test_support.h"

namespace gavelink {
namespace {

using namespace gavelink::testing;
using namespace std::chrono_literals;
using CardID = WorkStatusBoard::CardID;
using Progress = WorkStatusBoard::Progress;
using Ids = std::vector<CardID>;

// An accepted answer for the given id, resolved by the user at time 50.
ApprovalResult accepted(const std::string& id, ApprovalDecision d = ApprovalDecision::allow) {
    return {ApprovalResult::Outcome::accepted, id, ApprovalState::resolved, d, ApprovalResolutionReason::user, at(50)};
}

// Members are initialised in declaration order, so the scheduler exists before the model that uses
// it and the model before the UI state bound to it.
struct ModelTest : ::testing::Test {
    ManualScheduler scheduler;
    WorkStatusModel model{scheduler};
    FakeUiState ui{model};

    // The update comes first, so the board is built from these inputs when the model becomes
    // visible.
    void show(std::vector<Approval> approvals, std::vector<ActiveSession> sessions = {}) {
        model.update(std::move(approvals), snapshot(std::move(sessions)));
        model.setVisible(true);
    }
    void allow(const std::string& id) { model.decide(ui, id, ApprovalDecision::allow); }
    // The hover set takes effect on the hold only through `syncHold`.
    void hover(std::set<std::string> ids) {
        model.setHovered(std::move(ids));
        model.syncHold();
    }
    // Looked up again on every call, because the board's map can change between uses; nullptr
    // means no entry.
    const Progress* progress(const std::string& id) {
        const auto it = model.board().progress.find(id);
        return it == model.board().progress.end() ? nullptr : &it->second;
    }
};

// While hidden, `update` and `setColumns` are only stored. No board work happens, no boardChanged
// is emitted and no timer starts. Becoming visible builds the board from the latest inputs,
// including three columns, in one change.
TEST_F(ModelTest, HiddenModelOnlyKeepsItsInputs) {
    model.setColumns(3);
    const WorkStatusBoard before = model.board();
    int changes = 0;
    QObject::connect(&model, &WorkStatusModel::boardChanged, [&] { ++changes; });
    model.update(std::vector<Approval>{approval("a")}, snapshot({session("s")}));
    EXPECT_EQ(model.board(), before) << "no board work while hidden";
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    model.setVisible(true);
    EXPECT_EQ(model.board().orderedIDs, (Ids{card("a"), sessionCard("s")}));
    EXPECT_EQ(model.board().columns, 3);
    EXPECT_EQ(changes, 1);
}

// The generation is 1 after the first show, does not change for the same value, and rises to 2 on
// hiding and 3 on showing. The fresh board drops progress, dismissals, expansion and hover but
// keeps the column count, so "a" can be decided again even though its allow was sent.
TEST_F(ModelTest, EveryVisibilityChangeStartsAFreshBoard) {
    model.setColumns(2);
    show({approval("a"), approval("b", 1), approval("c", 2), approval("d", 3), approval("e", 4)});
    EXPECT_EQ(model.generation(), 1);
    model.setVisible(true);
    EXPECT_EQ(model.generation(), 1) << "the same value changes nothing";

    allow("a");
    model.editBoard([](auto& b) {
        b.expanded = true;
        b.layout(true);
    });
    hover({"b"});
    model.setVisible(false);
    EXPECT_EQ(model.generation(), 2);
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "hiding cancels every timer";
    model.setVisible(true);
    const auto& b = model.board();
    EXPECT_EQ(model.generation(), 3);
    EXPECT_TRUE(b.progress.empty());
    EXPECT_TRUE(b.dismissed.empty());
    EXPECT_FALSE(b.expanded);
    EXPECT_FALSE(b.isHeld());
    EXPECT_TRUE(model.hovered().empty());
    EXPECT_EQ(b.columns, 2);
    EXPECT_TRUE(b.canDecide("a"));
}

// Answers belong to the generation they were sent in: a's answer while hidden and b's after
// showing again both leave the board unchanged.
TEST_F(ModelTest, ResultsOfAnEarlierGenerationOrAHiddenBoardAreDropped) {
    show({approval("a"), approval("b", 1)});
    allow("a");
    allow("b");
    model.setVisible(false);
    ui.answer("a", accepted("a"));
    EXPECT_TRUE(model.board().progress.empty()) << "hidden";
    model.setVisible(true);
    ui.answer("b", accepted("b"));
    EXPECT_TRUE(model.board().progress.empty()) << "visible again, but a new generation";
    EXPECT_TRUE(model.board().canDecide("b"));
}

// The slot runs during `decide` and sees no recorded decision yet, so the board shows sending
// before the UI state gets the decision.
TEST_F(ModelTest, ADecisionShowsAsSendingUntilItsAnswerComes) {
    show({approval("a"), approval("b", 1)});
    int changes = 0;
    QObject::connect(&model, &WorkStatusModel::boardChanged, [&] {
        ++changes;
        EXPECT_TRUE(ui.decisions.empty()) << "the card shows sending before the state gets the decision";
    });
    model.decide(ui, "a", ApprovalDecision::deny);
    EXPECT_EQ(changes, 1);
    QObject::disconnect(&model, &WorkStatusModel::boardChanged, nullptr, nullptr);
    ASSERT_NE(progress("a"), nullptr);
    EXPECT_EQ(*progress("a"), Progress::sending(ApprovalDecision::deny));
    EXPECT_EQ(ui.decisions, (std::vector<std::pair<std::string, std::string>>{{"a", "deny"}}));

    // A second click sends nothing and keeps the first decision's progress.
    allow("a");  // a second click while it is on its way
    EXPECT_EQ(ui.decisions.size(), 1u);
    EXPECT_EQ(*progress("a"), Progress::sending(ApprovalDecision::deny));

    ui.answer("a", accepted("a", ApprovalDecision::deny));
    ASSERT_EQ(progress("a")->kind, Progress::Kind::receipt);
    EXPECT_EQ(model.board().approval("a")->decision, "deny");
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "the receipt's showing time runs";
}

// The decision for "a" comes while hidden, and "d" (delivered) and "unknown" cannot be decided, so
// nothing is sent. `check` acts only on needsCheck.
TEST_F(ModelTest, NothingIsSentFromAHiddenBoardOrACardWithoutChoice) {
    model.update(std::vector<Approval>{approval("a"), approval("d", 1, ApprovalState::delivered)}, std::nullopt);
    allow("a");
    model.setVisible(true);
    allow("d");
    allow("unknown");
    model.check(ui, "a");  // nothing to check
    EXPECT_TRUE(ui.decisions.empty());
    EXPECT_TRUE(ui.checks.empty());
    EXPECT_TRUE(model.board().progress.empty());
}

// A storage failure gives needsCheck carrying the answer, and the card cannot be decided. One
// check is sent, a second is ignored while checking, and a found answer to the check gives a
// receipt.
TEST_F(ModelTest, AFailedAnswerNeedsACheckWhoseAnswerEndsIt) {
    show({approval("a")});
    allow("a");
    ApprovalResult unavailable;
    unavailable.outcome = ApprovalResult::Outcome::storageUnavailable;
    unavailable.approvalId = "a";
    ui.answer("a", unavailable);
    ASSERT_NE(progress("a"), nullptr);
    EXPECT_EQ(*progress("a"), Progress::needsCheck(unavailable));
    EXPECT_FALSE(model.board().canDecide("a"));

    model.check(ui, "a");
    model.check(ui, "a");  // already checking
    EXPECT_EQ(ui.checks, std::vector<std::string>{"a"});
    ApprovalResult found = accepted("a");
    found.outcome = ApprovalResult::Outcome::found;
    ui.answer("a", found, /*check=*/true);
    EXPECT_EQ(progress("a")->kind, Progress::Kind::receipt);
}

// The UI state outlives the model, so the later answer must be dropped and must not reach the
// destroyed model.
TEST_F(ModelTest, AnAnswerAfterTheModelIsGoneIsDropped) {
    auto gone = std::make_unique<WorkStatusModel>(scheduler);
    FakeUiState state(*gone);
    gone->update(std::vector<Approval>{approval("a")}, std::nullopt);
    gone->setVisible(true);
    gone->decide(state, "a", ApprovalDecision::allow);
    gone.reset();
    state.answer("a", accepted("a"));  // must not reach the destroyed model
    EXPECT_EQ(state.decisions.size(), 1u);
}

// The fake accepts this first decision, so the model's own submit is refused and becomes plain
// needsCheck, which does not hold the board. Checking does hold it. A found pending answer clears
// the progress, and the first command's later answer is not applied to the card.
TEST_F(ModelTest, RefusedSubmitNeedsACheckAndFreesTheBoard) {
    show({approval("a")});
    ASSERT_TRUE(ui.decide("a", "deny", [](const ApprovalResult&) {}));  // a command already in flight
    allow("a");
    ASSERT_NE(progress("a"), nullptr);
    EXPECT_EQ(*progress("a"), Progress::needsCheck());
    EXPECT_FALSE(model.board().isHeld());

    model.check(ui, "a");
    EXPECT_EQ(*progress("a"), Progress::checking());
    EXPECT_TRUE(model.board().isHeld());
    ApprovalResult stillPending;
    stillPending.outcome = ApprovalResult::Outcome::found;
    stillPending.approvalId = "a";
    stillPending.state = ApprovalState::pending;
    ui.answer("a", stillPending, /*check=*/true);
    EXPECT_EQ(progress("a"), nullptr);
    EXPECT_EQ(ui.checks, std::vector<std::string>{"a"});
    ui.answer("a", accepted("a"));  // the other command's answer is not the card's
    EXPECT_TRUE(model.board().canDecide("a")) << "pending again: the user can decide anew";
}

// Release waits for 150 ms with no hover. Leaving and returning within 100 ms keeps the hold
// through a further 500 ms. After the final leave, the board is still held at 149 ms and rebuilt
// at 150 ms, with new (time 1) before a (5).
TEST_F(ModelTest, HoldIsReleasedOnlyAfterAQuietSpell) {
    show({approval("a", 5), approval("b", 6)});
    hover({"a"});
    model.update(std::vector<Approval>{approval("a", 5), approval("b", 6), approval("new", 1)}, std::nullopt);
    const Ids held{card("a"), card("b")};
    EXPECT_EQ(model.board().orderedIDs, held);

    hover({});
    scheduler.advance(100ms);
    hover({"b"});  // the pointer passes to the next card within the release time
    scheduler.advance(500ms);
    EXPECT_EQ(model.board().orderedIDs, held) << "cards do not move between hovers";
    EXPECT_EQ(model.board().hovered, std::set<std::string>{"b"});

    hover({});
    scheduler.advance(149ms);
    EXPECT_EQ(model.board().orderedIDs, held);
    scheduler.advance(1ms);
    EXPECT_EQ(model.board().orderedIDs, (Ids{card("new"), card("a"), card("b")}));
    EXPECT_FALSE(model.board().isHeld());
}

// Setting the same reading again schedules nothing. Clearing it starts the same 150 ms release
// before "new" gets its card.
TEST_F(ModelTest, ReadingHoldsUntilClosed) {
    show({approval("a", 5)});
    model.setReading("a");
    model.update(std::vector<Approval>{approval("a", 5), approval("new", 1)}, std::nullopt);
    EXPECT_EQ(model.board().orderedIDs, Ids{card("a")});
    model.setReading("a");
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the same value does not touch the hold";
    model.setReading(std::nullopt);
    scheduler.advance(150ms);
    EXPECT_EQ(model.board().orderedIDs, (Ids{card("new"), card("a")}));
}

// A hovered or focused card that leaves the shown cards reports no pointer leave; it must not
// keep the board held, or newly arriving requests never get a card.
struct GoneCase {
    const char* name;
    int columns;
    bool expanded;
    bool focus;  // the input is keyboard focus rather than the pointer
    // Makes "A" leave the shown cards.
    std::function<void(WorkStatusModel&)> removeCard;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class CardLeavesTheShownCards : public ModelTest, public ::testing::WithParamInterface<GoneCase> {};

// With three columns collapsed, 3 × 2 = 6 places, so all five cards show; two columns expanded
// also show all. "A" is held by hover or by focus, becomes a receipt, and then its card goes. The
// update resolves A and adds "new" at time 0, so after the 150 ms release "new" must come first.
TEST_P(CardLeavesTheShownCards, ReleasesTheHold) {
    const auto& c = GetParam();
    model.setColumns(c.columns);
    show({approval("w", 1), approval("x", 2), approval("y", 3), approval("z", 4), approval("A", 5)});
    model.editBoard([&](auto& b) {
        b.expanded = c.expanded;
        b.layout(true);
    });
    ASSERT_FALSE(model.board().isApprovalHidden("A"));
    if (c.focus) {
        model.setFocused("A");
        model.syncHold();
    } else {
        hover({"A"});
    }
    allow("A");
    ui.answer("A", accepted("A"));
    ASSERT_EQ(progress("A")->kind, Progress::Kind::receipt);

    c.removeCard(model);
    ASSERT_TRUE(model.board().isApprovalHidden("A"));
    model.update(std::vector<Approval>{approval("w", 1), approval("x", 2), approval("y", 3), approval("z", 4),
                                       resolved(approval("A", 5), "allow"), approval("new", 0)},
                 std::nullopt);
    scheduler.advance(150ms);
    EXPECT_EQ(model.board().orderedIDs.front(), card("new"));
    EXPECT_FALSE(model.board().isHeld());
}

// Removes the receipt card at once, as dismissing does even on a held board.
const auto kDismissA = [](WorkStatusModel& m) { m.editBoard([](auto& b) { b.dismiss("A"); }); };

INSTANTIATE_TEST_SUITE_P(
    Cases, CardLeavesTheShownCards,
    ::testing::Values(GoneCase{"HoveredReceiptDismissed", 3, false, false, kDismissA},
                      GoneCase{"FocusedReceiptDismissed", 3, false, true, kDismissA},
                      GoneCase{"HoveredCardCollapsedAway", 2, true, false,
                               [](WorkStatusModel& m) {
                                   m.editBoard([](auto& b) {
                                       b.expanded = false;
                                       b.layout(true);
                                   });
                               }},
                      GoneCase{"FocusedCardBeyondFewerColumns", 3, false, true,
                               [](WorkStatusModel& m) { m.setColumns(2); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero and negative counts are clamped to 1. Setting the current count again emits no change.
TEST_F(ModelTest, ColumnCountIsNeverBelowOne) {
    for (int columns : {0, -3, 1}) {
        model.setColumns(columns);
        EXPECT_EQ(model.board().columns, 1);
    }
    int changes = 0;
    QObject::connect(&model, &WorkStatusModel::boardChanged, [&] { ++changes; });
    model.setColumns(1);
    EXPECT_EQ(changes, 0) << "the current count again does nothing";
    model.setColumns(4);
    EXPECT_EQ(model.board().columns, 4);
}

// A receipt's timer runs 1200 ms. `scheduleReceipts` and `setColumns` add no second timer. At 1199
// ms the receipt is not ready; at 1200 ms it is ready and the board is not held, so it goes and is
// dismissed.
TEST_F(ModelTest, ReceiptShowsForItsMinimumTimeThenGoes) {
    show({approval("a"), approval("b", 1)});
    allow("a");
    ui.answer("a", accepted("a"));
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    model.scheduleReceipts();
    model.setColumns(3);
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "one timer per receipt, never restarted";

    scheduler.advance(1199ms);
    EXPECT_FALSE(progress("a")->ready);
    scheduler.advance(1ms);
    EXPECT_EQ(progress("a"), nullptr) << "ready and not held: gone at once";
    EXPECT_EQ(model.board().orderedIDs, Ids{card("b")});
    EXPECT_TRUE(model.board().dismissed.count("a"));

    // A receipt made by an update while hovered stays ready until the hold is released.
    hover({"b"});
    // An empty list makes the waiting "b" a notFound receipt while hovered. Its timer makes it
    // ready but the hold keeps it, and only the release after 150 ms removes it.
    model.update(std::vector<Approval>{}, std::nullopt);
    scheduler.advance(1200ms);
    EXPECT_EQ(progress("b")->kind, Progress::Kind::receipt);
    EXPECT_TRUE(progress("b")->ready);
    hover({});
    scheduler.advance(150ms);
    EXPECT_EQ(progress("b"), nullptr);
}

// Hiding at 600 ms, before the receipt is ready, cancels its timer. The fresh board has no
// progress, so "a" can be decided again.
TEST_F(ModelTest, HidingBeforeTheReceiptIsReadyCancelsIt) {
    show({approval("a")});
    allow("a");
    ui.answer("a", accepted("a"));
    scheduler.advance(600ms);
    model.setVisible(false);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    model.setVisible(true);
    scheduler.advance(2s);
    EXPECT_EQ(progress("a"), nullptr);
    EXPECT_TRUE(model.board().canDecide("a"));
}

}  // namespace
}  // namespace gavelink
