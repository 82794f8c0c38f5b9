/*
 * Drives the integrations page through a fake pages state and a recording alert presenter. The
 * tests check that controls follow only what the state publishes and that clicks turn into
 * requests on the state. They also cover the alerts, the repair sheet, the Codex trust notice and
 * the wait editor. Each test fills a FakePagesState, builds the page, then changes fields and
 * calls publish. Widgets scheduled for deferred deletion are flushed with sendPostedEvents before
 * rebuilt controls are looked up. The Claude selection helpers are checked on their own, without a
 * page.
 */
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "pages_test_support.h"
#include "ui/pages/integrations_page.h"
#include "qt_main/keyboard_focus.h"
#include "qt_main/tab_order.h"

namespace gavelink::testing {
namespace {

// Records each alert and its dismissal callback instead of showing anything, so a test can dismiss
// later, even after its page is gone.
struct Alerts {
    std::vector<PageAlert> shown;
    std::vector<std::function<void()>> dismiss;
    // The presenter captures this, so each test declares its Alerts before the page that holds the
    // presenter.
    AlertPresenter presenter() {
        return [this](QWidget*, const PageAlert& alert, std::function<void()> dismissed) {
            shown.push_back(alert);
            dismiss.push_back(std::move(dismissed));
        };
    }
};

// Builds an installed report with the given selection. Approval configuration defaults to absent,
// which the card test shows yields no approval notice.
InstallReport installed(HookSelection selection,
                        ApprovalConfiguration configuration = ApprovalConfiguration::absent) {
    InstallReport r;
    r.state = InstallState::installed(selection);
    r.approvalConfiguration = configuration;
    return r;
}

// The connected flag switches every group at once: to all when checked, to none when unchecked,
// whatever partial selection is shown. Any other flag changes only itself. completedApprovalSetup
// turns on the fourth flag and keeps the rest.
TEST(ClaudeSelectionTest, ConnectSwitchesEveryGroupOtherFlagsChangeAlone) {
    const HookSelection partial{false, true, false, true, false};
    HookSelection noQuestions = HookSelection::all();
    noQuestions.questions = false;
    struct Case {
        HookSelection shown;
        // A pointer to member lets each row name which flag the click changed.
        bool HookSelection::*flag;
        bool value;
        HookSelection asked;
    } cases[] = {
        {HookSelection::none(), &HookSelection::connected, true, HookSelection::all()},
        {partial, &HookSelection::connected, true, HookSelection::all()},
        {HookSelection::all(), &HookSelection::connected, false, HookSelection::none()},
        {partial, &HookSelection::connected, false, HookSelection::none()},
        {HookSelection::all(), &HookSelection::questions, false, noQuestions},
        {partial, &HookSelection::activity, true, {false, true, false, true, true}},
    };
    // Each row passes the selection shown, the flag clicked and its new value.
    for (const auto& c : cases) EXPECT_EQ(claudeSelectionAfter(c.shown, c.flag, c.value), c.asked);
    EXPECT_EQ(completedApprovalSetup({true, true, false, false, true}), (HookSelection{true, true, false, true, true}));
}

// A click asks the state; the control moves only when the state publishes a new value.
TEST(IntegrationsPageTest, AClickTheStateDoesNotConfirmLeavesTheControlAsItWas) {
    FakePagesState state;
    state.claudeReport = installed({true, true, true, true, true});
    state.codexReport = installed({true, false, false, true, false});
    Alerts alerts;
    IntegrationsPage page(state, alerts.presenter());

    auto* questions = child<QCheckBox>(page, "claude-questions");
    questions->click();
    ASSERT_EQ(state.claudeRequests.size(), 1u);
    HookSelection asked = HookSelection::all();
    asked.questions = false;
    // The request carries the whole selection with only questions turned off, paired with false.
    EXPECT_EQ(state.claudeRequests[0], std::make_pair(asked, false));
    // The box still shows the old value because the fake's report was not changed.
    EXPECT_TRUE(questions->isChecked());

    auto* codexConnect = child<QCheckBox>(page, "codex-connect");
    codexConnect->click();
    // Unchecking Codex connect sends exactly one request, {false, false}.
    EXPECT_EQ(state.codexRequests, (std::vector<std::pair<bool, bool>>{{false, false}}));
    EXPECT_TRUE(codexConnect->isChecked());

    auto* alertsBox = child<QCheckBox>(page, "codex-response-alerts");
    alertsBox->click();
    // The response-alerts box sends a whole settings value with that field turned off.
    ASSERT_EQ(state.settingsRequests.size(), 1u);
    EXPECT_FALSE(state.settingsRequests[0].responseAlerts);
    EXPECT_TRUE(alertsBox->isChecked());

    // The published values move them.
    state.claudeReport = installed(asked);
    state.settings.responseAlerts = false;
    state.publish();
    EXPECT_FALSE(questions->isChecked());
    EXPECT_FALSE(alertsBox->isChecked());
}

// The approval notice and the complete button appear together, only for the two partial
// configurations. Complete and absent show neither.
TEST(IntegrationsPageTest, ClaudeCardFollowsTheReport) {
    FakePagesState state;
    Alerts alerts;
    IntegrationsPage page(state, alerts.presenter());
    auto* notice = child<QLabel>(page, "claude-approval-notice");
    auto* complete = child<QPushButton>(page, "claude-complete-approval-setup");

    struct Case {
        ApprovalConfiguration configuration;
        QString notice;  // empty: none shown
    } cases[] = {
        {ApprovalConfiguration::permissionOnly, "Approvals work, but automatic cleanup for subagents is not configured."},
        {ApprovalConfiguration::cleanupOnly, "Remote approval setup is incomplete."},
        {ApprovalConfiguration::complete, ""},
        {ApprovalConfiguration::absent, ""},
    };
    for (const auto& c : cases) {
        state.claudeReport = installed({true, false, true, true, false}, c.configuration);
        state.publish();
        EXPECT_EQ(shown(notice, page), !c.notice.isEmpty());
        EXPECT_EQ(shown(complete, page), !c.notice.isEmpty());
        if (!c.notice.isEmpty()) EXPECT_EQ(notice->text(), c.notice);
    }
    state.claudeReport = installed({true, false, true, false, false}, ApprovalConfiguration::cleanupOnly);
    state.publish();
    complete->click();
    // The request asks for the shown selection with the fourth flag turned on, the same result
    // completedApprovalSetup gives.
    EXPECT_EQ(state.claudeRequests.back(), std::make_pair(HookSelection{true, false, true, true, false}, false));

    // Not connected: the options are drawn but do not react.
    state.claudeReport = installed(HookSelection::none());
    state.publish();
    // The options stay drawn but are disabled.
    EXPECT_FALSE(child(page, "claude-options")->isEnabled());

    // An unreadable configuration or a missing agent hides the connect control instead of
    // disabling it.
    state.claudeReport.state = InstallState::unreadable("line 3: unexpected '}'");
    state.publish();
    EXPECT_FALSE(shown(child(page, "claude-connect"), page));
    state.claudeReport.state = InstallState::agentNotFound();
    state.publish();
    EXPECT_FALSE(shown(child(page, "claude-connect"), page));
}

// A disk-image install disables both cards and the repair review. Refresh and backups stay usable,
// and their calls land in state.calls in click order. Backups being unavailable is shown
// separately, with a disabled button and a tooltip.
TEST(IntegrationsPageTest, AReadOnlyLocationDisablesTheCardsButNotRefreshOrBackups) {
    FakePagesState state;
    state.install.isOnDiskImage = true;
    state.backups = true;
    state.claudeReport = installed(HookSelection::all());
    state.claudeReport.foreignCommands = {"/old/gavelink hook claude Stop"};
    Alerts alerts;
    IntegrationsPage page(state, alerts.presenter());

    EXPECT_TRUE(shown(child(page, "disk-image-notice"), page));
    EXPECT_FALSE(child(page, "claude-card")->isEnabled());
    EXPECT_FALSE(child(page, "codex-card")->isEnabled());
    EXPECT_FALSE(child(page, "review-claude-repair")->isEnabled());
    // The other-location warning is dimmed as a whole: its heading and words with its button.
    for (const QLabel* label : child(page, "claude-foreign-warning")->findChildren<QLabel*>())
        EXPECT_FALSE(label->isEnabled()) << label->text().toStdString();
    // Opening the sheet directly is refused too, not only through the disabled button.
    page.openRepairSheet();
    EXPECT_EQ(page.repairSheet(), nullptr);
    child<QPushButton>(page, "refresh-integrations")->click();
    child<QPushButton>(page, "show-configuration-backups")->click();
    EXPECT_EQ(state.calls, (std::vector<std::string>{"refreshIntegrations", "openBackups"}));

    state.backups = false;
    state.publish();
    EXPECT_FALSE(child(page, "show-configuration-backups")->isEnabled());
    EXPECT_EQ(child(page, "show-configuration-backups")->toolTip(), "No configuration backups yet.");
}

// Each issue is alerted once even when published twice. Dismissing clears state.issue. A Failed
// issue is titled after the agent's settings and carries its detail unchanged, markup included.
// InstallationRequired has its own title and fixed message.
TEST(IntegrationsPageTest, InstallIssueAlertsAreTitledAndDismissedOnce) {
    FakePagesState state;
    Alerts alerts;
    auto page = std::make_unique<IntegrationsPage>(state, alerts.presenter());

    struct Case {
        AgentInstallIssue issue;
        QString title;
        QString message;
    } cases[] = {
        {AgentInstallIssue("Claude Code", AgentInstallIssue::Failed{"Permission denied: <b>settings.json</b>"}),
         "Could not save Claude Code settings", "Permission denied: <b>settings.json</b>"},
        {AgentInstallIssue("Codex", AgentInstallIssue::InstallationRequired{}), "Finish configuring Codex",
         "Install Gavelink and start the installed copy before connecting an agent."},
    };
    for (const auto& c : cases) {
        state.issue = c.issue;
        state.publish();
        state.publish();  // a second publish of the same issue shows nothing more
        // &c - cases + 1 is the row's one-based index, so each row adds exactly one alert.
        ASSERT_EQ(alerts.shown.size(), size_t(&c - cases + 1));
        EXPECT_EQ(alerts.shown.back().title, c.title);
        EXPECT_EQ(alerts.shown.back().message, c.message);
        EXPECT_EQ(alerts.shown.back().ok, "OK");
        alerts.dismiss.back()();
        EXPECT_FALSE(state.issue.has_value());
    }

    // Translated titles keep the agent's name.
    FakePagesState japanese("ja");
    // The fake is built with the Japanese language, so the title comes from another translation.
    const PageAlert ja = installIssueAlert(AgentInstallIssue("Codex", AgentInstallIssue::InstallationRequired{}), japanese);
    EXPECT_TRUE(ja.title.contains("Codex"));
    EXPECT_NE(ja.title, "Finish configuring Codex");

    // An alert that ends after its page has gone does nothing.
    state.issue = AgentInstallIssue("Codex", AgentInstallIssue::Failed{"x"});
    state.publish();
    page.reset();
    alerts.dismiss.back()();
    // Both dismissals come from the loop; the dismissal after page.reset records nothing.
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "dismiss"), 2);
}

