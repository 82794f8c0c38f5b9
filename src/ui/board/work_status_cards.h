#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QString>
#include <QTextOption>
#include <QWidget>

#include "app/app_localization.h"
#include "core/approvals/approval.h"
#include "platform/date.h"
#include "sessions/active_session.h"
#include "app/board/work_status_board.h"
#include "ui/main/widget_parts.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QProgressBar;

namespace gavelink {

// A small drawn symbol ("checkmark.circle", "info.circle", "exclamationmark.triangle",
// "questionmark.circle", "waveform.path.ecg", "clock.arrow.2.circlepath"), tinted.
class SymbolView final : public QWidget {
public:
    explicit SymbolView(QWidget* parent = nullptr);
    // A tone of the kit or a colour of the palette, looked up as it is drawn so that it follows
    // the palette.
    using Tint = std::variant<TextTone, QPalette::ColorRole>;
    void setSymbol(const std::string& name, Tint tint);
    const std::string& symbol() const { return name_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string name_;
    Tint tint_ = TextTone::secondary;
};

// A plain-text label in the kit's type size `sizeStep` steps from the parent's (callout -1,
// caption -2).
QLabel* boardLabel(QWidget* parent, int sizeStep, bool bold = false);
// The same, wrapping onto as many lines as its width needs.
QLabel* boardWrappingLabel(QWidget* parent, int sizeStep);

// The rounded card frame every grid card shares: 280 wide and 192 tall, a fill and a 1 pt inner
// border in the given opacities of the text colour, or of orange. A card whose texts need more
// height in its fonts and language gets it from the grid, which sets every card's height.
class BoardCardFrame : public QFrame {
public:
    explicit BoardCardFrame(QWidget* parent = nullptr);
    void setTone(bool orange, double fillOpacity, double borderOpacity);
    // The height the card's contents need at its width, never less than the grid's 192.
    int neededHeight() const;

protected:
    void paintEvent(QPaintEvent*) override;
    // Called once a card has changed its texts or the parts it shows, so that the next measure
    // reads the card as it is now.
    void contentsChanged();

private:
    bool orange_ = false;
    double fill_ = 0.035;
    double border_ = 0.08;
};

// One approval of the board with the controls its decision progress allows. It keeps no state
// of its own: the view hands it the board's data and gets every action back through the callbacks.
class WorkApprovalCard final : public BoardCardFrame {
public:
    struct Actions {
        std::function<void()> original;
        std::function<void(ApprovalDecision)> decide;
        std::function<void()> check;
        std::function<void()> dismiss;
        std::function<void(bool)> hovered;  // pointer entered (true) or left (false)
    };

    WorkApprovalCard(const AppLocalization& localization, Actions actions, QWidget* parent = nullptr);

    // Redraws only when something it shows changed.
    void setData(const Approval& approval, const std::optional<WorkStatusBoard::Progress>& progress, bool canDecide);
    const std::string& approvalId() const { return approval_.id; }
    // Which of the card's controls `widget` is (original, allow, deny, check, dismiss), if any.
    bool ownsControl(const QWidget* widget) const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showFooterPage(std::size_t index);

    const AppLocalization& l10n_;
    Actions actions_;
    Approval approval_;
    std::optional<WorkStatusBoard::Progress> progress_;
    bool canDecide_ = false;
    bool hasData_ = false;

    QLabel* agent_;
    QLabel* headline_;
    ClampedText* title_;
    ClampedText* path_;
    QPushButton* original_;
    ClampedText* detail_;
    QWidget* footer_;
    std::vector<QWidget*> footerPages_;  // decision, busy, check, receipt
    QPushButton* deny_;
    QPushButton* allow_;
    QLabel* busy_;
    QLabel* checkMessage_;
    QPushButton* check_;
    QLabel* receipt_;
    QPushButton* dismiss_;
};

// One agent session of the board: which agent, what about, where, whether still working, and
// for how long. No actions.
class WorkSessionCard final : public BoardCardFrame {
public:
    explicit WorkSessionCard(const AppLocalization& localization, QWidget* parent = nullptr);

    void setData(const ActiveSession& session, bool isActive, Date now);
    // Re-reads the live time line only (it counts every second).
    void setNow(Date now);

private:
    const AppLocalization& l10n_;
    ActiveSession session_;
    bool isActive_ = true;
    bool hasData_ = false;

    QLabel* agent_;
    SymbolView* symbol_;
    ClampedText* title_;
    ClampedText* path_;
    QLabel* status_;
    QLabel* subagents_;
    QLabel* time_;
};

// The placeholder shown when no approval waits.
class EmptyApprovalsCard final : public BoardCardFrame {
public:
    explicit EmptyApprovalsCard(const AppLocalization& localization, QWidget* parent = nullptr);
    void setState(bool approvalsReadable, bool hasReadIssue);
    QString labelText() const;

private:
    const AppLocalization& l10n_;
    SymbolView* symbol_;
    QLabel* label_;
};

}  // namespace gavelink
