/*
 * Turns settings facts, build values and relay state into the texts and targets the settings page
 * shows, without touching any widget. Small private helpers decide whether a build value was named
 * at all and read environment names in the reader's language. The public functions combine these
 * helpers into the version line, the push service text, catalogue keys for the override, install
 * and trust states, and the whole diagnostics list from top to bottom. The catalogue-key functions
 * return untranslated keys that diagnosticsLines passes through the localisation, so those strings
 * must match catalogue entries. Site links come from an optional site root, which is read from a
 * raw build value and dropped when that value is not an absolute address with a host.
 */
#include "ui/pages/settings_presenters.h"

#include "platform/build_info.h"
#include "ui/main/main_presenters.h"

namespace gavelink {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The push environments in the reader's language; only the copied report keeps its fixed tokens.
QString environmentText(bool production, const AppLocalization& l) {
    return l.text(production ? "Production" : "Development");
}

// A value counts as named only when it is non-empty and not the literal "unknown", so an empty
// build field and one the build marked unknown read alike.
bool named(const std::string& buildValue) { return !buildValue.empty() && buildValue != "unknown"; }

// What the build wrote, as it wrote it; one it left out in the reader's language.
QString buildValueText(const std::string& value, const AppLocalization& l) {
    return named(value) ? qs(value) : l.text("Unknown");
}

// The build names its environment in its own words: the two usual ones are read in the reader's
// language, any other as the build wrote it.
QString buildEnvironmentText(const std::string& environment, const AppLocalization& l) {
    // Matching is exact and case-sensitive, so "Production" or "PROD" fall through and are shown
    // as the build wrote them.
    if (environment == "production" || environment == "prod") return environmentText(true, l);
    if (environment == "development" || environment == "dev") return environmentText(false, l);
    return buildValueText(environment, l);
}

}  // namespace

// Reads each build field from BuildInfo on every call, in the order the struct declares them:
// version, build, environment, commit and commit date.
SettingsBuildValues SettingsBuildValues::current() {
    return {BuildInfo::version(), BuildInfo::build(), BuildInfo::environment(), BuildInfo::gitCommit(),
            BuildInfo::gitDate()};
}

QString versionText(const SettingsBuildValues& build, const AppLocalization& localization) {
    // A build without a number (any built from a checkout) shows its version alone.
    const QString version = buildValueText(build.version, localization);
    // Example: version "1.2" with build "34" gives "1.2 (build 34)". With build "" or "unknown"
    // the result is "1.2" alone. A missing version reads as the localised "Unknown".
    if (!named(build.build)) return version;
    return localization.text("%1 (build %2)", {version, qs(build.build)});
}

QString pushServiceText(const RelayEndpoint& relay, const AppLocalization& localization) {
    switch (relay.kind) {
    case RelayEndpoint::Kind::configured:
        // Only a loopback relay shows its address; any other configured relay is named only by
        // where its configuration came from.
        if (relay.isLoopback()) {
            const QUrl url(qs(relay.text));
            QString host = url.host();
            if (host.isEmpty()) return QStringLiteral("localhost");
            // An address literal with colons needs its brackets back before a port can follow it.
            if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
            if (url.port() >= 0) host += QLatin1Char(':') + QString::number(url.port());
            return host;
        }
        return localization.text(relay.source == RelayEndpoint::Source::environment ? "Configured by launch environment"
                                                                                    : "Configured");
    case RelayEndpoint::Kind::invalid: return localization.text("Invalid configuration");
    case RelayEndpoint::Kind::disabled: return localization.text("Disabled by launch environment");
    case RelayEndpoint::Kind::unconfigured: return localization.text("Not configured");
    case RelayEndpoint::Kind::unavailable: return localization.text("Unavailable");
    }
    // Reached only when relay.kind holds a value outside the listed enumerators, since each case
    // above returns.
    return localization.text("Not configured");
}

const char* launchOverrideText(const PushConfiguration& configuration, const RelayEndpoint& relay) {
    if (!configuration.hasLaunchOverride) return "None";
    // An override reads as active when the configuration may switch, or when the relay it produced
    // is the disabled one; any other override was not applied.
    if (configuration.canSwitch) return "Active";
    if (relay == RelayEndpoint::disabled()) return "Active";
    return "Ignored by production build";
}

// Checks run in priority order: unreadable settings come first, then absence, then a half-finished
// approval setup. Only a complete install reports whether its selection is connected.
const char* installStateText(const InstallReport& report) {
    if (report.state.isUnreadable()) return "Settings unreadable";
    if (!report.state.isInstalled()) return "Not found";
    if (report.approvalConfiguration == ApprovalConfiguration::permissionOnly ||
        report.approvalConfiguration == ApprovalConfiguration::cleanupOnly)
        return "Setup incomplete";
    return report.state.installedSelection().connected ? "Connected" : "Not connected";
}

