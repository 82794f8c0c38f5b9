#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gavelink {

class UserDefaults;

// The interface language the user chose; `system` follows the desktop's preferences.
enum class AppLanguage { system, simplifiedChinese, traditionalChinese, english, japanese };

inline constexpr std::array<AppLanguage, 5> kAllAppLanguages = {
    AppLanguage::system, AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese, AppLanguage::english,
    AppLanguage::japanese};

struct SelectableLanguage {
    AppLanguage language;
    std::string_view nativeName;
};
// The four concrete languages with their own names, in the order the language picker lists them.
inline constexpr std::array<SelectableLanguage, 4> kSelectableLanguages = {{
    {AppLanguage::simplifiedChinese, "简体中文"},
    {AppLanguage::traditionalChinese, "繁體中文"},
    {AppLanguage::english, "English"},
    {AppLanguage::japanese, "日本語"},
}};

inline constexpr const char* kLanguageDefaultsKey = "ui.language";

std::string_view rawValue(AppLanguage language);
// Exact, case-sensitive match of the whole string.
std::optional<AppLanguage> appLanguageFromRaw(std::string_view raw);

// The stored choice; a missing key or a value that names no language reads as `system`.
AppLanguage loadAppLanguage(const UserDefaults& defaults);
// `system` is never stored: choosing it removes the key.
void saveAppLanguage(AppLanguage language, UserDefaults& defaults);

// The desktop's preferred languages: the LANGUAGE colon list, else the first of LC_ALL,
// LC_MESSAGES and LANG that is set; "C" and "POSIX" name no language.
std::vector<std::string> preferredLanguagesFromEnvironment(
    const std::function<std::optional<std::string>(const char*)>& getenv);
std::vector<std::string> preferredLanguages();

// The first preference that maps to one of "zh-Hans", "zh-Hant", "en", "ja"; none when none does.
std::optional<std::string> matchPreferredLanguage(const std::vector<std::string>& preferred);

// The catalogue identifier for a choice: a concrete language is its raw value; `system` is the best
// match of the preferences, "en" when nothing matches.
std::string resolvedIdentifier(AppLanguage language, const std::vector<std::string>& preferred);

}  // namespace gavelink
