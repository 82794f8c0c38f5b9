// Many agents at once against the approval storage, with the data folder on disk and on tmpfs
// (/dev/shm) side by side, so that what the disk's syncs add shows as a ratio:
// - PermissionBurst: 500 permission requests posted at once; the time until a phone's event
//   stream has announced the last of them, and /health's latency meanwhile.
// - ParkedHooksHangUp: 3,000 parked permission requests whose hooks all hang up at once, then a
//   phone connects (its snapshot orphans them all); the time from the hang-up to the phone's
//   snapshot, and /health's latency meanwhile.
// Disk and tmpfs rounds alternate, so that the machine's load falls on both alike. The counters
// are medians over the rounds (times) or the pooled p99 (/health), each for disk and tmpfs, and
// their disk/tmpfs ratios.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <functional>

#include "bridge_bench_support.h"

using namespace gavelink;
using namespace gavelink::bench;
using SteadyClock = std::chrono::steady_clock;

namespace {

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// A fresh folder under `parent`, removed with everything in it.
class DataFolder {
public:
    explicit DataFolder(const std::filesystem::path& parent) {
        std::string templ = (parent / "gavelink-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot make a folder in " + parent.string());
        path_ = templ;
    }
    ~DataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Asks "/health" again and again on a thread of its own, one request at a time, until stopped.
class HealthProbe {
public:
    explicit HealthProbe(uint16_t port)
        : thread_([this, port] {
              const std::string bytes = request("GET", "/health", "");
              try {
                  while (!stop_) {
                      const auto start = SteadyClock::now();
                      // Before the writes were batched, a hang-up of thousands kept it waiting
                      // for minutes on disk.
                      if (roundTrip(port, bytes, 600'000).rfind("HTTP/1.1 200", 0) != 0) failed_ = true;
                      samples_.push_back(msSince(start));
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
              } catch (const std::exception&) {
                  failed_ = true;
              }
          }) {}
    std::vector<double> stop() {
        stop_ = true;
        thread_.join();
        if (failed_) throw std::runtime_error("/health was not answered");
        return samples_;
    }

private:
    std::atomic<bool> stop_{false};
    bool failed_ = false;
    std::vector<double> samples_;
    std::thread thread_;
};

// A phone's event stream: counts the named events as they arrive.
class EventStream {
public:
    EventStream(BenchBridge& service) : fd_(connectTo(service.port())) {
        if (fd_ < 0) throw std::runtime_error("cannot open an event stream");
        sendAll(fd_, request("GET", "/events", "", service.phoneHeaders));
    }
    ~EventStream() { ::close(fd_); }

    // Reads until `count` events named `name` have arrived since the stream opened.
    void waitFor(const std::string& name, size_t count) {
        const std::string marker = "event: " + name + "\n";
        char buf[65536];
        for (;;) {
            size_t seen = 0;
            for (size_t at = text_.find(marker); at != std::string::npos; at = text_.find(marker, at + 1)) ++seen;
            if (seen >= count) return;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 600'000) <= 0) throw std::runtime_error("the event stream went quiet");
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) throw std::runtime_error("the event stream ended");
            text_.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int fd_;
    std::string text_;
};

struct Round {
    double ms = 0;
    std::vector<double> healthMs;
};

Round permissionBurst(const std::filesystem::path& parent, int count) {
    DataFolder folder(parent);
    const auto project = folder.path() / "project";
    std::filesystem::create_directories(project);
    BenchBridge service(folder.path(), project);
    EventStream stream(service);
    stream.waitFor("history.boundary", 1);

    HealthProbe probe(service.port());
    const auto start = SteadyClock::now();
    auto hooks = postPermissionRequests(service.port(), project, count);
    stream.waitFor("approval.requested", static_cast<size_t>(count));
    Round round{msSince(start), probe.stop()};
    for (int fd : hooks) ::close(fd);
    return round;
}

Round parkedHooksHangUp(const std::filesystem::path& parent, int count) {
    DataFolder folder(parent);
    const auto project = folder.path() / "project";
    std::filesystem::create_directories(project);
    BenchBridge service(folder.path(), project);
    auto hooks = postPermissionRequests(service.port(), project, count);
    while (service.parkedCount() < static_cast<size_t>(count))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    HealthProbe probe(service.port());
    const auto start = SteadyClock::now();
    for (int fd : hooks) ::close(fd);
    // Once the service has seen every hang-up, the next phone to connect has them orphaned in
    // its snapshot.
    while (service.parkedCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EventStream stream(service);
    stream.waitFor("history.boundary", 1);
    return Round{msSince(start), probe.stop()};
}

void raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Runs `rounds` rounds on disk and on tmpfs, alternating, and reports both side by side.
void diskAgainstTmpfs(benchmark::State& state, const std::function<Round(const std::filesystem::path&)>& run,
                      int rounds) {
    raiseDescriptorLimit();
    const std::filesystem::path disk = std::filesystem::temp_directory_path();
    const std::filesystem::path tmpfs = "/dev/shm";
    if (!std::filesystem::is_directory(tmpfs)) return state.SkipWithError("no /dev/shm on this machine");
    for (auto _ : state) {
        std::vector<double> diskMs, tmpfsMs, diskHealth, tmpfsHealth;
        try {
            for (int i = 0; i < rounds; ++i) {
                for (bool onDisk : {i % 2 == 0, i % 2 != 0}) {
                    Round round = run(onDisk ? disk : tmpfs);
                    (onDisk ? diskMs : tmpfsMs).push_back(round.ms);
                    auto& health = onDisk ? diskHealth : tmpfsHealth;
                    health.insert(health.end(), round.healthMs.begin(), round.healthMs.end());
                }
            }
        } catch (const std::exception& e) {
            return state.SkipWithError(e.what());
        }
        state.counters["disk_ms"] = median(diskMs);
        state.counters["tmpfs_ms"] = median(tmpfsMs);
        state.counters["disk_per_tmpfs"] = median(diskMs) / median(tmpfsMs);  // target: at most 1.5
        state.counters["health_p99_disk_ms"] = percentile(diskHealth, 0.99);
        state.counters["health_p99_tmpfs_ms"] = percentile(tmpfsHealth, 0.99);
        // target: at most 1.5
        state.counters["health_p99_disk_per_tmpfs"] = percentile(diskHealth, 0.99) / percentile(tmpfsHealth, 0.99);
        state.counters["health_p50_disk_ms"] = median(diskHealth);
        state.counters["health_p50_tmpfs_ms"] = median(tmpfsHealth);
        state.counters["health_samples"] = static_cast<double>(diskHealth.size() + tmpfsHealth.size());
    }
}

}  // namespace

static void PermissionBurst(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    diskAgainstTmpfs(state, [count](const std::filesystem::path& parent) { return permissionBurst(parent, count); }, 10);
}
BENCHMARK(PermissionBurst)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void ParkedHooksHangUp(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    diskAgainstTmpfs(state, [count](const std::filesystem::path& parent) { return parkedHooksHangUp(parent, count); },
                     2);
}
BENCHMARK(ParkedHooksHangUp)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
