#include <gtest/gtest.h>

#include <curl/curl.h>

#include <nlohmann/json.hpp>
#include <condition_variable>
#include <thread>

#include "phone/relay_client.h"
#include "phone/relay_http.h"
#include "platform/build_info.h"
#include "platform/files.h"
#include "platform/log.h"
#include "support/fake_relay.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::FakeRelay;
using gavelink::testing::fileMode;
using gavelink::testing::readFile;
using gavelink::testing::TempDir;
using gavelink::testing::writeFile;
using namespace std::chrono_literals;

namespace {

APNSRegistration registration(const std::string& token = "ab12", std::optional<std::string> pairingId = "pair-1",
                              APNSEnvironment env = APNSEnvironment::production) {
    return {"install-1", token, env, std::move(pairingId)};
}

class RelayClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousSink = setLogSink([this](LogLevel, const std::string& line) {
            std::lock_guard lock(mutex);
            logs.push_back(line);
        });
    }
    void TearDown() override {
        client.reset();
        setLogSink(previousSink);
    }

    PushConfiguration configuration(std::string url = {}) const {
        PushConfiguration c;
        c.environment = PushConfiguration::Environment::prod;
        c.endpoint = RelayEndpoint::configured(url.empty() ? relay.baseURL() : url, RelayEndpoint::Source::bundle);
        return c;
    }

    RelayClient& start(std::optional<PushConfiguration> config = std::nullopt) {
        RelayClient::Options options;
        options.timeout = 5s;
        options.write = [this](std::string_view bytes, const std::filesystem::path& url) {
            {
                std::lock_guard lock(mutex);
                writes.push_back({url.filename().string(), std::string(bytes)});
            }
            if (failCredentialWrites && url.parent_path().filename() == RelayClient::kCredentialsFolderName)
                throw std::runtime_error("read-only disk");
            writeFileAtomically(url, bytes, 0600);
        };
        client = std::make_unique<RelayClient>(
            config.value_or(configuration()), folder,
            [this](const APNSRegistration& r) {
                std::lock_guard lock(mutex);
                deadTokens.push_back(r);
            },
            options);
        return *client;
    }

    void pushAndWait(const APNSRegistration& r, const std::string& id = "item-1",
                     const std::string& kind = "approval.requested") {
        client->push(r, id, kind)->wait();
    }

    std::vector<std::string> relayLines() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& l : logs)
            if (l.rfind("[Relay] ", 0) == 0) out.push_back(l);
        return out;
    }

    std::filesystem::path credentialFile() const { return *client->credentialURL(); }

    FakeRelay relay;
    TempDir dir;
    std::filesystem::path folder = dir / "state";
    std::unique_ptr<RelayClient> client;
    bool failCredentialWrites = false;

    std::mutex mutex;
    std::vector<std::string> logs;
    std::vector<std::pair<std::string, std::string>> writes;
    std::vector<APNSRegistration> deadTokens;
    LogSink previousSink;
};

}  // namespace

