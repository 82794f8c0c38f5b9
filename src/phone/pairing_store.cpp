#include "phone/pairing_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/approvals/json_decoding.h"
#include "phone/device_name.h"
#include "phone/private_folder.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace gavelink {

namespace fs = std::filesystem;
namespace jd = jsondecode;
using Failure = PairingStore::Failure;

namespace {

constexpr const char* kFailureCodes[] = {
    "pairing_code_unavailable", "pairing_code_invalid", "invalid_pairing_device", "pairing_device_not_found",
    "pairing_storage_failed",
};

bool isUUIDText(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? s[i] != '-' : !isHexDigit(s[i])) return false;
    }
    return true;
}

std::string tokenDigest(std::string_view token) { return sha256Hex(token); }

// Dates are seconds since 2001; whole seconds are written without a fraction, as the file
// has always had them.
nlohmann::ordered_json dateNumber(Date d) {
    double s = d.referenceSeconds();
    if (std::isfinite(s) && s == std::floor(s) && std::fabs(s) < 9.0e15) return static_cast<int64_t>(s);
    return s;
}

}  // namespace

Failure::Failure(Case c) : std::runtime_error(kFailureCodes[c]), case_(c) {}

std::optional<Failure::Case> Failure::fromCode(std::string_view code) {
    for (int i = 0; i <= storage; ++i)
        if (code == kFailureCodes[i]) return static_cast<Case>(i);
    return std::nullopt;
}

std::string PairingStore::encode(const std::vector<Record>& records) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& r : records) {
        array.push_back({
            {"device",
             {{"id", r.device.id},
              {"installId", r.device.installId},
              {"name", r.device.name},
              {"createdAt", dateNumber(r.device.createdAt)}}},
            {"tokenDigest", r.tokenDigest},
        });
    }
    std::string compact = array.dump();
    // Slashes are written escaped; a '/' byte can only occur inside a string here.
    std::string out;
    out.reserve(compact.size() + 8);
    for (char c : compact) {
        if (c == '/') out += "\\/";
        else out.push_back(c);
    }
    return out;
}

std::vector<PairingStore::Record> PairingStore::decode(std::string_view bytes) {
    auto doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The pairing file is not valid JSON");
    if (!doc.is_array()) throw DecodingError(DecodingError::Kind::typeMismatch, "", "The pairing file is not a list");
    std::vector<Record> records;
    for (size_t i = 0; i < doc.size(); ++i) {
        const std::string path = jd::indexPath("", i);
        const auto& entry = doc[i];
        if (!entry.is_object()) throw DecodingError(DecodingError::Kind::typeMismatch, path, "Expected a pairing record");
        const std::string devicePath = jd::path(path, "device");
        const auto& device = jd::required(entry, "device", path);
        if (!device.is_object()) throw DecodingError(DecodingError::Kind::typeMismatch, devicePath, "Expected a device");
        Record r;
        r.device.id = jd::requiredString(device, "id", devicePath);
        r.device.installId = jd::requiredString(device, "installId", devicePath);
        r.device.name = jd::requiredString(device, "name", devicePath);
        const auto& created = jd::required(device, "createdAt", devicePath);
        if (!created.is_number())
            throw DecodingError(DecodingError::Kind::typeMismatch, jd::path(devicePath, "createdAt"),
                                "Expected a number of seconds");
        r.device.createdAt = Date::fromReferenceSeconds(created.get<double>());
        r.tokenDigest = jd::requiredString(entry, "tokenDigest", path);
        records.push_back(std::move(r));
    }
    return records;
}

void PairingStore::defaultWrite(std::string_view bytes, const fs::path& url) {
    try {
        writeFileAtomically(url, bytes, 0600);
    } catch (const std::exception&) {
        throw Failure(Failure::storage);
    }
}

PairingStore::PairingStore(std::optional<fs::path> folder, Clock now, Writer write, RandomSource random)
    : now_(now ? std::move(now) : systemClock()),
      write_(write ? std::move(write) : Writer(defaultWrite)),
      random_(random ? std::move(random) : RandomSource(randomUniform)) {
    fs::path dir = phone_files::storageFolder(folder);
    phone_files::ensurePrivateFolder(dir);
    url_ = dir / kFileName;
    if (auto bytes = readFileIfExists(url_)) records_ = decode(*bytes);
}

