#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gavelink {

// Where the push relay lives, as resolved from the launch environment and the build.
struct RelayEndpoint {
    // `unavailable`: a relay would be in use, but this computer cannot send to any (libcurl cannot
    // be loaded), so no push is sent.
    enum class Kind { configured, invalid, disabled, unconfigured, unavailable };
    enum class Source { environment, bundle };

    Kind kind = Kind::unconfigured;
    // configured: the URL as given (after trimming); invalid: the supplied text; unavailable: why.
    std::string text;
    Source source = Source::bundle;  // meaningful only when configured

    static RelayEndpoint configured(std::string url, Source source) { return {Kind::configured, std::move(url), source}; }
    static RelayEndpoint invalid(std::string text) { return {Kind::invalid, std::move(text), Source::bundle}; }
    static RelayEndpoint disabled() { return {Kind::disabled, {}, Source::bundle}; }
    static RelayEndpoint unconfigured() { return {Kind::unconfigured, {}, Source::bundle}; }
    static RelayEndpoint unavailable(std::string reason) { return {Kind::unavailable, std::move(reason), Source::bundle}; }

    bool isConfigured() const { return kind == Kind::configured; }
    bool isLoopback() const;
    bool operator==(const RelayEndpoint& other) const;

    // Both throw CurlLibraryUnavailable when a URL is to be read and libcurl, whose URL parser
    // reads it, cannot be loaded.
    static RelayEndpoint resolve(const std::map<std::string, std::string>& environment,
                                 const std::optional<std::string>& bundleValue);
    // `text` is already trimmed.
    static RelayEndpoint parse(std::string_view text, Source source);
};

// Which APNs environment this build pushes to and where its relay lives. Fixed at start-up.
struct PushConfiguration {
    enum class Environment { dev, prod };

    Environment environment = Environment::prod;
    RelayEndpoint endpoint;
    bool canSwitch = false;
    bool hasLaunchOverride = false;

    static const char* rawText(Environment e) { return e == Environment::dev ? "dev" : "prod"; }
    static std::optional<Environment> environmentFromRaw(std::string_view raw);
};

// The name of the credential file for one relay and environment: 64 hexadecimal digits, or
// none when the endpoint is not configured.
std::optional<std::string> relayCredentialKey(const PushConfiguration& configuration);

// This build's configuration: production, no switching; a blank GAVELINK_RELAY_URL switches
// pushes off for the launch, and any other value only counts as an override while the relay
// stays the one the build names (GavelinkProductionRelayURL). Never throws: when the relay cannot
// be read because libcurl cannot be loaded, the endpoint is `unavailable`, with the reason.
PushConfiguration makePushConfiguration();
// The same from given inputs: the variable's value when present, and the build's relay URL.
PushConfiguration makePushConfiguration(const std::optional<std::string>& relayURLVariable,
                                        const std::optional<std::string>& productionRelayURL);

// The relay base URL with one path component appended, the way "register" and "push" are
// reached: a slash is added unless the path already ends with one; a query stays after it.
// Throws std::runtime_error when the URL cannot take the component.
std::string appendingPathComponent(const std::string& baseURL, std::string_view component);

}  // namespace gavelink
