#pragma once

// The font the interface draws a language in. Chinese and Japanese share the Han characters but
// write many of them in different shapes, and a font holds one shape per character: left to
// itself, the font database takes the Han font that the process's locale prefers, whatever the
// interface's language.
#include <QString>
#include <QStringList>
#include <string>

namespace gavelink {

// The font families for a language identifier ("zh-Hans", "zh-Hant", "ja", "en"): for a language
// written with Han characters, first the font the system's font configuration prefers for it, then
// `family` for what that one lacks; only `family` for any other language, or when no installed
// font covers the language.
QStringList languageFontFamilies(const QString& family, const std::string& identifier);

// Gives the application font, and every widget's own font made from it, those families for the
// language, with the desktop's size and weight.
void applyLanguageFont(const std::string& identifier);

}  // namespace gavelink
