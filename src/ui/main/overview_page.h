#pragma once

#include <utility>
#include <vector>

#include "ui/main/app_page.h"
#include "app/pages/main_window_ui_state.h"
#include "ui/main/widget_parts.h"

class QAbstractButton;
class QFrame;
class QLabel;

namespace gavelink {

// The overview: readiness notices, the board area, the connections list and the setup checklist.
// It changes nothing of the state but the selected section; its only own state is whether the
// checklist stays open once setup is complete.
class OverviewPage : public AppPage {
    Q_OBJECT
public:
    explicit OverviewPage(MainWindowUiState& state, QWidget* parent = nullptr);

    // The board's widget goes into the area between the notices and the connections list; until
    // one is given the area is empty. The page owns it from then on.
    void setBoardView(QWidget* board);
    QWidget* boardView() const { return board_; }
    bool showSetup() const { return showSetup_; }

    void render();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void renderNotices(const OverviewFacts& facts, const AppLocalization& localization);
    void renderConnections(const OverviewFacts& facts, const AppLocalization& localization);
    void renderChecklist(const OverviewFacts& facts, const AppLocalization& localization);
    void orderStops();

    MainWindowUiState& state_;
    QWidget* notices_;
    QWidget* boardArea_;
    QWidget* board_ = nullptr;
    QWidget* connections_;
    QFrame* checklist_;
    bool showSetup_ = false;
    BuiltFrom noticesBuilt_;
    BuiltFrom connectionsBuilt_;
    std::vector<std::pair<QAbstractButton*, QLabel*>> connectionWidgets_;  // row button, value, in row order
    BuiltFrom checklistBuilt_;
};

}  // namespace gavelink
