#include "app/app_language.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/user_defaults.h"

namespace gavelink {

std::string_view rawValue(AppLanguage language) {
    switch (language) {
        case AppLanguage::system: return "system";
        case AppLanguage::simplifiedChinese: return "zh-Hans";
        case AppLanguage::traditionalChinese: return "zh-Hant";
        case AppLanguage::english: return "en";
        case AppLanguage::japanese: return "ja";
    }
    return "system";
}

std::optional<AppLanguage> appLanguageFromRaw(std::string_view raw) {
    for (AppLanguage language : kAllAppLanguages)
        if (rawValue(language) == raw) return language;
    return std::nullopt;
}

AppLanguage loadAppLanguage(const UserDefaults& defaults) {
    auto stored = defaults.stringValue(kLanguageDefaultsKey);
    if (!stored) return AppLanguage::system;
    return appLanguageFromRaw(*stored).value_or(AppLanguage::system);
}

void saveAppLanguage(AppLanguage language, UserDefaults& defaults) {
    if (language == AppLanguage::system)
        defaults.remove(kLanguageDefaultsKey);
    else
        defaults.set(kLanguageDefaultsKey, std::string(rawValue(language)));
}

namespace {

// "zh_TW.UTF-8@euro" → "zh-tw": the encoding and modifier say nothing about the language.
std::string normalizedTag(std::string_view tag) {
    std::string out;
    for (char c : tag) {
        if (c == '.' || c == '@') break;
        out += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool isLanguage(const std::string& tag, std::string_view language) {
    return tag == language || (tag.size() > language.size() && tag.compare(0, language.size(), language) == 0 &&
                               tag[language.size()] == '-');
}

std::optional<std::string> matchOne(const std::string& preference) {
    const std::string tag = normalizedTag(preference);
    if (isLanguage(tag, "zh")) {
        for (std::string_view traditional : {"zh-tw", "zh-hk", "zh-mo", "zh-hant"})
            if (isLanguage(tag, traditional)) return "zh-Hant";
        return "zh-Hans";
    }
    if (isLanguage(tag, "ja")) return "ja";
    if (isLanguage(tag, "en")) return "en";
    return std::nullopt;
}

}  // namespace

std::vector<std::string> preferredLanguagesFromEnvironment(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
    auto meaningful = [](const std::string& v) { return !v.empty() && v != "C" && v != "POSIX"; };
    std::vector<std::string> out;
    if (auto list = getenv("LANGUAGE")) {
        size_t start = 0;
        while (start <= list->size()) {
            size_t end = list->find(':', start);
            if (end == std::string::npos) end = list->size();
            std::string item = list->substr(start, end - start);
            if (meaningful(item)) out.push_back(item);
            start = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = getenv(name);
        if (!value || value->empty()) continue;
        // The first variable that is set decides, even when it names no language.
        if (meaningful(*value)) out.push_back(*value);
        break;
    }
    return out;
}

std::vector<std::string> preferredLanguages() {
    return preferredLanguagesFromEnvironment([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

std::optional<std::string> matchPreferredLanguage(const std::vector<std::string>& preferred) {
    for (const auto& preference : preferred)
        if (auto match = matchOne(preference)) return match;
    return std::nullopt;
}

std::string resolvedIdentifier(AppLanguage language, const std::vector<std::string>& preferred) {
    if (language != AppLanguage::system) return std::string(rawValue(language));
    return matchPreferredLanguage(preferred).value_or("en");
}

}  // namespace gavelink
