#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/app_localization.h"
#include "platform/date.h"
#include "app/board/work_status_board.h"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace gavelink {

class EmptyApprovalsCard;
class SymbolView;
class WorkApprovalCard;
class WorkStatusSessionsArea;
class WorkStatusUiState;
class WorkStatusModel;

// The "Work status" section: header with the counts and the "Show all" toggle, the banner while
// approvals cannot be read, the grid of approval and session cards, and the sessions area. It
// owns no board logic: it draws the model's board and changes it only through the model and the
// application state. Cards keep their widget (keyed by card id) across updates, so hover, focus
// and the hold survive a redraw.
class WorkStatusView final : public QWidget {
public:
    using Reveal = std::function<void(const WorkStatusBoard::CardID&)>;

    struct Options {
        Clock clock = systemClock();
        // Read once from the desktop by the embedding page; always on in tests and pictures.
        bool reduceMotion = true;
        // Scrolls the embedding page so that the given card is in the middle of what shows.
        Reveal reveal;
    };

    WorkStatusView(WorkStatusUiState& state, const AppLocalization& localization, Options options,
                   QWidget* parent = nullptr);
    ~WorkStatusView() override;

    // The application state published a change (read issue, commands in flight, a request to
    // reveal an approval): redraw and act on it.
    void stateChanged();
    // Re-reads the clock for the live time lines.
    void tick();

    // The widget drawn for a card, or null when it is not in the grid.
    QWidget* cardWidget(const WorkStatusBoard::CardID& id) const;
    // How many card widgets were ever built: a redraw that changes nothing builds none.
    int cardConstructions() const { return constructions_; }
    WorkStatusSessionsArea* sessionsArea() const { return sessionsArea_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void renderHeader(const WorkStatusBoard& board);
    void renderGrid(const WorkStatusBoard& board);
    void placeHeader();
    void probeWidth();

    void decide(const std::string& id, ApprovalDecision decision);
    void check(const std::string& id);
    void dismiss(const std::string& id);
    // Hides a card that has gone from the board and lets it go; always null.
    QWidget* retire(QWidget* card);
    void keepFocusOff(QWidget* leaving);
    void openOriginal(const std::string& id);
    void hover(const std::string& id, bool entered);
    void focusMoved(QWidget* now);
    void revealPending();

    WorkStatusUiState& state_;
    WorkStatusModel& model_;
    const AppLocalization& l10n_;
    Options options_;

    QWidget* header_;
    QBoxLayout* headerTop_;
    QHBoxLayout* headerBottom_;
    QWidget* countsBox_;
    QLabel* title_;
    QLabel* pendingCount_;
    QLabel* sessionCount_;
    QPushButton* toggle_;
    bool headerWide_ = true;
    QWidget* banner_;
    QLabel* bannerIssue_;
    SymbolView* bannerSymbol_;
    QLabel* bannerSince_;
    QWidget* grid_;
    WorkStatusSessionsArea* sessionsArea_;
    QTimer* clockTimer_;
    QMetaObject::Connection focusWatch_;

    std::unordered_map<WorkStatusBoard::CardID, QPointer<QWidget>> cards_;
    int constructions_ = 0;
    // The blocks Tab was last put in order for, and the window they were in.
    std::vector<QWidget*> tabOrdered_;
    QPointer<QWidget> tabOrderedIn_;
    int lastProbedWidth_ = -1;
    bool rendering_ = false;
    std::optional<std::string> focusedApproval_;
    // A reveal asked for before the card exists: kept until the card appears or the approval is
    // no longer pending.
    std::optional<std::string> pendingReveal_;
};

}  // namespace gavelink
