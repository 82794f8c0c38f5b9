// The main thread's time in one read of the bridge shown by AppState (`readNow`: the hop onto the
// bridge queue, the read and its showing), over a bridge with a realistic store: 10,000 stored
// approvals of which 500 wait for a decision (their hooks stay connected), and 200 agent sessions.
// A read over an empty bridge is measured beside it as the reference.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

#include "app/app_state_fixture.h"
#include "support/http_client.h"

using namespace gavelink;
using namespace gavelink::testing;

namespace {

constexpr int kStored = 10'000;
constexpr int kPending = 500;
constexpr int kSessions = 200;

struct Loaded {
    TempDir projects;
    std::unique_ptr<AppStateHarness> harness;
    std::vector<std::unique_ptr<RawConnection>> hooks;

    Loaded() {
        AppStateHarness::Settings settings;
        settings.allowlist = {projects.path().string()};
        settings.beforeStart = [](const std::filesystem::path& storage) {
            ApprovalStore store(storage);
            store.db().transaction([&] {
                for (int i = 0; i < kStored - kPending; ++i) store.upsert(storedApproval(i, ApprovalState::resolved));
            });
        };
        harness = std::make_unique<AppStateHarness>(settings);
        auto& state = harness->state();
        InstallReport tracked;
        tracked.state = InstallState::installed(HookSelection::all());
        harness->claude().report = tracked;
        state.refreshIntegrations();
        harness->settle();
        const uint16_t port = state.service().port();
        for (int i = 0; i < kSessions; ++i) {
            const std::string body = nlohmann::json{{"session_id", "session-" + std::to_string(i)},
                                                    {"cwd", projects.path().string()},
                                                    {"hook_event_name", "UserPromptSubmit"},
                                                    {"prompt", "work"}}
                                         .dump();
            httpRequest(port, "POST", "/hooks/claude/UserPromptSubmit", body);
        }
        for (int i = 0; i < kPending; ++i) {
            const std::string body = nlohmann::json{{"session_id", "session-" + std::to_string(i % kSessions)},
                                                    {"cwd", projects.path().string()},
                                                    {"tool_name", "Bash"},
                                                    {"tool_input", {{"command", "make " + std::to_string(i)}}},
                                                    {"hook_event_name", "PermissionRequest"}}
                                         .dump();
            auto hook = std::make_unique<RawConnection>(port);
            hook->send("POST /hooks/claude/PermissionRequest HTTP/1.1\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
            hooks.push_back(std::move(hook));
        }
        if (!harness->pumpUntil([&] { return state.approvals().pending().size() == size_t(kPending); }))
            throw std::runtime_error("pending approvals did not arrive");
        harness->drain();
    }
};

void reportShape(benchmark::State& state, AppState& app) {
    state.counters["approvals"] = static_cast<double>(app.approvals().recent().size() == 20 ? kStored : app.approvals().recent().size());
    state.counters["pending"] = static_cast<double>(app.approvals().pending().size());
    state.counters["sessions"] =
        static_cast<double>(app.approvals().activeSessions() ? app.approvals().activeSessions()->sessions.size() : 0);
}

void BM_RefreshEmpty(benchmark::State& state) {
    AppStateHarness harness;
    for (auto _ : state) harness.state().readNow();
    reportShape(state, harness.state());
}
BENCHMARK(BM_RefreshEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshLoaded(benchmark::State& state) {
    static Loaded* loaded = new Loaded();  // built once, kept for the process
    for (auto _ : state) loaded->harness->state().readNow();
    reportShape(state, loaded->harness->state());
}
BENCHMARK(BM_RefreshLoaded)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where a loaded refresh goes: the bridge reads it makes, one by one.
void BM_LoadedBridgeReads(benchmark::State& state) {
    static Loaded* loaded = new Loaded();
    Bridge& bridge = loaded->harness->bridge();
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (which == 0) benchmark::DoNotOptimize(bridge.loadApprovals());
        if (which == 1) benchmark::DoNotOptimize(bridge.activeSessions());
        if (which == 2) benchmark::DoNotOptimize(bridge.pairingSnapshot());
    }
}
BENCHMARK(BM_LoadedBridgeReads)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bridge queue is busy with a slow storage write (stood in for by 100 ms of work posted just
// before): how long the main thread waits in a refresh after the person's action, which only asks
// for the read. The same wait in a read shown before returning (`readNow`) is the reference.
void slowWriteThen(benchmark::State& state, const std::function<void(AppState&)>& read) {
    AppStateHarness harness;
    for (auto _ : state) {
        harness.bridge().queue().post([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
        read(harness.state());
    }
    harness.settleReads();
}

void BM_RefreshBehindSlowWrite(benchmark::State& state) {
    slowWriteThen(state, [](AppState& app) { app.refresh(); });
}
BENCHMARK(BM_RefreshBehindSlowWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ReadNowBehindSlowWrite(benchmark::State& state) {
    slowWriteThen(state, [](AppState& app) { app.readNow(); });
}
BENCHMARK(BM_ReadNowBehindSlowWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
