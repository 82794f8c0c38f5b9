#include "integrations/codex_integration_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace gavelink {

namespace {

constexpr const char* kResponseAlerts = "codex.responseAlerts";
constexpr const char* kRemoteApprovals = "codex.remoteApprovals";
constexpr const char* kActivityTracking = "codex.activityTracking";
constexpr const char* kWaitSeconds = "codex.approvalWaitSeconds";

// The stored wait as a whole number of seconds, saturated to the int64 range; nothing when the
// value is not a whole number.
std::optional<int64_t> storedWait(const UserDefaults& defaults) {
    auto value = defaults.value(kWaitSeconds);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        uint64_t u = value->get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

CodexIntegrationSettings::CodexIntegrationSettings(bool responseAlerts, bool remoteApprovals, bool activityTracking,
                                                   int64_t waitSeconds)
    : responseAlerts(responseAlerts), remoteApprovals(remoteApprovals), activityTracking(activityTracking) {
    setWaitSeconds(waitSeconds);
}

void CodexIntegrationSettings::setWaitSeconds(int64_t seconds) {
    waitSeconds_ = static_cast<int>(std::clamp<int64_t>(seconds, kMinWaitSeconds, kMaxWaitSeconds));
}

CodexIntegrationSettings CodexIntegrationSettings::load(const UserDefaults& defaults) {
    CodexIntegrationSettings s;
    s.responseAlerts = defaults.boolValue(kResponseAlerts).value_or(true);
    s.remoteApprovals = defaults.boolValue(kRemoteApprovals).value_or(true);
    s.activityTracking = defaults.boolValue(kActivityTracking).value_or(true);
    s.setWaitSeconds(storedWait(defaults).value_or(kDefaultWaitSeconds));
    return s;
}

std::optional<std::string> CodexIntegrationSettings::save(UserDefaults& defaults) const {
    if (auto failure = defaults.set(kResponseAlerts, responseAlerts)) return failure;
    if (auto failure = defaults.set(kRemoteApprovals, remoteApprovals)) return failure;
    if (auto failure = defaults.set(kActivityTracking, activityTracking)) return failure;
    return defaults.set(kWaitSeconds, waitSeconds_);
}

}  // namespace gavelink
