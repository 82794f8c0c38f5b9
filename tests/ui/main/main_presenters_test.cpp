/*
 * Tests the presenter functions that turn install reports, Codex trust status, overview facts and
 * readiness notices into display text, attention flags, navigation targets and help links. Each
 * test builds its inputs by hand, often from the connectedReport and unreadableReport helpers,
 * then compares the returned strings and flags with expected English text. No state is shared
 * between tests; each case makes its own localization and its own facts.
 */
#include "ui/main/main_presenters.h"

#include <gtest/gtest.h>

#include "ui/main/main_test_support.h"

namespace gavelink {
namespace {

using testing::connectedReport;
using testing::unreadableReport;
using Trust = CodexHookTrustStatus;

// Returns a copy of the report with one foreign command listed. The cases below show that a
// foreign command outranks an unreadable report ("Review app location") and is appended after the
// agent names.
InstallReport withForeign(InstallReport report) {
    report.foreignCommands = {"/opt/other/gavelink hook claude Stop"};
    return report;
}

TEST(IntegrationSummaryTest, TextAndAttentionFollowReportsAndTrust) {
    const InstallReport none;
    InstallReport installedNotConnected;
    // An installed state these cases expect not to count as enabled: with it alone the summary
    // still reads "None enabled" and raises no attention.
    installedNotConnected.state = InstallState::installed(HookSelection{false, true, true, true, true});
    struct Case {
        const char* name;
        InstallReport claude, codex;
        Trust trust;
        const char* text;
        bool attention;
    } cases[] = {
        {"nothing", none, none, Trust::notConnected, "None enabled", false},
        {"installed without connected", installedNotConnected, none, Trust::notConnected, "None enabled", false},
        {"claude only", connectedReport(), none, Trust::notConnected, "Claude Code", false},
        {"both trusted", connectedReport(), connectedReport(), Trust::trusted, "Claude Code · Codex", false},
        {"codex awaiting trust", connectedReport(), connectedReport(), Trust::needsTrust,
         "Claude Code · Codex awaiting trust", true},
        {"codex modified", none, connectedReport(), Trust::modified, "Codex awaiting renewed trust", true},
        {"codex disabled", none, connectedReport(), Trust::disabled, "Codex hooks disabled", true},
        {"trust unknown is not attention", none, connectedReport(), Trust::unavailable, "Codex trust unknown", false},
        {"claude permission only", connectedReport(ApprovalConfiguration::permissionOnly), none, Trust::notConnected,
         "Claude Code setup incomplete", true},
        {"codex cleanup only, not connected", none,
         [] {
             // A Codex report installed with no hooks and only the cleanup approval configuration,
             // which the case expects to read "Codex setup incomplete" with attention.
             InstallReport r;
             r.state = InstallState::installed(HookSelection::none());
             r.approvalConfiguration = ApprovalConfiguration::cleanupOnly;
             return r;
         }(),
         Trust::notConnected, "Codex setup incomplete", true},
        {"claude unreadable", unreadableReport(), connectedReport(), Trust::trusted, "Codex · Settings unreadable", true},
        {"codex unreadable", none, unreadableReport(), Trust::notConnected, "Settings unreadable", true},
        {"foreign beats unreadable", unreadableReport(), withForeign(none), Trust::notConnected, "Review app location",
         true},
        {"foreign after names", connectedReport(), withForeign(connectedReport()), Trust::trusted,
         "Claude Code · Codex · Review app location", true},
        {"codex not kept but trust raises", none, none, Trust::needsTrust, "None enabled", true},
    };
    // The last case shows attention is not read from the text alone: trust needing action raises
    // it even though no Codex report is enabled and the text stays "None enabled".
    const AppLocalization en("en");
    for (const auto& c : cases) {
        const auto summary = integrationSummary(c.claude, c.codex, c.trust, en);
        EXPECT_EQ(summary.text.toStdString(), c.text) << c.name;
        EXPECT_EQ(summary.attention, c.attention) << c.name;
    }
}

TEST(ConnectionRowsTest, RowsReadServicePushAndProjects) {
    struct Case {
        const char* name;
        uint16_t port;
        std::optional<std::string> address;
        int paired, registrations;
        bool storageIssue;
        size_t projects;
        const char* service;
        const char* push;
        bool pushAttention;
        const char* projectText;
    } cases[] = {
        {"no service", 0, "192.168.1.4", 0, 0, false, 0, "Unavailable", "Not paired", false,
         "Listening to 0 projects"},
        {"no address", 37645, std::nullopt, 1, 0, false, 2, "Address unavailable · Port: 37645",
         "Paired · Notification registration pending", true, "Listening to 2 projects"},
        {"all known", 37645, "192.168.1.4", 2, 2, false, 1, "192.168.1.4:37645", "Paired · Push registrations: 2",
         false, "Listening to 1 project"},
        {"storage issue", 37645, "10.0.0.2", 1, 1, true, 0, "10.0.0.2:37645",
         "Paired · Notification registration unknown", true, "Listening to 0 projects"},
    };
    const AppLocalization en("en");
    // Only the facts each case varies are set; everything else keeps its default, so the expected
    // strings depend on those fields alone.
    for (const auto& c : cases) {
        OverviewFacts facts;
        facts.port = c.port;
        facts.lanAddress = c.address;
        facts.projectCount = c.projects;
        facts.readiness.pairedDevices = c.paired;
        facts.readiness.pushRegistrations = c.registrations;
        facts.readiness.hasPushStorageIssue = c.storageIssue;
        const auto rows = connectionRows(facts, en);
        // The rows are fixed at four, in the order service, push, integrations and projects. Row
        // 2's value is never checked here, only where it opens.
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].value.toStdString(), c.service) << c.name;
        EXPECT_FALSE(rows[0].attention) << c.name;
        // In "no address", one paired device with zero registrations reads "registration pending"
        // with attention. A storage issue turns the same row into "unknown", also with attention.
        EXPECT_EQ(rows[1].value.toStdString(), c.push) << c.name;
        EXPECT_EQ(rows[1].attention, c.pushAttention) << c.name;
        // The project text changes with the count: 1 gives "project", while 0 and 2 give
        // "projects".
        EXPECT_EQ(rows[3].value.toStdString(), c.projectText) << c.name;
        EXPECT_FALSE(rows[3].attention) << c.name;
        EXPECT_EQ(rows[0].opens, AppSection::settings);
        EXPECT_EQ(rows[1].opens, AppSection::devices);
        EXPECT_EQ(rows[2].opens, AppSection::integrations);
        EXPECT_EQ(rows[3].opens, AppSection::projects);
    }
}

