#include "bridge/bridge_server.h"

#include <cstdio>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <malloc.h>
#include <sys/resource.h>
#include <system_error>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <asio/ip/v6_only.hpp>

#include "platform/bonjour.h"
#include "platform/log.h"

namespace gavelink {

namespace {

asio::ip::tcp::endpoint endpointOf(const sockaddr_storage& address, socklen_t length) {
    asio::ip::tcp::endpoint peer;
    if (length <= peer.capacity()) {
        std::memcpy(peer.data(), &address, length);
        peer.resize(length);
    }
    return peer;
}

// Whether what a caller has sent so far (nothing yet included) may be a request on a hook route,
// peeked at without taking it. Only a whole head that names another route, or a caller that has
// gone, says no.
bool mayNameHookRoute(int fd) {
    std::array<char, 4096> start;
    const ssize_t got = ::recv(fd, start.data(), start.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (got == 0) return false;
    const auto head = parseHTTPRequestHead(std::string_view(start.data(), static_cast<size_t>(got)));
    switch (head.kind) {
        case HTTPParseResult::Kind::needMore:
            return true;
        case HTTPParseResult::Kind::complete:
            return isHookRoute(head.request.route);
        case HTTPParseResult::Kind::malformed:
        case HTTPParseResult::Kind::invalidContentLength:
            return false;  // answered or dropped before any route
    }
    return true;
}

}  // namespace

// What the bridge queue and the owner watch's thread share.
struct BridgeServer::Aside {
    const std::shared_ptr<PendingCallerOwners> pending = std::make_shared<PendingCallerOwners>();
    std::atomic<long long> intervalMilliseconds{kOwnerWatchMilliseconds};
    std::atomic<uint64_t> answeredPing{0};  // the last ping the queue has run
    std::atomic<uint64_t> ticks{0};
    std::atomic<bool> asleep{false};
    std::atomic<uint64_t> ownersRead{0};

    struct Accepted {
        int fd;
        asio::ip::tcp::endpoint peer;
        std::optional<ListenerOwnership> owner;
    };
    // Held while either thread accepts from the listener. The watch hands over what it accepts
    // before it lets go, and the queue takes everything handed over before it accepts more
    // itself, so connections are served in the order they reached the listener.
    std::mutex mutex;
    std::vector<Accepted> handedOver;  // accepted off the queue, not yet taken in, oldest first
    size_t lanHandedOver = 0;
    bool adoptionPosted = false;

    // With `mutex` held: what was handed over, now the caller's.
    std::vector<Accepted> take() {
        lanHandedOver = 0;
        return std::exchange(handedOver, {});
    }

    ~Aside() {
        for (const auto& accepted : handedOver) ::close(accepted.fd);
    }
};

// A thread that costs nothing while the bridge queue keeps up. While no caller can be waiting it
// sleeps until a connection reaches the listener or one that was accepted waits for its request.
// From then on it wakes on a timer, and as long as a caller on this computer could be kept
// waiting (connections in the listener's backlog, or accepted ones whose request has not named
// its route yet) it asks the queue to answer. When the queue has not answered by the next tick,
// it does the part of the queue's work that cannot wait: it accepts what waits in the backlog and
// reads each caller's owner while the caller still holds its socket. A hook command gives up
// after a few seconds, and the socket of a caller that has gone names no owner.
class BridgeServer::OwnerWatch {
public:
    OwnerWatch(std::weak_ptr<BridgeServer> server, std::shared_ptr<SerialQueue> queue, std::shared_ptr<Aside> aside,
               int listenFd)
        : server_(std::move(server)),
          queue_(std::move(queue)),
          aside_(std::move(aside)),
          listenFd_(listenFd),
          wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        thread_ = std::thread([this] { run(); });
    }
    ~OwnerWatch() {
        stopping_ = true;
        signal();
        thread_.join();
        if (wake_ >= 0) {
            aside_->pending->wakeOnUnread(-1);
            ::close(wake_);
        }
    }
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;

private:
    void run() {
        ::pthread_setname_np(::pthread_self(), "bridge-owners");
        uint64_t pinged = aside_->answeredPing.load();
        while (!stopping_) {
            // Looked at again on every wake-up: a caller the queue has served meanwhile costs no tick.
            if (aside_->answeredPing.load() == pinged && !callersMayWait() && sleepUntilACallerMayWait()) continue;
            waitTick();
            if (stopping_) break;
            if (aside_->answeredPing.load() != pinged) {
                // The queue has not run the ping posted a tick ago.
                acceptWaiting();
                readPendingOwners();
            } else if (callersMayWait()) {
                asio::post(queue_->context(), [aside = aside_, ping = ++pinged] { aside->answeredPing.store(ping); });
            }
        }
    }

