// Rate of GET /health with one request per connection, the way phones and the hook command
// use the service: connect, send, read to the close.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "bridge/bridge_server.h"
#include "bridge_bench_support.h"
#include "bridge/protocol.h"
#include "platform/serial_queue.h"

using namespace gavelink;

namespace {

// A bare server on its own serial queue, unadvertised, on an OS-chosen port, that answers every
// request with the health body.
struct Service {
    Service() : queue(std::make_shared<SerialQueue>("bench.bridge")), server(std::make_shared<BridgeServer>(queue)) {
        server->advertise = false;
        std::promise<uint16_t> ready;
        // The callback captures the constructor's local promise by reference. It is cleared below
        // once the port is known, so it cannot fire after the promise is gone.
        server->onReady = [&](uint16_t p) { ready.set_value(p); };
        server->onRequest = [](HTTPRequest, std::shared_ptr<HTTPConnection> c) { c->respond(200, bridgeHealthBody()); };
        queue->sync([&] { server->start(0, true); });
        port = ready.get_future().get();
        queue->sync([&] { server->onReady = nullptr; });
    }
    ~Service() {
        queue->sync([&] { server->stop(); });
        queue->stop();
    }
    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<BridgeServer> server;
    uint16_t port = 0;
};

// Reads until the server closes. Any answer longer than 100 bytes counts as success.
bool healthRoundTrip(uint16_t port) {
    const int fd = gavelink::bench::connectTo(port);
    if (fd < 0) return false;
    static const char request[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char buf[512];
    size_t total = 0;
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) total += static_cast<size_t>(n);
    ::close(fd);
    return total > 100;
}

void BM_HealthOneRequestPerConnection(benchmark::State& state) {
    // Static, so one service is started once and shared by every thread and by both thread-count
    // runs.
    static Service service;
    for (auto _ : state) {
        if (!healthRoundTrip(service.port)) state.SkipWithError("request failed");
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_HealthOneRequestPerConnection)->Threads(1)->Threads(4)->UseRealTime();
