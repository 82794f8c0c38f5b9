/*
 * Works out whether the board is on screen and reports it to the approvals model and the bridge.
 * The overview section of a visible, unhidden main window decides first. Otherwise the menu panel
 * decides: its window's visibility, or, once that window is gone, a grace period since it was
 * shown.
 */
#include "app/board_visibility.h"

namespace gavelink {

namespace {

// A panel whose window is gone counts as on screen for this long after it was shown.
constexpr double kMenuPanelGraceSeconds = 60.0;

}  // namespace

BoardVisibility::BoardVisibility(std::shared_ptr<Bridge> bridge, std::shared_ptr<AppWindows> windows,
                                 ApprovalsState& approvals, Owner owner, Clock clock)
    : bridge_(std::move(bridge)),
      windows_(std::move(windows)),
      approvals_(approvals),
      owner_(std::move(owner)),
      clock_(std::move(clock)) {}

void BoardVisibility::update() {
    if (!owner_.live()) return;
    const bool hidden = overviewWindowHidden_ || windows_->applicationHidden();
    const bool inMainWindow =
        !hidden && owner_.selectedSection() == AppSection::overview && windows_->hasVisibleMainWindow();
    approvals_.workStatus().setVisible(inMainWindow);
    if (inMainWindow) {
        approvals_.syncBoardReading();
        if (!boardVisible_) {
            boardVisible_ = true;
            bridge_->setBoardVisible(true);
        }
        return;
    }
    bool visible = false;
    // With no recorded show time the panel counts as off screen, whatever its window reports.
    if (menuPanelShownAt_) {
        if (auto panel = windows_->menuPanelVisible())
            visible = *panel;
        else
            visible = clock_().secondsSince(*menuPanelShownAt_) < kMenuPanelGraceSeconds;
    }
    if (visible != boardVisible_) {
        boardVisible_ = visible;
        bridge_->setBoardVisible(visible);
    }
}

}  // namespace gavelink