    void signal() {
        const uint64_t one = 1;
        if (wake_ >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
        }
    }

    // One tick; a stop ends it early.
    void waitTick() {
        pollfd stop{wake_, POLLIN, 0};
        ::poll(&stop, 1, static_cast<int>(aside_->intervalMilliseconds.load()));
        ++aside_->ticks;
    }

    // Sleeps until a connection reaches the listener, an accepted caller waits for its request,
    // or the watch stops. False when it could not sleep (the tick then waits instead).
    bool sleepUntilACallerMayWait() {
        if (wake_ < 0 || !aside_->pending->wakeOnUnread(wake_)) return false;
        std::array<pollfd, 2> waits{{{listenFd_, POLLIN, 0}, {wake_, POLLIN, 0}}};
        aside_->asleep = true;
        int ready;
        do {
            ready = stopping_ ? 0 : ::poll(waits.data(), waits.size(), -1);
        } while (ready < 0 && errno == EINTR);
        aside_->asleep = false;
        aside_->pending->wakeOnUnread(-1);
        // Nothing writes to it now but a stop, which has set stopping_ first.
        uint64_t count;
        [[maybe_unused]] const ssize_t drained = ::read(wake_, &count, sizeof count);
        // A listener in error would wake it at once, again and again.
        return ready == 0 || (waits[0].revents & POLLIN) || (waits[1].revents & POLLIN);
    }

    bool callersMayWait() const {
        if (aside_->pending->hasUnread()) return true;
        pollfd listener{listenFd_, POLLIN, 0};
        return ::poll(&listener, 1, 0) > 0 && (listener.revents & POLLIN);
    }

    void acceptWaiting() {
        while (!stopping_) {
            bool post = false;
            {
                std::lock_guard lock(aside_->mutex);
                if (aside_->handedOver.size() >= kMaxHandedOverConnections) return;
                sockaddr_storage address{};
                socklen_t length = sizeof address;
                const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
                    return;  // drained, or out of descriptors: the queue takes the rest
                }
                const auto peer = endpointOf(address, length);
                const bool lan = !isLoopbackPeer(peer.address());
                if (lan && aside_->lanHandedOver >= kMaxHandedOverConnections / 2) {
                    ::close(fd);
                    continue;
                }
                std::optional<ListenerOwnership> owner;
                if (!lan && mayNameHookRoute(fd)) {
                    owner = connectedPeerOwnership(fd, ::geteuid());
                    ++aside_->ownersRead;
                }
                aside_->handedOver.push_back({fd, peer, owner});
                if (lan) ++aside_->lanHandedOver;
                post = !std::exchange(aside_->adoptionPosted, true);
            }
            if (post) {
                asio::post(queue_->context(), [server = server_] {
                    if (auto s = server.lock()) s->adoptHandedOver();
                });
            }
        }
    }

    void readPendingOwners() {
        aside_->pending->readUnread(
            [&ownersRead = aside_->ownersRead](int fd, bool untouched) -> std::optional<ListenerOwnership> {
                if (untouched && !mayNameHookRoute(fd)) return std::nullopt;
                ++ownersRead;
                return connectedPeerOwnership(fd, ::geteuid());
            },
            stopping_);
    }

