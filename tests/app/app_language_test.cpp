#include "app/app_language.h"

#include <gtest/gtest.h>

#include <map>

#include "app/app_localization.h"
#include "platform/user_defaults.h"
#include "support/temp_dir.h"

namespace gavelink {
namespace {

using testing::TempDir;

TEST(AppLanguage, ReadsTheStoredChoiceAndTreatsAnythingElseAsSystem) {
    struct Case {
        std::optional<nlohmann::json> stored;
        AppLanguage expected;
    } cases[] = {
        {std::nullopt, AppLanguage::system},
        {"zh-Hans", AppLanguage::simplifiedChinese},
        {"zh-Hant", AppLanguage::traditionalChinese},
        {"en", AppLanguage::english},
        {"ja", AppLanguage::japanese},
        {"fr", AppLanguage::system},
        {"ZH-HANS", AppLanguage::system},
        {"zh-Hans ", AppLanguage::system},
        {"system", AppLanguage::system},
        {42, AppLanguage::system},
    };
    TempDir dir;
    for (const auto& c : cases) {
        UserDefaults defaults(dir / "defaults.json");
        if (c.stored) defaults.set(kLanguageDefaultsKey, *c.stored);
        else defaults.remove(kLanguageDefaultsKey);
        EXPECT_EQ(loadAppLanguage(defaults), c.expected) << (c.stored ? c.stored->dump() : "absent");
    }
}

TEST(AppLanguage, SavingStoresTheRawValueAndSystemRemovesTheKeyForTheNextStart) {
    TempDir dir;
    for (AppLanguage language : kAllAppLanguages) {
        {
            UserDefaults defaults(dir / "defaults.json");
            defaults.set(kLanguageDefaultsKey, "ja");
            saveAppLanguage(language, defaults);
            if (language == AppLanguage::system) EXPECT_FALSE(defaults.value(kLanguageDefaultsKey));
            else EXPECT_EQ(defaults.stringValue(kLanguageDefaultsKey), std::string(rawValue(language)));
        }
        UserDefaults nextStart(dir / "defaults.json");
        EXPECT_EQ(loadAppLanguage(nextStart), language);
    }
}

TEST(AppLanguage, MatchesTheDesktopPreferencesToTheFourCatalogues) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string expected;
    } cases[] = {
        {{{"LANG", "zh_TW.UTF-8"}}, "zh-Hant"},
        {{{"LANG", "zh_HK.UTF-8"}}, "zh-Hant"},
        {{{"LANG", "zh_MO"}}, "zh-Hant"},
        {{{"LANGUAGE", "zh-Hant-CN"}}, "zh-Hant"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "zh_SG.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "zh"}}, "zh-Hans"},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja"},
        {{{"LANG", "en_GB.UTF-8"}}, "en"},
        // The first preference that maps wins; others are skipped, not a reason to give up.
        {{{"LANGUAGE", "de:ja:en"}, {"LANG", "de_DE.UTF-8"}}, "ja"},
        {{{"LANGUAGE", "de"}, {"LANG", "de_DE.UTF-8"}}, "en"},
        {{{"LANGUAGE", "fr:"}, {"LANG", "zh_TW.UTF-8"}}, "zh-Hant"},
        // The first locale variable that is set decides; "C" and "POSIX" name no language.
        {{{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "ja"},
        {{{"LC_MESSAGES", "zh_HK"}, {"LANG", "ja_JP"}}, "zh-Hant"},
        {{{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
        {{{"LANG", "POSIX"}}, "en"},
        {{{"LANG", "zhx_XX"}}, "en"},
        {{}, "en"},
    };
    for (const auto& c : cases) {
        auto preferred = preferredLanguagesFromEnvironment([&](const char* name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        std::string described;
        for (const auto& [k, v] : c.environment) described += k + "=" + v + " ";
        EXPECT_EQ(resolvedIdentifier(AppLanguage::system, preferred), c.expected) << described;
        // A concrete choice ignores the preferences.
        EXPECT_EQ(resolvedIdentifier(AppLanguage::japanese, preferred), "ja") << described;
    }
}

TEST(AppLocalization, LooksTextsUpInTheChosenCatalogueAndFallsBackToTheKey) {
    struct Case {
        std::string identifier;
        std::string key;
        QStringList values;
        QString expected;
        bool catalogue;
        QLocale::Language language;
    } cases[] = {
        {"zh-Hans", "Not paired", {}, QString::fromUtf8("未配对"), true, QLocale::Chinese},
        {"zh-Hant", "Not paired", {}, QString::fromUtf8("未配對"), true, QLocale::Chinese},
        {"ja", "Hidden: %1 approvals · %2 sessions", {"3", "%1"}, QString::fromUtf8("非表示：承認 3 件 · セッション %1 件"), true, QLocale::Japanese},
        {"en", "Hidden: %1 approvals · %2 sessions", {"3", "4"}, QString::fromUtf8("Hidden: 3 approvals · 4 sessions"), false, QLocale::English},
        // A key no catalogue knows reads as itself.
        {"ja", "No such text %1", {"x"}, "No such text x", true, QLocale::Japanese},
    };
    for (const auto& c : cases) {
        AppLocalization localization(c.identifier);
        EXPECT_EQ(localization.hasCatalogue(), c.catalogue) << c.identifier;
        EXPECT_EQ(localization.locale().language(), c.language) << c.identifier;
        EXPECT_EQ(localization.text(c.key, c.values), c.expected) << c.identifier << " " << c.key;
    }
    // Without a catalogue for the identifier the texts are the keys while the locale still follows it.
    AppLocalization missing("ja", QStringLiteral(":/no-such-folder"));
    EXPECT_FALSE(missing.hasCatalogue());
    EXPECT_EQ(missing.locale().language(), QLocale::Japanese);
    EXPECT_EQ(missing.text("Not paired"), "Not paired");
}

}  // namespace
}  // namespace gavelink
