#include "ui/main/language_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>
#include <memory>

#include <fontconfig/fontconfig.h>

namespace gavelink {

namespace {

// Font configuration names languages by region where the Han shapes differ.
const char* fontconfigLanguage(const std::string& identifier) {
    if (identifier == "zh-Hans") return "zh-cn";
    if (identifier == "zh-Hant") return "zh-tw";
    if (identifier == "ja") return "ja";
    return nullptr;
}

// The first font, in the order the configuration sorts them for `family` in the language, that
// covers the language whole.
QString preferredFamilyFor(const QString& family, const char* language) {
    if (!FcInit()) return {};
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    if (!pattern) return {};
    const QByteArray name = family.toUtf8();
    if (!name.isEmpty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
    if (!fonts) return {};
    for (int i = 0; i < fonts->nfont; ++i) {
        FcLangSet* languages = nullptr;
        FcChar8* found = nullptr;
        if (FcPatternGetLangSet(fonts->fonts[i], FC_LANG, 0, &languages) != FcResultMatch) continue;
        if (FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) != FcLangEqual) continue;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &found) == FcResultMatch)
            return QString::fromUtf8(reinterpret_cast<const char*>(found));
    }
    return {};
}

}  // namespace

QStringList languageFontFamilies(const QString& family, const std::string& identifier) {
    QStringList families{family};
    const char* language = fontconfigLanguage(identifier);
    if (!language) return families;
    // The Han font leads, as the font configuration itself would put it for the language, with
    // the desktop's behind it for anything it lacks. Behind the desktop's it would not hold: Qt
    // keeps the fallbacks of a font it has loaded under the first family's name alone, so the
    // first language's Han font would stay after a switch to another.
    const QString han = preferredFamilyFor(family, language);
    if (!han.isEmpty() && han != family) families.prepend(han);
    return families;
}

void applyLanguageFont(const std::string& identifier) {
    // Until a Han language is chosen the desktop's font stands as it is: resolving it here would
    // load the font database before the first window, for nothing.
    static bool changed = false;
    if (!changed && !fontconfigLanguage(identifier)) return;
    changed = true;
    // The desktop's font, not the application font this may have changed before, by the family
    // that draws it: a generic name ("Sans Serif") first in a list would be passed over.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QStringList families = languageFontFamilies(QFontInfo(font).family(), identifier);
    const QStringList before = QApplication::font().families();
    if (before == families) return;
    font.setFamilies(families);
    QApplication::setFont(font);
    // A widget that chose its own size or weight holds a copy of the families it was made with.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->testAttribute(Qt::WA_SetFont) || widget->font().families() != before) continue;
        QFont own = widget->font();
        own.setFamilies(families);
        widget->setFont(own);
    }
}

}  // namespace gavelink
