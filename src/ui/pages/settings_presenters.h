#pragma once

// What the settings page shows, decided without a display: each function takes plain facts and the
// localisation and returns texts and targets for the widgets.
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_localization.h"
#include "app/pages/settings_facts.h"

namespace gavelink {

// The build texts the page shows; "unknown" stands for a missing one.
struct SettingsBuildValues {
    std::string version, build, environment, gitCommit, gitDate;
    static SettingsBuildValues current();
};

inline constexpr const char* kProtocolVersionText = "10";

// "1.2 (build 34)" in the chosen language; "1.2" alone for a build without a number.
QString versionText(const SettingsBuildValues& build, const AppLocalization& localization);

QString pushServiceText(const RelayEndpoint& relay, const AppLocalization& localization);
// Catalogue keys.
const char* launchOverrideText(const PushConfiguration& configuration, const RelayEndpoint& relay);
const char* installStateText(const InstallReport& report);
const char* codexTrustText(CodexHookTrustStatus trust);

// One line of the diagnostic value list.
struct DiagnosticsLine {
    enum class Kind { heading, row, divider };
    Kind kind = Kind::row;
    QString title;
    QString value;
    bool operator==(const DiagnosticsLine&) const = default;
};
// The value list top to bottom, without the push-conflict disclosure.
std::vector<DiagnosticsLine> diagnosticsLines(const SettingsFacts& facts, const SettingsBuildValues& build,
                                              const AppLocalization& localization);
// The rows inside the push-conflict disclosure.
std::vector<DiagnosticsLine> pushConflictLines(const APNSRegistrationMismatch& mismatch,
                                               const AppLocalization& localization);

// The site links in the order the page lists them: a catalogue key and the address. Empty without
// a site root, so that no link ever opens a relative address.
struct SiteLink {
    const char* titleKey;
    QUrl url;
};
std::vector<SiteLink> siteLinks(const std::optional<QUrl>& siteRoot, const std::string& localeIdentifier);
// The configured site root; none when the build names none or names no absolute address.
std::optional<QUrl> configuredSiteRoot();

}  // namespace gavelink
