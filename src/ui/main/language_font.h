#pragma once

// The font the interface draws a language in. Chinese and Japanese share the Han characters but
// write many of them in different shapes, and a font holds one shape per character: left to
// itself, the font database takes the Han font that the process's locale prefers, whatever the
// interface's language.
#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace gavelink {

// The font families for a language identifier ("zh-Hans", "zh-Hant", "ja", "en"): for a language
// written with Han characters, first the font the system's font configuration prefers for it, then
// `family` for what that one lacks; only `family` for any other language, or when no installed
// font covers the language.
QStringList languageFontFamilies(const QString& family, const std::string& identifier);

// The same for the desktop's fixed-pitch font `family`: the Han font comes from the monospace fonts.
QStringList languageFixedFontFamilies(const QString& family, const std::string& identifier);

// The desktop's fixed-pitch font, in the families for the language last applied. A desktop that
// names a font drawing letters of different widths (a fixed font that is not installed, which the
// font configuration matches to a proportional one) gets the system's monospace font instead.
QFont languageFixedFont();

// Takes `font` for the desktop's fixed-pitch font from now on, in place of the platform theme's;
// none gives the theme's back. For tests, which cannot choose the desktop they run on.
void setDesktopFixedFont(const std::optional<QFont>& font);

// Has text shaped in the forms of the font that draws it. Text is shaped in the language of the
// process's locale, read once, at the first text shaped: under a Traditional Chinese locale a
// Japanese font would draw its Traditional forms, whatever the interface's language. To be called
// once, before any text is laid out and before the program starts threads of its own: it sets the
// locale's character type aside for that first text.
void shapeTextInEachFontsOwnForms();

// Gives the application font, and every widget's own font made from it, those families for the
// language, with the desktop's size and weight, and the fixed-pitch font the families for it.
void applyLanguageFont(const std::string& identifier);

}  // namespace gavelink
