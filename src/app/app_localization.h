#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_language.h"

class QTranslator;

namespace gavelink {

// Every catalogue entry lives in this one context, so every screen looks texts up the same way.
inline constexpr const char* kTranslationContext = "Gavelink";

// A text computed in code: its catalogue key (English, with %1, %2 ... for the values) and the
// values, filled in after translation.
struct UiText {
    std::string key;
    std::vector<std::string> arguments;

    bool operator==(const UiText&) const = default;
};

// The locale and catalogue with which visible texts are looked up. English texts are the keys
// themselves; a language without a catalogue shows them while the locale still follows it.
class AppLocalization {
public:
    AppLocalization(const std::string& identifier, const QString& catalogueFolder = QStringLiteral(":/i18n"));

    // The localisation for the user's choice and the desktop's current preferences.
    static AppLocalization current(AppLanguage language);

    const QLocale& locale() const { return locale_; }
    const std::string& identifier() const { return identifier_; }
    bool hasCatalogue() const { return translator_ != nullptr; }

    QString text(std::string_view key) const;
    // The translated key with %1, %2 ... replaced by the values in one pass, so a value that
    // itself contains "%1" stays as it is.
    QString text(std::string_view key, const QStringList& values) const;
    QString text(const UiText& text) const;

    // The catalogue file of an identifier ("zh-Hans" → "<folder>/gavelink_zh_Hans.qm").
    static QString cataloguePath(const std::string& identifier, const QString& catalogueFolder);

private:
    std::string identifier_;
    QLocale locale_;
    const QTranslator* translator_ = nullptr;  // shared and kept for the process's life
};

// The key list: every text the interface shows, as the catalogues are keyed. Later screens look
// their texts up with these exact keys; the catalogue test holds each one to a translation.
const std::vector<std::string_view>& uiTextKeys();

}  // namespace gavelink