TEST_F(RelayClientTest, FirstStartCreatesIdentityAndPrivateFolders) {
    auto& c = start();
    EXPECT_TRUE(c.isEnabled());
    ASSERT_EQ(c.macId().size(), 36u);
    for (size_t i = 0; i < 36; ++i) {
        const char ch = c.macId()[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(hyphen ? ch == '-' : std::isxdigit(static_cast<unsigned char>(ch)) && !std::isupper(ch)) << i;
    }
    EXPECT_EQ(readFile(folder / "relay-registration.json"), R"({"macId":")" + c.macId() + R"("})");
    EXPECT_EQ(fileMode(folder / "relay-registration.json"), 0600u);
    EXPECT_EQ(fileMode(folder), 0700u);
    EXPECT_EQ(fileMode(folder / "relay-credentials"), 0700u);
    EXPECT_EQ(credentialFile(), folder / "relay-credentials" / (*relayCredentialKey(configuration()) + ".json"));
    EXPECT_FALSE(std::filesystem::exists(credentialFile()));
    const std::string macId = c.macId();

    // Another relay: same identity, another credential file.
    auto& other = start(configuration(relay.baseURL() + "/"));
    EXPECT_EQ(other.macId(), macId);
    EXPECT_NE(other.credentialURL(), folder / "relay-credentials" / (*relayCredentialKey(configuration()) + ".json"));

    // Without a relay there is no credential folder, but the identity is still read.
    std::filesystem::remove_all(folder / "relay-credentials");
    PushConfiguration off;
    off.endpoint = RelayEndpoint::disabled();
    auto& disabled = start(off);
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_EQ(disabled.macId(), macId);
    EXPECT_FALSE(disabled.credentialURL());
    EXPECT_FALSE(std::filesystem::exists(folder / "relay-credentials"));
    pushAndWait(registration());
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(RelayClientTest, StoredFilesDecideTheStartingState) {
    start();
    const auto path = credentialFile();
    client.reset();

    writeFile(path, "null");
    EXPECT_FALSE(start().currentCredential());
    writeFile(path, R"({"jwt":"stored","extra":1})");
    EXPECT_EQ(start().currentCredential(), "stored");
    client.reset();
    for (const char* damaged : {"{", R"({"other":1})", "[]", R"({"jwt":"a\r\nX-Evil: 1"})"}) {
        SCOPED_TRACE(damaged);
        writeFile(path, damaged);
        EXPECT_ANY_THROW(start());
        EXPECT_EQ(readFile(path), damaged);
    }
    std::filesystem::remove(path);
    writeFile(folder / "relay-registration.json", "{\"mac\":");
    EXPECT_ANY_THROW(start());
    EXPECT_EQ(readFile(folder / "relay-registration.json"), "{\"mac\":");
}

TEST_F(RelayClientTest, ConcurrentPushesShareOneRegistration) {
    relay.setRegisterDelay(300ms);
    auto& c = start();
    std::vector<std::shared_ptr<RelayClient::PushTask>> tasks;
    for (int i = 0; i < 3; ++i) tasks.push_back(c.push(registration(), "item-" + std::to_string(i), "task.completed"));
    for (auto& t : tasks) t->wait();

    EXPECT_EQ(relay.count("/register"), 1u);
    EXPECT_EQ(relay.count("/push"), 3u);
    EXPECT_EQ(c.currentCredential(), "jwt-1");
    EXPECT_EQ(readFile(credentialFile()), R"({"jwt":"jwt-1"})");
    EXPECT_EQ(fileMode(credentialFile()), 0600u);

    for (const auto& r : relay.requests()) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.headers.at("content-type"), "application/json");
        EXPECT_EQ(r.headers.at("user-agent"), "Gavelink-Mac/" + BuildInfo::version());
        EXPECT_EQ(r.headers.at("x-gavelink-client"), "mac");
        if (r.path == "/register") {
            EXPECT_FALSE(r.headers.count("authorization"));
            EXPECT_EQ(nlohmann::json::parse(r.body), nlohmann::json({{"macId", c.macId()}}));
        } else {
            EXPECT_EQ(r.headers.at("authorization"), "Bearer jwt-1");
            auto body = nlohmann::json::parse(r.body);
            EXPECT_EQ(body["deviceToken"], "ab12");
            EXPECT_EQ(body["environment"], "production");
            EXPECT_EQ(body["kind"], "task.completed");
            EXPECT_EQ(body["pairingId"], "pair-1");
            EXPECT_EQ(body.size(), 5u);
        }
    }
    auto lines = relayLines();
    ASSERT_EQ(lines.size(), 3u);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], "[Relay] production push task.completed item-0 \u2192 ok");
}

TEST_F(RelayClientTest, RejectedCredentialIsResetAndRegisteredOnceMore) {
    start();
    const auto path = credentialFile();
    client.reset();
    writeFile(path, R"({"jwt":"stale"})");
    auto& c = start();

    pushAndWait(registration("ab12", std::nullopt));
    auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/push");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer stale");
    EXPECT_EQ(requests[1].path, "/register");
    EXPECT_EQ(requests[2].headers.at("authorization"), "Bearer jwt-1");
    EXPECT_FALSE(nlohmann::json::parse(requests[2].body).contains("pairingId"));
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[writes.size() - 2].second, "null");  // the rejected credential is cleared on disk first
        EXPECT_EQ(writes.back().second, R"({"jwt":"jwt-1"})");
    }
    EXPECT_EQ(c.currentCredential(), "jwt-1");
    EXPECT_EQ(relayLines(), std::vector<std::string>{"[Relay] production push approval.requested item-1 \u2192 ok"});

    // A second 401 is an outcome, not a reason for a third attempt.
    relay.setHandler([](const FakeRelay::Request& r) {
        if (r.path == "/register") return FakeRelay::Response{200, R"({"jwt":"again"})", {}, {}};
        return FakeRelay::Response{401, "{}", {}, {}};
    });
    pushAndWait(registration());
    EXPECT_EQ(relay.count("/push"), 4u);
    EXPECT_EQ(relay.count("/register"), 2u);
    EXPECT_EQ(relayLines().back(), "[Relay] production push approval.requested item-1 \u2192 relay 401");
}

