#pragma once

#include <optional>
#include <string>

#include "platform/user_defaults.h"

namespace gavelink {

// The user's choices for Codex, kept in the user defaults under "codex.*".
struct CodexIntegrationSettings {
    static constexpr int kMinWaitSeconds = 5;
    static constexpr int kMaxWaitSeconds = 500;
    static constexpr int kDefaultWaitSeconds = 60;

    bool responseAlerts = true;
    bool remoteApprovals = true;
    bool activityTracking = true;
    // How long a Codex permission request waits for a remote decision.
    int waitSeconds = kDefaultWaitSeconds;

    // A missing or mistyped flag reads as true; the wait defaults to 60 and is clamped to 5...500
    // (the stored value itself is left alone).
    static CodexIntegrationSettings load(const UserDefaults& defaults);
    // Writes the four values as they are; stops at the first that cannot be saved and returns
    // its reason.
    std::optional<std::string> save(UserDefaults& defaults) const;

    bool operator==(const CodexIntegrationSettings&) const = default;
};

}  // namespace gavelink
