/*
 * Tests how the stored language choice is read from and written to UserDefaults, how the system
 * choice resolves against locale environment variables, and how AppLocalization looks up catalogue
 * texts, plural counts, short times and sentence joins. Each test runs a table of cases in a loop
 * and labels every failure with that case's input, so a mismatch names its row. The storage tests
 * reuse one temporary defaults file across iterations. The localisation tests depend on catalogues
 * for zh-Hans, zh-Hant and ja, while English has none and reads its keys.
 */
#include "app/app_language.h"

#include <gtest/gtest.h>

#include <map>

#include "app/app_localization.h"
#include "platform/user_defaults.h"
#include "support/temp_dir.h"

namespace gavelink {
namespace {

using testing::TempDir;

// Only exact raw values map to a language. A different case, a trailing space, the word "system",
// an unknown code or a non-string JSON value all fall back to system.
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
        // Each case opens the same file again, so a key left by the previous case must be set or
        // removed explicitly before reading.
        UserDefaults defaults(dir / "defaults.json");
        if (c.stored) defaults.set(kLanguageDefaultsKey, *c.stored);
        else defaults.remove(kLanguageDefaultsKey);
        // The dumped JSON, or "absent", identifies the failing case.
        EXPECT_EQ(loadAppLanguage(defaults), c.expected) << (c.stored ? c.stored->dump() : "absent");
    }
}

TEST(AppLanguage, SavingStoresTheRawValueAndSystemRemovesTheKeyForTheNextStart) {
    TempDir dir;
    for (AppLanguage language : kAllAppLanguages) {
        {
            UserDefaults defaults(dir / "defaults.json");
            // Seeding "ja" first makes the system case prove that saving removes an existing key
            // rather than leaving the old choice in place.
            defaults.set(kLanguageDefaultsKey, "ja");
            saveAppLanguage(language, defaults);
            if (language == AppLanguage::system) EXPECT_FALSE(defaults.value(kLanguageDefaultsKey));
            else EXPECT_EQ(defaults.stringValue(kLanguageDefaultsKey), std::string(rawValue(language)));
        }
        // Opened after the first object's scope has ended, as the next launch would open it, so
        // the round trip goes through the file.
        UserDefaults nextStart(dir / "defaults.json");
        EXPECT_EQ(loadAppLanguage(nextStart), language);
    }
}

// Traditional Chinese is chosen by the Hant script or a TW, HK or MO region. Other Chinese, bare
// "zh" included, reads as Simplified. Anything unmatched, including an empty environment or an
// unknown code like "zhx", ends in English.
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
        // The lambda stands in for the environment lookup and returns nullopt for any variable the
        // case does not set.
        auto preferred = preferredLanguagesFromEnvironment([&](const char* name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        // std::map iterates in key order, so the failure description of a case is the same on
        // every run.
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
        // English has no catalogue, so its texts are formatted keys, while the other three
        // identifiers load one.
        bool catalogue;
        QLocale::Language language;
    } cases[] = {
        {"zh-Hans", "Not paired", {}, QString::fromUtf8("未配对"), true, QLocale::Chinese},
        {"zh-Hant", "Not paired", {}, QString::fromUtf8("未配對"), true, QLocale::Chinese},
        // A value that looks like a placeholder stays as it is.
        {"ja", "%1 (build %2)", {"%2", "4"}, QString::fromUtf8("%2（ビルド 4）"), true, QLocale::Japanese},
        {"en", "%1 (build %2)", {"1.4", "27"}, "1.4 (build 27)", false, QLocale::English},
        // A key no catalogue knows reads as itself.
        {"ja", "No such text %1", {"x"}, "No such text x", true, QLocale::Japanese},
    };
    for (const auto& c : cases) {
        AppLocalization localization(c.identifier);
        EXPECT_EQ(localization.hasCatalogue(), c.catalogue) << c.identifier;
        EXPECT_EQ(localization.locale().language(), c.language) << c.identifier;
        // Substituted values are not scanned again: in the Japanese case the first value "%2"
        // stays literally in the output instead of taking the second value.
        EXPECT_EQ(localization.text(c.key, c.values), c.expected) << c.identifier << " " << c.key;
    }
    // Without a catalogue for the identifier the texts are the keys while the locale still follows it.
    AppLocalization missing("ja", QStringLiteral(":/no-such-folder"));
    EXPECT_FALSE(missing.hasCatalogue());
    EXPECT_EQ(missing.locale().language(), QLocale::Japanese);
    EXPECT_EQ(missing.text("Not paired"), "Not paired");
}

