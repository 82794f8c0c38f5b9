// A burst of hook arrivals as the interface lives through it: 500 hooks (every tenth a permission
// request that stays waiting, the rest prompts in 100 tracked sessions) sent from another thread
// while the main thread runs its event loop, once with the main window open on the overview and
// once with no window as the reference. Reported: how many refreshes the main thread ran (counted
// as address enumerations, which every refresh and the 1 s pairing tick make), and the longest
// time a 1 ms probe timer on the main thread waited beyond its interval.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChildEvent>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "shell/app_delegate.h"
#include "ui/menu/menu_panel.h"
#include "app/app_state_fixture.h"
#include "support/http_client.h"

using namespace gavelink;
using namespace gavelink::testing;

namespace {

constexpr int kHooks = 500;
constexpr int kEveryNthWaits = 10;
constexpr int kSessions = 100;

struct BurstOutcome {
    int refreshes = 0;
    double longestProbeWaitMs = 0;
    double burstMs = 0;
};

BurstOutcome runBurst(bool window) {
    TempDir projects;
    auto windows = std::make_shared<QtAppWindows>();
    AppStateHarness::Settings settings;
    settings.allowlist = {projects.path().string()};
    settings.windows = windows;
    const auto enumerations = countAddressReads(settings);
    AppStateHarness harness(settings);
    AppState& state = harness.state();
    InstallReport tracked;
    tracked.state = InstallState::installed(HookSelection::all());
    harness.claude().report = tracked;
    state.refreshIntegrations();
    harness.settle();

    std::unique_ptr<AppDelegate> delegate;
    if (window) {
        AppDelegate::Options options;
        options.tray = false;
        options.windows = windows;
        options.quit = [] {};
        options.askUserToQuit = [] { return true; };
        delegate = std::make_unique<AppDelegate>(state, options);
        delegate->showMainWindow(AppSection::overview);
    }
    harness.drain();

    const uint16_t port = state.service().port();
    const std::string cwd = projects.path().string();
    std::vector<std::unique_ptr<RawConnection>> waiting;
    std::atomic<bool> sent{false};

    QElapsedTimer clock;
    qint64 lastTick = -1;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 at = clock.nsecsElapsed();
        if (lastTick >= 0) longest = std::max(longest, at - lastTick - 1'000'000);
        lastTick = at;
    });

    const int before = enumerations->load();
    clock.start();
    probe.start();
    std::thread sender([&] {
        for (int i = 0; i < kHooks; ++i) {
            const std::string session = "session-" + std::to_string(i % kSessions);
            if (i % kEveryNthWaits == 0) {
                waiting.push_back(parkRequest(port, cwd, session));
            } else {
                const std::string body = nlohmann::json{{"session_id", session},
                                                        {"cwd", cwd},
                                                        {"hook_event_name", "UserPromptSubmit"},
                                                        {"prompt", "work " + std::to_string(i)}}
                                             .dump();
                httpRequest(port, "POST", "/hooks/claude/UserPromptSubmit", body);
            }
        }
        sent = true;
    });
    const size_t expected = kHooks / kEveryNthWaits;
    harness.pumpUntil([&] { return sent.load() && state.approvals().pending().size() == expected; });
    const double burstMs = clock.nsecsElapsed() / 1e6;
    // What the last changes bring is still to run.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.stop();
    sender.join();
    if (state.approvals().pending().size() != expected) throw std::runtime_error("the burst did not arrive");

    BurstOutcome outcome;
    outcome.refreshes = enumerations->load() - before;
    outcome.longestProbeWaitMs = longest / 1e6;
    outcome.burstMs = burstMs;
    delegate.reset();
    waiting.clear();
    return outcome;
}

void BM_HookBurst(benchmark::State& state) {
    const bool window = state.range(0) != 0;
    BurstOutcome worst;
    for (auto _ : state) {
        const BurstOutcome o = runBurst(window);
        worst.refreshes = std::max(worst.refreshes, o.refreshes);
        worst.longestProbeWaitMs = std::max(worst.longestProbeWaitMs, o.longestProbeWaitMs);
        worst.burstMs = std::max(worst.burstMs, o.burstMs);
    }
    state.counters["refreshes"] = worst.refreshes;
    state.counters["probe_wait_ms"] = worst.longestProbeWaitMs;
    state.counters["burst_ms"] = worst.burstMs;
}
BENCHMARK(BM_HookBurst)->ArgName("window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Counts the widgets given to a parent anywhere in the application.
class WidgetBirths final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType()) ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The tray's panel stands open and nothing it shows changes: what a refresh costs until its read is shown,
// and how many widgets it makes.
void BM_IdlePanelRefresh(benchmark::State& state) {
    TempDir projects;
    AppStateHarness::Settings settings;
    settings.allowlist = {projects.path().string()};
    auto windows = std::make_shared<QtAppWindows>();
    settings.windows = windows;
    AppStateHarness harness(settings);
    AppDelegate::Options options;
    options.tray = false;
    options.windows = windows;
    options.quit = [] {};
    AppDelegate delegate(harness.state(), options);
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(parkRequest(harness.state().service().port(), projects.path().string(), "s"));
    harness.pumpUntil([&] { return harness.state().approvals().pending().size() == 3; });
    delegate.showMenuPanel();
    harness.drain();

    WidgetBirths births;
    qApp->installEventFilter(&births);
    int refreshes = 0;
    for (auto _ : state) {
        harness.refreshed();
        ++refreshes;
    }
    qApp->removeEventFilter(&births);
    state.counters["widgets_per_refresh"] = refreshes ? double(births.count) / refreshes : 0;
    delegate.menuPanel()->hide();
}
BENCHMARK(BM_IdlePanelRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("GAVELINK_REDUCE_MOTION")) ::setenv("GAVELINK_REDUCE_MOTION", "1", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
