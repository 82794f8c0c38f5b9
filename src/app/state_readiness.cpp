/*
 * Builds plain snapshots of the application state for the overview, the settings page and the
 * support report, copying values from the service, pairing, settings and integration parts at the
 * moment of the call. The diagnostics snapshot embeds the readiness snapshot and adds its own
 * fields, so both come from the same reading of the state.
 */
#include "app/state_readiness.h"

#include "app/app_state.h"
#include "platform/files.h"

namespace gavelink {

AppReadiness readinessOf(const AppState& state) {
    const ServiceState& service = state.service();
    AppReadiness r;
    r.port = service.port();
    r.relay = service.relay();
    r.pairedDevices = static_cast<int>(state.pairing().pairings().size());
    // Counts registered devices; this is 0 while the registrations are still unknown.
    r.pushRegistrations = state.pairing().pushRegisteredDevices();
    r.projectCount = static_cast<int>(state.settings().allowlist().size());
    r.claude = state.integrations().claude();
    r.codex = state.integrations().codex();
    r.hasPushStorageIssue = service.pushStorageIssue().has_value();
    r.startError = service.startError();
    r.preferencesSetAside = state.settings().preferencesSetAside();
    return r;
}

DiagnosticsReport::Snapshot diagnosticsSnapshotOf(const AppState& state) {
    const ApprovalsState& approvals = state.approvals();
    DiagnosticsReport::Snapshot s;
    s.readiness = readinessOf(state);
    s.configuration = state.service().pushConfiguration();
    s.inApplications = state.integrations().inApplicationsFolder();
    // Either a read issue or a storage issue marks the approval storage as troubled.
    s.hasApprovalStorageIssue = approvals.approvalReadIssue().has_value() || approvals.approvalStorageIssue().has_value();
    s.codexTrust = state.integrations().codexHookTrust();
    s.lastPushMismatch = state.service().lastPushMismatch();
    s.home = homeDirectory().string();
    return s;
}

}  // namespace gavelink
