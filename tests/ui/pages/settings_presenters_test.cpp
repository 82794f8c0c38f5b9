/*
 * Tests the functions that turn the app's readiness, relay, install and trust states, build values
 * and facts into the texts the settings page shows: notices, push service, launch override,
 * install and trust texts, the diagnostics and conflict lines, the version text and the site
 * links. Most tests are tables of cases fed through one function and compared with the exact
 * English text. Other languages are checked by rule instead of by text: CJK sentences are joined
 * without a space, and any English-looking word in the diagnostics values is translated. A
 * diagnostics line is a heading, a divider or a title and value row, and rows() keeps just the
 * rows.
 */
#include "ui/pages/settings_presenters.h"
#include "ui/main/main_presenters.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace gavelink {
namespace {

// The exact-text cases all compare against English.
const AppLocalization kEnglish("en");

// With no connection flag the report keeps its default install state, which reads as "Not found";
// otherwise every hook is selected and only the connected flag varies.
InstallReport report(std::optional<bool> connected, ApprovalConfiguration configuration = ApprovalConfiguration::absent) {
    InstallReport r;
    if (connected) {
        HookSelection selection = HookSelection::all();
        selection.connected = *connected;
        r.state = InstallState::installed(selection);
    }
    r.approvalConfiguration = configuration;
    return r;
}

// Port 0 means the service is not running; any other port than kDefaultHookPort (37645) raises the
// other-port notice, and relay and push storage problems fold into one notifications notice.
TEST(SettingsPresentersTest, NoticesAndTheirSentences) {
    const auto configured = RelayEndpoint::configured("https://relay.example.org", RelayEndpoint::Source::bundle);
    struct Case {
        const char* name;
        uint16_t port;
        RelayEndpoint relay;
        bool pushStorage;
        std::vector<std::pair<std::string, std::string>> notices;  // title, message
    } cases[] = {
        {"healthy", kDefaultHookPort, configured, false, {}},
        {"not listening", 0, configured, false,
         {{"Computer service is unavailable", "The computer service is not running."}}},
        {"other port", 40000, configured, false,
         {{"Service is not using the default Hook port",
           "Current port: 40000. Default Hook port: 37645. Confirm the agent uses the same port."}}},
        {"unconfigured relay and unreadable push store", kDefaultHookPort, RelayEndpoint::unconfigured(), true,
         {{"Remote notifications are unavailable",
           "The push service is not configured. Notification storage could not be read. "
           "Local connections may still work."}}},
        {"both", 0, RelayEndpoint::disabled(), false,
         {{"Computer service is unavailable", "The computer service is not running."},
          {"Remote notifications are unavailable",
           "Remote notifications are disabled by the launch environment. Local connections may still work."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppReadiness readiness;
        readiness.port = c.port;
        readiness.relay = c.relay;
        readiness.hasPushStorageIssue = c.pushStorage;
        std::vector<std::pair<std::string, std::string>> shown;
        for (const auto& notice : readiness.notices())
            shown.emplace_back(notice.title(), noticeMessage(notice, c.port, kEnglish).toStdString());
        EXPECT_EQ(shown, c.notices);
    }
    // Chinese and Japanese sentences follow one another without a space.
    AppReadiness readiness;
    readiness.port = 40000;
    readiness.relay = RelayEndpoint::unconfigured();
    readiness.hasPushStorageIssue = true;
    // In these languages every message must contain "。" and never "。 ", so the joined sentences
    // run on without a space.
    for (const char* language : {"ja", "zh-Hans", "zh-Hant"})
        for (const auto& notice : readiness.notices()) {
            const QString message = noticeMessage(notice, readiness.port, AppLocalization(language));
            EXPECT_FALSE(message.contains(QString::fromUtf8("。 "))) << language << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8("。"))) << language << ": " << message.toStdString();
        }
}

TEST(SettingsPresentersTest, PushServiceTexts) {
    using Source = RelayEndpoint::Source;
    struct Case {
        RelayEndpoint relay;
        const char* text;
    } cases[] = {
        {RelayEndpoint::configured("http://127.0.0.1:8787", Source::environment), "127.0.0.1:8787"},
        {RelayEndpoint::configured("http://[::1]:8787/relay", Source::environment), "[::1]:8787"},
        {RelayEndpoint::configured("http://localhost/", Source::bundle), "localhost"},
        {RelayEndpoint::configured("https://relay.example.org", Source::bundle), "Configured"},
        {RelayEndpoint::configured("https://relay.example.org", Source::environment), "Configured by launch environment"},
        {RelayEndpoint::invalid("ftp:/x"), "Invalid configuration"},
        {RelayEndpoint::disabled(), "Disabled by launch environment"},
        {RelayEndpoint::unconfigured(), "Not configured"},
    };
    // Loopback endpoints show host and port without scheme or path; in these cases other hosts
    // show only whether the bundle or the launch environment configured them.
    for (const auto& c : cases) EXPECT_EQ(pushServiceText(c.relay, kEnglish).toStdString(), c.text) << c.relay.text;
}

TEST(SettingsPresentersTest, LaunchOverrideIntegrationAndTrustTexts) {
    const auto configured = RelayEndpoint::configured("https://relay.example.org", RelayEndpoint::Source::environment);
    struct Override {
        bool hasOverride, canSwitch;
        RelayEndpoint relay;
        std::string text;
    } overrides[] = {
        {false, true, RelayEndpoint::disabled(), "None"},
        {true, true, configured, "Active"},
        {true, false, RelayEndpoint::disabled(), "Active"},
        {true, false, configured, "Ignored by production build"},
    };
    // An override is Active when switching is allowed; when it is not, it reads Ignored by
    // production build only if a relay was configured, and Active if the relay is disabled.
    for (const auto& c : overrides) {
        PushConfiguration configuration;
        configuration.hasLaunchOverride = c.hasOverride;
        configuration.canSwitch = c.canSwitch;
        EXPECT_EQ(launchOverrideText(configuration, c.relay), c.text);
    }

    InstallReport unreadable;
    unreadable.state = InstallState::unreadable("bad json");
    const std::pair<InstallReport, std::string> installs[] = {
        {unreadable, "Settings unreadable"},
        {report(std::nullopt), "Not found"},
        {report(true, ApprovalConfiguration::permissionOnly), "Setup incomplete"},
        {report(false, ApprovalConfiguration::cleanupOnly), "Setup incomplete"},
        {report(true, ApprovalConfiguration::complete), "Connected"},
        {report(true, ApprovalConfiguration::absent), "Connected"},
        {report(false, ApprovalConfiguration::complete), "Not connected"},
    };
    // A partial approval configuration reads Setup incomplete whatever the connection; complete or
    // absent leaves the connected flag to decide.
    for (const auto& [r, text] : installs) EXPECT_EQ(installStateText(r), text);

    const std::pair<CodexHookTrustStatus, std::string> trusts[] = {
        {CodexHookTrustStatus::notConnected, "Not connected"}, {CodexHookTrustStatus::checking, "Checking…"},
        {CodexHookTrustStatus::trusted, "Trusted"},            {CodexHookTrustStatus::needsTrust, "Awaiting trust"},
        {CodexHookTrustStatus::modified, "Awaiting renewed trust"}, {CodexHookTrustStatus::disabled, "Disabled"},
        {CodexHookTrustStatus::unavailable, "Unknown"},
    };
    for (const auto& [trust, text] : trusts) EXPECT_EQ(codexTrustText(trust), text);
}

// Drops headings and dividers, keeping each row as a title and value pair in list order.
std::vector<std::pair<std::string, std::string>> rows(const std::vector<DiagnosticsLine>& lines) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& line : lines)
        if (line.kind == DiagnosticsLine::Kind::row) out.emplace_back(line.title.toStdString(), line.value.toStdString());
    return out;
}

