#include "app/app_localization.h"

#include <QFile>
#include <QTranslator>
#include <map>
#include <memory>
#include <mutex>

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

QString AppLocalization::text(const UiText& uiText) const {
    QStringList values;
    for (const auto& v : uiText.arguments) values << QString::fromStdString(v);
    return text(uiText.key, values);
}

}  // namespace gavelink
