#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "phone/apns_token_store.h"
#include "platform/date.h"
#include "platform/files.h"
#include "platform/log.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::fileMode;
using gavelink::testing::readFile;
using gavelink::testing::TempDir;
using gavelink::testing::writeFile;

namespace {

PushConfiguration prodConfiguration(bool canSwitch = false, bool override = false) {
    PushConfiguration c;
    c.environment = PushConfiguration::Environment::prod;
    c.endpoint = RelayEndpoint::configured("https://relay.example", RelayEndpoint::Source::bundle);
    c.canSwitch = canSwitch;
    c.hasLaunchOverride = override;
    return c;
}

std::string body(const std::string& installId, const std::string& token, const std::string& env = "production",
                 std::optional<std::string> pairingId = "pair-1") {
    nlohmann::json j = {{"installId", installId}, {"deviceToken", token}, {"environment", env}};
    if (pairingId) j["pairingId"] = *pairingId;
    return j.dump();
}

class APNSTokenStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<APNSTokenStore> open() {
        return std::make_unique<APNSTokenStore>(folder, [this](std::string_view bytes, const std::filesystem::path& url) {
            ++writes;
            if (failWrites) throw std::runtime_error("disk full");
            writeFileAtomically(url, bytes, 0600);
        });
    }
    std::filesystem::path file() const { return folder / APNSTokenStore::kFileName; }

    TempDir dir;
    std::filesystem::path folder = dir / "state";
    int writes = 0;
    bool failWrites = false;
};

}  // namespace

TEST_F(APNSTokenStoreTest, RejectsMalformedRegistrations) {
    auto store = open();
    const std::string invalid = R"({"reason":"invalid_apns_registration"})";
    for (const std::string& b : {std::string("not json"), std::string("[]"), body("i", std::string(63, 'a')),
                                 body("i", "ab cd0"), body("i", "abcg"), body("i", ""), body("   \n", "abcd"),
                                 body("i", "abcd", "sandbox"), std::string(R"({"installId":"i","deviceToken":"ab"})")}) {
        SCOPED_TRACE(b);
        auto reply = store->registerDevice(b, prodConfiguration());
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, invalid);
    }
    // A malformed token is refused before the environment is looked at.
    EXPECT_EQ(store->registerDevice(body("i", "xyz", "development"), prodConfiguration()).status, 400);
    EXPECT_FALSE(store->mismatch());
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(APNSTokenStoreTest, StoresReplacesAndSkipsUnchanged) {
    auto store = open();
    EXPECT_EQ(fileMode(folder), 0700u);
    auto ok = store->registerDevice(body("inst-b ", "ABCDEF01"), prodConfiguration());
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"ok":true})");
    EXPECT_EQ(store->registerDevice(body("inst-b ", "ABCDEF01"), prodConfiguration()).status, 200);
    EXPECT_EQ(writes, 1);  // the same registration again writes nothing
    EXPECT_EQ(fileMode(file()), 0600u);

    EXPECT_EQ(store->registerDevice(body("inst-a", "0011", "production", std::nullopt), prodConfiguration()).status, 200);
    EXPECT_EQ(store->registerDevice(body("inst-b ", "abcdef02"), prodConfiguration()).status, 200);
    auto listed = store->registrationsFor(APNSEnvironment::production);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].installId, "inst-a");
    EXPECT_FALSE(listed[0].pairingId);
    EXPECT_EQ(listed[1].installId, "inst-b ");  // kept exactly as received
    EXPECT_EQ(listed[1].deviceToken, "abcdef02");
    EXPECT_TRUE(store->registrationsFor(APNSEnvironment::development).empty());

    auto onDisk = nlohmann::json::parse(readFile(file()));
    EXPECT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk["inst-b "]["deviceToken"], "abcdef02");
    EXPECT_FALSE(onDisk["inst-a"].contains("pairingId"));

    auto reopened = open();
    EXPECT_EQ(reopened->registrationsFor(APNSEnvironment::production), listed);
}

TEST_F(APNSTokenStoreTest, EnvironmentMismatch) {
    auto store = open();
    auto reply = store->registerDevice(body("i", "abcd", "development"), prodConfiguration(true, true));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.body, R"({"reason":"apns_environment_mismatch","expectedEnvironment":"production",)"
                          R"("receivedEnvironment":"development","canSwitchEnvironment":true,"hasLaunchOverride":true})");
    EXPECT_TRUE(store->registrationsFor(APNSEnvironment::development).empty());
    EXPECT_EQ(writes, 0);
    ASSERT_TRUE(store->mismatch());
    EXPECT_EQ(store->mismatch()->receivedEnvironment, APNSEnvironment::development);

    EXPECT_EQ(store->registerDevice(body("i", "abcd"), prodConfiguration()).status, 200);
    EXPECT_TRUE(store->mismatch());  // a later success does not clear it
}

