/*
 * Starts the real Gavelink executable against an isolated home and checks it end to end over HTTP.
 * AppHome seeds that home with a paired phone and one allow-listed project. It then launches
 * processes, opens the authenticated event stream and sends phone requests with the seeded token.
 * The tests cover the health check and stream authentication, the refusal of a second instance,
 * and what a restart after SIGKILL reports for approvals that were open, including those published
 * during a burst of hook requests.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "bridge/protocol.h"
#include "phone/pairing_store.h"
#include "platform/crypto.h"
#include "support/bridge_fixture.h"
#include "support/process.h"

using namespace gavelink;
using namespace gavelink::testing;

namespace {

// The bearer token the seeded phone presents. Only its SHA-256 hex digest is written to the
// pairing file, so every authenticated request here must send this exact string.
constexpr const char* kToken = "e2e-token-0123456789abcdef0123456789abcdef";

// A home for one Gavelink: a paired phone seeded in the pairing file and one allow-listed
// project in the preferences.
class AppHome {
public:
    // Members are initialised in declaration order (dir, port, env, project), so dir already
    // exists when its path is handed to isolatedEnvironment together with the freshly picked port.
    AppHome() : port(freePort()), env(isolatedEnvironment(dir.path().string(), port)) {
        PairingStore::Record record;
        record.device.id = "B1E4A7C2-5D3F-4E6A-9B8C-0D1E2F3A4B5C";
        record.device.installId = "0f8fad5b-d9cb-469f-a165-70867728950e";
        record.device.name = "Seeded Phone";
        record.device.createdAt = Date::fromReferenceSeconds(700000000);
        record.tokenDigest = sha256Hex(kToken);
        // The pairing file is written before any launch, so the started process finds this phone
        // already paired.
        writeFile(dir / "data" / "Gavelink" / "pairings-v2.json", PairingStore::encode({record}));
        project = (dir / "project").string();
        std::filesystem::create_directories(project);
        // Puts the project folder under allowlist.projects, so permission requests made from this
        // folder are published as approvals in the tests below.
        writeFile(dir / "config" / "Gavelink" / "defaults.json",
                  nlohmann::json({{"allowlist.projects", {project}}}).dump());
    }
    std::unique_ptr<ChildProcess> launch() {
        return std::make_unique<ChildProcess>(std::vector<std::string>{GAVELINK_EXE}, env);
    }
    HTTPResponse phone(const std::string& method, const std::string& path) {
        // Sends protocol version 10 and the seeded bearer token. Without the Authorization header
        // the events endpoint answers 401, as the first test checks.
        return httpRequest(port, method, path, "", {{"X-Gavelink-Protocol", "10"}, {"Authorization", std::string("Bearer ") + kToken}});
    }
    // A Claude Code permission request as the hook command posts it.
    std::string permissionRequest(const std::string& session, const std::string& command = "make test") const {
        return gavelink::testing::claudePermissionRequest(project, session, command);
    }
    std::unique_ptr<RawConnection> events() {
        // Speaks raw HTTP and reads only through the end of the response headers. This leaves the
        // connection positioned at the first event, so readEvent can read the events one at a
        // time.
        auto c = std::make_unique<RawConnection>(port);
        c->send(std::string("GET /events HTTP/1.1\r\nX-Gavelink-Protocol: 10\r\nAuthorization: Bearer ") + kToken +
                "\r\n\r\n");
        c->readUntil("\r\n\r\n");
        return c;
    }

    TempDir dir;
    uint16_t port;
    std::map<std::string, std::string> env;
    std::string project;
};

}  // namespace

TEST(BridgeEndToEndTest, HealthAndAnAuthenticatedStream) {
    AppHome home;
    auto app = home.launch();
    // Waits for "running" on stderr before any request, so no request races the start-up.
    ASSERT_TRUE(app->waitForStderr("running")) << app->stderrText();
    auto health = httpRequest(home.port, "GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, bridgeHealthBody());

    auto stream = home.events();
    // A fresh stream opens with these four events in this order; the later tests skip exactly four
    // events for that reason.
    const char* opening[] = {"bridge.status_changed", "approvals.snapshot", "sessions.snapshot", "history.boundary"};
    for (const char* name : opening) EXPECT_EQ(readEvent(*stream).first, name);
    // The same endpoint without Authorization must be refused with 401, even while an authorised
    // stream is open.
    EXPECT_EQ(httpRequest(home.port, "GET", "/events", "", {{"X-Gavelink-Protocol", "10"}}).status, 401);
}

TEST(BridgeEndToEndTest, ASecondInstanceIsRefusedWhileTheFirstRuns) {
    AppHome home;
    auto first = home.launch();
    ASSERT_TRUE(first->waitForStderr("running")) << first->stderrText();
    auto second = home.launch();
    // The second launch uses the same home and port and must fail with this message rather than
    // take over.
    EXPECT_TRUE(second->waitForStderr("error: Gavelink is already running.")) << second->stderrText();
    // The first one is untouched.
    EXPECT_EQ(httpRequest(home.port, "GET", "/health").status, 200);
}

TEST(BridgeEndToEndTest, ARestartAfterAKillOrphansWhatWasOpen) {
    AppHome home;
    auto app = home.launch();
    ASSERT_TRUE(app->waitForStderr("running")) << app->stderrText();
    auto stream = home.events();
    // Skips the four opening events, so the next reads are the ones caused by the hook request.
    for (int i = 0; i < 4; ++i) readEvent(*stream);

    // The hook connection is left open, the way a waiting hook command holds it while the approval
    // is pending.
    RawConnection hook(home.port);
    hook.send(home.permissionRequest("s1", "rm -rf build"));
    // A permission request publishes history.changed first, then approval.requested carrying the
    // approval's id.
    EXPECT_EQ(readEvent(*stream).first, "history.changed");
    auto requested = readEvent(*stream);
    ASSERT_EQ(requested.first, "approval.requested");
    const std::string id = nlohmann::json::parse(requested.second).at("id");

    // SIGKILL gives the process no chance to close the pending approval, so the restart sees it
    // exactly as it was stored.
    app->signal(SIGKILL);
    app->wait();
    // The kill must close the hook's connection rather than leave it hanging.
    EXPECT_TRUE(hook.waitClosed());

    auto restarted = home.launch();
    ASSERT_TRUE(restarted->waitForStderr("running")) << restarted->stderrText();
    // After the restart, the approval that was pending before the kill reports both its state and
    // its reason as "orphaned".
    auto state = home.phone("GET", "/approvals/" + id + "/state");
    EXPECT_EQ(state.status, 200);
    auto json = nlohmann::json::parse(state.body);
    EXPECT_EQ(json["state"], "orphaned");
    EXPECT_EQ(json["reason"], "orphaned");
}

TEST(BridgeEndToEndTest, AKillDuringABurstLosesNothingAPhoneWasTold) {
    AppHome home;
    auto app = home.launch();
    ASSERT_TRUE(app->waitForStderr("running")) << app->stderrText();
    auto stream = home.events();
    for (int i = 0; i < 4; ++i) readEvent(*stream);
    // Each request gets its own session, "burst-N", so index -1 gives "burst--1" and stays
    // distinct from burst-0 to burst-79.
    auto permission = [&](int n) { return home.permissionRequest("burst-" + std::to_string(n)); };

    // A decision the phone was told is accepted...
    RawConnection decided(home.port);
    decided.send(permission(-1));
    // Discards history.changed; the following approval.requested supplies the id.
    readEvent(*stream);
    const std::string decidedId = nlohmann::json::parse(readEvent(*stream).second).at("id");
    const std::string command = nlohmann::json{{"approvalId", decidedId}, {"decision", "allow"}}.dump();
    // A 200 here means the decision was accepted before the kill, so after the restart it must
    // read resolved with allow.
    EXPECT_EQ(httpRequest(home.port, "POST", "/commands", command,
                          {{"X-Gavelink-Protocol", "10"}, {"Authorization", std::string("Bearer ") + kToken}})
                  .status,
              200);

    // ...and a burst cut short: whatever a phone heard of must be there after the restart.
    std::vector<std::unique_ptr<RawConnection>> hooks;
    // All 80 hooks are sent before any event is read, so the kill lands while the bridge is still
    // taking them in.
    for (int i = 0; i < 80; ++i) {
        hooks.push_back(std::make_unique<RawConnection>(home.port));
        hooks.back()->send(permission(i));
    }
    std::vector<std::string> published;
    // Kills only after at least 20 approval.requested events, so some approvals are known to have
    // reached the phone. An empty event name means the stream ended early, which fails the test.
    while (published.size() < 20) {
        auto event = readEvent(*stream);
        ASSERT_FALSE(event.first.empty());
        if (event.first == "approval.requested") published.push_back(nlohmann::json::parse(event.second).at("id"));
    }
    app->signal(SIGKILL);
    app->wait();
    // Drains whatever the bridge had already written before it died, until the stream ends with an
    // empty name. Those ids were also told to the phone.
    for (auto event = readEvent(*stream); !event.first.empty(); event = readEvent(*stream))
        if (event.first == "approval.requested") published.push_back(nlohmann::json::parse(event.second).at("id"));

    auto restarted = home.launch();
    ASSERT_TRUE(restarted->waitForStderr("running")) << restarted->stderrText();
    auto decision = nlohmann::json::parse(home.phone("GET", "/approvals/" + decidedId + "/state").body);
    EXPECT_EQ(decision["state"], "resolved");
    EXPECT_EQ(decision["decision"], "allow");
    // Every published id must come back as orphaned with status 200. Requests that were never
    // published are not checked.
    for (const auto& id : published) {
        SCOPED_TRACE(id);
        auto state = home.phone("GET", "/approvals/" + id + "/state");
        EXPECT_EQ(state.status, 200);
        EXPECT_EQ(nlohmann::json::parse(state.body)["state"], "orphaned");
    }
}