    const std::weak_ptr<BridgeServer> server_;
    const std::shared_ptr<SerialQueue> queue_;
    const std::shared_ptr<Aside> aside_;
    const int listenFd_;  // the listener's own; the watch ends before it is closed
    const int wake_;      // an eventfd: a caller now waits for its request, or the watch stops
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct BridgeServer::Listener {
    explicit Listener(asio::io_context& context) : acceptor(context), retry(context) {}
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
    bool cancelled = false;
    // Declared last, so that it ends before the acceptor closes.
    std::unique_ptr<OwnerWatch> watch;
};

namespace {

// The usual soft limit of 1024 descriptors would run out long before the connection caps do;
// ask for enough room for both, as far as the hard limit allows.
void raiseDescriptorLimit(size_t connections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = static_cast<rlim_t>(connections + 256);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

BridgeServer::BridgeServer(std::shared_ptr<SerialQueue> queue)
    : queue_(std::move(queue)), aside_(std::make_shared<Aside>()) {}

void BridgeServer::setOwnerWatchInterval(std::chrono::milliseconds interval) {
    aside_->intervalMilliseconds.store(std::max<long long>(1, interval.count()));
}

BridgeServer::OwnerWatchCounts BridgeServer::ownerWatchCounts() const {
    return {aside_->ticks.load(), aside_->asleep.load(), aside_->ownersRead.load()};
}

BridgeServer::~BridgeServer() = default;

void BridgeServer::requireQueue(const char* operation) const {
    if (!queue_->isCurrent()) {
        std::fprintf(stderr, "BridgeServer::%s called off the bridge queue\n", operation);
        std::abort();
    }
}

void BridgeServer::start(uint16_t port, bool fallback) {
    raiseDescriptorLimit(maxOpenConnections + maxParkedConnections);
    limits_->onStreamBudgetExceeded = [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) self->enforceStreamBudget();
    };
    limits_->makeIncomingRoom = [weakSelf = weak_from_this()](HTTPConnection& asking) {
        auto self = weakSelf.lock();
        while (self && !asking.incomingFits() && self->closeWaitingLanRequest(nullptr, &asking, true)) {
        }
    };
    if (!closeObserver_) {
        closeObserver_ = std::make_shared<const HTTPConnection::CloseObserver>(
            [weakSelf = weak_from_this()](HTTPConnection* key) {
                auto s = weakSelf.lock();
                if (!s) return;
                s->lanConnectionGone(key);
                // Leave the maps only after the task that closed the connection has ended;
                // until then it no longer holds one of the open places.
                if (!s->parked_.count(key)) ++s->closingConnections_;
                asio::post(s->queue_->context(), [weakSelf, key] {
                    if (auto s2 = weakSelf.lock()) s2->connectionClosed(key);
                });
            });
    }
    if (!requestHandler_) {
        requestHandler_ = std::make_shared<const HTTPConnection::RequestHandler>(
            [weakSelf = weak_from_this()](HTTPRequest request, std::shared_ptr<HTTPConnection> connection) {
                auto self = weakSelf.lock();
                if (!self) return;
                self->lanRequestArrived(connection.get());
                if (self->onRequest) self->onRequest(std::move(request), std::move(connection));
            });
    }
    auto listener = std::make_shared<Listener>(queue_->context());
    auto& acceptor = listener->acceptor;
    std::error_code ec;
    // Dual stack: IPv4 peers arrive as ::ffff:a.b.c.d. Hosts without IPv6 get a plain IPv4 socket.
    asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v6(), port);
    acceptor.open(endpoint.protocol(), ec);
    if (ec == std::errc::address_family_not_supported) {
        endpoint = asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port);
        ec.clear();
        acceptor.open(endpoint.protocol(), ec);
    } else if (!ec) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
    }
    if (ec) throw std::system_error(ec, "cannot create the listener");
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.non_blocking(true, ec);

    listener_ = listener;  // the previous one is released without being cancelled

    std::weak_ptr<BridgeServer> weakSelf = weak_from_this();
    std::weak_ptr<Listener> weakListener = listener;
    acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    const ListenerState state = ec ? ListenerState::failed : ListenerState::ready;
    if (ec) logError("[Bridge] listener failed on port " + std::to_string(port) + ": " + ec.message());
    // Listener states arrive asynchronously, as they would from the network stack.
    asio::post(queue_->context(), [weakSelf, weakListener, state, fallback] {
        auto self = weakSelf.lock();
        auto l = weakListener.lock();
        if (self && l) self->stateChanged(l, state, fallback);
    });
}

