// Peers elsewhere on the network share what the service can hold; callers on this computer keep a
// reserve of places and request memory that no LAN peer can take. The LAN peers here are real:
// they connect to an address of this machine outside the loopback interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "support/bridge_fixture.h"

using namespace gavelink;
using namespace gavelink::testing;
using namespace std::chrono_literals;

namespace {

// The addresses by which a peer on the network reaches this machine (link-local ones left out:
// they need a scope).
std::vector<std::string> lanAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (auto* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto& address = reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&address)) continue;
            ::inet_ntop(AF_INET6, &address, text, sizeof text);
        } else {
            continue;
        }
        out.emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

// True when the service has closed the connection (what it sent before is read and dropped).
bool closedByService(RawConnection& c) {
    for (;;) {
        pollfd p{c.fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        if (n < 0) return false;
    }
}

// A LAN peer that opens connections, each sending a fixed beginning and then nothing, and
// opens a new one for every one the service closes.
class Attacker {
public:
    Attacker(uint16_t port, std::string address) : port_(port), address_(std::move(address)) {}
    ~Attacker() { stopKeepingUp(); }

    void open(const std::string& bytes, int count) {
        for (int i = 0; i < count; ++i) {
            slots_.push_back({bytes, connect(bytes)});
            // One at a time, as a crowd arrives; the service's verdict on each is settled in turn.
            std::this_thread::sleep_for(2ms);
        }
    }
    // From now on every closed connection is replaced, without end.
    void keepUp() {
        thread_ = std::thread([this] {
            while (!stop_) {
                for (auto& slot : slots_)
                    if (closedByService(*slot.connection)) slot.connection = connect(slot.bytes);
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    // The connections it holds stay open; closed ones are no longer replaced.
    void stopKeepingUp() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Slot {
        std::string bytes;
        std::unique_ptr<RawConnection> connection;
    };
    std::unique_ptr<RawConnection> connect(const std::string& bytes) {
        auto c = std::make_unique<RawConnection>(port_, address_);
        if (!bytes.empty()) c->send(bytes);
        return c;
    }

    uint16_t port_;
    std::string address_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class LanPeerLimitsTest : public ::testing::Test {
protected:
    LanPeerLimitsTest() : harness(settings()) {}

    void SetUp() override {
        addresses = lanAddresses();
        if (addresses.empty())
            GTEST_SKIP() << "this machine has no address outside the loopback interface, so no LAN peer can be played";
    }

    BridgeHarness::Settings settings() {
        BridgeHarness::Settings s;
        s.allowlist = {projects.path().string()};
        return s;
    }

    // Limits small enough for a few dozen connections to play the crowd of thousands.
    struct Limits {
        size_t places = 64;
        size_t loopbackPlaces = 24;
        size_t perAddress = 40;
        size_t budget = 1024 * 1024;
        size_t loopbackBudget = 256 * 1024;
        std::chrono::milliseconds grace = 60s;  // shortened where recycling is the point
    };
    void apply(const Limits& limits) {
        harness.bridge().queue().sync([&] {
            auto& server = harness.bridge().server();
            server.maxOpenConnections = limits.places;
            server.loopbackReservedConnections = limits.loopbackPlaces;
            server.maxConnectionsPerLanAddress = limits.perAddress;
            server.lanRequestGrace = limits.grace;
            server.memoryLimits().incomingBudget = limits.budget;
            server.memoryLimits().loopbackIncomingReserve = limits.loopbackBudget;
        });
    }

    template <typename Value>
    Value onQueue(std::function<Value(BridgeServer&)> read) {
        return harness.bridge().queue().sync([&] { return read(harness.bridge().server()); });
    }
    bool waitUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string permissionRequest(const std::string& session) {
        return gavelink::testing::claudePermissionRequest(projects.path().string(), session);
    }

    int health(const std::string& address) {
        RawConnection phone(harness.port(), address);
        if (!phone.connected()) return 0;
        phone.send("GET /health HTTP/1.1\r\nX-Gavelink-Protocol: 10\r\n\r\n");
        return parseResponse(phone.readAll(5s)).status;
    }

    TempDir projects;
    BridgeHarness harness;
    std::vector<std::string> addresses;
};

}  // namespace

TEST_F(LanPeerLimitsTest, LocalHooksParkWhileALanPeerHoldsAllItMayAndWellBehavedPhonesGetIn) {
    Limits limits;  // one address may play a whole crowd: per address as much as the LAN's share
    apply(limits);
    const size_t lanPlaces = limits.places - limits.loopbackPlaces;
    const size_t lanBudget = limits.budget - limits.loopbackBudget;
    Attacker attacker(harness.port(), addresses.front());
    // Unfinished 65 KB heads until the LAN's memory is spent, requests of one byte, then idle
    // connections for every place that is left and more.
    attacker.open("POST /commands HTTP/1.1\r\nX-Filler: " + std::string(65000, 'a'), 16);
    attacker.open("G", 8);
    attacker.open("", static_cast<int>(lanPlaces) + 8);
    ASSERT_TRUE(waitUntil([&] {
        return onQueue<size_t>([](BridgeServer& s) { return s.lanConnectionCount(); }) >= lanPlaces;
    }));
    EXPECT_GT(onQueue<size_t>([](BridgeServer& s) { return s.memoryLimits().lanIncomingHeld.load(); }),
              lanBudget - 2 * 65536);
    attacker.keepUp();

    std::vector<std::unique_ptr<RawConnection>> hooks;
    for (int i = 0; i < 20; ++i) {
        hooks.push_back(std::make_unique<RawConnection>(harness.port()));
        hooks.back()->send(permissionRequest("local-" + std::to_string(i)));
    }
    EXPECT_TRUE(waitUntil([&] { return harness.bridge().loadApprovals().size() == 20; }))
        << harness.bridge().loadApprovals().size() << " of 20 local hooks parked";
    for (auto& hook : hooks) EXPECT_FALSE(closedByService(*hook));
    EXPECT_LE(onQueue<size_t>([](BridgeServer& s) { return s.lanConnectionCount(); }), lanPlaces);
    EXPECT_LE(onQueue<size_t>([](BridgeServer& s) { return s.memoryLimits().lanIncomingHeld.load(); }), lanBudget);

    // A phone elsewhere on the network gets in at once: the address that holds the most gives
    // up a request it has not finished, however fast it reconnects.
    if (addresses.size() > 1) {
        SCOPED_TRACE(addresses[1]);
        EXPECT_EQ(health(addresses[1]), 200);
    }
    // A phone at the crowd's own address cannot be told from the crowd while it reconnects at
    // once; once it holds still, a connection that sent nothing within the grace time gives its
    // place to the phone.
    attacker.stopKeepingUp();
    limits.grace = 300ms;
    apply(limits);
    std::this_thread::sleep_for(limits.grace + 50ms);
    SCOPED_TRACE(addresses.front());
    EXPECT_EQ(health(addresses.front()), 200);
}

TEST_F(LanPeerLimitsTest, EachLanAddressHoldsAtMostItsShare) {
    Limits limits;
    limits.perAddress = 4;
    apply(limits);
    Attacker attacker(harness.port(), addresses.front());
    attacker.open("", 10);
    ASSERT_TRUE(waitUntil([&] { return onQueue<size_t>([](BridgeServer& s) { return s.lanConnectionCount(); }) == 4; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(onQueue<size_t>([](BridgeServer& s) { return s.lanConnectionCount(); }), 4u);
    EXPECT_EQ(health(addresses.front()), 0) << "a fifth connection from the same address is refused";
    EXPECT_EQ(health("127.0.0.1"), 200);
    if (addresses.size() > 1) {
        SCOPED_TRACE(addresses[1]);
        EXPECT_EQ(health(addresses[1]), 200);
    }
}
