/*
 * Turns board, approval and session data into the texts, symbol names and layout numbers that the
 * board's cards and headers show. Most functions return English keys or UiText templates that the
 * caller localises; the time functions format directly through ICU in the given language and fall
 * back to a bare number of seconds if ICU fails. Approval wording follows the progress kind and
 * the result's state, reason and decision. The board-level lines read counts from WorkStatusBoard,
 * and sessionNote checks tracking coverage in a fixed order to pick a note.
 */
#include "ui/board/work_status_presenters.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_set>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/reldatefmt.h>

#include "app/icu_text.h"
#include "core/approvals/text_shortening.h"
#include "integrations/agent_install_issue.h"

namespace gavelink {

namespace {

using Kind = WorkStatusBoard::Progress::Kind;

// Enough for three lines of a card at any font size; every redraw lays out no more than this.
constexpr int64_t kCardTextBytes = 1024;

}  // namespace

int columnsForWidth(int width) {
    // n cards and n-1 gaps fit when width + gap ≥ n × (card + gap), so adding one gap before
    // dividing counts exact fits; a width smaller than one card still gives 1.
    return std::max(1, (width + kGridSpacing) / (kCardWidth + kGridSpacing));
}

// An agent with no display name is shown under its raw identifier.
std::string agentLabel(const std::string& agent) { return agentDisplayName(agent).value_or(agent); }

std::string shortenedForCard(const std::string& text) {
    // Text of up to 1024 bytes is returned unchanged; longer text is cut to a prefix that fits
    // that byte limit, and an ellipsis is appended.
    if (static_cast<int64_t>(text.size()) <= kCardTextBytes) return text;
    return prefixFitting(text, kCardTextBytes, INT64_MAX) + std::string(kEllipsis);
}

std::string approvalHeadline(const std::optional<WorkStatusBoard::Progress>& progress) {
    // Anything other than a receipt, including no progress at all, reads as pending.
    if (!progress || progress->kind != Kind::receipt) return "Pending approval";
    const auto& r = progress->result;
    // Only a user's resolution with a decision present reads as recorded; any other ending gets
    // the generic finished line.
    if (r && r->state == ApprovalState::resolved && r->decision && r->reason == ApprovalResolutionReason::user)
        return "Decision recorded";
    return "This request has finished.";
}

std::string receiptLine(const std::optional<ApprovalResult>& result) {
    // Orphaned and expired states are checked before the decision, so they win whatever decision
    // is stored.
    if (result && result->state == ApprovalState::orphaned) return "Request connection lost.";
    if (result && result->state == ApprovalState::expired) return "Request expired.";
    if (result && result->state == ApprovalState::resolved && result->reason == ApprovalResolutionReason::user) {
        if (result->decision == ApprovalDecision::allow) return "Recorded: Approved once";
        // Only a recorded deny reads as one: a decision we cannot read must not pass for a refusal.
        if (result->decision == ApprovalDecision::deny) return "Recorded: Denied";
    }
    return "This request has finished.";
}

std::string busyLine(const WorkStatusBoard::Progress& progress) {
    // Checking is the only busy kind named separately; every other in-flight kind reads as
    // submitting.
    return progress.kind == Kind::checking ? "Checking request…" : "Submitting decision…";
}

std::string needsCheckMessage(const std::optional<ApprovalResult>& result) {
    // With no result to read, the generic not-confirmed message is used.
    if (!result) return "Result not confirmed. Check before trying again.";
    // The phone's wording names the platform that answers it; on this computer's own card the
    // same message speaks of this computer. The phone's texts themselves stay as they are.
    static const std::map<std::string, std::string, std::less<>> desktopWording = {
        {"Result not confirmed. Check with Mac before trying again.", "Result not confirmed. Check on this computer before trying again."},
        {"Mac accepted your approval.", "This computer accepted your approval."},
        {"Mac accepted your rejection.", "This computer accepted your rejection."},
        {"Still pending on Mac. You can choose again.", "Still pending on this computer. You can choose again."},
        {"Mac recorded approval for this request.", "This computer recorded approval for this request."},
        {"Mac recorded rejection for this request.", "This computer recorded rejection for this request."},
        {"Remote approval has ended. Check the agent on Mac.", "Remote approval has ended. Check the agent on this computer."},
        {"Not answered here in time. Decide on Mac.", "Not answered in time. Decide on this computer."},
        {"Gavelink lost this request. Decide on Mac.", "Gavelink lost this request. Decide on this computer."},
        {"Mac storage is unavailable. The decision is not confirmed.", "Storage on this computer is unavailable. The decision is not confirmed."},
    };
    // Messages without an entry in the map pass through unchanged; std::less<> lets the lookup
    // compare strings directly.
    std::string message = result->phoneMessage();
    const auto it = desktopWording.find(message);
    return it == desktopWording.end() ? message : it->second;
}

std::string detailText(const Approval& approval) {
    // An empty detail shows a dash so that the command field is never blank.
    return approval.detail.empty() ? std::string("—") : shortenedForCard(approval.detail);
}

SessionSymbol sessionSymbol(const ActiveSession& session, bool isActive) {
    switch (session.state) {
        case ActiveSessionState::active: return {isActive ? "waveform.path.ecg" : "checkmark.circle", true};
        case ActiveSessionState::background: return {"clock.arrow.2.circlepath", true};
        case ActiveSessionState::unconfirmed: return {"questionmark.circle", false};
        case ActiveSessionState::unrecognized: break;
    }
    // An unrecognised state falls out of the switch to an accented question mark, unlike the
    // neutral one used for unconfirmed sessions.
    return {"questionmark.circle", true};
}

std::string sessionStatusWord(const ActiveSession& session, bool isActive) {
    // Unconfirmed is tested before the active flag, so such a session never reads as no longer
    // active.
    if (session.state == ActiveSessionState::unconfirmed) return "Last evidence";
    if (!isActive) return "No longer active";
    if (session.state == ActiveSessionState::background) return "Background";
    return "Working";
}

std::optional<UiText> subagentText(const ActiveSession& session) {
    // A count of zero or less gives no text, which hides the card's subagent label.
    if (session.subagentCount <= 0) return std::nullopt;
    return UiText{"Subagents: %1", {std::to_string(session.subagentCount)}};
}

SessionTimeKind sessionTimeKind(const ActiveSession& session, bool isActive) {
    // Unconfirmed sessions time from their last evidence; others show elapsed time while active
    // and a start time otherwise.
    if (session.state == ActiveSessionState::unconfirmed) return SessionTimeKind::lastEvidence;
    return isActive ? SessionTimeKind::runningFor : SessionTimeKind::started;
}

QString sessionTimeLine(const ActiveSession& session, bool isActive, Date now, const AppLocalization& localization) {
    const std::string& language = localization.identifier();
    switch (sessionTimeKind(session, isActive)) {
        case SessionTimeKind::lastEvidence:
            // Time ago is counted from the last evidence; the other two lines count from the
            // start.
            return localization.text("Last evidence: %1", {formatTimeAgo(now.secondsSince(session.lastEvidenceAt), language)});
        case SessionTimeKind::runningFor:
            return localization.text("Running for %1", {formatDuration(now.secondsSince(session.startedAt), language)});
        case SessionTimeKind::started: break;
    }
    return localization.text("Started %1", {formatTimeAgo(now.secondsSince(session.startedAt), language)});
}

namespace {

bool isIdeographOrKana(QChar c) {
    const QChar::Script script = c.script();
    // Han covers Chinese and the Japanese kanji; the two kana scripts complete Japanese.
    return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
}

// ICU writes Simplified Chinese counts against their unit ("5分钟前") where its Traditional Chinese
// and Japanese set them apart ("5 分鐘前", "5 分前"), as every count in the catalogues does
// ("正在监听 3 个项目", "5–500 秒"); one convention is kept throughout: a space between a number and
// a neighbouring ideograph or kana.
QString numbersSetApart(const QString& text) {
    QString out;
    // Four extra characters covers the usual count-and-unit string without reallocating.
    out.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0) {
            const QChar before = text[i - 1], here = text[i];
            const bool digitThenWord = before.isDigit() && isIdeographOrKana(here);
            const bool wordThenDigit = isIdeographOrKana(before) && here.isDigit();
            // A space goes in only where a digit meets one of these scripts directly, so "5分钟前"
            // becomes "5 分钟前" and Latin text is left untouched.
            if (digitThenWord || wordThenDigit) out += QLatin1Char(' ');
        }
        out += text[i];
    }
    return out;
}

}  // namespace

