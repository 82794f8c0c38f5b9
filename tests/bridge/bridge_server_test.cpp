/*
 * Tests BridgeServer directly on its own SerialQueue. A fixture starts it, records its ready,
 * unavailable and stream-count callbacks under a mutex, and routes requests to a handler that can
 * answer, park or open event streams. Tests then drive it over raw sockets to check port fallback,
 * rejected input, deadlines, the connection cap, the order of accepts while the queue stalls, and
 * the owner watch. They also check broadcast and closing of event streams, the shared memory
 * budgets for streams and unfinished bodies, and which calls each connection state accepts. Server
 * state is always read through queue->sync, so the reads happen on the server's queue.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <asio/ip/v6_only.hpp>

#include "bridge/bridge_server.h"
#include "bridge/protocol.h"
#include "platform/log.h"
#include "support/http_client.h"

using namespace gavelink;
using gavelink::testing::httpRequest;
using gavelink::testing::RawConnection;
using namespace std::chrono_literals;

namespace {

// 4 MiB: the size of the opening snapshot that /snapshot sends and that readers must receive
// whole.
constexpr size_t kSnapshotBytes = 4 * 1024 * 1024;

// The descriptor of the socket in this process that listens on `port`; -1 when there is none.
int listenerOn(uint16_t port) {
    // Scans this process's open descriptors through /proc, so it works only on Linux.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Entries in /proc/self/fd are named by their descriptor number.
        const int fd = std::stoi(entry.path().filename().string());
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // Both address families keep the port at the same place.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port) == port)
            return fd;
    }
    // No open descriptor is a listening socket on that port.
    return -1;
}

// Runs a BridgeServer on its own queue and records what it reports.
class ServerFixture : public ::testing::Test {
protected:
    // advertise is turned off before start; each callback records under the mutex and notifies
    // changed, so waiters wake.
    void SetUp() override {
        queue = std::make_shared<SerialQueue>("test.bridge");
        server = std::make_shared<BridgeServer>(queue);
        server->advertise = false;
        server->onReady = [this](uint16_t port) {
            std::lock_guard lock(mutex);
            readyPorts.push_back(port);
            changed.notify_all();
        };
        server->onUnavailable = [this] {
            std::lock_guard lock(mutex);
            ++unavailable;
            changed.notify_all();
        };
        server->onSSEClientsChanged = [this](int count) {
            std::lock_guard lock(mutex);
            streamCounts.push_back(count);
            changed.notify_all();
        };
        // Forwards to the virtual handle; some tests instead replace onRequest outright.
        server->onRequest = [this](HTTPRequest request, std::shared_ptr<HTTPConnection> connection) {
            handle(std::move(request), std::move(connection));
        };
    }
    void TearDown() override {
        // stop runs on the queue, and the queue itself is stopped afterwards.
        queue->sync([&] { server->stop(); });
        queue->stop();
    }

    // The default handler: "/stream/<pairing>" opens an event stream, "/park" keeps the
    // request unanswered, everything else echoes the path.
    virtual void handle(HTTPRequest request, std::shared_ptr<HTTPConnection> connection) {
        // substr(8) drops the "/stream/" prefix, leaving the pairing name that closeSSEClients
        // matches.
        if (request.path.rfind("/stream/", 0) == 0) {
            connection->sendEventStreamHeader();
            server->registerSSEClient(connection, request.path.substr(8));
        } else if (request.path == "/snapshot") {
            // An opening snapshot as large as thousands of parked requests make it.
            connection->sendEventStreamHeader();
            server->registerSSEClient(connection, "big");
            connection->sendEvent("approvals.snapshot", std::string(kSnapshotBytes, 's'));
        } else if (request.path.rfind("/steps/", 0) == 0) {
            // Calls in the order the path spells them: r respond, h stream head, e event.
            for (char step : request.path.substr(7)) {
                if (step == 'r') connection->respond(200, "{}");
                if (step == 'h') connection->sendEventStreamHeader();
                if (step == 'e') connection->sendEvent("e", "1");
            }
            // Connections still open after the steps are kept, so their state can be inspected.
            if (!connection->isClosed()) parked.push_back(connection);
        } else if (request.path == "/park") {
            // Kept in parked, so the connection stays alive and unanswered.
            parked.push_back(connection);
        } else if (request.path == "/twice") {
            connection->respond(200, "{\"n\":1}");
            connection->respond(200, "{\"n\":2}");
        } else {
            connection->respond(200, "{\"path\":\"" + request.path + "\"}");
        }
    }

    // start runs on the queue; the result is the port onReady reported, or 0 after 10 s.
    uint16_t startOn(uint16_t port, bool fallback = true) {
        queue->sync([&] { server->start(port, fallback); });
        return waitReady();
    }
    uint16_t waitReady() {
        std::unique_lock lock(mutex);
        // back() gives the latest port if onReady was called more than once.
        changed.wait_for(lock, 10s, [&] { return !readyPorts.empty(); });
        return readyPorts.empty() ? 0 : readyPorts.back();
    }
    template <typename P>
    bool waitFor(P predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, predicate);
    }
    // Polls a condition on the server's queue until it holds (generous deadline).
    template <typename P>
    bool waitUntil(P condition) {
        for (int i = 0; i < 2000; ++i) {
            // Up to 2000 tries 10 ms apart, about 20 s, each evaluated on the queue.
            if (queue->sync(condition)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool waitStreams(size_t n) {
        // Up to 1000 tries 10 ms apart.
        for (int i = 0; i < 1000; ++i) {
            if (queue->sync([&] { return server->sseClientCount(); }) == n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<BridgeServer> server;
    std::vector<std::shared_ptr<HTTPConnection>> parked;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint16_t> readyPorts;
    int unavailable = 0;
    std::vector<int> streamCounts;
};

}  // namespace

TEST_F(ServerFixture, AnswersAndCloses) {
    uint16_t port = startOn(0);
    ASSERT_NE(port, 0);
    EXPECT_EQ(queue->sync([&] { return server->port(); }), port);
    auto r = httpRequest(port, "GET", "/hello?q=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"path\":\"/hello?q=1\"}");
    // Every answer asks the client to close.
    EXPECT_EQ(r.headers["connection"], "close");
}

TEST_F(ServerFixture, FallsBackToASystemPortWhenThePortIsTaken) {
    asio::io_context io;
    // The holder keeps an IPv6 port bound, so the server cannot take that port.
    asio::ip::tcp::acceptor holder(io, asio::ip::tcp::endpoint(asio::ip::tcp::v6(), 0));
    const uint16_t taken = holder.local_endpoint().port();
    uint16_t port = startOn(taken, true);
    EXPECT_NE(port, 0);
    EXPECT_NE(port, taken);
    // The taken port is reported once through onUnavailable before the fallback serves.
    EXPECT_EQ(unavailable, 1);
    EXPECT_EQ(httpRequest(port, "GET", "/x").status, 200);
}

TEST_F(ServerFixture, NoFallbackOnlyReports) {
    asio::io_context io;
    asio::ip::tcp::acceptor holder(io, asio::ip::tcp::endpoint(asio::ip::tcp::v6(), 0));
    const uint16_t taken = holder.local_endpoint().port();
    queue->sync([&] { server->start(taken, false); });
    ASSERT_TRUE(waitFor([&] { return unavailable == 1; }));
    // The pause gives a late onReady time to arrive; none may.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(readyPorts.empty());
    EXPECT_EQ(queue->sync([&] { return server->port(); }), 0);
}

TEST_F(ServerFixture, IPv4PeersAreSeenAsMappedLoopback) {
    std::promise<asio::ip::tcp::endpoint> peer;
    server->onRequest = [&](HTTPRequest request, std::shared_ptr<HTTPConnection> c) {
        peer.set_value(request.peer);
        c->respond(200, "{}");
    };
    uint16_t port = startOn(0);
    httpRequest(port, "GET", "/");
    auto endpoint = peer.get_future().get();
    // The peer arrives as an IPv4-mapped address, which isLoopbackPeer still accepts.
    EXPECT_TRUE(isLoopbackPeer(endpoint.address()));
}

TEST_F(ServerFixture, RespondTwiceSendsOneResponse) {
    uint16_t port = startOn(0);
    auto r = httpRequest(port, "GET", "/twice");
    // Only the first respond reaches the peer; the second is dropped.
    EXPECT_EQ(r.body, "{\"n\":1}");
}

TEST_F(ServerFixture, RejectedInputClosesTheConnection) {
    uint16_t port = startOn(0);
    // A request line without path and version, a path holding byte 0xFF, and a head longer than
    // kMaxRequestHeadBytes.
    for (std::string bad : {std::string("ONE\r\n\r\n"), std::string("GET /\xFF HTTP/1.1\r\n\r\n"),
                            "GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHeadBytes + 10, 'a')}) {
        RawConnection c(port);
        c.send(bad);
        EXPECT_EQ(c.readAll(5s), "");  // no answer, and the connection ends
    }
    RawConnection c(port);
    // 1048577 is 1 MiB plus one; this length gets a 400 answer rather than a silent close.
    c.send("POST /x HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n");
    auto r = gavelink::testing::parseResponse(c.readAll(5s));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"reason":"invalid_content_length"})");
}

TEST_F(ServerFixture, IncompleteRequestsTimeOutButParkedOnesDoNot) {
    // One second for a request to arrive whole.
    server->requestDeadline = 1s;
    uint16_t port = startOn(0);
    // The parked request starts its deadline first (its head arrives in two parts) and is
    // delivered; a later incomplete one then runs out. Had delivery kept the first deadline,
    // it would have ended the parked request before the second one.
    RawConnection parkedClient(port);
    parkedClient.send("GET /park HTTP/1.1\r\n");
    // The connection exists with half its head sent, so its deadline is running.
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));
    parkedClient.send("\r\n");
    ASSERT_TRUE(waitUntil([&] { return parked.size() == 1; }));
    RawConnection slow(port);
    slow.send("GET /x HTTP/1.1\r\n");
    // The incomplete request is closed by its deadline.
    EXPECT_TRUE(slow.waitClosed(20s));
    // The older, parked request survives: delivery cleared its deadline.
    EXPECT_FALSE(queue->sync([&] { return parked.front()->isClosed(); }));
    // The parked request can still be answered late.
    queue->sync([&] { parked.front()->respond(200, "{\"late\":true}"); });
    EXPECT_EQ(gavelink::testing::parseResponse(parkedClient.readAll()).body, "{\"late\":true}");
}

TEST_F(ServerFixture, ConnectionsBeyondTheCapAreRefused) {
    server->maxOpenConnections = 4;
    uint16_t port = startOn(0);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
        held.back()->send("GET /park HTTP/1.1\r\n\r\n");
    }
    // Waits up to about 2 s for all four to be parked.
    for (int i = 0; i < 200 && queue->sync([&] { return parked.size(); }) < 4; ++i) std::this_thread::sleep_for(10ms);
    RawConnection extra(port);
    // A fifth connection is closed rather than served.
    EXPECT_TRUE(extra.waitClosed(5s));
    held.front().reset();  // one leaves; a new one is served again
    // Waits until the server counts three open connections again.
    for (int i = 0; i < 200 && queue->sync([&] { return server->connectionCount(); }) > 3; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(httpRequest(port, "GET", "/again").status, 200);
}

// Connections are taken in the order they reached the listener, whether the queue accepted them
// or, while it was held up, the owner watch did: callers connect one after another while the
// queue stalls at random.
TEST_F(ServerFixture, RequestsAreTakenInTheOrderTheyReachedTheListenerThoughTheQueueStallsAtRandom) {
    constexpr int kCallers = 2000;
    // Appended only by onRequest on the queue, and read here through queue->sync.
    std::vector<int> taken;  // on the queue
    server->onRequest = [&](HTTPRequest request, std::shared_ptr<HTTPConnection> c) {
        taken.push_back(std::stoi(request.path.substr(1)));
        c->respond(200, "{}");
    };
    // A 2 ms interval, so the owner watch takes connections during the stalls.
    server->setOwnerWatchInterval(2ms);
    const uint16_t port = startOn(0);
    // A connection reaches the listener only with its request. Otherwise the queue could accept
    // one in the instant before its caller sends, wait for it, and meanwhile take the next: an
    // order the service cannot know better, whichever thread accepts.
    const int listener = listenerOn(port);
    ASSERT_GE(listener, 0);
    const int deferSeconds = 10;
    // TCP_DEFER_ACCEPT wakes the listener only once a connection has data, waiting up to 10 s for
    // it.
    ASSERT_EQ(::setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds), 0);
    std::atomic<bool> done{false};
    std::thread staller([&] {
        // Fixed seed, so the stall pattern is the same on each run.
        std::mt19937 random(7);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
            // Each stall holds the queue 20 to 119 ms, after a pause of 0 to 19 ms.
            const auto stall = std::chrono::milliseconds(20 + random() % 100);
            queue->sync([&] { std::this_thread::sleep_for(stall); });
        }
    });
    std::vector<std::unique_ptr<RawConnection>> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(std::make_unique<RawConnection>(port));
        callers.back()->send("GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
        // A 1 ms pause every fourth caller spreads the arrivals across the stalls.
        if (i % 4 == 0) std::this_thread::sleep_for(1ms);
    }
    done = true;
    staller.join();
    ASSERT_TRUE(waitUntil([&] { return taken.size() == kCallers; }));
    int outOfOrder = 0, latest = -1;
    std::string first;
    for (int caller : queue->sync([&] { return taken; })) {
        // Only the first out-of-order pair is kept, for the failure message.
        if (caller < latest && outOfOrder++ == 0)
            first = std::to_string(caller) + " after " + std::to_string(latest);
        // latest is the highest caller taken so far; any smaller one after it counts as out of
        // order.
        latest = std::max(latest, caller);
    }
    EXPECT_EQ(outOfOrder, 0) << "first: " << first;
}

// While no caller can be waiting, the owner watch sleeps: with connections served and an event
// stream open, its timer does not tick however short the tick. A caller that arrives wakes it,
// and when the queue is then held up it reads the caller's owner, whether the caller connected
// while the queue was held or had been accepted and waits for its request.
TEST_F(ServerFixture, TheOwnerWatchSleepsUntilACallerCouldBeKeptWaiting) {
    server->setOwnerWatchInterval(1ms);
    const uint16_t port = startOn(0);
    RawConnection stream(port);
    stream.send("GET /stream/phone HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitStreams(1));
    auto asleep = [&] {
        // Polls for up to about 5 s.
        for (int i = 0; i < 1000 && !server->ownerWatchCounts().asleep; ++i) std::this_thread::sleep_for(5ms);
        return server->ownerWatchCounts().asleep;
    };
    for (const bool heldBeforeConnecting : {true, false}) {
        SCOPED_TRACE(heldBeforeConnecting ? "queue held before the connection" : "queue held after the accept");
        EXPECT_EQ(httpRequest(port, "GET", "/served").status, 200);
        ASSERT_TRUE(asleep());
        const auto before = server->ownerWatchCounts();
        std::this_thread::sleep_for(200ms);  // two hundred ticks, were it ticking
        EXPECT_EQ(server->ownerWatchCounts().ticks, before.ticks);

        const size_t connectionsBefore = queue->sync([&] { return server->connectionCount(); });
        std::promise<void> release;
        // Posts a task that blocks the queue until release is set, and returns only once that task
        // is running.
        auto holdQueue = [&, done = release.get_future().share()] {
            auto held = std::make_shared<std::promise<void>>();
            queue->post([held, done] {
                held->set_value();
                done.wait();
            });
            held->get_future().wait();
        };
        // One round holds the queue before connecting, the other after the server has accepted the
        // connection.
        if (heldBeforeConnecting) holdQueue();
        RawConnection caller(port);
        if (!heldBeforeConnecting) {
            // Waits for the accept, so the server knows the caller before the queue is held.
            ASSERT_TRUE(waitUntil([&] { return server->connectionCount() > connectionsBefore; }));
            holdQueue();
        }
        caller.send("POST /hooks/claude/Stop HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
        // The owner must be read while the queue is still held.
        for (int i = 0; i < 1000 && server->ownerWatchCounts().ownersRead == before.ownersRead; ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_GT(server->ownerWatchCounts().ownersRead, before.ownersRead);
        // Releasing the queue lets it answer the Stop hook.
        release.set_value();
        EXPECT_EQ(gavelink::testing::parseResponse(caller.readAll()).status, 200);
    }
}

TEST_F(ServerFixture, OneSlowClientBlocksNoOther) {
    uint16_t port = startOn(0);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        // Each declares 100 body bytes but sends 3, so twenty connections stay mid-body.
        slow.back()->send("POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
    }
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                if (httpRequest(port, "GET", "/fast").status == 200) ++ok;
        });
    for (auto& t : threads) t.join();
    // 8 threads × 25 requests = 200, all answered despite the stalled bodies.
    EXPECT_EQ(ok.load(), 200);
}

TEST_F(ServerFixture, EventStreamsBroadcastAndClose) {
    uint16_t port = startOn(0);
    RawConnection a(port), b(port), c(port);
    a.send("GET /stream/phone-a HTTP/1.1\r\n\r\n");
    b.send("GET /stream/phone-b HTTP/1.1\r\n\r\n");
    c.send("GET /stream/phone-b HTTP/1.1\r\n\r\n");
    // Each stream first receives the fixed stream head.
    for (auto* s : {&a, &b, &c}) EXPECT_EQ(s->readUntil("\r\n\r\n"), HTTPConnection::eventStreamHeadBytes());
    ASSERT_TRUE(waitStreams(3));

    queue->sync([&] { server->broadcastSSE("history.changed", "{\"n\":1}"); });
    for (auto* s : {&a, &b, &c}) EXPECT_EQ(s->readUntil("\n\n"), "event: history.changed\ndata: {\"n\":1}\n\n");

    streamCounts.clear();
    // An unknown pairing closes nothing and reports nothing.
    queue->sync([&] { server->closeSSEClients("nobody"); });
    queue->sync([&] { server->closeSSEClients("phone-b"); });
    EXPECT_TRUE(b.waitClosed());
    EXPECT_TRUE(c.waitClosed());
    // A phone that hangs up is removed and the new count reported.
    a.shutdownWrite();
    ASSERT_TRUE(waitStreams(0));
    std::lock_guard lock(mutex);
    // Two reports since the clear: 1 when both phone-b streams close together, 0 when a hangs up.
    EXPECT_EQ(streamCounts, (std::vector<int>{1, 0}));
}

TEST_F(ServerFixture, CloseAllReportsOnceAndOnlyWhenThereWereStreams) {
    uint16_t port = startOn(0);
    // With no streams open, closing them all reports nothing.
    queue->sync([&] { server->closeAllSSEClients(); });
    RawConnection a(port), b(port), c(port);
    for (auto* s : {&a, &b, &c}) s->send("GET /stream/p HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitStreams(3));
    streamCounts.clear();
    queue->sync([&] { server->closeAllSSEClients(); });
    for (auto* s : {&a, &b, &c}) EXPECT_TRUE(s->waitClosed());
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(mutex);
    // One report of 0 for three streams closed together.
    EXPECT_EQ(streamCounts, (std::vector<int>{0}));
}

TEST_F(ServerFixture, AStreamThatStopsReadingIsClosedNotBufferedForever) {
    // A 1 MiB backlog per stream.
    server->memoryLimits().streamBacklog = 1024 * 1024;
    uint16_t port = startOn(0);
    RawConnection reader(port), stalled(port);
    reader.send("GET /stream/r HTTP/1.1\r\n\r\n");
    stalled.send("GET /stream/s HTTP/1.1\r\n\r\n");
    // Keep the stalled peer's receive window small so the server's buffer fills quickly.
    int small = 4096;
    // A small receive buffer on the stalled peer, so its backlog fills.
    setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(waitStreams(2));
    reader.readUntil("\r\n\r\n");
    const std::string data(60 * 1024, 'x');
    std::atomic<bool> stop{false};
    // Keeps the reader drained, so only the stalled stream falls behind.
    std::thread drain([&] {
        while (!stop) reader.readAll(50ms);
    });
    // Broadcasts 60 KiB frames up to 200 times, stopping once one of the two streams has been
    // dropped.
    for (int i = 0; i < 200 && queue->sync([&] { return server->sseClientCount(); }) == 2; ++i)
        queue->sync([&] { server->broadcastSSE("big", data); });
    EXPECT_TRUE(waitStreams(1));
    stop = true;
    drain.join();
}

TEST_F(ServerFixture, ReadersThatKeepReadingGetEveryLargeFrameWhole) {
    uint16_t port = startOn(0);
    RawConnection a(port), b(port);
    for (auto* s : {&a, &b}) s->send("GET /snapshot HTTP/1.1\r\n\r\n");
    // The whole expected snapshot frame.
    const std::string snapshot = HTTPConnection::eventFrameBytes("approvals.snapshot", std::string(kSnapshotBytes, 's'));
    for (auto* s : {&a, &b}) {
        EXPECT_EQ(s->readUntil("\r\n\r\n"), HTTPConnection::eventStreamHeadBytes());
        EXPECT_EQ(s->readUntil("\n\n", 60s), snapshot);
    }
    ASSERT_TRUE(waitStreams(2));
    // One approval with a command near the body limit is announced twice at once (history and
    // approval), round after round.
    const std::string history(600 * 1024, 'h'), approval(1000 * 1024, 'a');
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        queue->sync([&] {
            server->broadcastSSE("history.changed", history);
            server->broadcastSSE("approval.requested", approval);
        });
        for (auto* s : {&a, &b}) {
            EXPECT_EQ(s->readUntil("\n\n", 60s), HTTPConnection::eventFrameBytes("history.changed", history));
            EXPECT_EQ(s->readUntil("\n\n", 60s), HTTPConnection::eventFrameBytes("approval.requested", approval));
        }
    }
    // Both readers are still connected after every round.
    EXPECT_EQ(queue->sync([&] { return server->sseClientCount(); }), 2u);
}

TEST_F(ServerFixture, StalledStreamsShareFramesWithinOneBudget) {
    // 8 MiB shared by all streams.
    constexpr size_t kBudget = 8 * 1024 * 1024;
    server->memoryLimits().streamBudget = kBudget;
    uint16_t port = startOn(0);
    RawConnection reader(port);
    reader.send("GET /stream/r HTTP/1.1\r\n\r\n");
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(port));
        int small = 4096;
        setsockopt(stalled.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        stalled.back()->send("GET /stream/s HTTP/1.1\r\n\r\n");
    }
    ASSERT_TRUE(waitStreams(9));
    reader.readUntil("\r\n\r\n");
    const std::string data(1024 * 1024, 'x');
    const std::string frame = HTTPConnection::eventFrameBytes("big", data);
    // 24 rounds of 1 MiB frames, 24 MiB in all, three times the budget.
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        queue->sync([&] { server->broadcastSSE("big", data); });
        // Frames are shared, so eight stalled readers hold each one once; the streams furthest
        // behind are closed once the frames they hold pass the budget.
        EXPECT_LE(queue->sync([&] { return server->memoryLimits().streamHeld.load(); }), kBudget);
        ASSERT_EQ(reader.readUntil("\n\n", 60s), frame);
    }
    // Judged on the server's side: reading from the stalled peers here would unstall them.
    ASSERT_TRUE(waitStreams(1));
    // Once the stalled streams are gone, nothing is held.
    EXPECT_EQ(queue->sync([&] { return server->memoryLimits().streamHeld.load(); }), 0u);
}

TEST_F(ServerFixture, EachCallIsAcceptedOnlyInTheStateThatAllowsIt) {
    uint16_t port = startOn(0);
    const std::string head = HTTPConnection::eventStreamHeadBytes();
    const std::string response = HTTPConnection::responseBytes(200, "{}");
    const std::string event = HTTPConnection::eventFrameBytes("e", "1");
    struct Case {
        const char* steps;
        std::string bytes;  // what the peer receives
        bool staysOpen;
    };
    // Traced: rr answers once and closes; rhe answers and closes before the head; in hre and hhe
    // the head wins, and the later r or h is ignored; in erhe the early e is dropped, then r
    // answers and closes.
    const Case cases[] = {
        {"rr", response, false},
        {"rhe", response, false},
        {"hre", head + event, true},   // a response cannot end a stream that has begun
        {"hhe", head + event, true},
        {"erhe", response, false},     // no event before the stream head
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        RawConnection peer(port);
        peer.send(std::string("GET /steps/") + c.steps + " HTTP/1.1\r\n\r\n");
        if (c.staysOpen) {
            // Reads up to the event frame; everything before it must be exactly the head and the
            // event, with no response between them.
            EXPECT_EQ(peer.readUntil(event), c.bytes);
            EXPECT_EQ(queue->sync([&] { return parked.back()->state(); }), HTTPConnection::State::streaming);
        } else {
            EXPECT_EQ(peer.readAll(), c.bytes);
        }
    }
}

TEST_F(ServerFixture, BodySizeIsDecidedFromTheHeadBeforeTheBody) {
    uint16_t port = startOn(0);
    const std::string tooLarge = R"({"reason":"invalid_content_length"})";
    struct Case {
        const char* path;
        size_t length;
        bool accepted;
    };
    // One byte over kMaxSmallBodyBytes is refused on the small routes, on /pair and on an unknown
    // agent's hook; Claude and Codex hooks take up to kMaxContentLength, and the query string does
    // not change the route.
    const Case cases[] = {
        {"/commands", kMaxSmallBodyBytes + 1, false},
        {"/pair", 1000000, false},
        {"/hooks/other/Stop", kMaxSmallBodyBytes + 1, false},
        {"/commands", kMaxSmallBodyBytes, true},
        {"/hooks/claude/Stop?x=1", 1000000, true},
        {"/hooks/codex/Stop", static_cast<size_t>(kMaxContentLength), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.length));
        RawConnection peer(port);
        peer.send(std::string("POST ") + c.path + " HTTP/1.1\r\nContent-Length: " + std::to_string(c.length) +
                  "\r\n\r\n");
        if (!c.accepted) {
            // Answered at once: no body byte is awaited.
            auto r = gavelink::testing::parseResponse(peer.readAll(20s));
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.body, tooLarge);
            continue;
        }
        // Accepted cases send the whole body and get 200.
        peer.send(std::string(c.length, 'b'));
        EXPECT_EQ(gavelink::testing::parseResponse(peer.readAll(20s)).status, 200);
    }
    // Peers elsewhere get large bodies nowhere.
    struct Peer {
        const char* address;
        const char* path;
        size_t allowed;
    };
    // Only loopback peers, plain or IPv4-mapped, get the large limit, and only on the agent hook
    // routes.
    const Peer peers[] = {
        {"127.0.0.1", "/hooks/claude/PermissionRequest", static_cast<size_t>(kMaxContentLength)},
        {"::ffff:127.0.0.1", "/hooks/codex/PermissionRequest", static_cast<size_t>(kMaxContentLength)},
        {"::1", "/hooks/claude/Stop", static_cast<size_t>(kMaxContentLength)},
        {"192.168.1.5", "/hooks/claude/PermissionRequest", kMaxSmallBodyBytes},
        {"::ffff:10.0.0.1", "/hooks/codex/Stop", kMaxSmallBodyBytes},
        {"127.0.0.1", "/commands", kMaxSmallBodyBytes},
    };
    for (const auto& p : peers) {
        SCOPED_TRACE(std::string(p.address) + " " + p.path);
        HTTPRequest head;
        head.route = routePath(p.path);
        head.peer = asio::ip::tcp::endpoint(asio::ip::make_address(p.address), 50000);
        // Decided from the head alone: the route and the peer.
        EXPECT_EQ(allowedBodyBytes(head), p.allowed);
    }
}

TEST_F(ServerFixture, UnfinishedRequestsShareOneBudget) {
    constexpr size_t kBudget = 1024 * 1024;
    // 1 MiB shared by all unfinished bodies.
    server->memoryLimits().incomingBudget = kBudget;
    uint16_t port = startOn(0);
    auto held = [&] { return server->memoryLimits().incomingHeld.load(); };
    // A declared length of 1000000, within the budget on its own.
    const std::string head = "POST /hooks/claude/Stop HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n";
    RawConnection first(port), second(port);
    first.send(head + std::string(300 * 1024, 'a'));
    // The first request now holds 300 KiB of body.
    ASSERT_TRUE(waitUntil([&] { return held() >= 300 * 1024; }));
    EXPECT_LE(held(), kBudget);
    // The second one needs room the first one holds: it is refused, the first one goes on.
    second.send(head + std::string(1000000, 'b'));
    auto refused = gavelink::testing::parseResponse(second.readAll(20s));
    // The second needs 1000000 bytes while 307200 are held; only 741376 of the 1048576 budget
    // remain, so it gets 503.
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, R"({"reason":"service_busy"})");
    first.send(std::string(1000000 - 300 * 1024, 'a'));
    EXPECT_EQ(gavelink::testing::parseResponse(first.readAll(20s)).status, 200);
    // Once answered, the first releases everything it held.
    EXPECT_TRUE(waitUntil([&] { return held() == 0; }));
}
