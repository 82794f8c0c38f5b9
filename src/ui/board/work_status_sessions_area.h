#pragma once

#include <map>
#include <string>
#include <vector>

#include <QWidget>

#include "app/app_localization.h"
#include "platform/date.h"
#include "app/board/work_status_board.h"

class QLabel;
class QToolButton;

namespace gavelink {

class SymbolView;
class WorkSessionCard;

// Below the card grid: the line counting the cards that the collapsed grid hides, the one note
// that explains an empty or incomplete session list, and the folding list of sessions no hook
// has confirmed. Reads the board, changes nothing; only the fold is its own.
class WorkStatusSessionsArea final : public QWidget {
public:
    explicit WorkStatusSessionsArea(const AppLocalization& localization, QWidget* parent = nullptr);

    void setBoard(const WorkStatusBoard& board, Date now);
    void setNow(Date now);
    bool showUnconfirmed() const { return showUnconfirmed_; }
    void setShowUnconfirmed(bool show);

private:
    void layoutUnconfirmed();
    void syncUnconfirmed();

    const AppLocalization& l10n_;
    QLabel* hidden_;
    QWidget* noteRow_;
    SymbolView* noteSymbol_;
    QLabel* note_;
    QToolButton* disclosure_;
    QWidget* unconfirmedGrid_;
    std::map<std::string, WorkSessionCard*> unconfirmedCards_;
    std::vector<std::string> unconfirmedOrder_;
    // The folded list's sessions as last given; their cards are made only while the list is open.
    std::vector<ActiveSession> unconfirmed_;
    Date unconfirmedNow_;
    int columns_ = 1;
    bool showUnconfirmed_ = false;
};

}  // namespace gavelink