TEST_F(RelayClientTest, TwoRejectedPushesCauseOneReset) {
    start();
    const auto path = credentialFile();
    client.reset();
    writeFile(path, R"({"jwt":"stale"})");
    // The relay refuses the stale credential only once both pushes have sent it.
    struct Latch {
        std::mutex mutex;
        std::condition_variable arrived;
        int stale = 0;
    };
    auto latch = std::make_shared<Latch>();
    relay.setHandler([latch](const FakeRelay::Request& r) {
        if (r.path == "/register") return FakeRelay::Response{200, R"({"jwt":"fresh"})", {}, {}};
        if (r.headers.at("authorization") == "Bearer fresh") return FakeRelay::Response{200, "{}", {}, {}};
        std::unique_lock lock(latch->mutex);
        ++latch->stale;
        latch->arrived.notify_all();
        latch->arrived.wait_for(lock, 60s, [&] { return latch->stale >= 2; });
        return FakeRelay::Response{401, "{}", {}, {}};
    });
    auto& c = start();
    auto a = c.push(registration(), "a", "approval.requested");
    auto b = c.push(registration(), "b", "approval.requested");
    a->wait();
    b->wait();
    EXPECT_EQ(relay.count("/register"), 1u);
    EXPECT_EQ(relay.count("/push"), 4u);
    EXPECT_EQ(c.currentCredential(), "fresh");
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](auto& w) { return w.second == "null"; }), 1);
}

TEST_F(RelayClientTest, DeadTokensAreReported) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        bool dead;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"apns 410", 200, R"({"apns":{"status":410,"body":"{\"reason\":\"Unregistered\"}"}})", true, "ok"},
        {"bad device token", 502, R"({"apns":{"status":400,"body":"{\"reason\":\"BadDeviceToken\"}"}})", true,
         "relay 502 \u00B7 apns 400 BadDeviceToken"},
        {"other 400", 502, R"({"apns":{"status":400,"body":"{\"reason\":\"BadTopic\"}"}})", false,
         "relay 502 \u00B7 apns 400 BadTopic"},
        {"400 without body", 502, R"({"apns":{"status":400}})", false, "relay 502 \u00B7 apns 400"},
        {"dry run still judged by apns", 200, R"({"dryRun":true,"apns":{"status":410}})", true, "dry-run"},
        {"not json", 500, "oops", false, "relay 500"},
        {"array", 200, "[1]", false, "ok"},
        {"status as text", 502, R"({"apns":{"status":"410"}})", false, "relay 502"},
    };
    auto& c = start();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        relay.setPushReply({k.status, k.body, {}, {}});
        {
            std::lock_guard lock(mutex);
            deadTokens.clear();
        }
        pushAndWait(registration());
        EXPECT_EQ(relayLines().back(), "[Relay] production push approval.requested item-1 \u2192 " + k.description);
        std::lock_guard lock(mutex);
        EXPECT_EQ(deadTokens.size(), k.dead ? 1u : 0u);
        if (k.dead) {
            EXPECT_EQ(deadTokens[0], registration());
        }
    }
    EXPECT_EQ(c.currentCredential(), "jwt-1");
}

