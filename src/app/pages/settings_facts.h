#pragma once

#include <optional>
#include <string>

#include "app/app_readiness.h"
#include "integrations/agent_config_installer.h"
#include "integrations/codex_hook_trust_status.h"
#include "phone/apns_token_store.h"
#include "phone/push_configuration.h"

namespace gavelink {

// Everything the settings page reads of the application state, taken in one go.
struct SettingsFacts {
    // Port, relay, paired devices, push registrations and the push-storage problem.
    AppReadiness readiness;
    std::optional<std::string> lanAddress;
    bool hasApprovalStorageIssue = false;
    InstallReport claude;
    InstallReport codex;
    CodexHookTrustStatus codexHookTrust = CodexHookTrustStatus::notConnected;
    std::optional<APNSRegistrationMismatch> lastPushMismatch;
    PushConfiguration pushConfiguration;
    std::string installationPath;  // the executable
    bool inApplicationsFolder = true;
};

}  // namespace gavelink
