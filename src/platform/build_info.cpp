#include "platform/build_info.h"

#include "build_info_values.h"
#include "platform/text.h"

namespace gavelink {

namespace {

const char* lookup(std::string_view key) {
    if (key == "GavelinkGitCommit") return GAVELINK_INFO_GIT_COMMIT;
    if (key == "GavelinkGitDate") return GAVELINK_INFO_GIT_DATE;
    if (key == "CFBundleShortVersionString") return GAVELINK_INFO_VERSION;
    if (key == "CFBundleVersion") return GAVELINK_INFO_BUILD;
    if (key == "GavelinkEnvironment") return GAVELINK_INFO_ENVIRONMENT;
    if (key == "GavelinkProductionRelayURL") return GAVELINK_INFO_PRODUCTION_RELAY_URL;
    if (key == "GavelinkDevelopmentRelayURL") return GAVELINK_INFO_DEVELOPMENT_RELAY_URL;
    if (key == "GavelinkWebsiteURL") return GAVELINK_INFO_WEBSITE_URL;
    return nullptr;
}

}  // namespace

std::optional<std::string> BuildInfo::rawValue(std::string_view key) {
    const char* value = lookup(key);
    if (!value) return std::nullopt;
    std::string trimmed = trimASCIIWhitespace(value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::string BuildInfo::infoString(std::string_view key) { return rawValue(key).value_or("unknown"); }

const std::string& BuildInfo::gitCommit() { static const std::string v = infoString("GavelinkGitCommit"); return v; }
const std::string& BuildInfo::gitDate() { static const std::string v = infoString("GavelinkGitDate"); return v; }
const std::string& BuildInfo::version() { static const std::string v = infoString("CFBundleShortVersionString"); return v; }
const std::string& BuildInfo::build() { static const std::string v = infoString("CFBundleVersion"); return v; }
const std::string& BuildInfo::environment() { static const std::string v = infoString("GavelinkEnvironment"); return v; }

}  // namespace gavelink
