// The agent's side of the service, measured end to end:
// - HookRoundTrip: the hook command's round trip for a pass-through event against a running
//   optimised service, side by side with curl posting the same body to the same route and with a
//   bare process start (and, when GAVELINK_HOOK_REFERENCE names another build's executable, with
//   its hook command). They run interleaved, in rotating order, so that the machine's load falls
//   on all of them alike; the counters are medians in milliseconds and their ratios.
// - ParkedApprovals: 1,000 permission requests parked at once on raw sockets, then decided one by
//   one through "/commands": the service's memory per parked request and the time from posting a
//   decision to the waiting hook's answer having fully arrived.
#include <benchmark/benchmark.h>

#include "support/process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_bench_support.h"

extern char** environ;

using namespace gavelink;
using namespace gavelink::bench;
using gavelink::testing::freePort;
using SteadyClock = std::chrono::steady_clock;

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

}  // namespace

static void HookRoundTrip(benchmark::State& state) {
    gavelink::testing::TempDir root;
    const uint16_t port = freePort();
    std::vector<std::string> env = {"HOME=" + (root.path() / "home").string(),
                                    "XDG_DATA_HOME=" + (root.path() / "data").string(),
                                    "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
                                    "GAVELINK_PORT=" + std::to_string(port), "AVAHI_COMPAT_NOWARN=1",
                                    "PATH=/usr/bin:/bin"};
    std::filesystem::create_directories(root.path() / "home");
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t service = spawn({GAVELINK_EXE}, env, devNull, devNull, devNull);
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        int fd = connectTo(port);
        up = fd >= 0;
        if (fd >= 0) ::close(fd);
        else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!up) {
        state.SkipWithError("the service did not start");
        ::kill(service, SIGTERM);
        ::waitpid(service, nullptr, 0);
        return;
    }
    const auto bodyPath = root.path() / "body.json";
    std::ofstream(bodyPath) << R"({"session_id":"bench-session","transcript_path":"/tmp/bench.jsonl","cwd":"/tmp",)"
                               R"("permission_mode":"default","hook_event_name":"UserPromptSubmit",)"
                               R"("prompt":"Summarise the failing tests and propose a fix."})";
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/hooks/claude/UserPromptSubmit";
    std::vector<std::vector<std::string>> commands = {
        {"/bin/true"},
        {GAVELINK_EXE, "hook", "claude", "UserPromptSubmit"},
        {"/usr/bin/curl", "-s", "-o", "/dev/null", "-H", "Content-Type: application/json", "--data-binary",
         "@" + bodyPath.string(), url}};
    // Another build's executable, measured in the same rotation, to compare two versions of the
    // hook command under the same load. It keeps its order stamps in a folder of its own, so that
    // neither version works on files the other left in its own way.
    const char* reference = std::getenv("GAVELINK_HOOK_REFERENCE");
    if (reference && *reference) commands.push_back({reference, "hook", "claude", "UserPromptSubmit"});
    std::vector<std::string> referenceEnv = env;
    for (auto& e : referenceEnv)
        if (e.rfind("XDG_DATA_HOME=", 0) == 0) e = "XDG_DATA_HOME=" + (root.path() / "reference-data").string();
    auto runOnce = [&](const std::vector<std::string>& argv) {
        const auto& commandEnv = &argv == &commands.back() && commands.size() > 3 ? referenceEnv : env;
        const int in = ::open(bodyPath.c_str(), O_RDONLY | O_CLOEXEC);
        const auto start = SteadyClock::now();
        const pid_t pid = spawn(argv, commandEnv, in, devNull, devNull);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        ::close(in);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
        return ms;
    };
    for (int warm = 0; warm < 20; ++warm)
        for (const auto& c : commands) runOnce(c);

    std::vector<std::vector<double>> times(commands.size());
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < commands.size(); ++k) {
            const size_t which = (round + k) % commands.size();
            times[which].push_back(runOnce(commands[which]));
        }
        ++round;
    }
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    ::close(devNull);

    const double trueMs = median(times[0]), hookMs = median(times[1]), curlMs = median(times[2]);
    state.counters["true_ms"] = trueMs;
    state.counters["hook_ms"] = hookMs;
    state.counters["curl_ms"] = curlMs;
    state.counters["hook_per_curl"] = hookMs / curlMs;  // must stay below 1
    state.counters["hook_per_true"] = hookMs / trueMs;  // must stay at most 2.0
    if (times.size() > 3) {
        const double referenceMs = median(times[3]);
        state.counters["reference_ms"] = referenceMs;
        state.counters["reference_per_true"] = referenceMs / trueMs;
    }
}
BENCHMARK(HookRoundTrip)->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();

static void ParkedApprovals(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        gavelink::testing::TempDir root;
        const auto project = root.path() / "project";
        std::filesystem::create_directories(project);
        BenchBridge service(root.path(), project);
        const uint16_t port = service.port();
        const auto& phoneHeaders = service.phoneHeaders;

        // Settle the service's own allocations before measuring what parking adds.
        const long before = residentKiB();
        const std::vector<int> hooks = postPermissionRequests(port, project, count);
        size_t parked = 0;
        for (int i = 0; i < 3000 && parked < static_cast<size_t>(count); ++i) {
            parked = service.parkedCount();
            if (parked < static_cast<size_t>(count)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const long after = residentKiB();
        if (parked != static_cast<size_t>(count)) {
            state.SkipWithError("not every request was parked");
            break;
        }

        std::map<std::string, int> hookOfApproval;
        for (const auto& approval : service.bridge().loadApprovals())
            hookOfApproval[approval.id] = std::stoi(approval.sessionId->substr(8));
        std::vector<double> answerMs;
        int correct = 0;
        for (const auto& [id, index] : hookOfApproval) {
            const bool allow = index % 2 == 0;
            const auto start = SteadyClock::now();
            const std::string result = roundTrip(
                port, request("POST", "/commands",
                              nlohmann::json{{"approvalId", id}, {"decision", allow ? "allow" : "deny"}}.dump(),
                              phoneHeaders));
            const std::string reply = bodyOf(readToEnd(hooks[index]));
            answerMs.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            const bool accepted = result.rfind("HTTP/1.1 200", 0) == 0;
            if (accepted && reply.find(allow ? "\"allow\"" : "\"deny\"") != std::string::npos) ++correct;
        }
        for (int fd : hooks) ::close(fd);

        state.counters["parked"] = static_cast<double>(parked);
        state.counters["own_decision"] = correct;  // must equal parked
        state.counters["KiB_per_parked"] = static_cast<double>(after - before) / count;
        state.counters["decision_to_answer_ms_p50"] = median(answerMs);
        state.counters["decision_to_answer_ms_p99"] = percentile(answerMs, 0.99);
    }
}
BENCHMARK(ParkedApprovals)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
