#pragma once

#include "app/app_state.h"
#include "app/pages/main_window_ui_state.h"

namespace gavelink {

// The main window's view of the application state: reads and writes go straight to `AppState`,
// and its change groups are forwarded as the signals the window listens to.
class AppMainWindowState final : public MainWindowUiState {
    Q_OBJECT
public:
    explicit AppMainWindowState(AppState& state, QObject* parent = nullptr);

    AppSection selectedSection() const override { return state_.selectedSection(); }
    void setSelectedSection(AppSection section) override { state_.setSelectedSection(section); }
    std::optional<Approval> presentedApproval() const override { return state_.approvals().presentedApproval(); }
    void setPresentedApproval(std::optional<Approval> approval) override {
        state_.approvals().setPresentedApproval(std::move(approval));
    }
    AppLocalization localization() const override { return AppLocalization::current(state_.settings().language()); }
    OverviewFacts overviewFacts() const override;

    void refresh() override { state_.refresh(); }
    void refreshIntegrations() override { state_.refreshIntegrations(); }
    void updateBoardVisibility() override { state_.board().update(); }

private:
    AppState& state_;
};

}  // namespace gavelink
