/*
 * Checks the plain-text diagnostics report against fixed golden texts. Each case starts from the
 * healthy snapshot, changes it through a lambda, and expects the healthy text with some lines
 * swapped by label and others inserted before the issues line. Fixed build values and a fixed
 * generation time keep the header stable. The report is compared as one string, so any change in
 * line order, label or value fails the case.
 */
#include "app/diagnostics_report.h"

#include <gtest/gtest.h>

#include <functional>

namespace gavelink {
namespace {

using Snapshot = DiagnosticsReport::Snapshot;

// These values appear, in this order, as the Version, Build, Git commit, Git commit date and Build
// environment lines of kHealthy.
const DiagnosticsReport::BuildValues kBuild{"1.4.0", "212", "0123abc", "2026-11-30T09:15:00+01:00", "release"};
// Passed as the report's time, so the Generated line does not depend on the clock.
constexpr std::time_t kGenerated = 1765537445;  // 2025-12-12T11:04:05Z

// Builds a snapshot whose report lists no issues. Each case gets a fresh copy, so no case's change
// reaches the next.
Snapshot healthy() {
    Snapshot s;
    // Equal to the default hook port shown in kHealthy, which gives "Uses default hook port:
    // true"; the "other port" case breaks that equality.
    s.readiness.port = 37645;
    s.readiness.relay = RelayEndpoint::configured("https://relay.example/v1", RelayEndpoint::Source::bundle);
    s.readiness.pairedDevices = 2;
    s.readiness.pushRegistrations = 2;
    s.readiness.projectCount = 3;
    s.readiness.claude.state = InstallState::installed(HookSelection::all());
    s.readiness.claude.approvalConfiguration = ApprovalConfiguration::complete;
    s.readiness.codex.state = InstallState::installed(HookSelection::all());
    s.readiness.codex.approvalConfiguration = ApprovalConfiguration::complete;
    // Kept equal to the readiness relay; the launch-environment cases then change the two together
    // or apart.
    s.configuration.endpoint = s.readiness.relay;
    s.inApplications = true;
    s.codexTrust = CodexHookTrustStatus::trusted;
    return s;
}

// Expected report for healthy(): groups are separated by blank lines, and there is no trailing
// newline, which golden() relies on when it splits and rejoins.
const char* const kHealthy =
    "Gavelink diagnostics\n"
    "Generated: 2025-12-12T11:04:05Z\n"
    "Version: 1.4.0\n"
    "Build: 212\n"
    "Git commit: 0123abc\n"
    "Git commit date: 2026-11-30T09:15:00+01:00\n"
    "Build environment: release\n"
    "Running environment: prod\n"
    "Environment switching: disabled\n"
    "Launch override: none\n"
    "Computer protocol version: 10\n"
    "App location: applications\n"
    "\n"
    "Service: running\n"
    "Port: 37645\n"
    "Default hook port: 37645\n"
    "Uses default hook port: true\n"
    "Agent hook target port: not_observed\n"
    "Local record storage: available\n"
    "Push relay: configured\n"
    "Paired iPhones: 2\n"
    "Push registrations: 2\n"
    "Push storage: available\n"
    "\n"
    "Claude Code: connected\n"
    "Claude Code configuration incomplete: false\n"
    "Claude Code references other app locations: false\n"
    "Codex: connected\n"
    "Codex configuration incomplete: false\n"
    "Codex references other app locations: false\n"
    "Codex hook trust: trusted\n"
    "\n"
    "Issues: none";

// The healthy text with whole lines replaced (matched by the text before ": ") and lines
// inserted before the issues line.
std::string golden(const std::vector<std::string>& replaced, const std::vector<std::string>& inserted = {}) {
    // Splits on '\n'. For example "a\nb" gives ["a", "b"], and the last piece is taken up to npos.
    std::vector<std::string> lines;
    std::string text = kHealthy;
    for (size_t start = 0;;) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (const auto& line : replaced) {
        // The label keeps ": " and is matched only at the start, so "Codex: " does not match
        // "Codex hook trust: trusted" and "Port: " does not match "Default hook port: 37645".
        const std::string label = line.substr(0, line.find(": ") + 2);
        bool found = false;
        for (auto& l : lines)
            if (l.rfind(label, 0) == 0) l = line, found = true;
        // A replacement whose label is not in the healthy text fails the case instead of being
        // dropped silently.
        EXPECT_TRUE(found) << label;
    }
    // end() - 2 is the blank line before "Issues: ...", so inserted lines follow "Codex hook
    // trust" inside the agent group.
    lines.insert(lines.end() - 2, inserted.begin(), inserted.end());
    std::string out;
    // Puts '\n' only between lines, matching kHealthy's lack of a trailing newline.
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Each case lists only the lines that differ from the healthy text; empty lists expect the healthy
// text exactly.
TEST(DiagnosticsReport, GoldenTexts) {
    struct Case {
        const char* name;
        std::function<void(Snapshot&)> change;
        std::vector<std::string> replaced;
        std::vector<std::string> inserted = {};
    } cases[] = {
        {"healthy", [](Snapshot&) {}, {}, {}},
        {"service down",
         [](Snapshot& s) { s.readiness.port = 0; },
         {"Service: unavailable", "Port: 0", "Uses default hook port: unknown", "Issues: service_unavailable"}},
        {"other port",
         [](Snapshot& s) { s.readiness.port = 50000; },
         {"Port: 50000", "Uses default hook port: false", "Issues: nondefault_hook_port"}},
        {"relay disabled by the launch environment",
         [](Snapshot& s) {
             // The chained assignment disables both the readiness relay and the configuration
             // endpoint.
             s.configuration.endpoint = s.readiness.relay = RelayEndpoint::disabled();
             s.configuration.hasLaunchOverride = true;
         },
         {"Launch override: active", "Push relay: disabled_by_launch_environment",
          "Issues: relay_disabled_by_launch_environment"}},
        {"override ignored by a production build",
         [](Snapshot& s) { s.configuration.hasLaunchOverride = true; },
         {"Launch override: ignored_by_production_build"}},
        {"switchable build with an environment relay",
         [](Snapshot& s) {
             // Unlike the previous case, a switchable dev configuration honours the override. The
             // environment relay is reported as configured_by_launch_environment, and the expected
             // issues line stays none.
             s.configuration.environment = PushConfiguration::Environment::dev;
             s.configuration.canSwitch = s.configuration.hasLaunchOverride = true;
             s.readiness.relay = RelayEndpoint::configured("http://127.0.0.1:9", RelayEndpoint::Source::environment);
         },
         {"Running environment: dev", "Environment switching: enabled", "Launch override: active",
          "Push relay: configured_by_launch_environment"}},
        {"relay unconfigured and invalid outside applications",
         [](Snapshot& s) {
             s.readiness.relay = RelayEndpoint::invalid("nonsense");
             s.inApplications = false;
             // Three faults give three issues, joined by ", " in the order the expected line
             // shows.
             s.hasApprovalStorageIssue = true;
         },
         {"App location: outside_applications", "Local record storage: unavailable", "Push relay: invalid",
          "Issues: relay_configuration_invalid, app_outside_applications, approval_storage_unavailable"}},
        {"Claude unreadable, Codex incomplete elsewhere and not found",
         [](Snapshot& s) {
             // A path in the third member turns "references other app locations" true;
             // cleanupOnly, like permissionOnly below, reads as incomplete configuration.
             s.readiness.claude = {InstallState::unreadable("bad JSON"), ApprovalConfiguration::cleanupOnly, {"/old/gavelink hook"}, {}};
             // Codex not found and trust not connected add no issues of their own; only its
             // incomplete configuration is listed.
             s.readiness.codex = {InstallState::agentNotFound(), ApprovalConfiguration::permissionOnly, {}, {}};
             s.codexTrust = CodexHookTrustStatus::notConnected;
         },
         {"Claude Code: configuration_unreadable", "Claude Code configuration incomplete: true",
          "Claude Code references other app locations: true", "Codex: not_found", "Codex configuration incomplete: true",
          "Codex hook trust: not_connected",
          "Issues: claude_configuration_unreadable, claude_configuration_incomplete, claude_other_app_locations, "
          "codex_configuration_incomplete"}},
        {"installed but not connected",
         [](Snapshot& s) { s.readiness.codex.state = InstallState::installed(HookSelection{false, true, true, true, true}); },
         {"Codex: not_connected"}},
        {"trust checking", [](Snapshot& s) { s.codexTrust = CodexHookTrustStatus::checking; }, {"Codex hook trust: checking"}},
        {"trust unavailable", [](Snapshot& s) { s.codexTrust = CodexHookTrustStatus::unavailable; }, {"Codex hook trust: unknown"}},
        {"trust needed", [](Snapshot& s) { s.codexTrust = CodexHookTrustStatus::needsTrust; },
         {"Codex hook trust: needs_trust", "Issues: codex_hooks_needs_trust"}},
        {"trust modified", [](Snapshot& s) { s.codexTrust = CodexHookTrustStatus::modified; },
         {"Codex hook trust: modified", "Issues: codex_hooks_modified"}},
        {"hooks disabled", [](Snapshot& s) { s.codexTrust = CodexHookTrustStatus::disabled; },
         {"Codex hook trust: disabled", "Issues: codex_hooks_disabled"}},
        {"push storage unavailable", [](Snapshot& s) { s.readiness.hasPushStorageIssue = true; },
         {"Push registrations: unknown", "Push storage: unavailable", "Issues: push_storage_unavailable"}},
        {"mismatch present",
         [](Snapshot& s) {
             // A past mismatch adds one historical line but no issue, so "Issues: none" stays.
             s.lastPushMismatch = APNSRegistrationMismatch{};
             s.lastPushMismatch->expectedEnvironment = APNSEnvironment::production;
             s.lastPushMismatch->receivedEnvironment = APNSEnvironment::development;
         },
         {}, {"Last push registration conflict (historical): iPhone=development, Computer=production"}},
    };
    // The snapshot is rebuilt for every case, so each lambda changes only a fresh copy.
    for (const auto& c : cases) {
        Snapshot s = healthy();
        c.change(s);
        EXPECT_EQ(DiagnosticsReport::text(kBuild, s, kGenerated), golden(c.replaced, c.inserted)) << c.name;
    }
}

}  // namespace
}  // namespace gavelink
