#pragma once

#include <optional>
#include <string>

#include "app/app_localization.h"
#include "core/approvals/approval.h"
#include "core/approvals/approval_result.h"
#include "platform/date.h"
#include "sessions/active_session.h"
#include "app/board/work_status_board.h"

// What the board's cards and lines say, as plain functions of the board's data: the widgets only
// show these texts, so the rules are tested without drawing anything.
namespace gavelink {

// Card geometry shared by every card of the grid.
inline constexpr int kCardWidth = 280;
inline constexpr int kCardHeight = 192;
inline constexpr int kGridSpacing = 12;

// How many 280-wide columns with 12 between them fit; at least one.
int columnsForWidth(int width);

// The display name of an agent id, or the id itself when it has none.
std::string agentLabel(const std::string& agent);

// Cuts outside text to a size a two- or three-line label can lay out on every redraw, at a
// grapheme boundary; the whole text stays in the full-request sheet.
std::string shortenedForCard(const std::string& text);

// --- approval card ---
std::string approvalHeadline(const std::optional<WorkStatusBoard::Progress>& progress);
std::string receiptLine(const std::optional<ApprovalResult>& result);
// The busy footer's text while a decision or check is on its way.
std::string busyLine(const WorkStatusBoard::Progress& progress);
std::string needsCheckMessage(const std::optional<ApprovalResult>& result);
std::string detailText(const Approval& approval);

// --- session card ---
struct SessionSymbol {
    std::string name;  // the symbol name, drawn through the icon table
    bool accent = true;  // accent tint, else the secondary colour
    bool operator==(const SessionSymbol&) const = default;
};
SessionSymbol sessionSymbol(const ActiveSession& session, bool isActive);
std::string sessionStatusWord(const ActiveSession& session, bool isActive);
std::optional<UiText> subagentText(const ActiveSession& session);

enum class SessionTimeKind { lastEvidence, runningFor, started };
SessionTimeKind sessionTimeKind(const ActiveSession& session, bool isActive);
// The card's time line, e.g. "Running for 5 min" or "Started 3 hours ago", in the language of
// `localization`.
QString sessionTimeLine(const ActiveSession& session, bool isActive, Date now, const AppLocalization& localization);

// A live count such as "2 hr, 5 min" and a relative time such as "5 minutes ago", in the locale's
// own words and plural forms.
QString formatDuration(double seconds, const std::string& localeIdentifier);
QString formatTimeAgo(double seconds, const std::string& localeIdentifier);

// --- view header, banner and placeholder ---
UiText pendingCountText(const WorkStatusBoard& board);
UiText sessionCountText(const WorkStatusBoard& board);
// "Show all" or "Collapse"; absent while every card fits in two rows.
std::optional<std::string> toggleLabel(const WorkStatusBoard& board);

struct EmptyApprovalsLabel {
    std::string text;
    std::string symbol;
    bool operator==(const EmptyApprovalsLabel&) const = default;
};
EmptyApprovalsLabel emptyApprovalsLabel(bool approvalsReadable, bool hasReadIssue);

// --- sessions area ---
std::optional<UiText> hiddenLine(const WorkStatusBoard& board);
struct SessionNote {
    std::string text;
    bool warning = false;  // orange, with the warning symbol
    bool operator==(const SessionNote&) const = default;
};
std::optional<SessionNote> sessionNote(const WorkStatusBoard& board);

}  // namespace gavelink
