#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "bridge/http_connection.h"
#include "platform/serial_queue.h"

namespace gavelink {

class BonjourAdvertiser;

// The TCP listener of the local service: one HTTPConnection per accepted connection, the set
// of open event streams (each tagged with the pairing that opened it), broadcasting, and the
// one restart on a system-chosen port when the chosen port fails. Everything but creation
// runs on `queue()`.
class BridgeServer : public std::enable_shared_from_this<BridgeServer> {
public:
    // Above this many open connections new ones are refused at once, so a flood of idle
    // connections cannot use up the process's descriptors. Event streams count; parked hook
    // requests do not (they are agents on this machine waiting for a person, and a crowd of LAN
    // peers must not turn them away).
    static constexpr size_t kMaxOpenConnections = 4096;
    // Parked hook requests have a cap of their own; beyond it they count as ordinary
    // connections again, so the total stays bounded.
    static constexpr size_t kMaxParkedConnections = 4096;
    // Open places that only callers on this computer may take: peers elsewhere on the network
    // hold at most kMaxOpenConnections - kLoopbackReservedConnections between them, and each
    // address at most kMaxConnectionsPerLanAddress, so no LAN peer can turn a local hook away.
    static constexpr size_t kLoopbackReservedConnections = 1024;
    static constexpr size_t kMaxConnectionsPerLanAddress = 64;
    // When LAN places or LAN request memory run short, a LAN connection that has not sent its
    // whole request within this time gives its place up. A phone sends its request at once.
    static constexpr int kLanRequestGraceMilliseconds = 2000;
    // How long the bridge queue may leave a caller on this computer waiting before another
    // thread reads that caller's owner (and accepts what waits in the listener's backlog) while
    // the caller still holds its socket. Far below the hook command's wait of two seconds or more.
    static constexpr int kOwnerWatchMilliseconds = 50;
    // Connections that thread may have accepted for the queue to take; LAN peers may hold half.
    static constexpr size_t kMaxHandedOverConnections = 1024;

    explicit BridgeServer(std::shared_ptr<SerialQueue> queue);
    ~BridgeServer();

    SerialQueue& queue() { return *queue_; }
    const std::shared_ptr<SerialQueue>& sharedQueue() const { return queue_; }

    bool advertise = true;
    // Limits that keep a misbehaving peer from holding the service; tests shorten them.
    size_t maxOpenConnections = kMaxOpenConnections;
    size_t maxParkedConnections = kMaxParkedConnections;
    size_t loopbackReservedConnections = kLoopbackReservedConnections;
    size_t maxConnectionsPerLanAddress = kMaxConnectionsPerLanAddress;
    std::chrono::milliseconds lanRequestGrace{kLanRequestGraceMilliseconds};
    std::chrono::milliseconds requestDeadline = std::chrono::seconds(HTTPConnection::kRequestDeadlineSeconds);
    // From any thread, at any time; tests shorten it.
    void setOwnerWatchInterval(std::chrono::milliseconds interval);
    // What the owner watch has done, from any thread: how many ticks its timer has run, whether
    // it sleeps now until a caller arrives, and how many callers' owners it read off the queue.
    struct OwnerWatchCounts {
        uint64_t ticks = 0;
        bool asleep = false;
        uint64_t ownersRead = 0;
    };
    OwnerWatchCounts ownerWatchCounts() const;
    std::function<void(HTTPRequest, std::shared_ptr<HTTPConnection>)> onRequest;
    std::function<void(uint16_t)> onReady;
    std::function<void()> onUnavailable;
    std::function<void(int)> onSSEClientsChanged;

    // Makes and starts a new listener. Throws std::system_error when no listener can be made;
    // a port that cannot be bound is the listener failing, reported through onUnavailable
    // (and, with `fallback`, followed by one restart on a system-chosen port).
    void start(uint16_t port, bool fallback);
    // Cancels the listener (used when the program shuts down).
    void stop();

