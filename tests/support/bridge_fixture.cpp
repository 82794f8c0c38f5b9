/*
 * Runs a real Bridge for tests in a temporary folder, with its main queue served by a dedicated
 * thread, and talks to it over HTTP on the port it listens on. The constructor maps Settings onto
 * Bridge::Options, starts the bridge and waits for a port; the destructor shuts the bridge down
 * before stopping that thread. pairPhone, phone, hook and openEvents build requests against port_,
 * and readEvent parses one server-sent event from a raw connection.
 */
#include "support/bridge_fixture.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "bridge/protocol.h"

namespace gavelink::testing {

BridgeHarness::BridgeHarness(Settings settings) {
    // Everything the bridge writes lives under the temporary folder that is removed with the
    // harness.
    folder_ = dir_.path() / "Gavelink";
    defaults_ = std::make_shared<UserDefaults>(dir_.path() / "config" / "defaults.json");
    for (auto& [key, value] : settings.defaults) defaults_->set(key, value);
    mainQueue_ = std::make_shared<IoContextMainQueue>();
    // The thread holds its own shared_ptr copy of the queue and serves it until stop() is called.
    mainThread_ = std::thread([q = mainQueue_] { q->run(); });

    Bridge::Options options;
    options.pushConfiguration = settings.pushConfiguration;
    options.directory = folder_;
    options.defaults = defaults_;
    options.mainQueue = mainQueue_;
    options.approvalTimeout = settings.approvalTimeout;
    options.codexApprovalTimeout = settings.codexApprovalTimeout;
    options.historyCleanupFirst = settings.historyCleanupFirst;
    options.activitySweepEvery = settings.activitySweepEvery;
    options.activityPollInterval = settings.activityPollInterval;
    options.claudeAgents = settings.claudeAgents;
    // Unset hooks are replaced with ones that report no shell and an empty candidate list, so
    // tests that pass none get empty results.
    if (!options.claudeAgents.shellLookup)
        options.claudeAgents.shellLookup = [](int) { return std::optional<ClaudeAgentsReconciler::ShellInfo>(); };
    if (!options.claudeAgents.candidates) options.claudeAgents.candidates = std::vector<std::string>{};
    options.claudeAgents.workLabel = "test.claude-agents";
    options.homeDirectory = settings.homeDirectory.value_or(dir_.path() / "home");
    options.codexSessionIndex = settings.codexSessionIndex;
    options.titleQueueLabel = "test.session-titles";
    if (settings.clock) options.clock = settings.clock;
    options.onActivityStep = settings.onActivityStep;
    options.onStorageOpened = settings.onStorageOpened;
    options.queueLabel = "test.bridge";
    bridge_ = Bridge::create(std::move(options));
    for (const auto& project : settings.allowlist) bridge_->allowlist().add(project);
    // Counts change notifications; installed before start so none are missed.
    bridge_->onChange = [this] { ++changes_; };
    bridge_->start(0, false);
    // The port reads 0 until the bridge is listening; polled up to 500 times at 10 ms, about five
    // seconds, before giving up.
    for (int i = 0; i < 500 && port_ == 0; ++i) {
        port_ = bridge_->port();
        if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) throw std::runtime_error("bridge did not start listening");
}

// The bridge is shut down and released first, then the queue is stopped and its thread joined.
BridgeHarness::~BridgeHarness() {
    if (bridge_) bridge_->shutdown();
    bridge_.reset();
    mainQueue_->stop();
    mainThread_.join();
}

// Blocks until the main thread runs this marker; capturing the promise by reference holds because
// the wait keeps it alive.
void BridgeHarness::drainMainQueue() {
    std::promise<void> reached;
    mainQueue_->post([&reached] { reached.set_value(); });
    reached.get_future().wait();
}

// A fresh code is requested, then the snapshot is polled up to 500 times at 5 ms until a code
// appears, posted to /pair, and the token from the reply is returned.
std::string BridgeHarness::pairPhone(const std::string& installId, const std::string& name) {
    bridge_->regeneratePairingCode();
    std::optional<PairingCode> code;
    for (int i = 0; i < 500 && !code; ++i) {
        code = bridge_->pairingSnapshot().code;
        if (!code) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!code) throw std::runtime_error("no pairing code");
    nlohmann::json body = {{"code", code->value}, {"installId", installId}, {"deviceName", name}};
    auto r = phone("POST", "/pair", body.dump());
    if (r.status != 200) throw std::runtime_error("pairing failed: " + r.raw);
    return nlohmann::json::parse(r.body).at("token").get<std::string>();
}

HTTPResponse BridgeHarness::phone(const std::string& method, const std::string& path, const std::string& body,
                                  const std::optional<std::string>& token, std::map<std::string, std::string> headers) {
    // The protocol-version header is added only when the caller gave none, so a test can send
    // another version.
    if (!headers.count("X-Gavelink-Protocol")) headers["X-Gavelink-Protocol"] = std::to_string(kBridgeProtocolVersion);
    // A token overrides any Authorization header the caller passed.
    if (token) headers["Authorization"] = "Bearer " + *token;
    return httpRequest(port_, method, path, body, headers);
}

HTTPResponse BridgeHarness::hook(const std::string& path, const std::string& body,
                                 std::map<std::string, std::string> headers, std::chrono::milliseconds timeout) {
    // Content-Type is always forced to JSON, overriding any caller value.
    headers["Content-Type"] = "application/json";
    return httpRequest(port_, "POST", path, body, headers, timeout);
}

std::unique_ptr<RawConnection> BridgeHarness::openEvents(const std::string& token) {
    auto c = std::make_unique<RawConnection>(port_);
    c->send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Gavelink-Protocol: " + std::to_string(kBridgeProtocolVersion) +
            "\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    // Reads past the response headers so the connection is positioned at the first event.
    c->readUntil("\r\n\r\n");
    return c;
}

// Returns an empty pair on timeout or an incomplete frame. For "event: ping\ndata: {}\n\n" (22
// bytes) the name starts at 0 and "\ndata: " at 11, giving name "ping" (length 11-0-7) and data
// "{}" (length 22-11-9).
std::pair<std::string, std::string> readEvent(RawConnection& stream, std::chrono::milliseconds timeout) {
    std::string frame = stream.readUntil("\n\n", timeout);
    if (frame.size() < 2 || frame.substr(frame.size() - 2) != "\n\n") return {};
    auto nameStart = frame.find("event: ");
    auto dataStart = frame.find("\ndata: ");
    if (nameStart == std::string::npos || dataStart == std::string::npos) return {};
    return {frame.substr(nameStart + 7, dataStart - nameStart - 7), frame.substr(dataStart + 7, frame.size() - dataStart - 9)};
}

}  // namespace gavelink::testing
