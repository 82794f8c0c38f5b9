// Memory a peer can make the service hold before it has sent a whole request: the service's
// RSS growth per connection while N connections each sit idle, hold an unfinished 60 KB head,
// or hold 1,000,000 bytes of an unfinished 1 MiB hook body, and the RSS once they have left.
// The body case runs from loopback (where hook bodies that large are allowed) and, when this
// host has an address other than loopback, from that address as a peer elsewhere would.
//
// Usage: bench_request_memory [path to gavelink] [connections]
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace gavelink::testing;

namespace {

// RSS once it has stopped changing (the service reads what the peers sent at its own pace).
long settledRss(pid_t pid) {
    long last = residentKiB(pid);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        long now = residentKiB(pid);
        if (now == last) return now;
        last = now;
    }
    return last;
}

std::string nonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string found;
    for (auto* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

struct Case {
    const char* name;
    std::string host;
    std::string bytes;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string exe = argc > 1 ? argv[1] : GAVELINK_EXE;
    const int count = argc > 2 ? std::stoi(argv[2]) : 2000;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const std::string head60k = "GET /health HTTP/1.1\r\nX-Filler: " + std::string(60000, 'h') + "\r\n";
    const std::string body1m = "POST /hooks/claude/Stop HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + std::string(1000000, 'b');
    std::vector<Case> cases = {{"idle", "127.0.0.1", ""},
                               {"unfinished 60 KB head", "127.0.0.1", head60k},
                               {"1,000,000 body bytes, loopback", "127.0.0.1", body1m}};
    if (auto lan = nonLoopbackAddress(); !lan.empty()) cases.push_back({"1,000,000 body bytes, peer elsewhere", lan, body1m});

    TempDir dir;
    const uint16_t port = freePort();
    auto env = isolatedEnvironment(dir.path().string(), port);
    ChildProcess app({exe}, env);
    if (!app.waitForStderr("running")) {
        std::fprintf(stderr, "gavelink did not start: %s\n", app.stderrText().c_str());
        return 1;
    }
    std::printf("request memory: %d connections per case\n", count);
    for (const auto& c : cases) {
        const long before = settledRss(app.pid());
        std::vector<std::unique_ptr<RawConnection>> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<RawConnection>(port, c.host));
            if (!c.bytes.empty()) peers.back()->send(c.bytes);
        }
        const long held = settledRss(app.pid());
        peers.clear();
        const long after = settledRss(app.pid());
        std::printf("%-38s %8.1f KiB per connection (RSS %ld -> %ld KiB), %ld KiB after they left\n", c.name,
                    static_cast<double>(held - before) / count, before, held, after);
    }
    return 0;
}
