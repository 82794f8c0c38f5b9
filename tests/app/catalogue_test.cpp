// Every text the interface shows is translated in every catalogue, with the same placeholders.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include <unicode/msgfmt.h>

#include "app/app_localization.h"
#include "app/icu_text.h"
#include "app/app_readiness.h"
#include "integrations/agent_install_issue.h"
#include "integrations/codex_hook_trust_status.h"

namespace gavelink {
namespace {

const char* const kCatalogues[] = {"zh-Hans", "zh-Hant", "ja"};

// The values a text shows: %1, %2 ... of a plain text, {0}, {1} ... of an ICU message (each once,
// however many plural branches name it).
QStringList placeholders(const QString& text) {
    QStringList out;
    auto it = QRegularExpression(QStringLiteral("%\\d+")).globalMatch(text);
    while (it.hasNext()) out << it.next().captured();
    QSet<QString> arguments;
    auto icu = QRegularExpression(QStringLiteral("\\{\\s*(\\d+)\\s*[,}]")).globalMatch(text);
    while (icu.hasNext()) arguments.insert(QLatin1Char('{') + icu.next().captured(1) + QLatin1Char('}'));
    out += QStringList(arguments.begin(), arguments.end());
    out.sort();
    return out;
}

// An ICU message that ICU cannot read would show the English text in its place.
bool isReadableMessage(const QString& pattern, const char* language) {
    if (!pattern.contains(QLatin1Char('{'))) return true;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    icu::MessageFormat format(toIcu(pattern), icuLocale(language), where, status);
    return U_SUCCESS(status);
}

// The keys the code computes, besides the list that screens use.
std::set<std::string> computedKeys() {
    std::set<std::string> keys;
    using Notice = AppReadiness::OverviewNotice;
    for (auto kind : {Notice::Kind::service, Notice::Kind::notifications})
        for (auto reason : {Notice::Reason::serviceUnavailable, Notice::Reason::portMismatch})
            keys.insert(Notice{kind, {reason}}.title());
    using Case = PushRegistrationState::Case;
    for (auto c : {Case::registered, Case::notPaired, Case::pending, Case::unknown}) keys.insert(pushSummary({c, 1}).key);
    for (auto status : {CodexHookTrustStatus::notConnected, CodexHookTrustStatus::checking, CodexHookTrustStatus::trusted,
                        CodexHookTrustStatus::needsTrust, CodexHookTrustStatus::modified, CodexHookTrustStatus::disabled,
                        CodexHookTrustStatus::unavailable}) {
        if (auto title = codexHookTrustTitle(status)) keys.insert(*title);
        if (auto detail = codexHookTrustDetail(status)) keys.insert(*detail);
    }
    keys.insert("Could not save %1 settings");
    keys.insert("Finish configuring %1");
    return keys;
}

// Keys written as literals where the interface looks them up: `text("...")` of AppLocalization.
std::set<std::string> keysLookedUpInTheSources() {
    std::set<std::string> keys;
    const QRegularExpression call(QStringLiteral(R"re(\btext\(\s*"((?:[^"\\]|\\.)*)")re"));
    for (const char* folder : {"/src/app", "/src/ui"}) {
        QDirIterator files(QStringLiteral(GAVELINK_SOURCE_DIR) + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            auto it = call.globalMatch(QString::fromUtf8(file.readAll()));
            while (it.hasNext()) keys.insert(it.next().captured(1).replace(QLatin1String("\\\""), QLatin1String("\"")).toStdString());
        }
    }
    return keys;
}

// Each compiled catalogue is asked for every key directly: a translator answers nothing for a key
// it does not hold, where the interface's lookup would quietly fall back to the English key. So a
// key that a damaged or incomplete catalogue file lost is caught as the program would load it.
TEST(Catalogues, EveryKeyIsTranslatedWithTheSamePlaceholders) {
    std::set<std::string> keys(uiTextKeys().begin(), uiTextKeys().end());
    EXPECT_EQ(keys.size(), uiTextKeys().size()) << "a key is listed twice";
    for (const auto& key : computedKeys()) EXPECT_TRUE(keys.count(key)) << "not in the key list: " << key;
    for (const auto& key : keysLookedUpInTheSources()) EXPECT_TRUE(keys.count(key)) << "looked up but not listed: " << key;
    for (const auto& key : keys) {
        const QString source = QString::fromStdString(key);
        // Only numbered placeholders; the platform's printf forms would show as they stand.
        EXPECT_FALSE(source.contains(QStringLiteral("%@")) || source.contains(QStringLiteral("%lld"))) << key;
        // Texts that name the platform name the computer instead.
        EXPECT_FALSE(QRegularExpression(QStringLiteral("\\bMac\\b")).match(source).hasMatch()) << key;
        EXPECT_TRUE(isReadableMessage(source, "en")) << key;
    }

    for (const char* identifier : kCatalogues) {
        ASSERT_TRUE(AppLocalization(identifier).hasCatalogue()) << identifier << " is not in the resources";
        QTranslator catalogue;
        ASSERT_TRUE(catalogue.load(AppLocalization::cataloguePath(identifier, QStringLiteral(":/i18n")))) << identifier;
        for (const auto& key : keys) {
            const QString source = QString::fromStdString(key);
            const QString translated = catalogue.translate(kTranslationContext, key.c_str());
            EXPECT_FALSE(translated.trimmed().isEmpty()) << identifier << " has no translation of: " << key;
            EXPECT_EQ(placeholders(translated), placeholders(source)) << identifier << ": " << key;
            EXPECT_TRUE(isReadableMessage(translated, identifier)) << identifier << ": " << key;
        }
    }
}

// The words of a Linux desktop: no macOS places, no text in capitals (a screen reader spells it
// out), the Chinese desktops' own words for copying and for an application, and agent hooks named
// in each language's own word, as every other text of the catalogue names them.
TEST(Catalogues, TextsUseTheDesktopsOwnWords) {
    struct Case {
        const char* language;  // "en": the keys themselves
        const char* pattern;
        const char* why;
    } cases[] = {
        {"en", "\\bApplications\\b", "the macOS applications folder"},
        {"en", "\\bFinder\\b", "the macOS file manager"},
        {"en", "^[^a-z]*[A-Z]{3,}[^a-z]*$", "a text in capitals"},
        {"zh-Hans", "拷贝", "GNOME and KDE say 复制"},
        {"zh-Hant", "拷貝", "GNOME and KDE say 複製"},
        {"zh-Hant", "\\bApp\\b", "Traditional Chinese desktops say 應用程式"},
        {"ja", "「アプリケーション」", "the macOS applications folder"},
        {"zh-Hans", "(?<!/)[Hh]ook", "a hook is a 钩子"},
        {"zh-Hant", "(?<!/)[Hh]ook", "a hook is a 鉤子"},
        {"ja", "(?<!/)[Hh]ook", "a hook is a フック"},
    };
    for (const auto& c : cases) {
        const AppLocalization localization(c.language);
        const QRegularExpression pattern(QString::fromUtf8(c.pattern));
        for (const auto& key : uiTextKeys()) {
            const QString shown = localization.text(key);
            EXPECT_FALSE(pattern.match(shown).hasMatch()) << c.language << ", " << c.why << ": " << shown.toStdString();
        }
    }
}

// The other direction, which a compiled catalogue cannot answer: each catalogue file holds only
// listed keys, each once, in messages of one source and one finished translation, so an entry added
// to one catalogue alone, left unfinished or run into its neighbour is caught.
TEST(Catalogues, EachCatalogueFileHoldsOnlyListedKeysWithFinishedTranslations) {
    const std::set<std::string> keys(uiTextKeys().begin(), uiTextKeys().end());
    QDirIterator files(QStringLiteral(GAVELINK_SOURCE_DIR "/src/app/translations"), {QStringLiteral("*.ts")});
    int catalogues = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        const std::string where = path.toStdString();
        ++catalogues;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << where;
        QXmlStreamReader xml(&file);
        std::map<std::string, int> seen;
        QString context;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText();
                continue;
            }
            if (xml.name() != QLatin1String("message")) continue;
            QStringList sources, translations;
            bool unfinished = false;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("source")) {
                    sources << xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")) {
                    unfinished = unfinished || !xml.attributes().value(QLatin1String("type")).isEmpty();
                    translations << xml.readElementText();
                } else {
                    xml.skipCurrentElement();
                }
            }
            const std::string key = sources.value(0).toStdString();
            EXPECT_EQ(sources.size(), 1) << where << ": a message holds " << sources.join(" | ").toStdString();
            EXPECT_EQ(translations.size(), 1) << where << ": " << key;
            ++seen[key];
            const QString translation = translations.value(0);
            EXPECT_EQ(context, QString::fromLatin1(kTranslationContext)) << where << ": " << key;
            EXPECT_FALSE(unfinished) << where << ": " << key;
            EXPECT_FALSE(translation.trimmed().isEmpty()) << where << ": " << key;
            EXPECT_EQ(placeholders(translation), placeholders(sources.value(0))) << where << ": " << key;
            EXPECT_TRUE(keys.count(key)) << where << " has a key that is not listed: " << key;
        }
        EXPECT_FALSE(xml.hasError()) << where << ": " << xml.errorString().toStdString();
        for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << where << " holds twice: " << key;
    }
    EXPECT_EQ(catalogues, 3);
}

}  // namespace
}  // namespace gavelink
