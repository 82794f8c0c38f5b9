#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "phone/push_configuration.h"

namespace gavelink {

enum class APNSEnvironment { development, production };
const char* apnsEnvironmentText(APNSEnvironment e);
// Strict: only "development" and "production".
std::optional<APNSEnvironment> apnsEnvironmentFromText(std::string_view text);
// The APNs environment a push configuration sends to.
APNSEnvironment apnsEnvironment(PushConfiguration::Environment e);

// One phone installation's push registration.
struct APNSRegistration {
    std::string installId;
    std::string deviceToken;
    APNSEnvironment environment = APNSEnvironment::production;
    std::optional<std::string> pairingId;

    bool operator==(const APNSRegistration&) const = default;

    // Throws DecodingError; a missing or null pairingId reads as absent.
    static APNSRegistration fromJSON(const nlohmann::json& value);
    static std::optional<APNSRegistration> decode(std::string_view body);
    nlohmann::ordered_json toJSON() const;
};

// Why a registration was refused for its environment.
struct APNSRegistrationMismatch {
    std::string reason = "apns_environment_mismatch";
    APNSEnvironment expectedEnvironment = APNSEnvironment::production;
    APNSEnvironment receivedEnvironment = APNSEnvironment::production;
    bool canSwitchEnvironment = false;
    bool hasLaunchOverride = false;

    bool operator==(const APNSRegistrationMismatch&) const = default;
    nlohmann::ordered_json toJSON() const;
    // The explanation shown to the user.
    std::string message() const;
};

// The push registrations of the paired phones, one per installation, kept in
// "apns-registrations.json". Every change is on disk before it takes effect. Thread-safe.
class APNSTokenStore {
public:
    using Writer = std::function<void(std::string_view bytes, const std::filesystem::path& url)>;

    struct Reply {
        int status = 0;
        std::string body;
    };

    static constexpr const char* kFileName = "apns-registrations.json";

    // Throws the file-system or decoding error that stopped it; a missing file is an empty store.
    explicit APNSTokenStore(std::optional<std::filesystem::path> folder = std::nullopt, Writer write = {});

    // The phone's POST: never throws.
    Reply registerDevice(std::string_view body, const PushConfiguration& configuration);
    // Drops a registration APNs rejected, only while it is still the stored one.
    bool removeInvalid(const APNSRegistration& registration);
    // Ascending by installId.
    std::vector<APNSRegistration> registrationsFor(APNSEnvironment environment);
    // Throws when the file cannot be written.
    void removeRegistrations(const std::string& pairingId);
    // Drops the registrations whose pairing is not among `pairedIds` (those without a pairing
    // stay), in one write made only when one goes. Throws when the file cannot be written.
    void removeUnpaired(const std::set<std::string>& pairedIds);
    std::optional<APNSRegistrationMismatch> mismatch();

    const std::filesystem::path& url() const { return url_; }

private:
    void persist(const std::map<std::string, APNSRegistration>& registrations);
    // Keeps what `keep` accepts, on disk first; without `writeUnchanged` nothing is written
    // when everything stays. Caller holds lock_.
    void retainLocked(const std::function<bool(const APNSRegistration&)>& keep, bool writeUnchanged);

    std::filesystem::path url_;
    Writer write_;
    std::mutex lock_;
    std::map<std::string, APNSRegistration> registrations_;
    std::optional<APNSRegistrationMismatch> mismatch_;
};

}  // namespace gavelink