TEST_F(RelayClientTest, RedirectsAreNotFollowed) {
    start();
    const auto path = credentialFile();
    relay.setPushReply({302, "", {{"Location", relay.baseURL() + "/elsewhere"}}, {}});
    pushAndWait(registration());
    EXPECT_EQ(relay.count("/elsewhere"), 0u);
    EXPECT_EQ(relayLines().back(), "[Relay] production push approval.requested item-1 \u2192 relay 302");

    // A registration answered with a redirect fails and stores nothing.
    client.reset();
    std::filesystem::remove(path);
    relay.setRegisterReply(FakeRelay::Response{302, R"({"jwt":"never"})", {{"Location", relay.baseURL() + "/elsewhere"}}, {}});
    start();
    pushAndWait(registration());
    EXPECT_EQ(relayLines().back(), "[Relay] production push failed: register HTTP 302");
    EXPECT_EQ(relay.count("/elsewhere"), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RelayClientTest, FailedRegistrations) {
    const std::vector<std::pair<FakeRelay::Response, std::string>> cases = {
        {{201, R"({"jwt":"x"})", {}, {}}, "[Relay] production push failed: register HTTP 201"},
        {{500, "", {}, {}}, "[Relay] production push failed: register HTTP 500"},
        {{200, R"({"token":"x"})", {}, {}}, "[Relay] production push failed: The relay's reply has no jwt"},
    };
    auto& c = start();
    for (const auto& [reply, line] : cases) {
        SCOPED_TRACE(line);
        relay.setRegisterReply(reply);
        pushAndWait(registration());
        EXPECT_EQ(relayLines().back(), line);
        EXPECT_FALSE(c.currentCredential());
        EXPECT_FALSE(std::filesystem::exists(credentialFile()));
    }
    EXPECT_EQ(relay.count("/push"), 0u);
    EXPECT_EQ(relay.count("/register"), cases.size());  // every push tries again
}

TEST_F(RelayClientTest, OtherEnvironmentIsSkippedSilently) {
    start();
    pushAndWait(registration("ab12", "pair-1", APNSEnvironment::development));
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_TRUE(relayLines().empty());
}

TEST_F(RelayClientTest, UnsavableCredentialIsKeptForTheRun) {
    failCredentialWrites = true;
    auto& c = start();
    pushAndWait(registration());
    pushAndWait(registration());
    EXPECT_EQ(relay.count("/register"), 1u);
    EXPECT_EQ(relay.count("/push"), 2u);
    EXPECT_EQ(c.currentCredential(), "jwt-1");
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
        return l.find("[Relay] could not save the relay credential") == 0;
    }));
}

TEST_F(RelayClientTest, CancelledPushNeverReportsADeadToken) {
    auto& c = start();
    relay.setPushReply({200, R"({"apns":{"status":410}})", {}, {}});
    relay.holdPushes();
    bool finished = false;
    auto task = c.push(registration(), "item-1", "approval.requested", [&] { finished = true; });
    EXPECT_TRUE(relay.waitForHeldPush());
    task->cancel();
    task->wait();
    relay.releasePushes();
    EXPECT_TRUE(finished);
    EXPECT_EQ(relayLines().back(), "[Relay] production push failed: cancelled");
    std::lock_guard lock(mutex);
    EXPECT_TRUE(deadTokens.empty());
}

TEST_F(RelayClientTest, ASetUpStepThatFailsFailsThePushBeforeAnythingIsSent) {
    struct Case {
        int step;
        std::string line;
    };
    const std::string prefix = "[Relay] production push failed: ";
    const std::string refused = std::string(": ") + curl_easy_strerror(CURLE_FAILED_INIT);
    const std::vector<Case> cases = {
        {relay_http_testing::kGlobalInit, prefix + "could not start libcurl" + refused},
        {CURLOPT_URL, prefix + "could not set up the relay request (URL)" + refused},
        {CURLOPT_PROTOCOLS_STR, prefix + "could not set up the relay request (protocols)" + refused},
        {CURLOPT_FOLLOWLOCATION, prefix + "could not set up the relay request (redirects)" + refused},
        {CURLOPT_TIMEOUT_MS, prefix + "could not set up the relay request (time-out)" + refused},
        {CURLOPT_XFERINFOFUNCTION, prefix + "could not set up the relay request (cancellation)" + refused},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        relay_http_testing::failSetupStep(c.step);
        pushAndWait(registration());
        relay_http_testing::failSetupStep(0);
        EXPECT_EQ(relayLines().back(), c.line);
        EXPECT_TRUE(relay.requests().empty());
    }
    pushAndWait(registration());
    EXPECT_EQ(relayLines().back(), "[Relay] production push approval.requested item-1 \u2192 ok");
}

TEST_F(RelayClientTest, StopEndsThePushesInFlightAndRefusesLaterOnes) {
    relay.holdPushes();
    auto& c = start();
    std::atomic<int> finished{0};
    auto blocked = c.push(registration(), "item-1", "approval.requested", [&] { ++finished; });
    EXPECT_TRUE(relay.waitForHeldPush());
    c.stop();
    EXPECT_TRUE(blocked->isFinished());
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(relayLines().back(), "[Relay] production push failed: cancelled");

    auto later = c.push(registration(), "item-2", "approval.requested", [&] { ++finished; });
    EXPECT_TRUE(later->isFinished());
    EXPECT_TRUE(later->isCancelled());
    EXPECT_EQ(finished.load(), 2);
    c.stop();  // again: nothing left to do
    relay.releasePushes();
    EXPECT_EQ(relay.count("/push"), 1u);
}
