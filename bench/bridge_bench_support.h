// What the benchmarks that drive an in-process bridge over raw loopback sockets share: plain
// blocking socket helpers, percentiles, and a started bridge with a paired phone.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/protocol.h"
#include "platform/main_queue.h"
#include "platform/user_defaults.h"

namespace gavelink::bench {

// Returns a descriptor connected to the loopback address on `port`, or -1 when the connection is
// refused; a failed connect closes its socket so the caller has nothing to release.
inline int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because one `send` may write only part of the buffer. MSG_NOSIGNAL turns a peer that has
// already closed into an error return instead of a SIGPIPE, and any zero or negative result
// throws.
inline void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<size_t>(n);
    }
}

// Everything until the peer closes (the service closes after each answer).
inline std::string readToEnd(int fd, int timeoutMs = 30'000) {
    std::string out;
    char buf[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The timeout bounds each wait for more bytes, not the whole read, so a reply trickling in
        // slower than `timeoutMs` per chunk still completes.
        if (::poll(&p, 1, timeoutMs) <= 0) throw std::runtime_error("no answer in time");
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed, which ends the answer. Any other failed `recv` also returns
        // what arrived so far.
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

inline std::string bodyOf(const std::string& response) {
    // The body starts after the first blank line. A response without one yields an empty string,
    // which a JSON parse of it then rejects.
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

inline std::string request(const std::string& method, const std::string& path, const std::string& body,
                           const std::map<std::string, std::string>& headers = {}) {
    // Only HTTP/1.1 with a fixed Host. Extra headers follow in the map's sorted key order, and
    // Content-Length is always appended last from the body's byte count.
    std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    return out + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One connection per request: this relies on the service closing after its answer, since
// `readToEnd` only returns on close or timeout.
inline std::string roundTrip(uint16_t port, const std::string& bytes, int timeoutMs = 30'000) {
    int fd = connectTo(port);
    if (fd < 0) throw std::runtime_error("cannot connect");
    sendAll(fd, bytes);
    std::string response = readToEnd(fd, timeoutMs);
    ::close(fd);
    return response;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper middle element, e.g. index 2 of 4.
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    // The index is p times the count, clamped to the last element. For 1,000 samples at p = 0.99
    // that is index 990; p = 1.0 would give 1,000 and is clamped to 999.
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// A Claude Code permission request from session `n` working in `project`.
inline std::string permissionRequest(const std::filesystem::path& project, int n) {
    // The session id is "session-" plus `n`, so a caller can strip that eight-character prefix to
    // recover which request, and which open connection, an approval came from.
    const std::string body = nlohmann::json{{"session_id", "session-" + std::to_string(n)},
                                            {"hook_event_name", "PermissionRequest"},
                                            {"cwd", project.string()},
                                            {"tool_name", "Bash"},
                                            {"tool_input", {{"command", "make test " + std::to_string(n)}}}}
                                 .dump();
    return request("POST", "/hooks/claude/PermissionRequest", body, {{"Content-Type", "application/json"}});
}

// Opens one connection per request and posts them all; returns the open connections.
inline std::vector<int> postPermissionRequests(uint16_t port, const std::filesystem::path& project, int count) {
    // The connections stay open because a parked request is answered on its own connection. The
    // caller reads the answers from these descriptors and must close them.
    std::vector<int> hooks;
    for (int i = 0; i < count; ++i) {
        int fd = connectTo(port);
        if (fd < 0) throw std::runtime_error("connection refused at request " + std::to_string(i));
        sendAll(fd, permissionRequest(project, i));
        hooks.push_back(fd);
    }
    return hooks;
}

// A started bridge whose stores live in `folder`, with `project` on its allow-list and one
// paired phone (`phoneHeaders` carry its token and the protocol header).
class BenchBridge {
public:
    BenchBridge(const std::filesystem::path& folder, const std::filesystem::path& project)
        : mainQueue_(std::make_shared<IoContextMainQueue>()), mainThread_([q = mainQueue_] { q->run(); }) {
        Bridge::Options options;
        options.directory = folder / "Gavelink";
        options.defaults = std::make_shared<UserDefaults>(folder / "config" / "defaults.json");
        options.mainQueue = mainQueue_;
        options.queueLabel = "bench.bridge";
        // Nothing of the machine's own: no home folder's transcripts, no `claude` looked for.
        options.homeDirectory = folder / "home";
        options.claudeAgents.shellLookup = [](int) { return std::optional<ClaudeAgentsReconciler::ShellInfo>(); };
        options.claudeAgents.candidates = std::vector<std::string>{};
        bridge_ = Bridge::create(std::move(options));
        bridge_->allowlist().add(project.string());
        bridge_->start(0, false);
        // The service binds an OS-chosen port in the background, and `port()` reads 0 until then.
        // This polls up to 500 times, 10 ms apart, which is about five seconds.
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            port_ = bridge_->port();
            if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!port_) throw std::runtime_error("the service did not start");
        // Spins until the pairing snapshot carries the freshly generated code, since `/pair` needs
        // it.
        bridge_->regeneratePairingCode();
        std::optional<PairingCode> code;
        while (!code) code = bridge_->pairingSnapshot().code;
        // Pairing sends only the protocol header. The bearer token added below then makes every
        // later request carrying these headers count as the paired phone.
        phoneHeaders = {{"X-Gavelink-Protocol", std::to_string(kBridgeProtocolVersion)}};
        const auto paired = nlohmann::json::parse(bodyOf(roundTrip(
            port_, request("POST", "/pair",
                           nlohmann::json{{"code", code->value},
                                          {"installId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                          {"deviceName", "Bench Phone"}}
                               .dump(),
                           phoneHeaders))));
        phoneHeaders["Authorization"] = "Bearer " + paired.at("token").get<std::string>();
    }
    // The bridge is shut down and released while the main queue still runs. Only then is the queue
    // stopped, which the join depends on, because the thread is busy in the queue's run.
    ~BenchBridge() {
        bridge_->shutdown();
        bridge_.reset();
        mainQueue_->stop();
        mainThread_.join();
    }
    // Copies are deleted because the object owns a running thread and a bridge that the destructor
    // shuts down exactly once.
    BenchBridge(const BenchBridge&) = delete;
    BenchBridge& operator=(const BenchBridge&) = delete;

    Bridge& bridge() { return *bridge_; }
    uint16_t port() const { return port_; }
    // Reads the server's count on the bridge's own queue through `sync`, instead of from the
    // calling thread.
    size_t parkedCount() {
        return bridge_->queue().sync([&] { return bridge_->server().parkedCount(); });
    }

    std::map<std::string, std::string> phoneHeaders;

private:
    std::shared_ptr<IoContextMainQueue> mainQueue_;
    std::thread mainThread_;
    std::shared_ptr<Bridge> bridge_;
    uint16_t port_ = 0;
};

}  // namespace gavelink::bench