TEST(SettingsPresentersTest, ValueListOfAHealthyAndABrokenSetUp) {
    // The build number "unknown" gives no row, while the build environment is shown raw, here
    // "staging".
    const SettingsBuildValues build{"1.4.0", "unknown", "staging", "0123456789ab", "2026-12-01T10:00:00Z"};
    SettingsFacts healthy;
    healthy.readiness.port = kDefaultHookPort;
    healthy.lanAddress = "192.168.1.24";
    healthy.readiness.relay = RelayEndpoint::configured("https://relay.example.org", RelayEndpoint::Source::bundle);
    healthy.readiness.pairedDevices = 2;
    healthy.readiness.pushRegistrations = 1;
    healthy.claude = report(true, ApprovalConfiguration::complete);
    healthy.codexHookTrust = CodexHookTrustStatus::trusted;
    healthy.installationPath = "/usr/bin/gavelink";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Service", "Running"},
        {"Computer address", "192.168.1.24"},
        {"Port", "37645"},
        {"Local record storage", "Available"},
        {"Push service", "Configured"},
        {"Paired iPhones", "2"},
        {"Push registrations", "1"},
        {"Running environment", "Production"},
        {"Build environment", "staging"},
        {"Environment switching", "Disabled"},
        {"Launch override", "None"},
        {"Claude Code", "Connected"},
        {"Codex", "Not found"},
        {"Codex hook trust", "Trusted"},
        {"Current app", "/usr/bin/gavelink"},
        {"Git commit", "0123456789ab"},
        {"Git commit date", "2026-12-01T10:00:00Z"},
        {"Computer protocol version", "10"},
    };
    // Codex has no report in these facts, so it reads Not found, and the running environment is
    // Production since the facts leave it unset.
    const auto lines = diagnosticsLines(healthy, build, kEnglish);
    EXPECT_EQ(rows(lines), expected);
    using Kind = DiagnosticsLine::Kind;
    std::vector<Kind> shape;
    for (const auto& line : lines)
        if (line.kind != Kind::row) shape.push_back(line.kind);
    // The non-row lines alone must appear in this order, so the list is split into three headed
    // groups.
    EXPECT_EQ(shape, (std::vector<Kind>{Kind::heading, Kind::divider, Kind::heading, Kind::divider, Kind::heading}));

    SettingsFacts broken = healthy;
    broken.readiness.port = 0;
    broken.lanAddress.reset();
    broken.hasApprovalStorageIssue = true;
    broken.readiness.hasPushStorageIssue = true;
    broken.pushConfiguration.environment = PushConfiguration::Environment::dev;
    const auto brokenRows = rows(diagnosticsLines(broken, build, kEnglish));
    // Keyed by title so the broken checks do not depend on row order.
    const std::map<std::string, std::string> byTitle(brokenRows.begin(), brokenRows.end());
    EXPECT_EQ(byTitle.at("Service"), "Unavailable");
    EXPECT_EQ(byTitle.at("Computer address"), "Unavailable");
    EXPECT_EQ(byTitle.at("Port"), "0");
    EXPECT_EQ(byTitle.at("Local record storage"), "Unavailable");
    // With a push storage issue the registration count is shown as Unknown rather than the stored
    // 1.
    EXPECT_EQ(byTitle.at("Push registrations"), "Unknown");
    EXPECT_EQ(byTitle.at("Running environment"), "Development");

    APNSRegistrationMismatch mismatch;
    mismatch.receivedEnvironment = APNSEnvironment::development;
    mismatch.expectedEnvironment = APNSEnvironment::production;
    EXPECT_EQ(rows(pushConflictLines(mismatch, kEnglish)),
              (std::vector<std::pair<std::string, std::string>>{{"iPhone environment", "Development"},
                                                                {"Computer environment", "Production"}}));
}

