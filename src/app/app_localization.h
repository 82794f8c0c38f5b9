#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_language.h"

class QTranslator;

namespace gavelink {

// Every catalogue entry lives in this one context, so every screen looks texts up the same way.
inline constexpr const char* kTranslationContext = "Gavelink";

// A value filled into a text: words, or a count.
using UiValue = std::variant<std::string, int64_t>;

// A text computed in code: its catalogue key and the values, filled in after translation.
// A key with words only marks them %1, %2 ...; a key with a count is an ICU message whose values
// are {0}, {1} ..., so that each language chooses its own plural forms
// ("Listening to {0, plural, one {# project} other {# projects}}").
struct UiText {
    std::string key;
    std::vector<UiValue> arguments;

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

    // A time of day as the language writes it briefly ("16:26", "下午4:26").
    QString shortTime(QTime time) const;

    // The catalogue file of an identifier ("zh-Hans" → "<folder>/gavelink_zh_Hans.qm").
    static QString cataloguePath(const std::string& identifier, const QString& catalogueFolder);

private:
    std::string identifier_;
    QLocale locale_;
    const QTranslator* translator_ = nullptr;  // shared and kept for the process's life
};

// Sentences as one paragraph: a space follows a sentence that ends in a narrow character (".")
// and none follows one that ends in a wide one ("。"), as Chinese and Japanese are written.
QString joinedSentences(const QStringList& sentences);

// The key list: every text the interface shows, as the catalogues are keyed. Later screens look
// their texts up with these exact keys; the catalogue test holds each one to a translation.
const std::vector<std::string_view>& uiTextKeys();

}  // namespace gavelink
