#include "core/approvals/hook_order_stamp.h"

#include <charconv>
#include <vector>

#include "platform/date.h"  // DecodingError only (header-only); keeps the hook executable lean
#include "platform/text.h"

namespace gavelink {

namespace {

std::string memberPath(const std::string& base, const char* key) {
    return base.empty() ? std::string(key) : base + "." + key;
}

const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key, const std::string& base) {
    auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(DecodingError::Kind::keyNotFound, memberPath(base, key),
                            std::string("No value associated with key \"") + key + "\".");
    if (it->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, memberPath(base, key),
                            "Expected a value but found null instead.");
    return *it;
}

int64_t readInt64(const nlohmann::json& value, const std::string& path) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            throw DecodingError(DecodingError::Kind::dataCorrupted, path, "Number does not fit in Int64.");
        return value.get<int64_t>();
    }
    throw DecodingError(DecodingError::Kind::typeMismatch, path, "Expected to decode Int64 but found another type");
}

}  // namespace

std::optional<std::string> canonicalUUIDText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
            continue;
        }
        if (!isHexDigit(out[i])) return std::nullopt;
        if (out[i] >= 'a' && out[i] <= 'f') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    return out;
}

std::string HookOrderStamp::text() const {
    return std::to_string(version) + "/" + streamId + "/" + std::to_string(sequence);
}

std::optional<HookOrderStamp> HookOrderStamp::parse(std::optional<std::string_view> header) {
    if (!header) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view rest = *header;
    for (;;) {
        auto slash = rest.find('/');
        pieces.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (pieces.size() != 3 || pieces[0] != "1") return std::nullopt;
    auto stream = canonicalUUIDText(pieces[1]);
    if (!stream) return std::nullopt;
    // The digits must round-trip exactly, which refuses signs, blanks, leading zeros and overflow.
    const std::string_view digits = pieces[2];
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value <= 0) return std::nullopt;
    if (std::to_string(value) != digits) return std::nullopt;
    return HookOrderStamp{1, std::move(*stream), value};
}

bool HookOrderStamp::isEarlierThan(const HookOrderStamp& later) const {
    return isUsableForOrdering() && later.isUsableForOrdering() && streamId == later.streamId &&
           sequence < later.sequence;
}

std::string HookOrderStamp::eventKey() const {
    std::string stream = canonicalUUIDText(streamId).value_or(streamId);
    return stream + "/" + std::to_string(sequence);
}

nlohmann::ordered_json HookOrderStamp::toJSON() const {
    nlohmann::ordered_json out;
    out["version"] = version;
    out["streamId"] = streamId;
    out["sequence"] = sequence;
    return out;
}

HookOrderStamp HookOrderStamp::fromJSON(const nlohmann::json& value, const std::string& codingPath) {
    if (!value.is_object())
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath,
                            "Expected to decode Dictionary<String, Any> but found another type");
    HookOrderStamp stamp;
    stamp.version = readInt64(requiredMember(value, "version", codingPath), memberPath(codingPath, "version"));
    const auto& stream = requiredMember(value, "streamId", codingPath);
    if (!stream.is_string())
        throw DecodingError(DecodingError::Kind::typeMismatch, memberPath(codingPath, "streamId"),
                            "Expected to decode String but found another type");
    auto canonical = canonicalUUIDText(stream.get_ref<const std::string&>());
    if (!canonical)
        throw DecodingError(DecodingError::Kind::dataCorrupted, memberPath(codingPath, "streamId"),
                            "Attempted to decode UUID from invalid UUID string.");
    stamp.streamId = std::move(*canonical);
    stamp.sequence = readInt64(requiredMember(value, "sequence", codingPath), memberPath(codingPath, "sequence"));
    return stamp;
}

}  // namespace gavelink