// Every word the list chooses is read in the page's language, the environments too; only what the
// user's computer or the build wrote (an address, a path, a commit) stays as it is.
TEST(SettingsPresentersTest, TheValueListSpeaksThePagesLanguage) {
    SettingsFacts facts;
    facts.readiness.port = kDefaultHookPort;
    facts.lanAddress = "192.168.1.24";
    facts.pushConfiguration.environment = PushConfiguration::Environment::dev;
    facts.installationPath = "/usr/bin/gavelink";
    APNSRegistrationMismatch mismatch;
    mismatch.receivedEnvironment = APNSEnvironment::development;
    mismatch.expectedEnvironment = APNSEnvironment::production;
    // Matches values that read as lowercase words, optionally capitalized, like "Running",
    // "production" or "dev"; addresses, paths, numbers and the commit do not match and are
    // skipped.
    const QRegularExpression word(QStringLiteral("^[A-Za-z][a-z]+( [a-z]+)*$"));
    for (const SettingsBuildValues& build : {SettingsBuildValues{"1.4.0", "27", "production", "0123abc", "2026-12-01"},
                                             SettingsBuildValues{"1.4.0", "27", "dev", "0123abc", "2026-12-01"}}) {
        auto english = rows(diagnosticsLines(facts, build, kEnglish));
        for (const auto& row : rows(pushConflictLines(mismatch, kEnglish))) english.push_back(row);
        for (const char* language : {"zh-Hans", "zh-Hant", "ja"}) {
            const AppLocalization l(language);
            auto shown = rows(diagnosticsLines(facts, build, l));
            for (const auto& row : rows(pushConflictLines(mismatch, l))) shown.push_back(row);
            // Rows are compared by position, so every language must give the same number of rows
            // in the same order.
            ASSERT_EQ(shown.size(), english.size());
            for (size_t i = 0; i < shown.size(); ++i) {
                const std::string& value = english[i].second;
                if (!word.match(QString::fromStdString(value)).hasMatch()) continue;
                // Each English-looking value must differ in the other language, which means it was
                // translated.
                EXPECT_NE(shown[i].second, value) << language << ", " << english[i].first;
            }
        }
    }
}