// The foreign commands are listed with a blank line between them. Repair calls repairClaude once,
// and the sheet is deleted deferred. The test therefore flushes DeferredDelete events before
// expecting repairSheet to be null.
TEST(IntegrationsPageTest, RepairSheetListsTheOtherCopiesAndRepairsFromThePage) {
    FakePagesState state;
    state.claudeReport = installed(HookSelection::all());
    state.claudeReport.foreignCommands = {"/a/gavelink hook claude Stop", "/b/gavelink hook claude Stop",
                                          "/c/gavelink hook claude Stop"};
    Alerts alerts;
    auto page = std::make_unique<IntegrationsPage>(state, alerts.presenter());
    EXPECT_TRUE(shown(child(*page, "claude-foreign-warning"), *page));

    child<QPushButton>(*page, "review-claude-repair")->click();
    QDialog* sheet = page->repairSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(child<QLabel>(*sheet, "claude-foreign-commands")->text(),
              "/a/gavelink hook claude Stop\n\n/b/gavelink hook claude Stop\n\n/c/gavelink hook claude Stop");
    child<QPushButton>(*sheet, "repair-connection")->click();
    EXPECT_EQ(state.calls, std::vector<std::string>{"repairClaude"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->repairSheet(), nullptr);

    // The page may go while its sheet is open.
    page->openRepairSheet();
    ASSERT_NE(page->repairSheet(), nullptr);
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only the earlier repairClaude remains: tearing down the page with its sheet open records
    // nothing more.
    EXPECT_EQ(state.calls.size(), 1u);
}

// The notice is hidden for notConnected and trusted and shown for every other status. The refresh
// button exists only for unavailable, needsTrust, modified and disabled, not while checking. Both
// are looked up again after each publish because a status change rebuilds them.
TEST(IntegrationsPageTest, CodexTrustNoticeFollowsTheStatus) {
    FakePagesState state;
    state.codexReport = installed({true, false, false, true, false});
    Alerts alerts;
    IntegrationsPage page(state, alerts.presenter());
    struct Case {
        CodexHookTrustStatus status;
        bool notice;
        bool refresh;
    } cases[] = {
        {CodexHookTrustStatus::notConnected, false, false}, {CodexHookTrustStatus::trusted, false, false},
        {CodexHookTrustStatus::checking, true, false},      {CodexHookTrustStatus::unavailable, true, true},
        {CodexHookTrustStatus::needsTrust, true, true},     {CodexHookTrustStatus::modified, true, true},
        {CodexHookTrustStatus::disabled, true, true},
    };
    for (const auto& c : cases) {
        state.trust = c.status;
        state.publish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* notice = child(page, "codex-hook-trust-notice");
        EXPECT_EQ(shown(notice, page), c.notice) << codexHookTrustName(c.status);
        auto* refresh = child<QPushButton>(page, "codex-hook-trust-refresh");
        EXPECT_EQ(refresh != nullptr, c.refresh) << codexHookTrustName(c.status);
    }
    // A refresh that publishes rebuilds the notice from inside its own click.
    QObject::connect(&state, &PagesUiState::integrationsChanged, &page, [] {});
    auto* refresh = child<QPushButton>(page, "codex-hook-trust-refresh");
    QObject::connect(refresh, &QPushButton::clicked, &state, [&state] { state.publish(); });
    refresh->click();
    EXPECT_EQ(state.calls.back(), "refreshIntegrations");
}

// A QPointer shows whether the button survives. A publish that leaves the trust status unchanged
// keeps the same button alive and focused, while a new status destroys it.
TEST(IntegrationsPageTest, TheTrustNoticeKeepsTheFocusWhileTheStatusStaysTheSame) {
    FakePagesState state;
    state.codexReport = installed({true, false, false, true, false});
    state.trust = CodexHookTrustStatus::needsTrust;
    Alerts alerts;
    IntegrationsPage page(state, alerts.presenter());
    QPointer<QPushButton> refresh = child<QPushButton>(page, "codex-hook-trust-refresh");
    ASSERT_TRUE(refresh);
    ASSERT_TRUE(testing::giveFocus(refresh));
    state.claudeReport = installed(HookSelection::all());  // the other card changed
    state.publish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(refresh);
    EXPECT_TRUE(refresh->hasFocus());

    state.trust = CodexHookTrustStatus::modified;
    state.publish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(refresh);  // a new status is drawn anew
}

// The trust notice is drawn once the check has an answer, after the page was built: Tab reaches its
// button where the notice stands, before the setup and repair buttons shown below it.
TEST(IntegrationsPageTest, TabReachesATrustNoticeDrawnLaterWhereItIsShown) {
    FakePagesState state;
    state.codexReport = installed({true, false, false, true, false});
    state.claudeReport = installed(HookSelection::all());
    state.claudeReport.foreignCommands = {"/opt/old/gavelink hook claude PermissionRequest"};
    state.trust = CodexHookTrustStatus::checking;
    Alerts alerts;
    IntegrationsPage page(state, alerts.presenter());
    page.resize(900, 2400);
    page.show();
    state.trust = CodexHookTrustStatus::needsTrust;
    state.publish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();

    // tabStops gives the focus chain in order. Refresh must precede review-claude-repair, and each
    // stop must satisfy readAfter against the one before it.
    const std::vector<QWidget*> stops = tabStops(&page);
    QStringList names;
    for (QWidget* stop : stops) names << stop->objectName();
    const qsizetype refresh = names.indexOf("codex-hook-trust-refresh");
    ASSERT_GE(refresh, 0) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(refresh, names.indexOf("review-claude-repair")) << names.join(QLatin1Char(' ')).toStdString();
    // The loop starts at 1 so that every stop is compared with its predecessor.
    for (size_t i = 1; i < stops.size(); ++i)
        EXPECT_TRUE(readAfter(stops[i - 1], stops[i])) << names[qsizetype(i)].toStdString() << " after "
                                                       << names[qsizetype(i) - 1].toStdString();
}

// The editor starts at 60 with a seconds suffix. Typing changes only the draft, and an unrelated
// publish leaves it alone. Return sends one settings request with the typed seconds. The test then
// stores them and publishes, as the real state would.
TEST(WaitEditorTest, TheDraftIsReplacedOnlyWhenTheStoredSecondsChange) {
    FakePagesState state;
    state.codexReport = installed({true, false, false, true, false});
    Alerts alerts;
    IntegrationsPage page(state, alerts.presenter());
    QSpinBox* field = page.waitEditor()->field();
    EXPECT_EQ(field->value(), 60);
    EXPECT_EQ(field->text(), "60 seconds");
    // Selecting all first makes the keys replace the field's text instead of appending to it.
    const auto type = [field](const char* keys) {
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(keys));
    };

    type("12");
    state.publish();  // an unrelated publish while the user types
    EXPECT_EQ(field->cleanText(), "12");
    EXPECT_TRUE(state.settingsRequests.empty());  // nothing is saved per keystroke
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(state.settingsRequests.size(), 1u);
    EXPECT_EQ(state.settingsRequests[0].waitSeconds(), 12);
    state.settings.setWaitSeconds(12);
    state.publish();

    // Letters never get in; a number left short of the range goes back and saves nothing.
    type("x4");
    EXPECT_EQ(field->cleanText(), "4");
    QTest::keyClick(field, Qt::Key_Return);
    // Return on 4 falls back to the stored 12 and sends no request.
    EXPECT_EQ(field->value(), 12);
    EXPECT_EQ(field->cleanText(), "12");
    EXPECT_EQ(state.settingsRequests.size(), 1u);

    // A new stored value (a step, another window) replaces a draft.
    type("3");
    state.settings.setWaitSeconds(61);
    state.publish();
    // The stored seconds changed, so the publish replaces the typed 3 with 61.
    EXPECT_EQ(field->cleanText(), "61");
    EXPECT_EQ(state.settingsRequests.size(), 1u);

    QTest::keyClick(field, Qt::Key_Up);
    // An arrow step saves at once, unlike typing: 61 becomes 62.
    EXPECT_EQ(state.settingsRequests.back().waitSeconds(), 62);
    state.settings.setWaitSeconds(500);
    state.publish();
    const size_t before = state.settingsRequests.size();
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->value(), 500);
    // At 500 the Up key neither moves the value nor saves, so 500 acts as the upper bound.
    EXPECT_EQ(state.settingsRequests.size(), before);

    // Approvals off: the editor is drawn but disabled; connect off: the whole panel.
    state.settings.remoteApprovals = false;
    state.publish();
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(shown(field, page));
    state.codexReport = installed({false, false, false, true, false});
    state.publish();
    EXPECT_FALSE(child(page, "codex-options")->isEnabled());
}

}  // namespace
}  // namespace gavelink::testing
