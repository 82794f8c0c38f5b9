#pragma once

#include "app/app_readiness.h"
#include "app/diagnostics_report.h"

namespace gavelink {

class AppState;

// What the overview and the settings page know about the set-up, gathered from the state's parts.
AppReadiness readinessOf(const AppState& state);
// The same with what the support report adds: the push configuration, the install location, the
// approval storage, Codex's trust and the last push mismatch.
DiagnosticsReport::Snapshot diagnosticsSnapshotOf(const AppState& state);

}  // namespace gavelink
