#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_localization.h"
#include "integrations/agent_config_installer.h"
#include "phone/push_configuration.h"
#include "platform/user_defaults.h"

namespace gavelink {

inline constexpr uint16_t kDefaultHookPort = 37645;

// Where the program runs from.
struct AppInstallation {
    std::filesystem::path url;  // the executable, links resolved
    // Runs from a temporary mount (an AppImage) or a translocated copy: installing hooks would
    // point the agents at a path that goes away.
    bool isOnDiskImage = false;

    // `environment` reads a variable (APPIMAGE, TMPDIR); the process's own by default.
    static AppInstallation current(const std::filesystem::path& executable,
                                   const std::function<std::optional<std::string>(const char*)>& environment = {});

    // True when the folder holding the executable is exactly /usr/bin, /usr/local/bin or
    // ~/.local/bin (each compared with its links resolved); sub-folders do not count.
    static bool isInApplicationsFolder(const std::filesystem::path& url, const std::filesystem::path& home);
    static bool isInApplicationsFolder(const std::filesystem::path& url);
};

// What the overview, the settings page and the diagnostics report know about the set-up.
struct AppReadiness {
    uint16_t port = 0;
    RelayEndpoint relay;
    int pairedDevices = 0;
    int pushRegistrations = 0;
    int projectCount = 0;
    InstallReport claude;
    InstallReport codex;
    bool hasPushStorageIssue = false;
    // Why the service did not start, when it did not.
    std::optional<UiText> startError;
    // Damaged preferences moved aside at this run's start.
    std::optional<UserDefaults::SetAside> preferencesSetAside;

    struct OverviewNotice {
        enum class Kind { service, notifications, preferences };
        enum class Reason {
            serviceUnavailable,
            portMismatch,
            relayDisabled,
            relayUnconfigured,
            relayInvalid,
            relayUnavailable,
            pushStorage,
            preferencesSetAside
        };

        Kind id = Kind::service;
        std::vector<Reason> reasons;
        // Sentences that follow the reasons' own: which file, what it costs.
        std::vector<UiText> details = {};

        // A catalogue key.
        std::string title() const;
        bool operator==(const OverviewNotice&) const = default;
    };

    // The service notice first, then the notifications notice, then the preferences notice; each
    // only when it has a reason.
    std::vector<OverviewNotice> notices() const;
};

// What the user is told of set-aside preferences: where the file was and is now, and what it held.
std::vector<UiText> preferencesSetAsideDetails(const UserDefaults::SetAside& setAside);

const char* rawValue(AppReadiness::OverviewNotice::Kind kind);

// The push-registration state the overview's connections list summarises.
struct PushRegistrationState {
    enum class Case { registered, notPaired, pending, unknown };
    Case state = Case::notPaired;
    int count = 0;  // registered only

    static PushRegistrationState of(const AppReadiness& readiness);
};

UiText pushSummary(const PushRegistrationState& state);

}  // namespace gavelink
