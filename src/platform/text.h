#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gavelink {

// Small byte-level text helpers that need no Unicode tables (the hook command uses them).
// For Unicode-aware trimming and grapheme counting see unicode.h.
// Each trimmer names the set it removes from both ends.
// Space, tab, line feed, vertical tab, form feed and carriage return.
std::string trimASCIIWhitespace(std::string_view text);
// Tab and the Unicode space separators (category Zs), never line breaks: what is stripped
// around an HTTP header value.
std::string_view trimSpaceSeparators(std::string_view text);
bool isHexDigit(char c);
std::string toLowerASCII(std::string_view text);
bool isValidUTF8(std::string_view text);
// Parses an optional sign and decimal digits into a 64-bit integer; false on anything else
// (overflow included).
bool parseInt64(std::string_view text, long long& out);
// Replaces %1 to %9 in `text` by the values, in one pass (a value holding "%1" stays as it is);
// a placeholder without a value stays.
std::string fillPlaceholders(std::string_view text, const std::vector<std::string>& values);

}  // namespace gavelink