void BridgeServer::stateChanged(const std::shared_ptr<Listener>& listener, ListenerState state, bool fallback) {
    if (!listener_ || listener_ != listener) return;  // events of a replaced listener
    switch (state) {
        case ListenerState::failed:
            port_ = 0;
            if (bonjour_) bonjour_->stop();
            if (onUnavailable) onUnavailable();
            if (fallback) {
                listener->cancelled = true;
                listener->watch.reset();
                std::error_code ec;
                listener->acceptor.close(ec);
                try {
                    start(0, false);
                } catch (const std::system_error& e) {
                    logError(std::string("[Bridge] listener restart failed: ") + e.what());
                    // The cancelled listener is still current; its cancellation is reported.
                    stateChanged(listener, ListenerState::cancelled, false);
                }
            }
            return;
        case ListenerState::cancelled:
            port_ = 0;
            if (bonjour_) bonjour_->stop();
            if (onUnavailable) onUnavailable();
            return;
        case ListenerState::ready: {
            std::error_code ec;
            auto local = listener->acceptor.local_endpoint(ec);
            if (ec || local.port() == 0) return;
            port_ = local.port();
            if (advertise) {
                if (!bonjour_) bonjour_ = std::make_unique<BonjourAdvertiser>(queue_->context(), "_gavelink._tcp");
                bonjour_->advertise(port_);
            }
            accept(listener);
            listener->watch = std::make_unique<OwnerWatch>(weak_from_this(), queue_, aside_,
                                                           listener->acceptor.native_handle());
            if (onReady) onReady(port_);
            return;
        }
    }
}

void BridgeServer::stop() {
    if (!listener_ || listener_->cancelled) return;
    listener_->cancelled = true;
    listener_->watch.reset();
    std::error_code ec;
    listener_->acceptor.close(ec);
    listener_->retry.cancel();
    stateChanged(listener_, ListenerState::cancelled, false);
}

void BridgeServer::accept(const std::shared_ptr<Listener>& listener) {
    std::weak_ptr<BridgeServer> weakSelf = weak_from_this();
    std::weak_ptr<Listener> weakListener = listener;
    listener->acceptor.async_wait(asio::socket_base::wait_read, [weakSelf, weakListener](const std::error_code& ec) {
        auto self = weakSelf.lock();
        auto l = weakListener.lock();
        if (!self || !l || l->cancelled || ec == asio::error::operation_aborted) return;
        self->drainAccepts(l);
    });
}

void BridgeServer::drainAccepts(const std::shared_ptr<Listener>& listener) {
    std::weak_ptr<BridgeServer> weakSelf = weak_from_this();
    std::weak_ptr<Listener> weakListener = listener;
    switch (acceptPending(*listener)) {
        case AcceptResult::drained:
            // The listener reports only new arrivals, so wait again only once it is empty.
            return accept(listener);
        case AcceptResult::more:
            // A full batch: let other work run, then take the rest.
            asio::post(queue_->context(), [weakSelf, weakListener] {
                auto s = weakSelf.lock();
                auto l = weakListener.lock();
                if (s && l && !l->cancelled) s->drainAccepts(l);
            });
            return;
        case AcceptResult::failed:
            // Out of descriptors and the like: back off briefly instead of spinning.
            listener->retry.expires_after(std::chrono::milliseconds(100));
            listener->retry.async_wait([weakSelf, weakListener](const std::error_code& e) {
                auto s = weakSelf.lock();
                auto l = weakListener.lock();
                if (!e && s && l && !l->cancelled) s->drainAccepts(l);
            });
            return;
    }
}

BridgeServer::AcceptResult BridgeServer::acceptPending(Listener& listener) {
    // Take every connection that is waiting, up to a batch, for one wake-up. Accepted
    // descriptors come non-blocking, with their peer, so nothing more is asked of the kernel
    // before the request is read.
    constexpr int kBatch = 64;
    const int listenFd = listener.acceptor.native_handle();
    for (int i = 0; i < kBatch; ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd = -1;
        std::vector<Aside::Accepted> handedOver;
        {
            std::lock_guard lock(aside_->mutex);
            // What the owner watch accepted reached the listener before anything still in it.
            if (aside_->handedOver.empty())
                fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            else
                handedOver = aside_->take();
        }
        if (!handedOver.empty()) {
            for (const auto& a : handedOver) admit(a.fd, a.peer, a.owner);
            continue;
        }
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return AcceptResult::drained;
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            logError(std::string("[Bridge] accept failed: ") + std::strerror(errno));
            return AcceptResult::failed;
        }
        admit(fd, endpointOf(address, length), std::nullopt);
    }
    return AcceptResult::more;
}