// Fills both the own fields (pairingCount, pushRegisteredDevices, codex) and the readiness copies,
// so that a test can change one side and leave the other. SetupChecklistTest depends on that
// split.
OverviewFacts completeFacts() {
    OverviewFacts facts;
    facts.inApplicationsFolder = true;
    facts.pairingCount = 1;
    facts.pushRegisteredDevices = 1;
    facts.projectCount = 1;
    facts.codex = connectedReport();
    facts.readiness.pairedDevices = 1;
    facts.readiness.pushRegistrations = 1;
    facts.readiness.projectCount = 1;
    facts.readiness.codex = facts.codex;
    return facts;
}

TEST(SetupChecklistTest, FoldsWhenCompleteAndTicksFromOwnFields) {
    const OverviewFacts fresh;
    // Default facts give four steps with none done and no toggle.
    auto list = setupChecklist(fresh, false);
    EXPECT_STREQ(list.titleKey, "First-time setup");
    EXPECT_FALSE(list.toggle);
    ASSERT_EQ(list.steps.size(), 4u);
    for (const auto& step : list.steps) EXPECT_FALSE(step.done) << step.titleKey;

    // When setup is complete and the list is not expanded, the checklist folds: it gets the "Setup
    // complete" title, an Expand toggle and no steps.
    list = setupChecklist(completeFacts(), false);
    EXPECT_STREQ(list.titleKey, "Setup complete");
    ASSERT_TRUE(list.toggle);
    EXPECT_STREQ(list.toggle->first, "Expand");
    EXPECT_STREQ(list.toggle->second, "chevron.down");
    EXPECT_TRUE(list.steps.empty());

    // Expanded, the same complete facts show the first-time title again with a Collapse toggle and
    // every step ticked.
    list = setupChecklist(completeFacts(), true);
    EXPECT_STREQ(list.titleKey, "First-time setup");
    EXPECT_STREQ(list.toggle->first, "Collapse");
    EXPECT_STREQ(list.toggle->second, "chevron.up");
    for (const auto& step : list.steps) EXPECT_TRUE(step.done) << step.titleKey;

    // A paired phone without a push registration, and an agent installed but not connected.
    OverviewFacts partial = completeFacts();
    partial.pushRegisteredDevices = 0;
    partial.codex.state = InstallState::installed(HookSelection{false, true, true, true, true});
    EXPECT_TRUE(setupComplete(partial));  // completion reads the readiness counts, the ticks the own fields
    list = setupChecklist(partial, true);
    ASSERT_EQ(list.steps.size(), 4u);
    // Clearing the two own fields unticks steps 1 and 2. Steps 0 and 3 stay ticked because their
    // fields were not touched.
    EXPECT_FALSE(list.steps[1].done);
    EXPECT_FALSE(list.steps[2].done);
    EXPECT_TRUE(list.steps[0].done);
    EXPECT_TRUE(list.steps[3].done);

    OverviewFacts notInstalled = completeFacts();
    notInstalled.inApplicationsFolder = false;
    // The applications-folder flag alone is enough to make setup incomplete.
    EXPECT_FALSE(setupComplete(notInstalled));
}

