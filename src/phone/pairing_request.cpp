#include "phone/pairing_request.h"

#include <nlohmann/json.hpp>

#include "core/approvals/json_decoding.h"
#include "platform/date.h"

namespace gavelink {

namespace jd = jsondecode;

namespace {

void requireObject(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected an object");
}

template <typename T>
std::optional<T> decodeBody(std::string_view body) {
    auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return std::nullopt;
    try {
        return T::fromJSON(doc);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace

PairingRequest PairingRequest::fromJSON(const nlohmann::json& value) {
    requireObject(value);
    return {jd::requiredString(value, "code", ""), jd::requiredString(value, "installId", ""),
            jd::requiredString(value, "deviceName", "")};
}

std::optional<PairingRequest> PairingRequest::decode(std::string_view body) { return decodeBody<PairingRequest>(body); }

nlohmann::ordered_json PairingRequest::toJSON() const {
    return nlohmann::ordered_json{{"code", code}, {"installId", installId}, {"deviceName", deviceName}};
}

PairingResponse PairingResponse::fromJSON(const nlohmann::json& value) {
    requireObject(value);
    return {jd::requiredString(value, "pairingId", ""), jd::requiredString(value, "installId", ""),
            jd::requiredString(value, "token", "")};
}

std::optional<PairingResponse> PairingResponse::decode(std::string_view body) { return decodeBody<PairingResponse>(body); }

nlohmann::ordered_json PairingResponse::toJSON() const {
    return nlohmann::ordered_json{{"pairingId", pairingId}, {"installId", installId}, {"token", token}};
}

}  // namespace gavelink
