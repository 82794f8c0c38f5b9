#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/user_defaults.h"

namespace gavelink {

// The user's choices for Codex, kept in the user defaults under "codex.*".
class CodexIntegrationSettings {
public:
    static constexpr int kMinWaitSeconds = 5;
    static constexpr int kMaxWaitSeconds = 500;
    static constexpr int kDefaultWaitSeconds = 60;

    bool responseAlerts = true;
    bool remoteApprovals = true;
    bool activityTracking = true;

    CodexIntegrationSettings() = default;
    CodexIntegrationSettings(bool responseAlerts, bool remoteApprovals, bool activityTracking,
                             int64_t waitSeconds = kDefaultWaitSeconds);

    // How long a Codex permission request waits for a remote decision, always within 5...500:
    // the hook command gives up a little after 500 s, and a wait near 0 would expire approvals
    // before any phone saw them.
    int waitSeconds() const { return waitSeconds_; }
    // Takes `seconds` clamped to 5...500; the only way a wait gets in.
    void setWaitSeconds(int64_t seconds);

    // A missing or mistyped flag reads as true; the wait defaults to 60 and is clamped to 5...500
    // (the stored value itself is left alone).
    static CodexIntegrationSettings load(const UserDefaults& defaults);
    // Writes the four values as they are; stops at the first that cannot be saved and returns
    // its reason.
    std::optional<std::string> save(UserDefaults& defaults) const;

    bool operator==(const CodexIntegrationSettings&) const = default;

private:
    int waitSeconds_ = kDefaultWaitSeconds;
};

}  // namespace gavelink