TEST(NoticeCardTest, MessageJoinsReasonsAndNotificationsAddLocalSentence) {
    using Notice = AppReadiness::OverviewNotice;
    const AppLocalization en("en");
    // A notifications notice adds the local-connections sentence after the reason's sentence, and
    // the object name carries the kind.
    const auto push = noticeCard({Notice::Kind::notifications, {Notice::Reason::pushStorage}}, en);
    EXPECT_EQ(push.message.toStdString(), "Notification storage could not be read. Local connections may still work.");
    EXPECT_EQ(push.objectName, "overview.notice.notifications");
    const auto service =
        noticeCard({Notice::Kind::service, {Notice::Reason::serviceUnavailable, Notice::Reason::portMismatch}}, en);
    // With two reasons, their sentences come in the order given, joined by single spaces in
    // English.
    EXPECT_EQ(service.message.toStdString(),
              "The computer service is not running. The service port differs from the default Hook port. Confirm "
              "the agent uses the same port.");
    EXPECT_EQ(service.objectName, "overview.notice.service");
    // Another language translates every sentence, and Chinese and Japanese join them without spaces.
    for (const char* language : {"ja", "zh-Hans", "zh-Hant"}) {
        const AppLocalization l(language);
        const auto card = noticeCard({Notice::Kind::notifications, {Notice::Reason::pushStorage}}, l);
        // The expected text is a plain concatenation of the two translated sentences with no
        // separator, which also checks that each sentence goes through the localization
        // separately.
        EXPECT_EQ(card.message, l.text("Notification storage could not be read.") + l.text("Local connections may still work."))
            << language;
    }
}

TEST(MainPresentersTest, AgentNamesServiceNoticeAndHelpPages) {
    // Only the exact lowercase ids are mapped. Any other spelling is returned unchanged, case
    // included.
    EXPECT_EQ(agentDisplayName("claude"), "Claude Code");
    EXPECT_EQ(agentDisplayName("codex"), "Codex");
    EXPECT_EQ(agentDisplayName("Claude"), "Claude");
    EXPECT_EQ(agentDisplayName("CLAUDE"), "CLAUDE");
    // Zero is read as the service being unavailable and one as running; each maps to its own text
    // key and icon name.
    EXPECT_EQ(serviceNotice(0), (ServiceNotice{"Service unavailable", "exclamationmark.circle"}));
    EXPECT_EQ(serviceNotice(1), (ServiceNotice{"Running in background", "circle.fill"}));

    const QUrl root(QStringLiteral("https://example.org/"));
    // "en" adds no language segment, and "zh-Hant" maps to the "zh-cn" path. An empty page name
    // gives the root itself, with no language segment even for "ja".
    EXPECT_EQ(helpPageUrl(root, "en", QStringLiteral("support")).toString(), "https://example.org/support/");
    EXPECT_EQ(helpPageUrl(root, "zh-Hant", QStringLiteral("terms")).toString(), "https://example.org/zh-cn/terms/");
    EXPECT_EQ(helpPageUrl(root, "ja", QString()).toString(), "https://example.org/");
}

}  // namespace
}  // namespace gavelink
