#pragma once

// The bridge between ICU's text types and the interface's: what every ICU formatter needs.
#include <QString>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace gavelink {

// The ICU locale of a language identifier ("zh-Hant", "ja", "en"); English when ICU cannot read it.
inline icu::Locale icuLocale(const std::string& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(identifier, status);
    return U_FAILURE(status) ? icu::Locale::getEnglish() : locale;
}

inline QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

inline icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int32_t>(s.size()));
}

}  // namespace gavelink
