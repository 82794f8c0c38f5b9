#include "phone/push_configuration.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>


#include "phone/curl_library.h"
#include "platform/build_info.h"
#include "platform/crypto.h"
#include "platform/text.h"
#include "platform/unicode.h"

namespace gavelink {

namespace {

constexpr const char* kRelayVariable = "GAVELINK_RELAY_URL";

struct URLDeleter {
    void operator()(CURLU* u) const { curlLibrary().urlCleanup(u); }
};
using URLHandle = std::unique_ptr<CURLU, URLDeleter>;

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    const CurlLibrary& curl = curlLibrary();
    if (curl.urlGet(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl.free(value);
    return out;
}

URLHandle parseURL(const std::string& text) {
    const CurlLibrary& curl = curlLibrary();
    URLHandle url(curl.url());
    if (!url) return nullptr;
    // Any scheme is read here so that "ftp://..." is judged by its scheme, not refused as unknown.
    if (curl.urlSet(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return nullptr;
    return url;
}

std::optional<std::string> hostOf(const std::string& text) {
    auto url = parseURL(text);
    if (!url) return std::nullopt;
    auto host = urlPart(url.get(), CURLUPART_HOST);
    if (host && host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    return host;
}

}  // namespace

bool RelayEndpoint::operator==(const RelayEndpoint& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::configured:
        return text == other.text && source == other.source;
    case Kind::invalid:
    case Kind::unavailable:
        return text == other.text;
    default:
        return true;
    }
}

RelayEndpoint RelayEndpoint::parse(std::string_view text, Source source) {
    std::string s(text);
    auto url = parseURL(s);
    if (!url) return invalid(s);
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    if (!scheme) return invalid(s);
    std::string lower = toLowerASCII(*scheme);
    if (lower != "http" && lower != "https") return invalid(s);
    auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) return invalid(s);
    return configured(s, source);
}

RelayEndpoint RelayEndpoint::resolve(const std::map<std::string, std::string>& environment,
                                     const std::optional<std::string>& bundleValue) {
    if (auto it = environment.find(kRelayVariable); it != environment.end()) {
        std::string value = trimWhitespaceAndNewlines(it->second);
        if (value.empty()) return disabled();
        return parse(value, Source::environment);
    }
    if (!bundleValue) return unconfigured();
    std::string value = trimWhitespaceAndNewlines(*bundleValue);
    if (value.empty()) return unconfigured();
    // A build setting that was never expanded.
    if (value.find("$(") != std::string::npos || value.find("${") != std::string::npos) return unconfigured();
    return parse(value, Source::bundle);
}

bool RelayEndpoint::isLoopback() const {
    if (kind != Kind::configured) return false;
    auto host = hostOf(text);
    if (!host) return false;
    std::string h = toLowerASCII(*host);
    return h == "127.0.0.1" || h == "::1" || h == "localhost";
}

std::optional<PushConfiguration::Environment> PushConfiguration::environmentFromRaw(std::string_view raw) {
    if (raw == "dev") return Environment::dev;
    if (raw == "prod") return Environment::prod;
    return std::nullopt;
}

std::optional<std::string> relayCredentialKey(const PushConfiguration& configuration) {
    if (!configuration.endpoint.isConfigured()) return std::nullopt;
    return sha256Hex(std::string(PushConfiguration::rawText(configuration.environment)) + ":" +
                     configuration.endpoint.text);
}

PushConfiguration makePushConfiguration(const std::optional<std::string>& relayURLVariable,
                                        const std::optional<std::string>& productionRelayURL) {
    PushConfiguration c;
    c.environment = PushConfiguration::Environment::prod;
    c.canSwitch = false;
    c.hasLaunchOverride = relayURLVariable.has_value();
    // Whether the variable is blank is all that counts of it, and needs no URL parser.
    if (relayURLVariable && trimWhitespaceAndNewlines(*relayURLVariable).empty()) {
        c.endpoint = RelayEndpoint::disabled();
        return c;
    }
    try {
        c.endpoint = RelayEndpoint::resolve({}, productionRelayURL);
    } catch (const CurlLibraryUnavailable& e) {
        // Pushes are the only thing libcurl is for: without it they are off, and the service runs.
        c.endpoint = RelayEndpoint::unavailable(e.what());
    }
    return c;
}

PushConfiguration makePushConfiguration() {
    std::optional<std::string> variable;
    if (const char* v = std::getenv(kRelayVariable)) variable = v;
    return makePushConfiguration(variable, BuildInfo::rawValue("GavelinkProductionRelayURL"));
}

std::string appendingPathComponent(const std::string& baseURL, std::string_view component) {
    auto url = parseURL(baseURL);
    if (!url) {
        std::string out = baseURL;
        if (out.empty() || out.back() != '/') out.push_back('/');
        return out + std::string(component);
    }
    std::string path = urlPart(url.get(), CURLUPART_PATH).value_or("/");
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += component;
    // Falling back to the base URL would send the request to the wrong place.
    const std::string failure = "could not add \"" + std::string(component) + "\" to the relay URL";
    const CurlLibrary& curl = curlLibrary();
    if (CURLUcode rc = curl.urlSet(url.get(), CURLUPART_PATH, path.c_str(), 0); rc != CURLUE_OK)
        throw std::runtime_error(failure + ": " + curl.urlStrerror(rc));
    auto joined = urlPart(url.get(), CURLUPART_URL);
    if (!joined) throw std::runtime_error(failure);
    return *joined;
}

}  // namespace gavelink
