#include "phone/apns_token_store.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/approvals/json_decoding.h"
#include "phone/private_folder.h"
#include "platform/date.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/unicode.h"

namespace gavelink {

namespace fs = std::filesystem;
namespace jd = jsondecode;

namespace {

const char* kInvalidRegistration = R"({"reason":"invalid_apns_registration"})";
const char* kOK = R"({"ok":true})";
const char* kStorageFailed = R"({"reason":"registration_storage_failed"})";

bool isPlausibleDeviceToken(std::string_view token) {
    return !token.empty() && token.size() % 2 == 0 && std::all_of(token.begin(), token.end(), isHexDigit);
}

}  // namespace

const char* apnsEnvironmentText(APNSEnvironment e) {
    return e == APNSEnvironment::development ? "development" : "production";
}

std::optional<APNSEnvironment> apnsEnvironmentFromText(std::string_view text) {
    if (text == "development") return APNSEnvironment::development;
    if (text == "production") return APNSEnvironment::production;
    return std::nullopt;
}

APNSEnvironment apnsEnvironment(PushConfiguration::Environment e) {
    return e == PushConfiguration::Environment::prod ? APNSEnvironment::production : APNSEnvironment::development;
}

APNSRegistration APNSRegistration::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected an object");
    APNSRegistration r;
    r.installId = jd::requiredString(value, "installId", "");
    r.deviceToken = jd::requiredString(value, "deviceToken", "");
    auto env = apnsEnvironmentFromText(jd::requiredString(value, "environment", ""));
    if (!env) throw DecodingError(DecodingError::Kind::dataCorrupted, "environment", "Unknown APNs environment");
    r.environment = *env;
    r.pairingId = jd::optionalString(value, "pairingId", "");
    return r;
}

std::optional<APNSRegistration> APNSRegistration::decode(std::string_view body) {
    auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return std::nullopt;
    try {
        return fromJSON(doc);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

nlohmann::ordered_json APNSRegistration::toJSON() const {
    nlohmann::ordered_json j = {
        {"installId", installId}, {"deviceToken", deviceToken}, {"environment", apnsEnvironmentText(environment)}};
    if (pairingId) j["pairingId"] = *pairingId;
    return j;
}

nlohmann::ordered_json APNSRegistrationMismatch::toJSON() const {
    return {
        {"reason", reason},
        {"expectedEnvironment", apnsEnvironmentText(expectedEnvironment)},
        {"receivedEnvironment", apnsEnvironmentText(receivedEnvironment)},
        {"canSwitchEnvironment", canSwitchEnvironment},
        {"hasLaunchOverride", hasLaunchOverride},
    };
}

std::string APNSRegistrationMismatch::message() const {
    std::string m = "Push registration rejected: iPhone ";
    m += apnsEnvironmentText(receivedEnvironment);
    m += ", computer ";
    m += apnsEnvironmentText(expectedEnvironment);
    m += ". ";
    if (!canSwitchEnvironment) {
        m += "This build supports push notifications for TestFlight / App Store iPhone installs only. "
             "For a Development iPhone, install the dev build in the same location and select dev. ";
    } else {
        m += "On this computer, select ";
        m += receivedEnvironment == APNSEnvironment::production ? "prod (TestFlight / App Store iPhone)"
                                                                : "dev (Development iPhone)";
        m += " in Advanced settings and quit and reopen Gavelink. ";
        if (hasLaunchOverride)
            m += "Change or remove the relay launch override too; it takes priority over saved settings. ";
    }
    m += "Once this computer is running the matching environment, disconnect and reconnect on this iPhone. ";
    m += "LAN features remain available; reconnecting the event stream alone does not restore push notifications.";
    return m;
}

APNSTokenStore::APNSTokenStore(std::optional<fs::path> folder, Writer write)
    : write_(write ? std::move(write) : Writer([](std::string_view bytes, const fs::path& url) {
          writeFileAtomically(url, bytes, 0600);
      })) {
    fs::path dir = phone_files::storageFolder(folder);
    phone_files::ensurePrivateFolder(dir);
    url_ = dir / kFileName;
    auto bytes = readFileIfExists(url_);
    if (!bytes) return;
    auto doc = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The push registrations file is not valid JSON");
    if (!doc.is_object())
        throw DecodingError(DecodingError::Kind::typeMismatch, "", "The push registrations file is not an object");
    for (const auto& [key, value] : doc.items()) registrations_.emplace(key, APNSRegistration::fromJSON(value));
}

void APNSTokenStore::persist(const std::map<std::string, APNSRegistration>& registrations) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [key, r] : registrations) doc[key] = r.toJSON();
    write_(doc.dump(), url_);
}