void BridgeServer::admit(int fd, const asio::ip::tcp::endpoint& peer, std::optional<ListenerOwnership> owner) {
    const bool lan = !isLoopbackPeer(peer.address());
    auto open = [this] { return connections_.size() - parked_.size() - closingConnections_; };
    // A caller on this computer may take a stale LAN request's place; a LAN peer only
    // within the LAN's share.
    if ((open() >= maxOpenConnections && (lan || !closeWaitingLanRequest(nullptr, nullptr, true))) ||
        (lan && !admitLan(peer.address()))) {
        ::close(fd);
        return;
    }
    auto connection = std::make_shared<HTTPConnection>(queue_->context(), fd, peer, requestHandler_, requestDeadline,
                                                       limits_);
    if (!lan) {
        // Its owner is read only if its request names a hook route.
        connection->callerOwner = owner;
        connection->pendingOwners = aside_->pending;
    }
    connections_.emplace(connection.get(), connection);
    if (lan) {
        lanWaiting_.push_back(connection.get());
        lan_.emplace(connection.get(), LanPlace{peer.address(), std::chrono::steady_clock::now(),
                                                std::prev(lanWaiting_.end())});
        ++lanPerAddress_[peer.address()];
    }
    connection->onClose = closeObserver_;
    connection->start();
}

void BridgeServer::adoptHandedOver() {
    std::vector<Aside::Accepted> accepted;
    {
        std::lock_guard lock(aside_->mutex);
        accepted = aside_->take();
        aside_->adoptionPosted = false;
    }
    for (const auto& a : accepted) admit(a.fd, a.peer, a.owner);
}

