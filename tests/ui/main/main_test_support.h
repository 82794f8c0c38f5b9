/*
 * Test double for the main window's state: tests set its fields directly, its overrides read those
 * fields back, and its setters emit the matching change signal so widgets react as they would to
 * the real state. refresh copies bridgeFacts into facts and announces it only when bridgeFacts is
 * set, so a test can stage what the next refresh will find. The two free helpers build install
 * reports for a connected install and for an unreadable one.
 */
#pragma once

#include <string>
#include <vector>

#include "app/pages/main_window_ui_state.h"

namespace gavelink::testing {

// A state the main window's tests drive by hand.
class FakeMainWindowState : public MainWindowUiState {
public:
    AppSection section = AppSection::overview;
    std::optional<Approval> approval;
    std::string language = "en";
    OverviewFacts facts;
    // What a refresh would find in the bridge: once set, a refresh shows it.
    std::optional<OverviewFacts> bridgeFacts;

    AppSection selectedSection() const override { return section; }
    void setSelectedSection(AppSection s) override {
        // Choosing the section already shown emits nothing, so only a real change reaches
        // listeners.
        if (s == section) return;
        section = s;
        emit sectionChanged();
    }
    std::optional<Approval> presentedApproval() const override { return approval; }
    // Unlike the section setter, this emits even for an unchanged value, so handing over the same
    // approval again still notifies listeners.
    void setPresentedApproval(std::optional<Approval> a) override {
        approval = std::move(a);
        emit presentedApprovalChanged();
    }
    AppLocalization localization() const override { return AppLocalization(language); }
    OverviewFacts overviewFacts() const override { return facts; }
    void refresh() override {
        if (!bridgeFacts) return;
        facts = *bridgeFacts;
        emit factsChanged();
    }
    // Both are no-ops: the window may call them, but no test observes them.
    void refreshIntegrations() override {}
    void updateBoardVisibility() override {}

    void setLanguage(std::string identifier) {
        language = std::move(identifier);
        emit languageChanged();
    }
};

// Installed with every hook selected; the approval configuration defaults to complete.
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