    uint16_t port() const { return port_; }
    size_t connectionCount() const { return connections_.size(); }
    size_t sseClientCount() const { return sseClients_.size(); }
    size_t parkedCount() const { return parked_.size(); }
    size_t lanConnectionCount() const { return lan_.size(); }
    // What the connections may hold and hold now; tests and benchmarks tighten the budgets
    // before start().
    HTTPMemoryLimits& memoryLimits() { return *limits_; }

    // A hook request whose answer waits for a decision; it leaves the open-connection count.
    void markParked(const std::shared_ptr<HTTPConnection>& connection);

    void registerSSEClient(const std::shared_ptr<HTTPConnection>& connection, const std::string& pairingId);
    void broadcastSSE(const std::string& event, const std::string& data);
    void closeAllSSEClients();
    void closeSSEClients(const std::string& pairingId);

private:
    struct Listener;
    class OwnerWatch;
    struct Aside;
    enum class ListenerState { ready, failed, cancelled };

    void accept(const std::shared_ptr<Listener>& listener);
    enum class AcceptResult { drained, more, failed };
    // Accepts what is waiting, one batch at most.
    AcceptResult acceptPending(Listener& listener);
    // Takes one accepted connection in, or refuses it, by the open-connection and LAN limits;
    // `owner` when it was read already.
    void admit(int fd, const asio::ip::tcp::endpoint& peer, std::optional<ListenerOwnership> owner);
    // Takes in what the owner watch accepted while the queue was behind.
    void adoptHandedOver();
    void drainAccepts(const std::shared_ptr<Listener>& listener);
    void stateChanged(const std::shared_ptr<Listener>& listener, ListenerState state, bool fallback);
    void connectionClosed(HTTPConnection* connection);
    // LAN places: taken at accept (false when none is free, even after recycling a stale one),
    // left waiting once the request has arrived, given back at close.
    bool admitLan(const asio::ip::address& address);
    void lanRequestArrived(HTTPConnection* connection);
    void lanConnectionGone(HTTPConnection* connection);
    // Closes the oldest LAN connection (of `address` when given, never `except`) whose request has
    // not arrived whole (within the grace time, with `overdueOnly`); false when there is none.
    bool closeWaitingLanRequest(const asio::ip::address* address, const HTTPConnection* except, bool overdueOnly);
    void enforceStreamBudget();
    void giveMemoryBack();
    void requireQueue(const char* operation) const;

    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<HTTPMemoryLimits> limits_ = std::make_shared<HTTPMemoryLimits>();
    // Shared with the owner watch's thread.
    std::shared_ptr<Aside> aside_;
    // One handler shared by every connection rather than a copy in each.
    std::shared_ptr<const HTTPConnection::RequestHandler> requestHandler_;
    std::shared_ptr<const HTTPConnection::CloseObserver> closeObserver_;
    std::shared_ptr<Listener> listener_;
    std::unique_ptr<BonjourAdvertiser> bonjour_;
    uint16_t port_ = 0;
    std::map<HTTPConnection*, std::shared_ptr<HTTPConnection>> connections_;
    struct Stream {
        std::shared_ptr<HTTPConnection> connection;
        std::string pairingId;
    };
    std::map<HTTPConnection*, Stream> sseClients_;
    std::set<HTTPConnection*> parked_;
    struct LanPlace {
        asio::ip::address address;
        std::chrono::steady_clock::time_point acceptedAt;
        std::optional<std::list<HTTPConnection*>::iterator> waiting;
    };
    std::map<HTTPConnection*, LanPlace> lan_;
    std::list<HTTPConnection*> lanWaiting_;  // LAN requests not yet arrived whole, oldest first
    std::map<asio::ip::address, size_t> lanPerAddress_;
    size_t closingConnections_ = 0;  // closed, not parked, not yet out of connections_
};

}  // namespace gavelink
