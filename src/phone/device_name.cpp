#include "phone/device_name.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "platform/text.h"
#include "platform/unicode.h"

namespace gavelink::phone_text {

namespace {

constexpr size_t kMaxNameCharacters = 80;

}  // namespace

std::optional<size_t> graphemeCount(std::string_view s) {
    if (!isValidUTF8(s)) return std::nullopt;
    if (s.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status), &utext_close);
    if (U_FAILURE(status)) return std::nullopt;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return std::nullopt;
    it->setText(text.get(), status);
    if (U_FAILURE(status)) return std::nullopt;
    size_t count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

bool hasControlOrFormatCharacter(std::string_view s) {
    if (!isValidUTF8(s)) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        const int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

std::optional<std::string> normalizedDeviceName(std::string_view proposed) {
    if (!isValidUTF8(proposed)) return std::nullopt;
    std::string name = trimWhitespaceAndNewlines(proposed);
    if (name.empty()) return std::nullopt;
    auto count = graphemeCount(name);
    if (!count || *count > kMaxNameCharacters) return std::nullopt;
    if (hasControlOrFormatCharacter(name)) return std::nullopt;
    return name;
}

}  // namespace gavelink::phone_text
