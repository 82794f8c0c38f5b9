#include "ui/main/language_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QWidget>
#include <clocale>
#include <memory>
#include <string_view>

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

// Whether a language ("zh-tw" as the font configuration names it, "zh_TW.UTF-8" as a locale does)
// writes Han characters, each in the shapes of its own.
bool writesHan(std::string_view language) {
    const std::string_view code = language.substr(0, language.find_first_of("-_.@"));
    return code == "zh" || code == "ja" || code == "ko";
}

// The first font, in the order the configuration sorts them for `families` in the language, that
// covers the language whole and is not one of `passOver`; the first that covers it at all when
// only those do.
QString firstFamilyCovering(const QStringList& families, const char* language, const QStringList& passOver = {}) {
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    if (!pattern) return {};
    for (const QString& family : families) {
        const QByteArray name = family.toUtf8();
        if (!name.isEmpty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    }
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
    if (!fonts) return {};
    QString passedOver;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcLangSet* languages = nullptr;
        FcChar8* found = nullptr;
        if (FcPatternGetLangSet(fonts->fonts[i], FC_LANG, 0, &languages) != FcResultMatch) continue;
        if (FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) != FcLangEqual) continue;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &found) != FcResultMatch) continue;
        const QString family = QString::fromUtf8(reinterpret_cast<const char*>(found));
        if (!passOver.contains(family)) return family;
        if (passedOver.isEmpty()) passedOver = family;
    }
    return passedOver;
}

// The font the configuration prefers for the language. It adds the desktop's own languages to
// every question, so a desktop in Traditional Chinese would answer its Traditional font for
// Japanese too, which covers the kana. The fonts it takes for the desktop's other Han languages
// are passed over, unless no other font covers this one.
QString preferredFamilyFor(const QStringList& families, const char* language) {
    if (!FcInit()) return {};
    QStringList desktops;
    std::unique_ptr<FcStrSet, decltype(&FcStrSetDestroy)> defaults(FcGetDefaultLangs(), FcStrSetDestroy);
    std::unique_ptr<FcStrList, decltype(&FcStrListDone)> list(defaults ? FcStrListCreate(defaults.get()) : nullptr,
                                                              FcStrListDone);
    while (FcChar8* each = list ? FcStrListNext(list.get()) : nullptr) {
        const char* desktop = reinterpret_cast<const char*>(each);
        if (!writesHan(desktop) || FcStrCmpIgnoreCase(each, reinterpret_cast<const FcChar8*>(language)) == 0) continue;
        if (const QString family = firstFamilyCovering(families, desktop); !family.isEmpty()) desktops << family;
    }
    return firstFamilyCovering(families, language, desktops);
}

// The families the desktop's fixed-pitch font is drawn with in the language in use; empty while
// it stands as the desktop gives it.
QStringList& languageFixedFamilies() {
    static QStringList families;
    return families;
}

// The Han font leads, as the font configuration itself would put it for the language, with the
// desktop's behind it for anything it lacks. Behind the desktop's it would not hold: Qt keeps the
// fallbacks of a font it has loaded under the first family's name alone, so the first language's
// Han font would stay after a switch to another.
QStringList hanFirst(const QString& family, const QString& han) {
    QStringList families{family};
    if (!han.isEmpty() && han != family) families.prepend(han);
    return families;
}

std::optional<QFont>& desktopFixedOverride() {
    static std::optional<QFont> font;
    return font;
}

// Whether the letters are all one width, as drawn: a narrow and a wide letter advance alike. (The
// font configuration's spacing says "dual", not "mono", for a monospace font with Han in it.)
bool drawsFixedPitch(const QFont& font) {
    const QFontMetricsF metrics(font);
    return qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('M')));
}

// The desktop's fixed-pitch font, or the system's monospace font in its size and weight where the
// desktop names a font whose letters differ in width: a command's columns would not line up.
QFont desktopFixedFont() {
    const QFont desktop = desktopFixedOverride().value_or(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Asked for every command shown; the font is resolved once for each the desktop names.
    static struct {
        QFont desktop, chosen;
        bool known = false;
    } last;
    if (last.known && last.desktop == desktop) return last.chosen;
    QFont chosen = desktop;
    if (!drawsFixedPitch(desktop)) {
        QFont monospace = desktop;
        monospace.setFamily(QStringLiteral("monospace"));
        monospace.setStyleHint(QFont::Monospace);
        // Named by the family that draws it, as the language's families are built from it.
        monospace.setFamily(QFontInfo(monospace).family());
        if (drawsFixedPitch(monospace)) chosen = monospace;
    }
    last = {desktop, chosen, true};
    return chosen;
}

}  // namespace

QStringList languageFontFamilies(const QString& family, const std::string& identifier) {
    const char* language = fontconfigLanguage(identifier);
    if (!language) return {family};
    return hanFirst(family, preferredFamilyFor({family}, language));
}

QStringList languageFixedFontFamilies(const QString& family, const std::string& identifier) {
    const char* language = fontconfigLanguage(identifier);
    if (!language) return {family};
    // Asked among monospace fonts: a Han font of its own width keeps a command's columns.
    return hanFirst(family, preferredFamilyFor({family, QStringLiteral("monospace")}, language));
}

QFont languageFixedFont() {
    QFont font = desktopFixedFont();
    if (!languageFixedFamilies().isEmpty()) font.setFamilies(languageFixedFamilies());
    return font;
}

void setDesktopFixedFont(const std::optional<QFont>& font) { desktopFixedOverride() = font; }

void shapeTextInEachFontsOwnForms() {
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    if (!locale || !writesHan(locale)) return;
    const std::string desktop = locale;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "C")) return;
    QTextLayout first(QStringLiteral("x"));
    first.beginLayout();
    first.createLine();
    first.endLayout();
    std::setlocale(LC_CTYPE, desktop.c_str());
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
    const QFont desktopFixed = desktopFixedFont();
    const QStringList fixedBefore = languageFixedFont().families();
    QStringList& fixed = languageFixedFamilies();
    fixed = fontconfigLanguage(identifier) ? languageFixedFontFamilies(QFontInfo(desktopFixed).family(), identifier)
                                           : QStringList();
    const QStringList fixedNow = languageFixedFont().families();
    if (before == families && fixedBefore == fixedNow) return;
    font.setFamilies(families);
    if (before != families) QApplication::setFont(font);
    // A widget that chose its own size or weight holds a copy of the families it was made with,
    // the body's or the fixed-pitch font's.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
        const QStringList own = widget->font().families();
        if (own != before && own != fixedBefore) continue;
        QFont changed = widget->font();
        changed.setFamilies(own == before ? families : fixedNow);
        if (changed != widget->font()) widget->setFont(changed);
    }
}

}  // namespace gavelink