// A build without a number shows its version alone, and a value the build left out ("unknown" from
// the build information) is said in the page's language, never as the English word.
TEST(SettingsPresentersTest, MissingBuildValuesAreNotShownAsAnEnglishWord) {
    struct Case {
        const char* language;
        const char* numbered;
        const char* unknownVersion;
        const char* unknown;
    } cases[] = {
        {"en", "1.4.0 (build 27)", "Unknown (build 27)", "Unknown"},
        {"ja", "1.4.0（ビルド 27）", "不明（ビルド 27）", "不明"},
        {"zh-Hans", "1.4.0（版本号 27）", "未知（版本号 27）", "未知"},
        {"zh-Hant", "1.4.0（建置版本 27）", "不明（建置版本 27）", "不明"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const AppLocalization l(c.language);
        EXPECT_EQ(versionText({"1.4.0", "27", {}, {}, {}}, l).toStdString(), c.numbered);
        // A build number of "unknown" leaves the version alone, with no build suffix.
        EXPECT_EQ(versionText({"1.4.0", "unknown", {}, {}, {}}, l).toStdString(), "1.4.0");
        EXPECT_EQ(versionText({"unknown", "27", {}, {}, {}}, l).toStdString(), c.unknownVersion);
        const auto shown = rows(diagnosticsLines({}, {"1.4.0", "unknown", "unknown", "unknown", "unknown"}, l));
        const std::map<std::string, std::string> byTitle(shown.begin(), shown.end());
        // Titles in the list are localized, so each is looked up through l.text.
        for (const char* title : {"Build environment", "Git commit", "Git commit date"})
            EXPECT_EQ(byTitle.at(l.text(title).toStdString()), c.unknown) << title;
    }
}

TEST(SettingsPresentersTest, SiteLinksFollowTheLanguageAndNeedARoot) {
    // Without a root there are no links at all.
    EXPECT_TRUE(siteLinks(std::nullopt, "en").empty());
    const QUrl root(QStringLiteral("https://gavelink.example.org/"));
    struct Case {
        std::string identifier;
        std::vector<std::string> urls;
    } cases[] = {
        {"zh-Hant",
         {"https://gavelink.example.org/zh-cn/", "https://gavelink.example.org/zh-cn/support/",
          "https://gavelink.example.org/zh-cn/privacy/", "https://gavelink.example.org/zh-cn/terms/"}},
        {"zh-Hans", {"https://gavelink.example.org/zh-cn/", "https://gavelink.example.org/zh-cn/support/",
                     "https://gavelink.example.org/zh-cn/privacy/", "https://gavelink.example.org/zh-cn/terms/"}},
        {"ja",
         {"https://gavelink.example.org/", "https://gavelink.example.org/support/",
          "https://gavelink.example.org/privacy/", "https://gavelink.example.org/terms/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        std::vector<std::string> urls;
        std::vector<std::string> titles;
        // Both Chinese identifiers use the zh-cn path and Japanese uses the root itself; the
        // titles are untranslated keys in a fixed order: website, support, privacy, terms.
        for (const auto& link : siteLinks(root, c.identifier)) {
            urls.push_back(link.url.toString().toStdString());
            titles.push_back(link.titleKey);
        }
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(titles, (std::vector<std::string>{"Gavelink Website", "Support", "Privacy Policy", "Terms of Use"}));
    }
}

}  // namespace
}  // namespace gavelink
