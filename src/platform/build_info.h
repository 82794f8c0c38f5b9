#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gavelink {

// What the build says about itself, fixed at configure time from CMake cache variables.
struct BuildInfo {
    // The value under one of the information keys ("GavelinkGitCommit", "GavelinkGitDate",
    // "CFBundleShortVersionString", "CFBundleVersion", "GavelinkEnvironment",
    // "GavelinkProductionRelayURL", "GavelinkDevelopmentRelayURL", "GavelinkWebsiteURL"), trimmed; "unknown" when
    // missing or blank.
    static std::string infoString(std::string_view key);
    // The same value without the "unknown" substitute: absent when missing or blank.
    static std::optional<std::string> rawValue(std::string_view key);

    static const std::string& gitCommit();
    static const std::string& gitDate();
    static const std::string& version();
    static const std::string& build();
    static const std::string& environment();
};

}  // namespace gavelink