// Counts choose the words by each language's plural rules; languages without plural forms read
// the number alone.
TEST(AppLocalization, CountsTakeEachLanguagesPluralForms) {
    // These are ICU message patterns in which # prints the count in the locale's number format, so
    // 1200 reads "1,200" in English.
    const std::string projects = "Listening to {0, plural, one {# project} other {# projects}}";
    const std::string hidden =
        "Hidden: {0, plural, one {# approval} other {# approvals}} · {1, plural, one {# session} other {# sessions}}";
    // Argument {0} is a plain string, so these cases mix std::string and int64_t values in one
    // UiText.
    const std::string attempts = "{0} left · {1, plural, one {# attempt left} other {# attempts left}}";
    struct Case {
        const char* language;
        UiText text;
        const char* expected;
    } cases[] = {
        {"en", {projects, {int64_t{0}}}, "Listening to 0 projects"},
        {"en", {projects, {int64_t{1}}}, "Listening to 1 project"},
        {"en", {projects, {int64_t{2}}}, "Listening to 2 projects"},
        {"en", {projects, {int64_t{1200}}}, "Listening to 1,200 projects"},
        {"en", {hidden, {int64_t{1}, int64_t{0}}}, "Hidden: 1 approval · 0 sessions"},
        {"en", {hidden, {int64_t{2}, int64_t{1}}}, "Hidden: 2 approvals · 1 session"},
        {"en", {attempts, {std::string("0:59"), int64_t{1}}}, "0:59 left · 1 attempt left"},
        {"en", {attempts, {std::string("4:59"), int64_t{5}}}, "4:59 left · 5 attempts left"},
        {"ja", {projects, {int64_t{1}}}, "1 件のプロジェクトを監視中"},
        {"ja", {hidden, {int64_t{1}, int64_t{2}}}, "非表示：承認 1 件 · セッション 2 件"},
        {"ja", {attempts, {std::string("0:59"), int64_t{1}}}, "残り 0:59 · あと 1 回試行可能"},
        {"zh-Hans", {projects, {int64_t{0}}}, "正在监听 0 个项目"},
        {"zh-Hans", {projects, {int64_t{1}}}, "正在监听 1 个项目"},
        {"zh-Hans", {hidden, {int64_t{1}, int64_t{1}}}, "已隐藏：1 个审批 · 1 个会话"},
        {"zh-Hant", {projects, {int64_t{2}}}, "正在監聽 2 個專案"},
        {"zh-Hant", {attempts, {std::string("1:05"), int64_t{2}}}, "剩餘 1:05 · 還可嘗試 2 次"},
        // A value that reads like a pattern stays as it is.
        {"en", {attempts, {std::string("{1}"), int64_t{2}}}, "{1} left · 2 attempts left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppLocalization(c.language).text(c.text), QString::fromUtf8(c.expected)) << c.language << ": " << c.text.key;
    }
    // Without a catalogue the English message keeps English plural rules; a pattern that ICU
    // cannot read shows as it stands.
    AppLocalization missing("ja", QStringLiteral(":/no-such-folder"));
    EXPECT_EQ(missing.text(UiText{projects, {int64_t{1}}}), "Listening to 1 project");
    EXPECT_EQ(missing.text(UiText{"{0, plural, one {broken}", {int64_t{1}}}), "{0, plural, one {broken}");
}

// Every language's own short time, with no pattern letter left over (Qt writes the day period
// of Traditional Chinese as a literal "B").
TEST(AppLocalization, ShortTimesAreWrittenAsEachLanguageWritesThem) {
    // The English times use a narrow no-break space (U+202F) before AM and PM, and zh-Hant writes
    // midnight with a different day period from morning.
    struct Case {
        const char* language;
        QTime time;
        const char* expected;
    } cases[] = {
        {"en", QTime(16, 26), "4:26\u202fPM"},
        {"en", QTime(9, 5), "9:05\u202fAM"},
        {"ja", QTime(16, 26), "16:26"},
        {"zh-Hans", QTime(16, 26), "16:26"},
        {"zh-Hant", QTime(16, 26), "下午4:26"},
        {"zh-Hant", QTime(9, 5), "上午9:05"},
        {"zh-Hant", QTime(0, 0), "凌晨12:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLocalization(c.language).shortTime(c.time), QString::fromUtf8(c.expected))
            << c.language << " " << c.time.toString().toStdString();
}

// Chinese and Japanese sentences follow one another without a space; others take one, and so does
// a Latin sentence inside a Chinese paragraph.
TEST(AppLocalization, SentencesJoinAsEachLanguageWritesThem) {
    // Each key is translated before joining, so every case also checks both catalogue entries.
    const std::vector<std::string> keys = {"Notification storage could not be read.", "Local connections may still work."};
    struct Case {
        const char* language;
        const char* expected;
    } cases[] = {
        {"en", "Notification storage could not be read. Local connections may still work."},
        {"ja", "通知の保存領域を読み取れませんでした。ローカル接続は引き続き利用できる場合があります。"},
        {"zh-Hans", "无法读取通知存储。本地连接可能仍然可用。"},
        {"zh-Hant", "無法讀取通知儲存空間。本機連線可能仍可使用。"},
    };
    for (const auto& c : cases) {
        const AppLocalization localization(c.language);
        QStringList sentences;
        for (const auto& key : keys) sentences << localization.text(key);
        EXPECT_EQ(joinedSentences(sentences), QString::fromUtf8(c.expected)) << c.language;
    }
    // Mixed text: a Latin sentence follows a Chinese full stop without a space, takes a space
    // before a full-width bracket, and "x" follows the closing bracket directly.
    EXPECT_EQ(joinedSentences({QString::fromUtf8("无法保存设置。"), "Permission denied", QString::fromUtf8("（只读）"), "x"}),
              QString::fromUtf8("无法保存设置。Permission denied （只读）x"));
    // Empty strings are dropped, so they add no spaces around the one real sentence.
    EXPECT_EQ(joinedSentences({"", "One.", ""}), "One.");
    // A character outside the Basic Multilingual Plane is read whole.
    EXPECT_EQ(joinedSentences({QString::fromUtf8("𠀀"), "a"}), QString::fromUtf8("𠀀a"));
}

}  // namespace
}  // namespace gavelink