APNSTokenStore::Reply APNSTokenStore::registerDevice(std::string_view body, const PushConfiguration& configuration) {
    auto registration = APNSRegistration::decode(body);
    if (!registration) return {400, kInvalidRegistration};
    if (trimWhitespaceAndNewlines(registration->installId).empty()) return {400, kInvalidRegistration};
    if (!isPlausibleDeviceToken(registration->deviceToken)) return {400, kInvalidRegistration};

    const APNSEnvironment expected = apnsEnvironment(configuration.environment);
    if (registration->environment != expected) {
        APNSRegistrationMismatch m;
        m.expectedEnvironment = expected;
        m.receivedEnvironment = registration->environment;
        m.canSwitchEnvironment = configuration.canSwitch;
        m.hasLaunchOverride = configuration.hasLaunchOverride;
        {
            std::lock_guard guard(lock_);
            mismatch_ = m;
        }
        return {409, m.toJSON().dump()};
    }

    std::lock_guard guard(lock_);
    if (auto it = registrations_.find(registration->installId); it != registrations_.end() && it->second == *registration)
        return {200, kOK};
    auto next = registrations_;
    next.insert_or_assign(registration->installId, *registration);
    try {
        persist(next);
    } catch (const std::exception& e) {
        logError(std::string("[APNs] Could not persist registration: ") + e.what());
        return {500, kStorageFailed};
    }
    registrations_ = std::move(next);
    return {200, kOK};
}

bool APNSTokenStore::removeInvalid(const APNSRegistration& registration) {
    std::lock_guard guard(lock_);
    auto it = registrations_.find(registration.installId);
    if (it == registrations_.end() || !(it->second == registration)) return false;
    auto next = registrations_;
    next.erase(registration.installId);
    try {
        persist(next);
    } catch (const std::exception&) {
        logError("[APNs] Could not persist invalid registration removal");
        return false;
    }
    registrations_ = std::move(next);
    return true;
}

std::vector<APNSRegistration> APNSTokenStore::registrationsFor(APNSEnvironment environment) {
    std::lock_guard guard(lock_);
    std::vector<APNSRegistration> out;
    for (const auto& [key, r] : registrations_)
        if (r.environment == environment) out.push_back(r);
    std::stable_sort(out.begin(), out.end(),
                     [](const APNSRegistration& a, const APNSRegistration& b) { return a.installId < b.installId; });
    return out;
}

void APNSTokenStore::removeRegistrations(const std::string& pairingId) {
    std::lock_guard guard(lock_);
    retainLocked([&](const APNSRegistration& r) { return !r.pairingId || *r.pairingId != pairingId; }, true);
}

void APNSTokenStore::removeUnpaired(const std::set<std::string>& pairedIds) {
    std::lock_guard guard(lock_);
    retainLocked([&](const APNSRegistration& r) { return !r.pairingId || pairedIds.count(*r.pairingId) > 0; }, false);
}

void APNSTokenStore::retainLocked(const std::function<bool(const APNSRegistration&)>& keep, bool writeUnchanged) {
    std::map<std::string, APNSRegistration> kept;
    for (const auto& [key, r] : registrations_)
        if (keep(r)) kept.emplace(key, r);
    if (!writeUnchanged && kept.size() == registrations_.size()) return;
    persist(kept);
    registrations_ = std::move(kept);
}

std::optional<APNSRegistrationMismatch> APNSTokenStore::mismatch() {
    std::lock_guard guard(lock_);
    return mismatch_;
}

}  // namespace gavelink
