#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "bridge/protocol.h"
#include "shell/qt_main_queue.h"
#include "core/approvals/approval_store.h"
#include "qt_main/event_wait.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace gavelink::testing {

// An installer whose reports and results the test sets, and that records what it was asked.
class FakeInstaller final : public AgentConfigInstaller {
public:
    explicit FakeInstaller(std::string name) : name_(std::move(name)) {}
    std::string agentName() const override { return name_; }
    InstallReport inspect() const override {
        inspectedOn = std::this_thread::get_id();
        return report;
    }
    ApplyResult install(const HookSelection& selection, bool repair) override {
        requests.push_back({selection, repair});
        if (failure) throw InstallError::unreadable(*failure);
        return result;
    }

    InstallReport report;
    ApplyResult result = ApplyResult::unchanged();
    std::optional<std::string> failure;
    std::vector<std::pair<HookSelection, bool>> requests;
    mutable std::thread::id inspectedOn;

private:
    std::string name_;
};

class FakeWindows final : public AppWindows {
public:
    bool applicationHidden() const override { return hidden; }
    bool hasVisibleMainWindow() const override { return mainWindowVisible; }
    std::optional<bool> menuPanelVisible() const override { return panel; }
    bool hidden = false;
    bool mainWindowVisible = false;
    std::optional<bool> panel;
};

// A started AppState over a real bridge in a temporary folder, listening on a free port.
class AppStateHarness {
public:
    struct Settings {
        std::map<std::string, nlohmann::json> defaults;
        std::vector<std::string> allowlist;
        // Makes the bridge's storage folder impossible to create.
        bool brokenStorage = false;
        // The preferences file as found at start (damaged ones included).
        std::optional<std::string> defaultsFile;
        bool onDiskImage = false;
        std::function<void(const std::filesystem::path& storage)> beforeStart;
        // Replaces what the state is built with (real installers, a trust monitor of its own).
        std::function<void(AppState::Dependencies&)> dependencies;
        // The real windows of a test that makes them; the fake ones otherwise.
        std::shared_ptr<AppWindows> windows;
    };

    AppStateHarness() : AppStateHarness(Settings{}) {}
    explicit AppStateHarness(Settings settings) {
        storage_ = dir_.path() / "Gavelink";
        if (settings.brokenStorage) {
            writeFile(dir_.path() / "blocked", "x");
            storage_ = dir_.path() / "blocked" / "Gavelink";
        }
        if (settings.defaultsFile) writeFile(dir_.path() / "config" / "defaults.json", *settings.defaultsFile);
        defaults_ = std::make_shared<UserDefaults>(dir_.path() / "config" / "defaults.json");
        for (auto& [key, value] : settings.defaults) defaults_->set(key, value);
        if (settings.beforeStart) settings.beforeStart(storage_);
        mainQueue_ = std::make_shared<QtMainQueue>();

        Bridge::Options options;
        options.directory = storage_;
        options.defaults = defaults_;
        options.mainQueue = mainQueue_;
        options.homeDirectory = dir_.path() / "home";
        options.claudeAgents.shellLookup = [](int) { return std::optional<ClaudeAgentsReconciler::ShellInfo>(); };
        options.claudeAgents.candidates = std::vector<std::string>{};
        options.claudeAgents.workLabel = "test.claude-agents";
        options.queueLabel = "test.bridge";
        options.titleQueueLabel = "test.session-titles";
        auto bridge = Bridge::create(std::move(options));
        bridge_ = bridge.get();
        for (const auto& project : settings.allowlist) bridge->allowlist().add(project);

        auto claude = std::make_unique<FakeInstaller>("Claude Code");
        auto codex = std::make_unique<FakeInstaller>("Codex");
        claude_ = claude.get();
        codex_ = codex.get();
        windows_ = std::make_shared<FakeWindows>();
        AppState::Dependencies d;
        d.bridge = bridge;
        d.mainQueue = mainQueue_;
        d.claudeInstaller = std::move(claude);
        d.codexInstaller = std::move(codex);
        d.configurationBackups = AgentConfigBackups(dir_.path() / "backups");
        d.installation.url = dir_.path() / "bin" / "gavelink";
        d.installation.isOnDiskImage = settings.onDiskImage;
        d.languageDefaults = defaults_;
        d.trustMonitor = CodexHookTrustMonitor::create(
            std::nullopt, [](const CodexHookTrustTarget&) { return CodexHookTrustStatus::trusted; }, *mainQueue_);
        d.port = 0;
        d.advertise = false;
        d.windows = settings.windows ? settings.windows : windows_;
        d.hostName = [this] { return hostName; };
        d.lanCandidates = [this] { return candidates; };
        d.openFolder = [this](const std::filesystem::path& p, FolderOpenedAnswer answer) {
            opened.push_back(p);
            answer(folderOpens);
        };
        d.clock = [this] { return now; };
        if (settings.dependencies) {
            settings.dependencies(d);
            if (d.claudeInstaller.get() != claude_) claude_ = nullptr;
            if (d.codexInstaller.get() != codex_) codex_ = nullptr;
        }
        state_ = std::make_unique<AppState>(std::move(d));
        settle();
    }