QString formatDuration(double seconds, const std::string& localeIdentifier) {
    // A clock that steps back must not show a negative count.
    const int64_t total = seconds > 0 ? static_cast<int64_t>(std::floor(seconds)) : 0;
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icuLocale(localeIdentifier), UMEASFMT_WIDTH_SHORT, status);
    // If the formatter cannot be built, the bare second count is shown.
    if (U_FAILURE(status)) return QString::number(total);

    struct Part {
        int64_t amount;
        icu::MeasureUnit unit;
    };
    std::vector<Part> parts;
    // Up to two units are shown: 45 s, 125 s as 2 min, 3725 s as 1 h 2 min, 90061 s as 1 day 1 h.
    if (total < 60) {
        parts.push_back({total, icu::MeasureUnit::getSecond()});
    } else if (total < 3600) {
        parts.push_back({total / 60, icu::MeasureUnit::getMinute()});
    } else if (total < 86400) {
        parts.push_back({total / 3600, icu::MeasureUnit::getHour()});
        // The minutes are added only when at least one remains, so 3630 s reads as 1 h alone.
        if (total % 3600 >= 60) parts.push_back({total % 3600 / 60, icu::MeasureUnit::getMinute()});
    } else {
        parts.push_back({total / 86400, icu::MeasureUnit::getDay()});
        if (total % 86400 >= 3600) parts.push_back({total % 86400 / 3600, icu::MeasureUnit::getHour()});
    }
    std::vector<icu::Measure> measures;
    measures.reserve(parts.size());
    for (const Part& p : parts)
        measures.emplace_back(icu::Formattable(p.amount), p.unit.clone(), status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), out, position, status);
    // A formatting failure also falls back to the bare second count.
    return U_FAILURE(status) ? QString::number(total) : numbersSetApart(fromIcu(out));
}