TEST(APNSRegistrationMismatchTest, Messages) {
    APNSRegistrationMismatch fixed;
    fixed.expectedEnvironment = APNSEnvironment::production;
    fixed.receivedEnvironment = APNSEnvironment::development;
    fixed.hasLaunchOverride = true;
    EXPECT_EQ(fixed.message(),
              "Push registration rejected: iPhone development, computer production. This build supports push "
              "notifications for TestFlight / App Store iPhone installs only. For a Development iPhone, install the dev "
              "build in the same location and select dev. Once this computer is running the matching environment, "
              "disconnect and reconnect on this iPhone. LAN features remain available; reconnecting the event stream "
              "alone does not restore push notifications.");
    APNSRegistrationMismatch switchable = fixed;
    switchable.canSwitchEnvironment = true;
    EXPECT_EQ(switchable.message(),
              "Push registration rejected: iPhone development, computer production. On this computer, select dev (Development "
              "iPhone) in Advanced settings and quit and reopen Gavelink. Change or remove the relay launch override "
              "too; it takes priority over saved settings. Once this computer is running the matching environment, "
              "disconnect and reconnect on this iPhone. LAN features remain available; reconnecting the event stream "
              "alone does not restore push notifications.");
    switchable.hasLaunchOverride = false;
    switchable.receivedEnvironment = APNSEnvironment::production;
    switchable.expectedEnvironment = APNSEnvironment::development;
    EXPECT_NE(switchable.message().find("select prod (TestFlight / App Store iPhone) in Advanced settings and quit and "
                                        "reopen Gavelink. Once this computer"),
              std::string::npos);
}

TEST_F(APNSTokenStoreTest, RemovalOfDeadTokensAndOfPairings) {
    auto store = open();
    store->registerDevice(body("a", "aa11", "production", "p1"), prodConfiguration());
    store->registerDevice(body("b", "bb22", "production", "p2"), prodConfiguration());
    store->registerDevice(body("c", "cc33", "production", std::nullopt), prodConfiguration());
    auto a = store->registrationsFor(APNSEnvironment::production)[0];

    store->registerDevice(body("a", "aa99", "production", "p1"), prodConfiguration());  // phone registered again
    EXPECT_FALSE(store->removeInvalid(a));
    EXPECT_EQ(store->registrationsFor(APNSEnvironment::production).size(), 3u);
    auto current = store->registrationsFor(APNSEnvironment::production)[0];
    EXPECT_TRUE(store->removeInvalid(current));
    EXPECT_EQ(store->registrationsFor(APNSEnvironment::production).size(), 2u);

    const int before = writes;
    store->removeRegistrations("no-such-pairing");
    EXPECT_EQ(writes, before + 1);  // rewritten even when nothing goes
    store->removeRegistrations("p2");
    auto left = store->registrationsFor(APNSEnvironment::production);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].installId, "c");
}

TEST_F(APNSTokenStoreTest, RegistrationsOfGonePairingsAreDroppedInOneWrite) {
    writeFile(file(), R"({"a":{"installId":"a","deviceToken":"aa","environment":"production","pairingId":"p1"},)"
                      R"("b":{"installId":"b","deviceToken":"bb","environment":"production","pairingId":"gone-1"},)"
                      R"("c":{"installId":"c","deviceToken":"cc","environment":"development","pairingId":"gone-2"},)"
                      R"("d":{"installId":"d","deviceToken":"dd","environment":"development"}})");
    auto store = open();
    const auto installIds = [&] {
        std::vector<std::string> ids;
        for (auto environment : {APNSEnvironment::development, APNSEnvironment::production})
            for (const auto& r : store->registrationsFor(environment)) ids.push_back(r.installId);
        return ids;
    };

    failWrites = true;
    EXPECT_THROW(store->removeUnpaired({"p1"}), std::exception);
    EXPECT_EQ(installIds(), (std::vector<std::string>{"c", "d", "a", "b"}));

    failWrites = false;
    writes = 0;
    store->removeUnpaired({"p1", "p9"});
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(installIds(), (std::vector<std::string>{"d", "a"}));
    store = open();
    EXPECT_EQ(installIds(), (std::vector<std::string>{"d", "a"}));  // as the file now holds them
    store->removeUnpaired({"p1"});
    EXPECT_EQ(writes, 1);  // nothing went, nothing written
}

TEST_F(APNSTokenStoreTest, FailedWritesKeepTheRegistrations) {
    auto store = open();
    store->registerDevice(body("a", "aa11", "production", "p1"), prodConfiguration());
    const std::string before = readFile(file());
    const auto registrations = store->registrationsFor(APNSEnvironment::production);

    std::vector<std::string> logged;
    auto previous = setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
    failWrites = true;
    auto reply = store->registerDevice(body("b", "bb22"), prodConfiguration());
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"reason":"registration_storage_failed"})");
    EXPECT_FALSE(store->removeInvalid(registrations[0]));
    EXPECT_THROW(store->removeRegistrations("p1"), std::exception);
    setLogSink(previous);

    EXPECT_EQ(store->registrationsFor(APNSEnvironment::production), registrations);
    EXPECT_EQ(readFile(file()), before);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "[APNs] Could not persist invalid registration removal"),
              logged.end());
}

TEST_F(APNSTokenStoreTest, LoadingTheFile) {
    writeFile(file(), R"({"k":{"installId":"x","deviceToken":"ab","environment":"development","pairingId":null}})");
    auto store = open();
    auto dev = store->registrationsFor(APNSEnvironment::development);
    ASSERT_EQ(dev.size(), 1u);
    EXPECT_EQ(dev[0].installId, "x");
    EXPECT_FALSE(dev[0].pairingId);

    for (const char* damaged : {"", "[]", R"({"k":{"installId":"x","deviceToken":"ab","environment":"sandbox"}})",
                                R"({"k":{"installId":"x","environment":"production"}})"}) {
        SCOPED_TRACE(damaged);
        writeFile(file(), damaged);
        EXPECT_ANY_THROW(open());
        EXPECT_EQ(readFile(file()), damaged);
    }
}
