#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The few Unicode rules that names shown on phones and in pairing payloads follow.
namespace gavelink::phone_text {

// User-perceived characters (extended grapheme clusters); none for invalid UTF-8.
std::optional<size_t> graphemeCount(std::string_view utf8);

// True when some scalar is a control (Cc) or format (Cf) character, or the text is not UTF-8.
bool hasControlOrFormatCharacter(std::string_view utf8);

// The display name rule for paired phones: trimmed, 1 to 80 user-perceived characters, no
// control or format characters. None when the name is refused.
std::optional<std::string> normalizedDeviceName(std::string_view proposed);

}  // namespace gavelink::phone_text
