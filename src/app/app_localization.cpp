#include "app/app_localization.h"

#include <QFile>
#include <QTranslator>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <unicode/datefmt.h>
#include <unicode/msgfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include "app/icu_text.h"

namespace gavelink {

namespace {

// Catalogues are loaded once per file and kept: texts are looked up afresh on every redraw.
const QTranslator* sharedTranslator(const QString& path) {
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<QTranslator>>* cache = new std::map<QString, std::unique_ptr<QTranslator>>;
    std::lock_guard lock(mutex);
    auto found = cache->find(path);
    if (found != cache->end()) return found->second.get();
    std::unique_ptr<QTranslator> translator;
    if (QFile::exists(path)) {
        translator = std::make_unique<QTranslator>();
        if (!translator->load(path)) translator.reset();
    }
    return cache->emplace(path, std::move(translator)).first->second.get();
}

}  // namespace

QString AppLocalization::cataloguePath(const std::string& identifier, const QString& catalogueFolder) {
    QString name = QString::fromStdString(identifier);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return catalogueFolder + QStringLiteral("/gavelink_") + name + QStringLiteral(".qm");
}

AppLocalization::AppLocalization(const std::string& identifier, const QString& catalogueFolder)
    : identifier_(identifier), locale_(QString::fromStdString(identifier)) {
    // English is the key language: it has no catalogue of its own.
    if (identifier != "en") translator_ = sharedTranslator(cataloguePath(identifier, catalogueFolder));
}

AppLocalization AppLocalization::current(AppLanguage language) {
    return AppLocalization(resolvedIdentifier(language, preferredLanguages()));
}

QString AppLocalization::text(std::string_view key) const {
    const std::string source(key);
    if (translator_) {
        QString translated = translator_->translate(kTranslationContext, source.c_str());
        if (!translated.isEmpty()) return translated;
    }
    return QString::fromStdString(source);
}

QString AppLocalization::text(std::string_view key, const QStringList& values) const {
    const QString pattern = text(key);
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
            qsizetype j = i + 1;
            int number = 0;
            while (j < pattern.size() && pattern[j].isDigit() && number < 100) number = number * 10 + pattern[j++].digitValue();
            if (number >= 1 && number <= values.size()) {
                out += values[number - 1];
                i = j - 1;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

namespace {

bool holdsCount(const UiText& text) {
    return std::any_of(text.arguments.begin(), text.arguments.end(),
                       [](const UiValue& v) { return std::holds_alternative<int64_t>(v); });
}

std::optional<QString> formattedMessage(const QString& pattern, const UiText& text, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const icu::MessageFormat format(toIcu(pattern), locale, where, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::vector<icu::Formattable> values;
    values.reserve(text.arguments.size());
    for (const auto& v : text.arguments) {
        if (const auto* count = std::get_if<int64_t>(&v)) values.emplace_back(*count);
        else values.emplace_back(toIcu(QString::fromStdString(std::get<std::string>(v))));
    }
    icu::UnicodeString out;
    icu::FieldPosition ignored;
    format.format(values.data(), static_cast<int32_t>(values.size()), out, ignored, status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromIcu(out);
}

}  // namespace

QString AppLocalization::text(const UiText& uiText) const {
    if (holdsCount(uiText)) {
        // English words take English plural rules: a text the catalogue lacks, or one that ICU
        // cannot read, is shown as the English message.
        const QString key = QString::fromStdString(uiText.key);
        const QString translated = text(uiText.key);
        if (translated != key)
            if (auto shown = formattedMessage(translated, uiText, icuLocale(identifier_))) return *shown;
        return formattedMessage(key, uiText, icu::Locale::getEnglish()).value_or(key);
    }
    QStringList values;
    for (const auto& v : uiText.arguments) values << QString::fromStdString(std::get<std::string>(v));
    return text(uiText.key, values);
}

QString AppLocalization::shortTime(QTime time) const {
    // Qt's own short formats carry CLDR patterns it cannot draw (the day period "B" of zh_TW);
    // ICU draws them. The time is a wall-clock time already, so ICU must not move it again.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale(identifier_)));
    if (!format || !time.isValid()) return locale_.toString(time, QStringLiteral("HH:mm"));
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"Etc/UTC")));
    icu::UnicodeString out;
    format->format(static_cast<UDate>(time.msecsSinceStartOfDay()), out, status);
    return U_FAILURE(status) ? locale_.toString(time, QStringLiteral("HH:mm")) : fromIcu(out);
}

QString joinedSentences(const QStringList& sentences) {
    QString out;
    for (const QString& sentence : sentences) {
        if (sentence.isEmpty()) continue;
        if (!out.isEmpty()) {
            char32_t last = out.back().unicode();
            if (out.back().isLowSurrogate() && out.size() > 1) last = QChar::surrogateToUcs4(out[out.size() - 2], out.back());
            const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(last, UCHAR_EAST_ASIAN_WIDTH));
            if (width != U_EA_WIDE && width != U_EA_FULLWIDTH) out += QLatin1Char(' ');
        }
        out += sentence;
    }
    return out;
}

}  // namespace gavelink
