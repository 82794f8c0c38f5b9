#pragma once

#include <string>
#include <vector>

#include "ui/main/main_window_ui_state.h"

namespace gavelink::testing {

// A state the main window's tests drive by hand; it records the calls the window makes.
class FakeMainWindowState : public MainWindowUiState {
public:
    AppSection section = AppSection::overview;
    std::optional<Approval> approval;
    std::string language = "en";
    OverviewFacts facts;
    std::vector<std::string> calls;

    AppSection selectedSection() const override { return section; }
    void setSelectedSection(AppSection s) override {
        if (s == section) return;
        section = s;
        emit sectionChanged();
    }
    std::optional<Approval> presentedApproval() const override { return approval; }
    void setPresentedApproval(std::optional<Approval> a) override {
        approval = std::move(a);
        emit presentedApprovalChanged();
    }
    AppLocalization localization() const override { return AppLocalization(language); }
    OverviewFacts overviewFacts() const override { return facts; }
    void refresh() override { calls.push_back("refresh"); }
    void refreshIntegrations() override { calls.push_back("refreshIntegrations"); }
    void updateBoardVisibility() override { calls.push_back("updateBoardVisibility"); }

    void setLanguage(std::string identifier) {
        language = std::move(identifier);
        emit languageChanged();
    }
};

inline InstallReport connectedReport(ApprovalConfiguration configuration = ApprovalConfiguration::complete) {
    InstallReport report;
    report.state = InstallState::installed(HookSelection::all());
    report.approvalConfiguration = configuration;
    return report;
}

inline InstallReport unreadableReport() {
    InstallReport report;
    report.state = InstallState::unreadable("bad json");
    return report;
}

}  // namespace gavelink::testing
