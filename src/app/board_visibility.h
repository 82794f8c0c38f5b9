#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/app_section.h"
#include "app/approvals_state.h"
#include "bridge/bridge.h"
#include "platform/date.h"

namespace gavelink {

// What the state learns of the application's windows. The application delegate answers with the
// real windows; tests with a fake.
class AppWindows {
public:
    virtual ~AppWindows() = default;
    virtual bool applicationHidden() const = 0;
    // Some window is visible, can become the main window and is not minimised.
    virtual bool hasVisibleMainWindow() const = 0;
    // Whether the menu panel's window is visible; nothing once that window is gone.
    virtual std::optional<bool> menuPanelVisible() const = 0;
};

// Whether the board is on screen, in the main window's overview or in the menu panel: the board's
// model is told, and so is the bridge, which keeps activity fresh only while someone looks. The
// application state owns it; the delegate reports the window facts. Main thread only.
class BoardVisibility {
public:
    // What the visibility needs of the state that owns it.
    struct Owner {
        std::function<bool()> live;
        std::function<AppSection()> selectedSection;
    };

    BoardVisibility(std::shared_ptr<Bridge> bridge, std::shared_ptr<AppWindows> windows, ApprovalsState& approvals,
                    Owner owner, Clock clock);

    // Window facts the application delegate and the menu panel report.
    void setOverviewWindowHidden(bool hidden) { overviewWindowHidden_ = hidden; }
    void setMenuPanelShownAt(std::optional<Date> at) { menuPanelShownAt_ = at; }
    // The visibility last told to the bridge.
    bool boardVisible() const { return boardVisible_; }

    // Re-reads the windows and tells the model and, on a change, the bridge.
    void update();

private:
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<AppWindows> windows_;
    ApprovalsState& approvals_;
    Owner owner_;
    Clock clock_;

    bool boardVisible_ = false;
    bool overviewWindowHidden_ = false;
    std::optional<Date> menuPanelShownAt_;
};

}  // namespace gavelink
