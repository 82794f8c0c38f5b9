#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "app/app_readiness.h"
#include "integrations/codex_hook_trust_status.h"
#include "phone/apns_token_store.h"
#include "phone/push_configuration.h"

namespace gavelink {

// The plain-text report the user copies for support. Every word in it is a fixed English token,
// the same in every interface language, and it holds no secret and no path of the user's files.
struct DiagnosticsReport {
    struct Snapshot {
        AppReadiness readiness;
        PushConfiguration configuration;
        bool inApplications = false;
        bool hasApprovalStorageIssue = false;
        CodexHookTrustStatus codexTrust = CodexHookTrustStatus::notConnected;
        std::optional<APNSRegistrationMismatch> lastPushMismatch;
        // The user's home folder, written as "~" in the paths the report names.
        std::string home;
    };

    struct BuildValues {
        std::string version, build, gitCommit, gitDate, environment;
    };

    static std::string text(const BuildValues& build, const Snapshot& snapshot, std::time_t generated);
    // The report of this build, generated now.
    static std::string textNow(const Snapshot& snapshot);
};

}  // namespace gavelink
