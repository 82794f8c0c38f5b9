#include "ui/board/work_status_presenters.h"

#include <gtest/gtest.h>

#include "app/board/board_test_support.h"
#include "core/approvals/text_shortening.h"
#include "app/app_localization.h"

namespace gavelink {
namespace {

using namespace gavelink::testing;
using Progress = WorkStatusBoard::Progress;
using S = ApprovalState;
using D = ApprovalDecision;
using R = ApprovalResolutionReason;

ApprovalResult result(std::optional<S> state, std::optional<D> decision, std::optional<R> reason) {
    return {ApprovalResult::Outcome::found, "a", state, decision, reason, at(5)};
}

TEST(ApprovalCardTexts, HeadlineAndReceiptLineFollowTheRecordedResult) {
    struct Case {
        std::optional<Progress> progress;
        std::string headline;
        std::string receipt;  // of the progress's result, when it has one
    } cases[] = {
        {std::nullopt, "Pending approval", ""},
        {Progress::sending(D::allow), "Pending approval", ""},
        {Progress::checking(), "Pending approval", ""},
        {Progress::needsCheck(), "Pending approval", ""},
        {Progress::receipt(result(S::resolved, D::allow, R::user), false), "Decision recorded", "Recorded: Approved once"},
        {Progress::receipt(result(S::resolved, D::deny, R::user), true), "Decision recorded", "Recorded: Denied"},
        // An unreadable decision is never reported as a refusal.
        {Progress::receipt(result(S::resolved, D::unrecognized, R::user), false), "Decision recorded",
         "This request has finished."},
        {Progress::receipt(result(S::resolved, D::allow, R::ownerStop), false), "This request has finished.",
         "This request has finished."},
        {Progress::receipt(result(S::resolved, std::nullopt, R::user), false), "This request has finished.",
         "This request has finished."},
        {Progress::receipt(result(S::expired, std::nullopt, R::timeout), false), "This request has finished.",
         "Request expired."},
        {Progress::receipt(result(S::orphaned, D::allow, R::user), false), "This request has finished.",
         "Request connection lost."},
        {Progress::receipt(result(S::pending, std::nullopt, std::nullopt), false), "This request has finished.",
         "This request has finished."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(approvalHeadline(c.progress), c.headline);
        if (c.progress && c.progress->result) EXPECT_EQ(receiptLine(c.progress->result), c.receipt);
    }
    EXPECT_EQ(receiptLine(std::nullopt), "This request has finished.");
}

TEST(ApprovalCardTexts, FooterLinesDetailAndAgentName) {
    EXPECT_EQ(busyLine(Progress::sending(D::deny)), "Submitting decision…");
    EXPECT_EQ(busyLine(Progress::checking()), "Checking request…");
    EXPECT_EQ(needsCheckMessage(std::nullopt), "Result not confirmed. Check before trying again.");
    // This computer's card speaks of this computer where the phone's message names the platform.
    EXPECT_EQ(needsCheckMessage(result(S::pending, std::nullopt, std::nullopt)),
              "Still pending on this computer. You can choose again.");
    ApprovalResult storage;
    storage.outcome = ApprovalResult::Outcome::storageUnavailable;
    EXPECT_EQ(needsCheckMessage(storage), "Storage on this computer is unavailable. The decision is not confirmed.");
    ApprovalResult notFound;
    notFound.outcome = ApprovalResult::Outcome::notFound;
    EXPECT_EQ(needsCheckMessage(notFound), "This request is no longer available.");

    Approval a = approval("a");
    a.detail = "";
    EXPECT_EQ(detailText(a), "—");
    a.detail = "ls -la";
    EXPECT_EQ(detailText(a), "ls -la");

    for (const auto& [agent, shown] : std::vector<std::pair<std::string, std::string>>{
             {"claude", "Claude"}, {"codex", "Codex"}, {"", ""}, {"  ", "  "}, {"gemini", "gemini"}})
        EXPECT_EQ(agentLabel(agent), shown) << agent;
}

TEST(ApprovalCardTexts, MegabyteTextIsCutAtAGraphemeBeforeItReachesALabel) {
    // A family emoji is one grapheme of several code points: a cut must never split it.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string huge;
    while (huge.size() < 1'000'000) huge += family;
    const std::string cut = shortenedForCard(huge);
    ASSERT_LT(cut.size(), 2000u);
    ASSERT_TRUE(cut.ends_with(kEllipsis));
    const std::string body = cut.substr(0, cut.size() - kEllipsis.size());
    EXPECT_EQ(body.size() % family.size(), 0u);
    EXPECT_EQ(shortenedForCard("short"), "short");
}

TEST(ApprovalCardTexts, EveryResultTextIsACatalogueKey) {
    const std::set<std::string_view> keys(uiTextKeys().begin(), uiTextKeys().end());
    using O = ApprovalResult::Outcome;
    for (O outcome : {O::accepted, O::found, O::alreadyFinished, O::notFound, O::invalidDecision, O::storageUnavailable,
                      O::unrecognized})
        for (auto state : {std::optional<S>{}, std::optional(S::pending), std::optional(S::delivered),
                           std::optional(S::resolved), std::optional(S::expired), std::optional(S::orphaned),
                           std::optional(S::unrecognized)})
            for (auto decision : {std::optional<D>{}, std::optional(D::allow), std::optional(D::deny)})
                for (auto reason : {std::optional(R::user), std::optional(R::ownerStop)}) {
                    ApprovalResult r{outcome, "a", state, decision, reason, at(5)};
                    EXPECT_TRUE(keys.count(needsCheckMessage(r))) << needsCheckMessage(r);
                    EXPECT_TRUE(keys.count(receiptLine(r))) << receiptLine(r);
                    EXPECT_TRUE(keys.count(approvalHeadline(Progress::receipt(r, true))));
                }
}

TEST(SessionCardTexts, SymbolStatusAndTimeLineFollowStateAndLiveness) {
    using St = ActiveSessionState;
    struct Case {
        St state;
        bool active;
        SessionSymbol symbol;
        std::string word;
        SessionTimeKind time;
    } cases[] = {
        {St::active, true, {"waveform.path.ecg", true}, "Working", SessionTimeKind::runningFor},
        {St::active, false, {"checkmark.circle", true}, "No longer active", SessionTimeKind::started},
        {St::background, true, {"clock.arrow.2.circlepath", true}, "Background", SessionTimeKind::runningFor},
        {St::background, false, {"clock.arrow.2.circlepath", true}, "No longer active", SessionTimeKind::started},
        {St::unconfirmed, true, {"questionmark.circle", false}, "Last evidence", SessionTimeKind::lastEvidence},
        {St::unconfirmed, false, {"questionmark.circle", false}, "Last evidence", SessionTimeKind::lastEvidence},
        {St::unrecognized, true, {"questionmark.circle", true}, "Working", SessionTimeKind::runningFor},
    };
    for (const auto& c : cases) {
        const ActiveSession s = session("s", 0, c.state);
        EXPECT_EQ(sessionSymbol(s, c.active), c.symbol) << static_cast<int>(c.state) << c.active;
        EXPECT_EQ(sessionStatusWord(s, c.active), c.word) << static_cast<int>(c.state) << c.active;
        EXPECT_EQ(sessionTimeKind(s, c.active), c.time) << static_cast<int>(c.state) << c.active;
    }
    ActiveSession s = session("s");
    EXPECT_EQ(subagentText(s), std::nullopt);
    s.subagentCount = 3;
    EXPECT_EQ(subagentText(s), (UiText{"Subagents: %1", {"3"}}));
}

TEST(SessionCardTexts, TimesComeInTheLanguagesOwnWordsAndPlurals) {
    struct Case {
        double seconds;
        std::string language;
        QString duration;
        QString ago;
    } cases[] = {
        {1, "en", "1 sec", "1 second ago"},
        {45, "en", "45 sec", "45 seconds ago"},
        {60, "en", "1 min", "1 minute ago"},
        {7500, "en", "2 hr, 5 min", "2 hours ago"},
        {3600, "en", "1 hr", "1 hour ago"},
        {90000, "en", "1 day, 1 hr", "1 day ago"},
        {-30, "en", "0 sec", "0 seconds ago"},  // a clock that stepped back
        {300, "ja", "5 分", "5 分前"},
        // Every language of the catalogues sets a number apart from its unit, as their texts do.
        {7500, "ja", "2 時間 5 分", "2 時間前"},
        {7500, "zh-Hans", "2 小时 5 分钟", "2 小时前"},
        {300, "zh-Hans", "5 分钟", "5 分钟前"},
        {90000, "zh-Hans", "1 天 1 小时", "1 天前"},
        {7500, "zh-Hant", "2 小時 5 分鐘", "2 小時前"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDuration(c.seconds, c.language), c.duration) << c.seconds << c.language;
        EXPECT_EQ(formatTimeAgo(c.seconds, c.language), c.ago) << c.seconds << c.language;
    }
    const AppLocalization en("en");
    ActiveSession s = session("s", 0);
    EXPECT_EQ(sessionTimeLine(s, true, at(125), en), "Running for 2 min");
    EXPECT_EQ(sessionTimeLine(s, false, at(7200), en), "Started 2 hours ago");
    s.state = ActiveSessionState::unconfirmed;
    s.lastEvidenceAt = at(100);
    EXPECT_EQ(sessionTimeLine(s, true, at(160), en), "Last evidence: 1 minute ago");
    EXPECT_EQ(sessionTimeLine(session("s", 0), true, at(7500), AppLocalization("zh-Hans")), "已运行 2 小时 5 分钟");
}

TEST(BoardLayoutTexts, ColumnsFitTheWidth) {
    for (const auto& [width, columns] : std::vector<std::pair<int, int>>{
             {0, 1}, {200, 1}, {279, 1}, {571, 1}, {572, 2}, {863, 2}, {864, 3}, {-50, 1}})
        EXPECT_EQ(columnsForWidth(width), columns) << width;
}

TEST(BoardLayoutTexts, HeaderCountsToggleAndPlaceholder) {
    WorkStatusBoard board;
    EXPECT_EQ(pendingCountText(board), (UiText{"Pending approvals: —", {}}));
    EXPECT_EQ(sessionCountText(board), (UiText{"Active sessions: —", {}}));
    board.columns = 2;
    board.update(std::vector{approval("a"), approval("b"), approval("c")}, snapshot({session("1"), session("2")}));
    EXPECT_EQ(pendingCountText(board), (UiText{"Pending approvals: %1", {"3"}}));
    EXPECT_EQ(sessionCountText(board), (UiText{"Active sessions: %1", {"2"}}));
    EXPECT_EQ(toggleLabel(board), "Show all");
    ASSERT_TRUE(hiddenLine(board).has_value());
    EXPECT_EQ(AppLocalization("en").text(*hiddenLine(board)).toStdString(), "Hidden: 0 approvals · 1 session");
    board.expanded = true;
    EXPECT_EQ(toggleLabel(board), "Collapse");
    EXPECT_EQ(hiddenLine(board), std::nullopt);

    WorkStatusBoard four;
    four.columns = 2;
    four.update(std::vector{approval("a"), approval("b"), approval("c")}, snapshot({session("1")}));
    EXPECT_EQ(toggleLabel(four), std::nullopt);

    EXPECT_EQ(emptyApprovalsLabel(true, true), (EmptyApprovalsLabel{"No requests waiting", "checkmark.circle"}));
    EXPECT_EQ(emptyApprovalsLabel(false, false), (EmptyApprovalsLabel{"Loading requests…", "info.circle"}));
    EXPECT_EQ(emptyApprovalsLabel(false, true), (EmptyApprovalsLabel{"Requests unavailable", "info.circle"}));
}

TEST(BoardLayoutTexts, SessionNoteTakesTheFirstRuleThatHolds) {
    auto coverage = [](bool tracking, bool failed, bool reconciled) {
        ActiveProviderCoverage c;
        c.tracking = tracking;
        c.reconciliationFailed = failed;
        if (reconciled) c.reconciledAt = at(1);
        return c;
    };
    struct Case {
        bool loaded;
        std::map<std::string, ActiveProviderCoverage> coverage;
        int live;
        std::optional<SessionNote> note;
    } cases[] = {
        {false, {{"claude", coverage(false, false, true)}}, 0, SessionNote{"Waiting for the session list…"}},
        {true, {}, 0, SessionNote{"Session tracking is turned off."}},
        {true, {{"claude", coverage(false, false, true)}}, 0, SessionNote{"Session tracking is turned off."}},
        {true, {{"claude", coverage(true, true, true)}}, 3,
         SessionNote{"Could not run claude agents; Claude Code sessions rely on hooks alone.", true}},
        {true, {{"claude", coverage(true, false, true)}}, 1, std::nullopt},
        {true, {{"claude", coverage(true, false, false)}}, 0,
         SessionNote{"Status unavailable for Claude Code; sessions are known only through hooks."}},
        {true, {{"claude", coverage(true, false, true)}, {"codex", coverage(true, false, false)}}, 0,
         SessionNote{"No active sessions seen."}},
        {true, {{"claude", coverage(true, false, true)}}, 0, SessionNote{"No active sessions"}},
    };
    for (const auto& c : cases) {
        WorkStatusBoard board;
        board.sessionsLoaded = c.loaded;
        board.coverage = c.coverage;
        for (int i = 0; i < c.live; ++i) {
            const ActiveSession s = session(std::to_string(i));
            board.sessions.emplace(s.id(), s);
        }
        EXPECT_EQ(sessionNote(board), c.note) << (c.note ? c.note->text : "none");
    }
}

}  // namespace
}  // namespace gavelink
