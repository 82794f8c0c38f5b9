/*
 * Checks that AppMainWindowState reads its overview facts from a started AppStateHarness and
 * relays changes both ways. Setters on the window state change the harness state. Changes made on
 * the harness state, such as the language, the projects and the presented approval, reach the
 * window through Qt signals that QSignalSpy counts.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/pages/main_window_app_state.h"
#include "app/app_state_fixture.h"

using namespace gavelink;
using namespace gavelink::testing;

TEST(AppMainWindowStateTest, OverviewFactsComeFromTheStartedState) {
    TempDir project;
    AppStateHarness::Settings settings;
    settings.allowlist = {project.path().string()};
    AppStateHarness h(settings);
    // Claude is marked installed and the integrations refreshed and settled first, so the facts
    // can be compared against a known report.
    h.claude().report.state = InstallState::installed(HookSelection{});
    h.state().refreshIntegrations();
    h.settle();
    AppMainWindowState ui(h.state());

    const OverviewFacts facts = ui.overviewFacts();
    ASSERT_NE(facts.port, 0);
    EXPECT_EQ(facts.port, h.state().service().port());
    EXPECT_EQ(facts.lanAddress, h.state().service().lanAddress());
    // One project, because the harness allowlist holds only the temporary folder.
    EXPECT_EQ(facts.projectCount, 1u);
    EXPECT_EQ(facts.pairingCount, 0u);
    EXPECT_EQ(facts.claude, h.claude().report);
    EXPECT_EQ(facts.codexHookTrust, h.state().integrations().codexHookTrust());
    EXPECT_FALSE(facts.inApplicationsFolder);  // the harness's executable lies in a temporary folder
    EXPECT_EQ(facts.readiness.port, h.state().service().port());
    EXPECT_EQ(facts.readiness.projectCount, 1);
}

TEST(AppMainWindowStateTest, WritesReachTheStateAndItsChangesReachTheWindow) {
    AppStateHarness h;
    AppMainWindowState ui(h.state());
    QSignalSpy section(&ui, &MainWindowUiState::sectionChanged);
    QSignalSpy language(&ui, &MainWindowUiState::languageChanged);
    QSignalSpy facts(&ui, &MainWindowUiState::factsChanged);

    ui.setSelectedSection(AppSection::devices);
    EXPECT_EQ(h.state().selectedSection(), AppSection::devices);
    EXPECT_EQ(section.count(), 1);

    h.state().settings().setLanguage(AppLanguage::japanese);
    // At least one signal is required, so the number of emissions per language change is left
    // open.
    EXPECT_GE(language.count(), 1);
    EXPECT_EQ(ui.localization().identifier(), "ja");

    TempDir project;
    ASSERT_TRUE(h.state().settings().addProject(project.path().string()));
    EXPECT_GE(facts.count(), 1);
    EXPECT_EQ(ui.overviewFacts().projectCount, 1u);

    Approval approval = storedApproval(1, ApprovalState::pending);
    QSignalSpy presented(&ui, &MainWindowUiState::presentedApprovalChanged);
    // The approval is set through the window state and must then be visible as the state's
    // presented approval.
    ui.setPresentedApproval(approval);
    ASSERT_TRUE(h.state().approvals().presentedApproval());
    EXPECT_EQ(h.state().approvals().presentedApproval()->id, approval.id);
    EXPECT_EQ(presented.count(), 1);
}
