#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace gavelink {

// The sections of the main window, in sidebar order.
enum class AppSection { overview, devices, projects, integrations, settings };

inline constexpr std::array<AppSection, 5> kAllAppSections = {AppSection::overview, AppSection::devices,
                                                              AppSection::projects, AppSection::integrations,
                                                              AppSection::settings};

// The raw value, also the section's identity ("overview", ...).
std::string_view rawValue(AppSection section);
// Exact, case-sensitive match of the whole string.
std::optional<AppSection> appSectionFromRaw(std::string_view raw);
// The sidebar title (a catalogue key) and the symbol's icon name.
const char* titleKey(AppSection section);
const char* symbolName(AppSection section);

}  // namespace gavelink
