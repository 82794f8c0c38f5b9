#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "platform/main_queue.h"
#include "platform/user_defaults.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace gavelink::testing {

// A started Bridge on loopback with every store in a temporary folder, a main queue pumped on a
// thread of its own, and helpers that talk to it the way phones and hooks do.
class BridgeHarness {
public:
    struct Settings {
        double approvalTimeout = 540.0;
        std::optional<double> codexApprovalTimeout;
        std::vector<std::string> allowlist;  // project folders
        std::map<std::string, nlohmann::json> defaults;
        PushConfiguration pushConfiguration;
        std::chrono::milliseconds historyCleanupFirst{60'000};
        std::chrono::milliseconds activitySweepEvery{60'000};
        std::chrono::milliseconds activityPollInterval{5'000};
        // Without a shell lookup or candidates of its own, `claude` is looked for nowhere, so no
        // test ever runs a real one.
        ClaudeAgentsReconciler::Options claudeAgents;
        // A fresh folder beside the stores when absent.
        std::optional<std::filesystem::path> homeDirectory;
        std::optional<std::filesystem::path> codexSessionIndex;
        Clock clock;  // the system's when empty
        std::function<void(Bridge::ActivityStep)> onActivityStep;
        std::function<void(SQLiteDB&)> onStorageOpened;
    };

    BridgeHarness() : BridgeHarness(Settings{}) {}
    explicit BridgeHarness(Settings settings);
    ~BridgeHarness();

    Bridge& bridge() { return *bridge_; }
    const std::shared_ptr<Bridge>& sharedBridge() const { return bridge_; }
    // Hands the only reference over: the caller shuts the bridge down and lets it go itself.
    std::shared_ptr<Bridge> takeBridge() { return std::move(bridge_); }
    uint16_t port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_; }
    UserDefaults& defaults() { return *defaults_; }
    int changeCount() const { return changes_.load(); }
    // Returns once everything posted to the main queue so far has run.
    void drainMainQueue();

    // Pairs a phone through a code issued on the Mac side; returns its bearer token.
    std::string pairPhone(const std::string& installId = "0f8fad5b-d9cb-469f-a165-70867728950e",
                          const std::string& name = "Test Phone");

    // A phone request with the current protocol header and, when given, the bearer token.
    HTTPResponse phone(const std::string& method, const std::string& path, const std::string& body = "",
                       const std::optional<std::string>& token = std::nullopt,
                       std::map<std::string, std::string> headers = {});
    // A hook post as the hook command makes it.
    HTTPResponse hook(const std::string& path, const std::string& body, std::map<std::string, std::string> headers = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Opens an event stream; the connection stays open.
    std::unique_ptr<RawConnection> openEvents(const std::string& token);

private:
    TempDir dir_;
    std::filesystem::path folder_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<IoContextMainQueue> mainQueue_;
    std::thread mainThread_;
    std::shared_ptr<Bridge> bridge_;
    uint16_t port_ = 0;
    std::atomic<int> changes_{0};
};

// Reads one "event: ...\ndata: ...\n\n" frame; returns {name, data}, or empty names on timeout.
std::pair<std::string, std::string> readEvent(RawConnection& stream,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace gavelink::testing