    ~AppStateHarness() {
        state_->shutdown();
        drain();
        state_.reset();
    }

    AppState& state() { return *state_; }
    // The bridge under the state, for a test that plays the world outside the interface (a phone,
    // another writer, a look at what reached storage). Views and the state's users never get it.
    Bridge& bridge() { return *bridge_; }
    UserDefaults& defaults() { return *defaults_; }
    FakeInstaller& claude() { return *claude_; }
    FakeInstaller& codex() { return *codex_; }
    FakeWindows& windows() { return *windows_; }
    const std::filesystem::path& storage() const { return storage_; }
    const std::filesystem::path& folder() const { return dir_.path(); }

    // Runs the main queue until everything posted to it so far has run.
    void drain() {
        std::atomic<bool> reached{false};
        mainQueue_->post([&reached] { reached = true; });
        gavelink::testing::pumpUntil([&reached] { return reached.load(); });
    }

    // Runs the main queue until the configuration inspections and installs started so far have
    // reported back.
    void settle() {
        pumpUntil([&] { return !state_->integrations().integrationsBusy(); });
        drain();
    }

    // Refreshes the state and runs the main queue until that read has been shown.
    void refreshed() {
        state_->refresh();
        settleReads();
    }

    // Runs the main queue until every read of the bridge asked for so far has been shown: the
    // bridge queue answers in order, so a mark sent round through it comes back after them.
    void settleReads() {
        auto back = std::make_shared<std::atomic<bool>>(false);
        bridge_->queue().post([mainQueue = mainQueue_, back] { mainQueue->post([back] { *back = true; }); });
        pumpUntil([&] { return back->load(); });
    }

    // Runs the main queue until `done` holds (generous deadline).
    template <typename Predicate>
    bool pumpUntil(Predicate done) {
        return gavelink::testing::pumpUntil(done);
    }

    std::optional<std::string> hostName = std::string("Desk");
    std::vector<LANAddress::Candidate> candidates = {{"eth0", "192.168.1.20"}};
    std::vector<std::filesystem::path> opened;
    bool folderOpens = true;  // whether something on the desktop takes a folder to open
    Date now = Date::fromSecondsSince1970(1'800'000'000);

private:
    TempDir dir_;
    std::filesystem::path storage_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<QtMainQueue> mainQueue_;
    Bridge* bridge_ = nullptr;  // owned by the state
    FakeInstaller* claude_ = nullptr;
    FakeInstaller* codex_ = nullptr;
    std::shared_ptr<FakeWindows> windows_;
    std::unique_ptr<AppState> state_;
};

// Counts the state's reads of the network addresses: every refresh makes one, and so does each
// tick of the one-second pairing timer.
inline std::shared_ptr<std::atomic<int>> countAddressReads(AppStateHarness::Settings& settings) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    settings.dependencies = [reads, earlier = settings.dependencies](AppState::Dependencies& d) {
        if (earlier) earlier(d);
        auto inner = std::move(d.lanCandidates);
        d.lanCandidates = [reads, inner] {
            ++*reads;
            return inner();
        };
    };
    return reads;
}

// A phone pairs over HTTP, with a code asked of the bridge directly, as the world outside the
// interface would: when this returns the pairing is stored and the state has not read it yet (its
// change notice waits for the main queue). True when the phone was paired.
inline bool pairPhoneUnread(AppStateHarness& h, const std::string& deviceName = "Test Phone") {
    h.bridge().regeneratePairingCode();
    const auto code = h.bridge().pairingSnapshot().code;
    if (!code) return false;
    const nlohmann::json body = {
        {"code", code->value}, {"installId", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"deviceName", deviceName}};
    const auto paired = httpRequest(h.bridge().port(), "POST", "/pair", body.dump(),
                                    {{"X-Gavelink-Protocol", std::to_string(kBridgeProtocolVersion)}});
    return paired.status == 200;
}

// A permission request whose hook stays connected, so the approval stays pending.
inline std::unique_ptr<RawConnection> parkRequest(uint16_t port, const std::string& cwd, const std::string& session,
                                                  const std::string& command = "make test") {
    auto connection = std::make_unique<RawConnection>(port);
    connection->send(claudePermissionRequest(cwd, session, command));
    return connection;
}

// A stored approval in a given state, for seeding the database before the bridge starts.
inline Approval storedApproval(int n, ApprovalState state) {
    Approval a;
    char id[64];
    std::snprintf(id, sizeof id, "appr_00000000-0000-4000-8000-%012d", n);
    a.id = id;
    a.agent = "claude";
    a.cwd = "/p";
    a.title = "Bash " + std::to_string(n);
    a.detail = "echo " + std::to_string(n);
    a.state = state;
    // Recent enough that no retention rule removes it; later numbers are newer.
    const double base = systemNow().secondsSince1970() - 3600;
    a.createdAt = Date::fromSecondsSince1970(base + n);
    if (state != ApprovalState::pending) {
        a.decision = "allow";
        a.resolvedAt = Date::fromSecondsSince1970(base + n + 1);
        a.reason = ApprovalResolutionReason::user;
    }
    return a;
}

}  // namespace gavelink::testing
