/*
 * Table-driven checks of the readiness and installation rules: each case sets a few inputs on a
 * fresh AppReadiness, or builds an AppInstallation from an executable path and an environment
 * lookup. It then compares the derived notices, titles, push summary or flags with the expected
 * values. The environment comes from a callback over a per-case map, so no real variable is read.
 * The applications-folder test builds a real home, with a symlink to it, inside a temporary folder
 * so that path resolution has something to resolve.
 */
#include "app/app_readiness.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.h"

namespace gavelink {
namespace {

namespace fs = std::filesystem;
using Notice = AppReadiness::OverviewNotice;
using Kind = Notice::Kind;
using Reason = Notice::Reason;

// Each expected list puts the service notice before the notifications notice, and reasons inside a
// notice are compared as ordered lists. For example, port 0 with no relay and a storage issue
// expects a service notice for serviceUnavailable, then a notifications notice with
// relayUnconfigured followed by pushStorage. Port 1 with a disabled relay expects portMismatch
// plus relayDisabled.
TEST(AppReadiness, NoticesAndTheirTitles) {
    const auto configured = RelayEndpoint::configured("https://relay.example", RelayEndpoint::Source::bundle);
    struct Case {
        uint16_t port;
        RelayEndpoint relay;
        bool pushStorageIssue;
        std::vector<Notice> expected;
        std::vector<std::string> titles;
    } cases[] = {
        {37645, configured, false, {}, {}},
        {0, RelayEndpoint::unconfigured(), true,
         {{Kind::service, {Reason::serviceUnavailable}}, {Kind::notifications, {Reason::relayUnconfigured, Reason::pushStorage}}},
         {"Computer service is unavailable", "Remote notifications are unavailable"}},
        {50000, configured, false, {{Kind::service, {Reason::portMismatch}}}, {"Service is not using the default Hook port"}},
        {37645, configured, true, {{Kind::notifications, {Reason::pushStorage}}}, {"Remote notifications are unavailable"}},
        {37645, RelayEndpoint::invalid("ftp://x"), false, {{Kind::notifications, {Reason::relayInvalid}}}, {"Remote notifications are unavailable"}},
        {37645, RelayEndpoint::unavailable("cannot load libcurl"), false,
         {{Kind::notifications, {Reason::relayUnavailable}}}, {"Remote notifications are unavailable"}},
        {1, RelayEndpoint::disabled(), false,
         {{Kind::service, {Reason::portMismatch}}, {Kind::notifications, {Reason::relayDisabled}}},
         {"Service is not using the default Hook port", "Remote notifications are unavailable"}},
    };
    // A fresh AppReadiness per case keeps one case's fields from leaking into the next; only port,
    // relay and the storage flag vary, and every other field keeps its default.
    for (const auto& c : cases) {
        AppReadiness readiness;
        readiness.port = c.port;
        readiness.relay = c.relay;
        readiness.hasPushStorageIssue = c.pushStorageIssue;
        auto notices = readiness.notices();
        EXPECT_EQ(notices, c.expected) << "port " << c.port;
        std::vector<std::string> titles;
        // Titles are taken from the notices actually returned, so each notice kind maps to one
        // fixed title whatever its reasons, as the three notifications cases show.
        for (const auto& n : notices) titles.push_back(n.title());
        EXPECT_EQ(titles, c.titles) << "port " << c.port;
    }
}

// No paired device gives "Not paired" even with registrations and a storage issue. With devices
// paired, a storage issue makes the registration "unknown" even when five registrations exist.
// Zero registrations without an issue is "pending". Otherwise the count goes in as the %1
// argument, here "5".
TEST(AppReadiness, PushSummary) {
    struct Case {
        int paired, registrations;
        bool storageIssue;
        UiText expected;
    } cases[] = {
        {0, 3, true, {"Not paired", {}}},
        {2, 0, false, {"Paired · Notification registration pending", {}}},
        {2, 0, true, {"Paired · Notification registration unknown", {}}},
        {2, 5, true, {"Paired · Notification registration unknown", {}}},
        {2, 5, false, {"Paired · Push registrations: %1", {"5"}}},
    };
    for (const auto& c : cases) {
        AppReadiness readiness;
        readiness.pairedDevices = c.paired;
        readiness.pushRegistrations = c.registrations;
        readiness.hasPushStorageIssue = c.storageIssue;
        // PushRegistrationState::of reads the state from the readiness fields, and the UiText is
        // compared whole: its format key and its argument list.
        EXPECT_EQ(pushSummary(PushRegistrationState::of(readiness)), c.expected)
            << c.paired << " paired, " << c.registrations << " registrations";
    }
}

TEST(AppInstallation, TemporaryMountsAndTranslocatedCopiesBlockInstalling) {
    struct Case {
        std::string executable;
        std::map<std::string, std::string> environment;
        bool onDiskImage;
    } cases[] = {
        {"/tmp/.mount_GavelXyz/usr/bin/gavelink", {{"APPIMAGE", "/home/u/Gavelink.AppImage"}}, true},
        {"/var/tmp/run/.mount_Gavel1/usr/bin/gavelink", {{"APPIMAGE", "/x.AppImage"}, {"TMPDIR", "/var/tmp/run"}}, true},
        // APPIMAGE inherited by a normally installed copy does not count, nor a mount-like name elsewhere.
        {"/usr/bin/gavelink", {{"APPIMAGE", "/home/u/Gavelink.AppImage"}}, false},
        {"/opt/.mount_Gavel/gavelink", {{"APPIMAGE", "/x.AppImage"}}, false},
        {"/tmp/.mount_GavelXyz/usr/bin/gavelink", {}, false},
        {"/private/var/folders/AppTranslocation/ABC/d/gavelink", {}, true},
        {"/opt/AppTranslocationX/gavelink", {}, false},
        // Read-only system folders are ordinary installs.
        {"/usr/local/bin/gavelink", {}, false},
        {"/nix/store/abc-gavelink/bin/gavelink", {}, false},
    };
    for (const auto& c : cases) {
        // The lookup returns nullopt for a name missing from the case's map, which the code under
        // test sees as an unset variable; the lambda captures the case by reference and is used
        // only within this iteration.
        auto installation = AppInstallation::current(c.executable, [&](const char* name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(installation.isOnDiskImage, c.onDiskImage) << c.executable;
    }
}

// Only the program folders themselves count: /usr/bin, /usr/local/bin and the home's .local/bin. A
// subfolder of any of them, /usr itself, /opt, or the bare home does not.
TEST(AppInstallation, ApplicationsFolderIsExactlyOneOfTheProgramFolders) {
    testing::TempDir dir;
    const fs::path home = dir / "home";
    // The sub folder is created so the one-level-deeper case names a real directory rather than a
    // missing one.
    fs::create_directories(home / ".local" / "bin" / "sub");
    // A home reached through a link still counts once the executable's path is resolved.
    fs::create_directory_symlink(home, dir / "home-link");
    struct Case {
        fs::path executable;
        fs::path home;
        bool inApplications;
    } cases[] = {
        {"/usr/bin/gavelink", home, true},
        {"/usr/local/bin/gavelink", home, true},
        {home / ".local/bin/gavelink", home, true},
        {home / ".local/bin/gavelink", dir / "home-link", true},
        {home / ".local/bin/sub/gavelink", home, false},
        {"/usr/bin/sub/gavelink", home, false},
        {"/usr/gavelink", home, false},
        {"/opt/gavelink/gavelink", home, false},
        {home / "gavelink", home, false},
    };
    for (const auto& c : cases) {
        // The url comes from current() so that the executable path goes through the same
        // resolution as at run time; the environment lookup finds nothing.
        auto url = AppInstallation::current(c.executable, [](const char*) { return std::nullopt; }).url;
        // The symlinked-home case passes only because the home given here is compared after
        // resolution with the resolved executable path.
        EXPECT_EQ(AppInstallation::isInApplicationsFolder(url, c.home), c.inApplications) << c.executable << " home " << c.home;
    }
}

}  // namespace
}  // namespace gavelink
