#include "phone/pairing_qr.h"

#include <nlohmann/json.hpp>

#include "phone/device_name.h"
#include "phone/lan_address.h"
#include "platform/text.h"
#include "platform/unicode.h"

namespace gavelink {

namespace {

using Failure = PairingQR::Failure;

constexpr const char* kType = "gavelink.pairing";
constexpr size_t kMaxNameCharacters = 80;

[[noreturn]] void invalid() { throw Failure(Failure::Kind::invalid); }

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// ^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?Z$
bool matchesExpiryPattern(std::string_view s) {
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (s.size() < shape.size() + 1) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !isASCIIDigit(s[i]) : s[i] != shape[i]) return false;
    }
    size_t pos = shape.size();
    if (s[pos] == '.') {
        size_t start = ++pos;
        while (pos < s.size() && isASCIIDigit(s[pos])) ++pos;
        size_t digits = pos - start;
        if (digits < 1 || digits > 9) return false;
    }
    return pos + 1 == s.size() && s[pos] == 'Z';
}

bool isIntegerNumber(const nlohmann::json& v) { return v.is_number_integer(); }

int64_t integerValue(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) invalid();
        return static_cast<int64_t>(u);
    }
    return v.get<int64_t>();
}

}  // namespace

std::string PairingQR::payload() const {
    // nlohmann::json keeps object members sorted by key, which is the order the payload needs.
    nlohmann::json wire = {
        {"type", kType}, {"version", 1}, {"name", name}, {"host", host},
        {"port", port},  {"code", code}, {"expiresAt", formatISO8601(expiresAt)},
    };
    std::string bytes;
    try {
        bytes = wire.dump();
    } catch (const nlohmann::json::exception&) {
        invalid();  // text that is not UTF-8 cannot be encoded
    }
    parse(bytes);
    return bytes;
}

PairingQR PairingQR::parse(std::string_view bytes) {
    if (bytes.size() > kMaxPayloadBytes) invalid();
    if (!isValidUTF8(bytes)) invalid();
    auto doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) invalid();
    for (const char* key : {"type", "name", "host", "code", "expiresAt"}) {
        if (!doc.contains(key) || !doc[key].is_string()) invalid();
    }
    for (const char* key : {"version", "port"}) {
        if (!doc.contains(key) || !isIntegerNumber(doc[key])) invalid();
    }
    const int64_t version = integerValue(doc["version"]);
    const int64_t port = integerValue(doc["port"]);

    if (doc["type"].get_ref<const std::string&>() != kType) invalid();
    if (version != 1) throw Failure(Failure::Kind::unsupportedVersion);

    PairingQR qr;
    qr.name = doc["name"].get<std::string>();
    if (trimWhitespaceAndNewlines(qr.name).empty()) invalid();
    auto count = phone_text::graphemeCount(qr.name);
    if (!count || *count > kMaxNameCharacters) invalid();
    if (phone_text::hasControlOrFormatCharacter(qr.name)) invalid();

    qr.host = doc["host"].get<std::string>();
    if (!isValidIPv4(qr.host)) invalid();

    if (port < 1 || port > 65535) invalid();
    qr.port = port;

    qr.code = doc["code"].get<std::string>();
    if (qr.code.size() != 6 || !std::all_of(qr.code.begin(), qr.code.end(), isASCIIDigit)) invalid();

    const auto& expiry = doc["expiresAt"].get_ref<const std::string&>();
    if (!matchesExpiryPattern(expiry)) invalid();
    auto date = parseISO8601(expiry);
    if (!date) invalid();
    qr.expiresAt = *date;
    return qr;
}

}  // namespace gavelink
