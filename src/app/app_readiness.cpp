#include "app/app_readiness.h"

#include "bridge/allowlist.h"

#include <cstdlib>
#include <system_error>

namespace gavelink {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

std::optional<std::string> processVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

AppInstallation AppInstallation::current(const fs::path& executable,
                                         const std::function<std::optional<std::string>(const char*)>& environment) {
    auto variable = environment ? environment : processVariable;
    AppInstallation installation;
    installation.url = resolved(executable);

    for (const auto& component : installation.url)
        if (component == "AppTranslocation") installation.isOnDiskImage = true;

    // An AppImage runs from a mount named ".mount_*" directly in the temporary folder; the runtime
    // also sets APPIMAGE. Both must hold: a shell started from an AppImage passes APPIMAGE on to
    // programs that are installed normally.
    auto appImage = variable("APPIMAGE");
    if (appImage && !appImage->empty()) {
        std::vector<fs::path> temporaries{"/tmp"};
        if (auto tmp = variable("TMPDIR"); tmp && !tmp->empty()) temporaries.push_back(resolved(*tmp));
        for (fs::path folder = installation.url.parent_path(); folder.has_relative_path();
             folder = folder.parent_path()) {
            const std::string name = folder.filename().string();
            if (name.rfind(".mount_", 0) != 0) continue;
            for (const auto& tmp : temporaries)
                if (folder.parent_path() == tmp) installation.isOnDiskImage = true;
        }
    }
    return installation;
}

bool AppInstallation::isInApplicationsFolder(const fs::path& url, const fs::path& home) {
    const fs::path folder = url.lexically_normal().parent_path();
    std::vector<fs::path> applications{"/usr/bin", "/usr/local/bin"};
    if (!home.empty()) applications.push_back(home / ".local" / "bin");
    for (const auto& candidate : applications)
        if (folder == candidate || folder == resolved(candidate)) return true;
    return false;
}

bool AppInstallation::isInApplicationsFolder(const fs::path& url) {
    const char* home = std::getenv("HOME");
    return isInApplicationsFolder(url, home ? fs::path(home) : fs::path());
}

std::string AppReadiness::OverviewNotice::title() const {
    if (id == Kind::notifications) return "Remote notifications are unavailable";
    if (id == Kind::preferences) return "Damaged preferences were set aside";
    for (Reason reason : reasons)
        if (reason == Reason::serviceUnavailable) return "Computer service is unavailable";
    return "Service is not using the default Hook port";
}

std::vector<AppReadiness::OverviewNotice> AppReadiness::notices() const {
    using Notice = OverviewNotice;
    std::vector<Notice> out;
    if (port == 0) {
        out.push_back({Notice::Kind::service, {Notice::Reason::serviceUnavailable}});
        if (startError) out.back().details.push_back(*startError);
    } else if (port != kDefaultHookPort)
        out.push_back({Notice::Kind::service, {Notice::Reason::portMismatch}});

    std::vector<Notice::Reason> reasons;
    switch (relay.kind) {
        case RelayEndpoint::Kind::configured: break;
        case RelayEndpoint::Kind::invalid: reasons.push_back(Notice::Reason::relayInvalid); break;
        case RelayEndpoint::Kind::disabled: reasons.push_back(Notice::Reason::relayDisabled); break;
        case RelayEndpoint::Kind::unconfigured: reasons.push_back(Notice::Reason::relayUnconfigured); break;
        case RelayEndpoint::Kind::unavailable: reasons.push_back(Notice::Reason::relayUnavailable); break;
    }
    if (hasPushStorageIssue) reasons.push_back(Notice::Reason::pushStorage);
    if (!reasons.empty()) out.push_back({Notice::Kind::notifications, std::move(reasons)});
    if (preferencesSetAside)
        out.push_back({Notice::Kind::preferences, {Notice::Reason::preferencesSetAside},
                       preferencesSetAsideDetails(*preferencesSetAside)});
    return out;
}

std::vector<UiText> preferencesSetAsideDetails(const UserDefaults::SetAside& setAside) {
    std::vector<UiText> out;
    if (setAside.movedTo.empty())
        out.push_back({"The file %1 could not be moved aside.", {setAside.file.string()}});
    else
        out.push_back({"The file %1 was moved to %2.", {setAside.file.string(), setAside.movedTo.string()}});
    std::string names;
    for (const auto& key : setAside.keys) {
        names += names.empty() ? "" : ", ";
        names += key.name;
        // The project list is what requests need to reach Gavelink at all: say how long it was.
        if (key.name == Allowlist::kKey && key.items && *key.items > 0)
            out.push_back({"Project folders it listed: %1. Until they are added again, agents' requests pass "
                           "Gavelink by.",
                           {std::to_string(*key.items)}});
    }
    if (names.empty())
        out.push_back({"No setting could be read from it.", {}});
    else
        out.push_back({"Settings it held: %1.", {names}});
    return out;
}

const char* rawValue(AppReadiness::OverviewNotice::Kind kind) {
    switch (kind) {
        case AppReadiness::OverviewNotice::Kind::service: return "service";
        case AppReadiness::OverviewNotice::Kind::notifications: return "notifications";
        case AppReadiness::OverviewNotice::Kind::preferences: return "preferences";
    }
    return "service";
}

PushRegistrationState PushRegistrationState::of(const AppReadiness& readiness) {
    if (readiness.pairedDevices == 0) return {Case::notPaired};
    if (readiness.hasPushStorageIssue) return {Case::unknown};
    if (readiness.pushRegistrations == 0) return {Case::pending};
    return {Case::registered, readiness.pushRegistrations};
}

UiText pushSummary(const PushRegistrationState& state) {
    switch (state.state) {
        case PushRegistrationState::Case::registered:
            return {"Paired · Push registrations: %1", {std::to_string(state.count)}};
        case PushRegistrationState::Case::notPaired: return {"Not paired", {}};
        case PushRegistrationState::Case::pending: return {"Paired · Notification registration pending", {}};
        case PushRegistrationState::Case::unknown: return {"Paired · Notification registration unknown", {}};
    }
    return {"Not paired", {}};
}

}  // namespace gavelink