const char* codexTrustText(CodexHookTrustStatus trust) {
    switch (trust) {
    case CodexHookTrustStatus::notConnected: return "Not connected";
    case CodexHookTrustStatus::checking: return "Checking…";
    case CodexHookTrustStatus::trusted: return "Trusted";
    case CodexHookTrustStatus::needsTrust: return "Awaiting trust";
    case CodexHookTrustStatus::modified: return "Awaiting renewed trust";
    case CodexHookTrustStatus::disabled: return "Disabled";
    case CodexHookTrustStatus::unavailable: return "Unknown";
    }
    return "Unknown";
}

// The order here is the order the page renders. Headings and row titles go through the catalogue,
// but the Claude Code and Codex titles stay untranslated names.
std::vector<DiagnosticsLine> diagnosticsLines(const SettingsFacts& facts, const SettingsBuildValues& build,
                                              const AppLocalization& l) {
    using Kind = DiagnosticsLine::Kind;
    auto heading = [&](const char* key) { return DiagnosticsLine{Kind::heading, l.text(key), {}}; };
    auto row = [&](const char* key, QString value) { return DiagnosticsLine{Kind::row, l.text(key), std::move(value)}; };
    const DiagnosticsLine divider{Kind::divider, {}, {}};
    // A port of zero counts as the service not running: the Service row reads Unavailable while
    // the Port row still shows 0.
    const AppReadiness& r = facts.readiness;
    return {
        heading("Service and push"),
        row("Service", l.text(r.port != 0 ? "Running" : "Unavailable")),
        row("Computer address", facts.lanAddress ? qs(*facts.lanAddress) : l.text("Unavailable")),
        row("Port", QString::number(r.port)),
        row("Local record storage", l.text(facts.hasApprovalStorageIssue ? "Unavailable" : "Available")),
        row("Push service", pushServiceText(r.relay, l)),
        row("Paired iPhones", QString::number(r.pairedDevices)),
        row("Push registrations",
            r.hasPushStorageIssue ? l.text("Unknown") : QString::number(r.pushRegistrations)),
        divider,
        heading("Environment and integrations"),
        row("Running environment",
            environmentText(facts.pushConfiguration.environment == PushConfiguration::Environment::prod, l)),
        row("Build environment", buildEnvironmentText(build.environment, l)),
        row("Environment switching", l.text("Disabled")),
        row("Launch override", l.text(launchOverrideText(facts.pushConfiguration, r.relay))),
        {Kind::row, QStringLiteral("Claude Code"), l.text(installStateText(facts.claude))},
        {Kind::row, QStringLiteral("Codex"), l.text(installStateText(facts.codex))},
        row("Codex hook trust", l.text(codexTrustText(facts.codexHookTrust))),
        divider,
        heading("Application information"),
        row("Current app", qs(facts.installationPath)),
        row("Git commit", buildValueText(build.gitCommit, l)),
        row("Git commit date", buildValueText(build.gitDate, l)),
        row("Computer protocol version", QString::fromLatin1(kProtocolVersionText)),
    };
}

// Each environment is reduced to production or not, so any value other than production reads as
// Development.
std::vector<DiagnosticsLine> pushConflictLines(const APNSRegistrationMismatch& mismatch, const AppLocalization& l) {
    return {
        {DiagnosticsLine::Kind::row, l.text("iPhone environment"),
         environmentText(mismatch.receivedEnvironment == APNSEnvironment::production, l)},
        {DiagnosticsLine::Kind::row, l.text("Computer environment"),
         environmentText(mismatch.expectedEnvironment == APNSEnvironment::production, l)},
    };
}

// The order is fixed: the site itself with an empty page name, then support, privacy and terms,
// all built for the given locale.
std::vector<SiteLink> siteLinks(const std::optional<QUrl>& siteRoot, const std::string& localeIdentifier) {
    if (!siteRoot) return {};
    return {
        {"Gavelink Website", helpPageUrl(*siteRoot, localeIdentifier, QString())},
        {"Support", helpPageUrl(*siteRoot, localeIdentifier, QStringLiteral("support"))},
        {"Privacy Policy", helpPageUrl(*siteRoot, localeIdentifier, QStringLiteral("privacy"))},
        {"Terms of Use", helpPageUrl(*siteRoot, localeIdentifier, QStringLiteral("terms"))},
    };
}

std::optional<QUrl> configuredSiteRoot() {
    const auto text = BuildInfo::rawValue("GavelinkWebsiteURL");
    if (!text) return std::nullopt;
    const QUrl url(qs(*text), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    return url;
}

}  // namespace gavelink
