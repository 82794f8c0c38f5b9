/*
 * Builds the support diagnostics text from fixed English tokens, one "Label: value" per line.
 * text() writes a header of build and environment facts, then a service block with start-error,
 * relay and preferences notes spliced in. Per-agent lines for Claude Code and Codex follow, and
 * finally one comma-separated issues line gathered from readiness notices, app location, storage,
 * agent configuration and Codex trust. The helpers map each enum or flag to its token, and
 * textNow() supplies this build's values and the current time.
 */
#include "app/diagnostics_report.h"

#include <vector>

#include "bridge/protocol.h"
#include "platform/build_info.h"
#include "platform/text.h"

namespace gavelink {

namespace {

// Formats epoch seconds as UTC with a trailing Z; if gmtime_r fails, or strftime returns 0 because
// the text does not fit, the report says "unknown".
std::string utcTimestamp(std::time_t t) {
    std::tm tm{};
    char buffer[32] = "";
    if (!gmtime_r(&t, &tm) || std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return "unknown";
    return buffer;
}

// An override is active when this build can switch environments or when it disabled the relay;
// otherwise a production build ignored it.
const char* launchOverrideWord(const PushConfiguration& c) {
    if (!c.hasLaunchOverride) return "none";
    if (c.canSwitch || c.endpoint.kind == RelayEndpoint::Kind::disabled) return "active";
    return "ignored_by_production_build";
}

const char* relayWord(const RelayEndpoint& relay) {
    switch (relay.kind) {
        case RelayEndpoint::Kind::configured:
            return relay.source == RelayEndpoint::Source::environment ? "configured_by_launch_environment" : "configured";
        case RelayEndpoint::Kind::invalid: return "invalid";
        case RelayEndpoint::Kind::disabled: return "disabled_by_launch_environment";
        case RelayEndpoint::Kind::unconfigured: return "unconfigured";
        case RelayEndpoint::Kind::unavailable: return "unavailable";
    }
    // Reached only for a kind value outside the listed enumerators.
    return "unconfigured";
}

const char* stateWord(const InstallState& state) {
    // Unreadability is checked first, so an unreadable configuration reads as such rather than as
    // installed or not found.
    if (state.isUnreadable()) return "configuration_unreadable";
    if (state.isInstalled()) return state.installedSelection().connected ? "connected" : "not_connected";
    return "not_found";
}

// Only the permission-only and cleanup-only configurations count as incomplete; any other value
// reads as complete.
bool isIncomplete(const InstallReport& report) {
    return report.approvalConfiguration == ApprovalConfiguration::permissionOnly ||
           report.approvalConfiguration == ApprovalConfiguration::cleanupOnly;
}

// The status's own word, except that a trust that could not be learnt reads as "unknown".
std::string trustWord(CodexHookTrustStatus status) {
    if (status == CodexHookTrustStatus::unavailable) return "unknown";
    return std::string(codexHookTrustName(status));
}

const char* reasonCode(AppReadiness::OverviewNotice::Reason reason) {
    using R = AppReadiness::OverviewNotice::Reason;
    switch (reason) {
        case R::serviceUnavailable: return "service_unavailable";
        case R::portMismatch: return "nondefault_hook_port";
        case R::relayDisabled: return "relay_disabled_by_launch_environment";
        case R::relayUnconfigured: return "relay_unconfigured";
        case R::relayInvalid: return "relay_configuration_invalid";
        case R::relayUnavailable: return "relay_library_unavailable";
        case R::pushStorage: return "push_storage_unavailable";
        case R::preferencesSetAside: return "preferences_set_aside";
    }
    // Reached only for a reason value outside the listed cases.
    return "unknown";
}

const char* environmentWord(APNSEnvironment environment) {
    return environment == APNSEnvironment::production ? "production" : "development";
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string DiagnosticsReport::text(const BuildValues& build, const Snapshot& snapshot, std::time_t generated) {
    const AppReadiness& r = snapshot.readiness;
    const PushConfiguration& c = snapshot.configuration;
    // Port 0 means the service is not running, so "Uses default hook port" reads unknown rather
    // than comparing 0 with the default.
    std::vector<std::string> lines{
        "Gavelink diagnostics",
        "Generated: " + utcTimestamp(generated),
        "Version: " + build.version,
        "Build: " + build.build,
        "Git commit: " + build.gitCommit,
        "Git commit date: " + build.gitDate,
        "Build environment: " + build.environment,
        std::string("Running environment: ") + (c.environment == PushConfiguration::Environment::prod ? "prod" : "dev"),
        std::string("Environment switching: ") + (c.canSwitch ? "enabled" : "disabled"),
        std::string("Launch override: ") + launchOverrideWord(c),
        "Computer protocol version: " + std::to_string(kBridgeProtocolVersion),
        std::string("App location: ") + (snapshot.inApplications ? "applications" : "outside_applications"),
        "",
        std::string("Service: ") + (r.port == 0 ? "unavailable" : "running"),
        "Port: " + std::to_string(r.port),
        "Default hook port: " + std::to_string(kDefaultHookPort),
        std::string("Uses default hook port: ") + (r.port == 0 ? "unknown" : flag(r.port == kDefaultHookPort)),
        "Agent hook target port: not_observed",
        std::string("Local record storage: ") + (snapshot.hasApprovalStorageIssue ? "unavailable" : "available"),
        std::string("Push relay: ") + relayWord(r.relay),
        "Paired iPhones: " + std::to_string(r.pairedDevices),
        "Push registrations: " + (r.hasPushStorageIssue ? std::string("unknown") : std::to_string(r.pushRegistrations)),
        std::string("Push storage: ") + (r.hasPushStorageIssue ? "unavailable" : "available"),
        "",
    };
    // The files a start error or set-aside preferences name, in English, the home folder as "~".
    auto english = [&](const std::vector<UiText>& texts) {
        std::string out;
        for (const auto& t : texts) {
            // Each text's placeholders are filled from its arguments, strings as they stand and
            // integers in decimal, and the filled texts are joined by single spaces.
            std::vector<std::string> values;
            for (const UiValue& v : t.arguments)
                values.push_back(std::holds_alternative<std::string>(v) ? std::get<std::string>(v)
                                                                        : std::to_string(std::get<int64_t>(v)));
            out += (out.empty() ? "" : " ") + fillPlaceholders(t.key, values);
        }
        // A home of at most one character, such as "/", is skipped because it would match every
        // absolute path. For home "/home/user", "/home/user/.codex/hooks.json" becomes
        // "~/.codex/hooks.json".
        if (snapshot.home.size() > 1) {
            const std::string prefix = snapshot.home + "/";
            // The search resumes two characters on, just past the "~/" written in, so replaced
            // text is not matched again.
            for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 2))
                out.replace(at, prefix.size(), "~/");
        }
        return out;
    };
    std::vector<std::string> notes;
    // A start error is noted only while the port is 0, so an error is left out once the service
    // runs.
    if (r.port == 0 && r.startError) notes.push_back("Start error: " + english({*r.startError}));
    if (r.relay.kind == RelayEndpoint::Kind::unavailable) notes.push_back("Push relay problem: " + r.relay.text);
    if (r.preferencesSetAside)
        notes.push_back("Preferences set aside: " + english(preferencesSetAsideDetails(*r.preferencesSetAside)));
    lines.insert(lines.end() - 1, notes.begin(), notes.end());  // before the blank line ending the service block
    // Each agent gets three lines: its state, whether its configuration is incomplete, and whether
    // its commands name other app locations.
    for (const auto& [name, report] : {std::pair<const char*, const InstallReport*>{"Claude Code", &r.claude},
                                       std::pair<const char*, const InstallReport*>{"Codex", &r.codex}}) {
        lines.push_back(std::string(name) + ": " + stateWord(report->state));
        lines.push_back(std::string(name) + " configuration incomplete: " + flag(isIncomplete(*report)));
        lines.push_back(std::string(name) + " references other app locations: " + flag(!report->foreignCommands.empty()));
    }
    lines.push_back(std::string("Codex hook trust: ") + trustWord(snapshot.codexTrust));
    // Written only when a mismatch was recorded; it gives the environment the iPhone sent and the
    // one this computer expected.
    if (const auto& mismatch = snapshot.lastPushMismatch)
        lines.push_back(std::string("Last push registration conflict (historical): iPhone=") +
                        environmentWord(mismatch->receivedEnvironment) +
                        ", Computer=" + environmentWord(mismatch->expectedEnvironment));

    // Issue codes keep the order they are gathered in: the notices' reasons, then app location,
    // approval storage, per-agent codes for Claude before Codex, and last Codex trust.
    std::vector<std::string> issues;
    for (const auto& notice : r.notices())
        for (auto reason : notice.reasons) issues.push_back(reasonCode(reason));
    if (!snapshot.inApplications) issues.push_back("app_outside_applications");
    if (snapshot.hasApprovalStorageIssue) issues.push_back("approval_storage_unavailable");
    for (const auto& [id, report] : {std::pair<const char*, const InstallReport*>{"claude", &r.claude},
                                     std::pair<const char*, const InstallReport*>{"codex", &r.codex}}) {
        if (report->state.isUnreadable()) issues.push_back(std::string(id) + "_configuration_unreadable");
        if (isIncomplete(*report)) issues.push_back(std::string(id) + "_configuration_incomplete");
        if (!report->foreignCommands.empty()) issues.push_back(std::string(id) + "_other_app_locations");
    }
    // Only these three trust states are issues, each written as "codex_hooks_" followed by the
    // status's own name. Unavailable and the other states add nothing here.
    switch (snapshot.codexTrust) {
        case CodexHookTrustStatus::needsTrust:
        case CodexHookTrustStatus::modified:
        case CodexHookTrustStatus::disabled: issues.push_back(std::string("codex_hooks_") + trustWord(snapshot.codexTrust)); break;
        default: break;
    }
    // The leading newline leaves an empty line before the issues line once the lines are joined.
    std::string issueLine = "\nIssues: ";
    if (issues.empty()) issueLine += "none";
    for (size_t i = 0; i < issues.size(); ++i) issueLine += (i ? ", " : "") + issues[i];
    lines.push_back(issueLine);

    // Lines are joined with '\n' between them and no trailing newline.
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string DiagnosticsReport::textNow(const Snapshot& snapshot) {
    // Passes the build values in the order BuildValues declares its fields, with the current
    // wall-clock time.
    return text({BuildInfo::version(), BuildInfo::build(), BuildInfo::gitCommit(), BuildInfo::gitDate(),
                 BuildInfo::environment()},
                snapshot, std::time(nullptr));
}

}  // namespace gavelink