bool BridgeServer::admitLan(const asio::ip::address& address) {
    auto sameAddress = lanPerAddress_.find(address);
    const size_t own = sameAddress == lanPerAddress_.end() ? 0 : sameAddress->second;
    if (own >= maxConnectionsPerLanAddress && !closeWaitingLanRequest(&address, nullptr, true)) return false;
    const size_t lanPlaces = maxOpenConnections > loopbackReservedConnections
                                 ? maxOpenConnections - loopbackReservedConnections
                                 : 0;
    if (lan_.size() < lanPlaces) return true;
    // The LAN's share is taken. The address that holds the most gives up a request it has not
    // finished, however young: a crowd from a few addresses that reconnects at once cannot keep
    // a newcomer from elsewhere out. Otherwise only a request that is overdue gives way.
    auto heaviest = std::max_element(lanPerAddress_.begin(), lanPerAddress_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
    if (heaviest != lanPerAddress_.end() && heaviest->first != address && heaviest->second > own + 1) {
        const asio::ip::address crowded = heaviest->first;
        if (closeWaitingLanRequest(&crowded, nullptr, false)) return true;
    }
    return closeWaitingLanRequest(nullptr, nullptr, true);
}

void BridgeServer::lanRequestArrived(HTTPConnection* connection) {
    auto place = lan_.find(connection);
    if (place == lan_.end() || !place->second.waiting) return;
    lanWaiting_.erase(*place->second.waiting);
    place->second.waiting.reset();
}

void BridgeServer::lanConnectionGone(HTTPConnection* connection) {
    auto place = lan_.find(connection);
    if (place == lan_.end()) return;
    if (place->second.waiting) lanWaiting_.erase(*place->second.waiting);
    auto count = lanPerAddress_.find(place->second.address);
    if (count != lanPerAddress_.end() && --count->second == 0) lanPerAddress_.erase(count);
    lan_.erase(place);
}

bool BridgeServer::closeWaitingLanRequest(const asio::ip::address* address, const HTTPConnection* except,
                                          bool overdueOnly) {
    const auto overdueBefore = std::chrono::steady_clock::now() - lanRequestGrace;
    for (HTTPConnection* waiting : lanWaiting_) {
        const LanPlace& place = lan_.at(waiting);
        if (overdueOnly && place.acceptedAt > overdueBefore) return false;  // the ones after it are younger still
        if (waiting == except || (address && place.address != *address)) continue;
        auto found = connections_.find(waiting);
        if (found == connections_.end()) continue;
        const auto victim = found->second;
        victim->close();  // gives its place back at once
        return true;
    }
    return false;
}

void BridgeServer::connectionClosed(HTTPConnection* connection) {
    connections_.erase(connection);
    if (!parked_.erase(connection) && closingConnections_ > 0) --closingConnections_;
    if (sseClients_.erase(connection) > 0 && onSSEClientsChanged) onSSEClientsChanged(static_cast<int>(sseClients_.size()));
    giveMemoryBack();
}

void BridgeServer::giveMemoryBack() {
    // Large frames and request bodies leave freed pages inside the allocator, which keeps them
    // from the system until asked; ask once the connections that used them are gone.
    constexpr size_t kWorthTrimming = 8 * 1024 * 1024;
    constexpr size_t kStillInUse = 1024 * 1024;
    if (limits_->peakHeld.load() < kWorthTrimming) return;
    if (limits_->streamHeld.load() + limits_->incomingHeld.load() > kStillInUse) return;
    limits_->peakHeld = 0;
    ::malloc_trim(0);
}

void BridgeServer::enforceStreamBudget() {
    if (limits_->streamHeld.load() <= limits_->streamBudget) return;
    // The streams furthest behind hold the most; closing them first spares the readers that
    // keep up.
    std::vector<std::shared_ptr<HTTPConnection>> streams;
    for (auto& [key, stream] : sseClients_)
        if (!stream.connection->isClosed()) streams.push_back(stream.connection);
    std::sort(streams.begin(), streams.end(), [](const auto& a, const auto& b) {
        return a->unsentStreamBytes() > b->unsentStreamBytes();
    });
    for (auto& stream : streams) {
        if (limits_->streamHeld.load() <= limits_->streamBudget || stream->unsentStreamBytes() == 0) break;
        logInfo("[Bridge] closing an event stream whose reader fell behind");
        stream->close();
    }
}

void BridgeServer::markParked(const std::shared_ptr<HTTPConnection>& connection) {
    requireQueue("markParked");
    if (connection->isClosed() || !connections_.count(connection.get())) return;
    if (parked_.size() < maxParkedConnections) parked_.insert(connection.get());
}

void BridgeServer::registerSSEClient(const std::shared_ptr<HTTPConnection>& connection, const std::string& pairingId) {
    requireQueue("registerSSEClient");
    sseClients_[connection.get()] = Stream{connection, pairingId};
    if (onSSEClientsChanged) onSSEClientsChanged(static_cast<int>(sseClients_.size()));
}

void BridgeServer::broadcastSSE(const std::string& event, const std::string& data) {
    requireQueue("broadcastSSE");
    if (sseClients_.empty()) return;
    // One frame shared by every stream. A slow stream may close itself while we send;
    // iterate over a copy.
    const EventFrame frame = HTTPConnection::makeFrame(HTTPConnection::eventFrameBytes(event, data), limits_);
    std::vector<std::shared_ptr<HTTPConnection>> targets;
    targets.reserve(sseClients_.size());
    for (auto& [key, stream] : sseClients_)
        if (!stream.connection->isClosed()) targets.push_back(stream.connection);
    for (auto& c : targets) c->sendFrame(frame);
}

void BridgeServer::closeAllSSEClients() {
    requireQueue("closeAllSSEClients");
    auto streams = std::move(sseClients_);
    sseClients_.clear();
    for (auto& [key, stream] : streams)
        if (!stream.connection->isClosed()) stream.connection->close();
    if (!streams.empty() && onSSEClientsChanged) onSSEClientsChanged(0);
}

void BridgeServer::closeSSEClients(const std::string& pairingId) {
    requireQueue("closeSSEClients");
    std::vector<std::shared_ptr<HTTPConnection>> removed;
    for (auto it = sseClients_.begin(); it != sseClients_.end();) {
        if (it->second.pairingId == pairingId) {
            removed.push_back(it->second.connection);
            it = sseClients_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& c : removed)
        if (!c->isClosed()) c->close();
    if (!removed.empty() && onSSEClientsChanged) onSSEClientsChanged(static_cast<int>(sseClients_.size()));
}

}  // namespace gavelink