QString formatTimeAgo(double seconds, const std::string& localeIdentifier) {
    // Fractions are dropped and negative values become 0, as in formatDuration.
    const int64_t total = seconds > 0 ? static_cast<int64_t>(std::floor(seconds)) : 0;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter format(icuLocale(localeIdentifier), nullptr, UDAT_STYLE_LONG,
                                          UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return QString::number(total);
    double amount = static_cast<double>(total);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // A single whole unit is used, rounded down: 7300 s is 2 hours and 172800 s is 2 days.
    if (total >= 86400) {
        amount = static_cast<double>(total / 86400);
        unit = UDAT_REL_UNIT_DAY;
    } else if (total >= 3600) {
        amount = static_cast<double>(total / 3600);
        unit = UDAT_REL_UNIT_HOUR;
    } else if (total >= 60) {
        amount = static_cast<double>(total / 60);
        unit = UDAT_REL_UNIT_MINUTE;
    }
    icu::UnicodeString out;
    // The amount is negated so that ICU phrases it as time in the past.
    format.formatNumeric(-amount, unit, out, status);
    return U_FAILURE(status) ? QString::number(total) : numbersSetApart(fromIcu(out));
}

UiText pendingCountText(const WorkStatusBoard& board) {
    // While approvals cannot be read, the count shows a dash rather than a misleading zero.
    if (!board.approvalsReadable) return {"Pending approvals: —", {}};
    return {"Pending approvals: %1", {std::to_string(board.pendingApprovalIDs().size())}};
}

UiText sessionCountText(const WorkStatusBoard& board) {
    const std::optional<int> count = board.activeSessionCount();
    // An unknown session count likewise shows a dash.
    if (!count) return {"Active sessions: —", {}};
    return {"Active sessions: %1", {std::to_string(*count)}};
}

std::optional<std::string> toggleLabel(const WorkStatusBoard& board) {
    // The toggle appears only when there are more cards than two full rows hold: 3 columns and 7
    // cards show it, 6 cards do not.
    if (static_cast<int64_t>(board.orderedIDs.size()) <= static_cast<int64_t>(board.columns) * 2) return std::nullopt;
    return std::string(board.expanded ? "Collapse" : "Show all");
}

EmptyApprovalsLabel emptyApprovalsLabel(bool approvalsReadable, bool hasReadIssue) {
    if (approvalsReadable) return {"No requests waiting", "checkmark.circle"};
    if (!hasReadIssue) return {"Loading requests…", "info.circle"};
    return {"Requests unavailable", "info.circle"};
}

std::optional<UiText> hiddenLine(const WorkStatusBoard& board) {
    // One pass over the shown cards: asking the board card by card walks them once per approval.
    std::unordered_set<std::string> shown;
    for (const auto& card : board.visibleIDs())
        if (card.kind == WorkStatusBoard::CardID::Kind::approval) shown.insert(card.value);
    int hiddenApprovals = 0;
    for (const std::string& id : board.pendingApprovalIDs())
        if (!shown.count(id)) ++hiddenApprovals;
    const int hiddenSessions = board.hiddenSessionCount();
    // With nothing hidden in either kind the line is omitted.
    if (hiddenApprovals == 0 && hiddenSessions == 0) return std::nullopt;
    // The template uses ICU plural syntax, so each count picks its singular or plural form.
    return UiText{"Hidden: {0, plural, one {# approval} other {# approvals}} · {1, plural, one {# session} other {# sessions}}",
                  {int64_t{hiddenApprovals}, int64_t{hiddenSessions}}};
}

std::optional<SessionNote> sessionNote(const WorkStatusBoard& board) {
    // The checks run in priority order: loading first, then tracking switched off for every agent,
    // then a failed reconciliation.
    if (!board.sessionsLoaded) return SessionNote{"Waiting for the session list…"};
    const auto& coverage = board.coverage;
    // Empty coverage also counts as tracking switched off.
    if (std::none_of(coverage.begin(), coverage.end(), [](const auto& entry) { return entry.second.tracking; }))
        return SessionNote{"Session tracking is turned off."};
    const auto claude = coverage.find("claude");
    if (claude != coverage.end() && claude->second.tracking && claude->second.reconciliationFailed)
        return SessionNote{"Could not run claude agents; Claude Code sessions rely on hooks alone.", true};
    // The notes below apply only to a count of exactly zero; an unknown count is not equal to zero
    // and returns no note.
    if (board.activeSessionCount() != 0) return std::nullopt;
    if (claude != coverage.end() && claude->second.isHookOnly())
        return SessionNote{"Status unavailable for Claude Code; sessions are known only through hooks."};
    const auto codex = coverage.find("codex");
    // An agent known only through hooks gives a note that speaks only of sessions seen, not of all
    // sessions.
    if (codex != coverage.end() && codex->second.isHookOnly()) return SessionNote{"No active sessions seen."};
    return SessionNote{"No active sessions"};
}

}  // namespace gavelink
