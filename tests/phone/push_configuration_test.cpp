#include <gtest/gtest.h>

#include "phone/curl_library.h"
#include "phone/push_configuration.h"
#include "platform/crypto.h"

using namespace gavelink;
using Kind = RelayEndpoint::Kind;
using Source = RelayEndpoint::Source;

TEST(RelayEndpointTest, Resolution) {
    const std::string bundle = "https://relay.example.com";
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::optional<std::string> bundle;
        RelayEndpoint expected;
    };
    const std::vector<Case> cases = {
        {"blank variable disables", {{"GAVELINK_RELAY_URL", " \n\t"}}, bundle, RelayEndpoint::disabled()},
        {"variable wins", {{"GAVELINK_RELAY_URL", " http://10.0.0.2:8080/api "}}, bundle,
         RelayEndpoint::configured("http://10.0.0.2:8080/api", Source::environment)},
        {"bundle", {}, bundle, RelayEndpoint::configured(bundle, Source::bundle)},
        {"other variables ignored", {{"OTHER", "x"}}, bundle, RelayEndpoint::configured(bundle, Source::bundle)},
        {"no bundle", {}, std::nullopt, RelayEndpoint::unconfigured()},
        {"blank bundle", {}, "  ", RelayEndpoint::unconfigured()},
        {"unexpanded $(", {}, "https://$(RELAY_HOST)/", RelayEndpoint::unconfigured()},
        {"unexpanded ${", {}, "${RELAY}", RelayEndpoint::unconfigured()},
        {"ftp", {}, " ftp://relay.example.com ", RelayEndpoint::invalid("ftp://relay.example.com")},
        {"no scheme", {}, "relay.example.com", RelayEndpoint::invalid("relay.example.com")},
        {"no host", {}, "https://", RelayEndpoint::invalid("https://")},
        {"capital scheme", {}, "  HTTPS://Relay.Example.com/  ", RelayEndpoint::configured("HTTPS://Relay.Example.com/", Source::bundle)},
        {"plain http elsewhere", {}, "http://relay.example.com", RelayEndpoint::configured("http://relay.example.com", Source::bundle)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = RelayEndpoint::resolve(c.env, c.bundle);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.text, c.expected.text);
    }
    EXPECT_FALSE(RelayEndpoint::configured("http://a", Source::bundle) == RelayEndpoint::configured("http://a", Source::environment));
}

TEST(RelayEndpointTest, Loopback) {
    auto configured = [](const char* url) { return RelayEndpoint::configured(url, Source::bundle); };
    EXPECT_TRUE(configured("http://LOCALHOST:8080").isLoopback());
    EXPECT_TRUE(configured("http://127.0.0.1/").isLoopback());
    EXPECT_TRUE(configured("http://[::1]:9000/relay").isLoopback());
    EXPECT_FALSE(configured("http://127.0.0.2").isLoopback());
    EXPECT_FALSE(configured("https://relay.example").isLoopback());
    EXPECT_FALSE(RelayEndpoint::invalid("http://localhost").isLoopback());
    EXPECT_FALSE(RelayEndpoint::disabled().isLoopback());
}

TEST(PushConfigurationTest, BuildsFromVariableAndBuild) {
    const std::string bundle = "https://relay.example.com";
    auto plain = makePushConfiguration(std::nullopt, bundle);
    EXPECT_EQ(plain.environment, PushConfiguration::Environment::prod);
    EXPECT_FALSE(plain.canSwitch);
    EXPECT_FALSE(plain.hasLaunchOverride);
    EXPECT_EQ(plain.endpoint, RelayEndpoint::configured(bundle, Source::bundle));

    auto blank = makePushConfiguration(std::string("  "), bundle);
    EXPECT_EQ(blank.endpoint, RelayEndpoint::disabled());
    EXPECT_TRUE(blank.hasLaunchOverride);

    // A non-blank variable never points this build at another relay.
    auto other = makePushConfiguration(std::string("http://127.0.0.1:1"), bundle);
    EXPECT_EQ(other.endpoint, RelayEndpoint::configured(bundle, Source::bundle));
    EXPECT_TRUE(other.hasLaunchOverride);

    EXPECT_EQ(makePushConfiguration(std::nullopt, std::nullopt).endpoint, RelayEndpoint::unconfigured());
    EXPECT_EQ(PushConfiguration::environmentFromRaw("dev"), PushConfiguration::Environment::dev);
    EXPECT_FALSE(PushConfiguration::environmentFromRaw("Prod"));
}

// Without libcurl no URL can be read and no push sent: pushes are off, with the reason, and the
// configuration is made all the same. A relay that needs no reading is told as before.
TEST(PushConfigurationTest, WithoutLibcurlPushesAreOff) {
    struct LibraryPath {
        LibraryPath() { curl_library_testing::setLibraryPath("/nonexistent/libcurl.so.4"); }
        ~LibraryPath() { curl_library_testing::setLibraryPath(""); }
    } missing;
    const std::string bundle = "https://relay.example.com";
    struct Case {
        const char* what;
        std::optional<std::string> variable, bundle;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"the build's relay", std::nullopt, bundle, Kind::unavailable},
        {"a variable beside the build's relay", std::string("https://other.example"), bundle, Kind::unavailable},
        {"a variable alone", std::string("https://other.example"), std::nullopt, Kind::unconfigured},
        {"a blank variable", std::string(" "), bundle, Kind::disabled},
        {"nothing", std::nullopt, std::nullopt, Kind::unconfigured},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PushConfiguration configuration;
        ASSERT_NO_THROW(configuration = makePushConfiguration(c.variable, c.bundle));
        EXPECT_EQ(configuration.endpoint.kind, c.kind);
        EXPECT_EQ(configuration.hasLaunchOverride, c.variable.has_value());
        EXPECT_FALSE(configuration.endpoint.isLoopback());
        EXPECT_FALSE(relayCredentialKey(configuration));
        if (c.kind == Kind::unavailable)
            EXPECT_NE(configuration.endpoint.text.find("cannot load libcurl: /nonexistent/libcurl.so.4"), std::string::npos)
                << configuration.endpoint.text;
    }
}

TEST(PushConfigurationTest, CredentialKeys) {
    PushConfiguration c;
    c.endpoint = RelayEndpoint::configured("https://relay.example.com", Source::bundle);
    EXPECT_EQ(relayCredentialKey(c), sha256Hex("prod:https://relay.example.com"));
    PushConfiguration slash = c;
    slash.endpoint = RelayEndpoint::configured("https://relay.example.com/", Source::bundle);
    PushConfiguration dev = c;
    dev.environment = PushConfiguration::Environment::dev;
    EXPECT_NE(relayCredentialKey(slash), relayCredentialKey(c));
    EXPECT_NE(relayCredentialKey(dev), relayCredentialKey(c));
    PushConfiguration none;
    none.endpoint = RelayEndpoint::invalid("x");
    EXPECT_FALSE(relayCredentialKey(none));
}

TEST(PushConfigurationTest, PathComponents) {
    EXPECT_EQ(appendingPathComponent("http://h:1", "push"), "http://h:1/push");
    EXPECT_EQ(appendingPathComponent("http://h:1/api", "push"), "http://h:1/api/push");
    EXPECT_EQ(appendingPathComponent("http://h:1/api/", "register"), "http://h:1/api/register");
    EXPECT_EQ(appendingPathComponent("http://h:1/api?x=1", "push"), "http://h:1/api/push?x=1");
    // A path the URL cannot take fails instead of leaving the request on the base URL.
    EXPECT_THROW(appendingPathComponent("http://h:1/api", std::string(9'000'000, 'a')), std::runtime_error);
}