std::optional<PairingCode> PairingStore::currentCodeLocked() {
    if (challenge_ && now_() >= challenge_->expiresAt) challenge_.reset();
    return challenge_;
}

std::optional<PairingCode> PairingStore::currentCode() {
    std::lock_guard guard(lock_);
    return currentCodeLocked();
}

void PairingStore::withdrawCode() {
    std::lock_guard guard(lock_);
    challenge_.reset();
}

PairingCode PairingStore::issueCode() {
    std::lock_guard guard(lock_);
    std::string value;
    do {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06llu", static_cast<unsigned long long>(random_(1000000) % 1000000));
        value = buf;
    } while (challenge_ && challenge_->value == value);
    challenge_ = PairingCode{value, now_() + kCodeLifetime, kCodeAttempts};
    return *challenge_;
}

PairingResponse PairingStore::pair(const PairingRequest& request) {
    std::lock_guard guard(lock_);
    auto code = currentCodeLocked();
    if (!code) throw Failure(Failure::codeUnavailable);
    if (request.code != code->value) {
        if (--challenge_->remainingAttempts <= 0) challenge_.reset();
        throw Failure(Failure::codeInvalid);
    }
    if (!isUUIDText(request.installId)) throw Failure(Failure::invalidDevice);
    auto name = normalizedDeviceName(request.deviceName);
    if (!name) throw Failure(Failure::invalidDevice);
    const std::string installId = toLowerASCII(request.installId);

    uint8_t tokenBytes[32];
    randomBytes(tokenBytes, sizeof tokenBytes);
    const std::string token = hexEncode(tokenBytes, sizeof tokenBytes);
    const std::string pairingId = randomLowercaseUUIDString();

    std::vector<Record> next;
    for (const auto& r : records_)
        if (r.device.installId != installId) next.push_back(r);
    next.push_back({PairedDevice{pairingId, installId, *name, now_()}, tokenDigest(token)});
    save(std::move(next));
    challenge_.reset();
    return {pairingId, installId, token};
}

std::optional<PairedDevice> PairingStore::authenticate(std::string_view token) {
    std::lock_guard guard(lock_);
    const std::string digest = tokenDigest(token);
    for (const auto& r : records_)
        if (constantTimeEquals(r.tokenDigest, digest)) return r.device;
    return std::nullopt;
}

std::vector<PairedDevice> PairingStore::devices() {
    std::lock_guard guard(lock_);
    std::vector<PairedDevice> out;
    for (const auto& r : records_) out.push_back(r.device);
    std::stable_sort(out.begin(), out.end(),
                     [](const PairedDevice& a, const PairedDevice& b) { return a.createdAt < b.createdAt; });
    return out;
}

void PairingStore::renameDevice(const std::string& pairingId, std::string_view proposedName) {
    std::lock_guard guard(lock_);
    auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.device.id == pairingId; });
    if (it == records_.end()) throw Failure(Failure::deviceNotFound);
    auto name = normalizedDeviceName(proposedName);
    if (!name) throw Failure(Failure::invalidDevice);
    if (it->device.name == *name) return;
    std::vector<Record> next = records_;
    next[static_cast<size_t>(it - records_.begin())].device.name = *name;
    save(std::move(next));
}

void PairingStore::removeDevice(const std::string& pairingId) {
    std::lock_guard guard(lock_);
    std::vector<Record> next;
    for (const auto& r : records_)
        if (r.device.id != pairingId) next.push_back(r);
    save(std::move(next));
}

std::vector<PairingStore::Record> PairingStore::records() {
    std::lock_guard guard(lock_);
    return records_;
}

std::optional<std::string> PairingStore::normalizedDeviceName(std::string_view proposed) {
    return phone_text::normalizedDeviceName(proposed);
}

void PairingStore::save(std::vector<Record> next) {
    try {
        write_(encode(next), url_);
    } catch (const std::exception&) {
        throw Failure(Failure::storage);
    }
    records_ = std::move(next);
}

}  // namespace gavelink
