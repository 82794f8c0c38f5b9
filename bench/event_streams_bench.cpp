// Load test: 1,000 phones holding event streams on loopback while a burst of permission
// requests is announced. Reports the service's memory per stream and the time from the first
// announcement being sent to the last frame arriving on the last stream.
//
// Usage: bench_event_streams [path to gavelink] [streams] [burst]
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "phone/pairing_store.h"
#include "platform/crypto.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace gavelink;
using namespace gavelink::testing;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Every phone presents this as its bearer token; the pairing store written below holds only its
// SHA-256 hex digest, which the service matches against.
constexpr const char* kToken = "bench-token-0123456789abcdef0123456789abcdef";

// Counts non-overlapping occurrences by resuming the search after each match. For example, "aaa"
// contains "aa" once.
size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string exe = argc > 1 ? argv[1] : GAVELINK_EXE;
    const int streams = argc > 2 ? std::stoi(argv[2]) : 1000;
    const int burst = argc > 3 ? std::stoi(argv[3]) : 20;
    // Each stream and each hook holds a descriptor, so the soft open-file limit is raised to the
    // hard one before opening 1,000 or more.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    TempDir dir;
    PairingStore::Record record;
    record.device = {"B1E4A7C2-5D3F-4E6A-9B8C-0D1E2F3A4B5C", "0f8fad5b-d9cb-469f-a165-70867728950e", "Bench",
                     Date::fromReferenceSeconds(700000000)};
    record.tokenDigest = sha256Hex(kToken);
    // The pairing record and the allow-list are written before the child starts. The streams can
    // then authenticate, and the burst's `cwd` falls inside an allowed project.
    writeFile(dir / "data" / "Gavelink" / "pairings-v2.json", PairingStore::encode({record}));
    const std::string project = (dir / "project").string();
    std::filesystem::create_directories(project);
    writeFile(dir / "config" / "Gavelink" / "defaults.json", nlohmann::json({{"allowlist.projects", {project}}}).dump());
    const uint16_t port = freePort();
    ChildProcess app({exe}, isolatedEnvironment(dir.path().string(), port));
    if (!app.waitForStderr("running")) {
        std::fprintf(stderr, "gavelink did not start: %s\n", app.stderrText().c_str());
        return 1;
    }
    // Memory is read once the service reports running, so the difference below counts only what
    // the open streams add.
    const long before = residentKiB(app.pid());

    std::vector<std::unique_ptr<RawConnection>> phones;
    for (int i = 0; i < streams; ++i) {
        phones.push_back(std::make_unique<RawConnection>(port));
        phones.back()->send(std::string("GET /events HTTP/1.1\r\nX-Gavelink-Protocol: 10\r\nAuthorization: Bearer ") +
                            kToken + "\r\n\r\n");
    }
    // Each stream is waited on until its history boundary arrives, so every stream is fully set up
    // when memory is read again.
    for (auto& p : phones) p->readUntil("event: history.boundary");
    const long after = residentKiB(app.pid());

    // The burst: permission requests that stay parked, each announced on every stream.
    std::vector<std::unique_ptr<RawConnection>> hooks;
    // The clock starts before the first hook is posted. The hooks stay open in `hooks` so their
    // requests remain parked for the whole run.
    const auto start = SteadyClock::now();
    for (int i = 0; i < burst; ++i) {
        const std::string body = nlohmann::json({{"session_id", "s" + std::to_string(i)},
                                                 {"cwd", project},
                                                 {"tool_name", "Bash"},
                                                 {"tool_input", {{"command", "make"}}},
                                                 {"hook_event_name", "PermissionRequest"}})
                                     .dump();
        hooks.push_back(std::make_unique<RawConnection>(port));
        hooks.back()->send("POST /hooks/claude/PermissionRequest HTTP/1.1\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    std::vector<std::string> received(phones.size());
    std::vector<bool> done(phones.size(), false);
    size_t finished = 0;
    const auto deadline = start + std::chrono::seconds(120);
    // Runs until every stream is settled or 120 seconds have passed since `start`.
    while (finished < phones.size() && SteadyClock::now() < deadline) {
        std::vector<pollfd> fds;
        std::vector<size_t> index;
        for (size_t i = 0; i < phones.size(); ++i)
            if (!done[i]) {
                fds.push_back({phones[i]->fd(), POLLIN, 0});
                index.push_back(i);
            }
        // With nothing readable within a second, the loop goes round again to recheck the
        // deadline.
        if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
        char buf[65536];
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents) continue;
            ssize_t n = ::recv(fds[k].fd, buf, sizeof buf, 0);
            // A stream that closed or failed counts as settled even without every frame. The final
            // tally below tells the two apart.
            if (n <= 0) {
                done[index[k]] = true;
                ++finished;
                continue;
            }
            auto& text = received[index[k]];
            text.append(buf, static_cast<size_t>(n));
            // A stream is done once its accumulated text holds at least `burst` announcements.
            if (count(text, "event: approval.requested") >= static_cast<size_t>(burst)) {
                done[index[k]] = true;
                ++finished;
            }
        }
    }
    // Measured when the loop ends, which is either the last stream settling or the deadline.
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    size_t complete = 0;
    // Recounted from the text so that streams settled by closing are not reported complete.
    for (auto& text : received) complete += count(text, "event: approval.requested") >= static_cast<size_t>(burst);
    std::printf("event streams: %d open, %d announcements each\n", streams, burst);
    std::printf("service memory: %ld KiB before, %ld KiB with the streams: %.1f KiB per stream\n", before, after,
                static_cast<double>(after - before) / streams);
    std::printf("delivery: %zu of %d streams got every frame; first announcement sent to last frame received: "
                "%.1f ms\n",
                complete, streams, seconds * 1000);
    // Exits with 1 unless every stream received every announcement.
    return complete == static_cast<size_t>(streams) ? 0 : 1;
}
