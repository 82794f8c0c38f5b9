#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "bridge/hook/listener_owner.h"
#include "bridge/http_request.h"

namespace gavelink {

class HTTPConnection;

// What all connections of one service may hold together, and what each of them holds now.
// Shared by the server and its connections; the counters may be read from any thread.
struct HTTPMemoryLimits {
    // Bytes of unfinished requests buffered across all connections. Beyond it a connection
    // that needs more room is answered 503 and closed; a request never waits for room.
    size_t incomingBudget = 64 * 1024 * 1024;
    // The part of incomingBudget that only callers on this computer may use, so that peers
    // elsewhere on the network, however many, never turn a local hook away.
    size_t loopbackIncomingReserve = 16 * 1024 * 1024;
    // Bytes an event stream may have not yet sent when another frame arrives; more means its
    // reader is not keeping up and the stream is closed. Frames up to a few MiB must fit, with
    // room for the frames that follow them at once.
    size_t streamBacklog = 32 * 1024 * 1024;
    // Bytes of frames held for all event streams together, each frame counted once however
    // many streams share it. Beyond it the streams furthest behind are closed.
    size_t streamBudget = 128 * 1024 * 1024;

    std::atomic<size_t> incomingHeld{0};
    std::atomic<size_t> lanIncomingHeld{0};  // the part of incomingHeld that LAN peers hold
    std::atomic<size_t> streamHeld{0};
    // The most both have held together since the server last gave memory back.
    std::atomic<size_t> peakHeld{0};
    // Called (on the queue, from a posted task) when streamHeld went past streamBudget.
    std::function<void()> onStreamBudgetExceeded;
    // Called on the queue when a connection needs room the budget does not have: may close
    // other connections to free some. The connection is refused when it still does not fit.
    std::function<void(HTTPConnection& asking)> makeIncomingRoom;
    bool streamBudgetCheckPending = false;
};

// The routes only callers on this computer, of this account, may call: the only ones that need
// to know who holds the caller's socket.
inline bool isHookRoute(std::string_view route) { return route.substr(0, 7) == "/hooks/"; }

// Callers on this computer whose request has not yet named its route, so whether their owner
// matters is not known yet. The bridge queue adds and removes them by descriptor (removing one
// before it closes it); when the queue falls behind, another thread reads their owners while
// they still hold their sockets, and the queue takes that answer once the request has arrived.
// A caller that gave up waiting leaves only a socket that names no owner.
class PendingCallerOwners {
public:
    // `untouched`: nothing has been read from the connection yet, so what waits in its socket is
    // the start of the request.
    void add(int fd, bool untouched);
    // Something has now been read from `fd`'s connection.
    void touched(int fd);
    // Forgets `fd`; the owner read for it meanwhile, if any.
    std::optional<ListenerOwnership> remove(int fd);
    bool hasUnread() const;
    // Off the queue: hands a duplicate of each caller whose owner is unread to `read`, with
    // whether it is untouched, and keeps what it answers. Returns early once `stop` is set.
    void readUnread(const std::function<std::optional<ListenerOwnership>(int fd, bool untouched)>& read,
                    const std::atomic<bool>& stop);
    // Off the queue, for a reader that sleeps while no owner is unread: unless one is unread now,
    // the next caller added writes to the eventfd `wake` (once) and this returns true; -1 cancels.
    bool wakeOnUnread(int wake);

private:
    struct Entry {
        uint64_t serial;  // tells a descriptor from a later one with the same number
        bool untouched;
        std::optional<ListenerOwnership> owner;
    };
    mutable std::mutex mutex_;
    std::unordered_map<int, Entry> entries_;
    size_t unread_ = 0;
    uint64_t serial_ = 0;
    int wake_ = -1;
};

// One event-stream frame, shared by every stream it goes to and counted once against the
// stream budget while any of them still holds it.
using EventFrame = std::shared_ptr<const std::string>;

// One accepted connection of the local service. It reads exactly one request, hands it to its
// owner once, and then serves either one JSON response (and closes) or an event stream that
// stays open until either side ends it. Every member runs on the bridge queue.
class HTTPConnection : public std::enable_shared_from_this<HTTPConnection> {
public:
    using RequestHandler = std::function<void(HTTPRequest, std::shared_ptr<HTTPConnection>)>;

    // A connection that has not delivered a whole request by then is dropped.
    static constexpr int kRequestDeadlineSeconds = 30;
    // How long a peer whose request was refused before its end may go on sending.
    static constexpr int kLingerSeconds = 2;

    // The one state of a connection; each call is accepted only in the states that allow it.
    enum class State {
        readingHead,  // waiting for the whole head
        readingBody,  // head read and accepted; waiting for the body
        delivered,    // request handed over; one answer or a stream head may follow
        responding,   // one response on its way; the connection closes after it
        streaming,    // event-stream head sent; frames may follow
        closed,
    };

    HTTPConnection(asio::ip::tcp::socket socket, RequestHandler onRequest,
                   std::chrono::milliseconds requestDeadline = std::chrono::seconds(kRequestDeadlineSeconds),
                   std::shared_ptr<HTTPMemoryLimits> limits = nullptr);
    // A connection accepted by the caller as a non-blocking descriptor, which it now owns. It
    // joins the event loop only if it has to wait: a request that has arrived whole by start()
    // is read, answered and closed without it.
    HTTPConnection(asio::io_context& context, int descriptor, const asio::ip::tcp::endpoint& peer,
                   std::shared_ptr<const RequestHandler> onRequest, std::chrono::milliseconds requestDeadline,
                   std::shared_ptr<HTTPMemoryLimits> limits);
    ~HTTPConnection();

    void start();

    // Sends one complete JSON response and closes once it is written. Accepted only once, and
    // only for a delivered request that has no event stream; ignored otherwise (state() tells).
    void respond(int status, std::string_view body);
    // Turns a delivered request into an event stream; false when refused.
    bool sendEventStreamHeader();
    // Queues one frame on an open event stream; false when refused, or when the reader is so
    // far behind that the stream is closed instead.
    bool sendEvent(std::string_view name, std::string_view data);
    bool sendFrame(const EventFrame& frame);

    // Closing step: marks closed, cancels the socket, calls onClose once.
    void close();

    State state() const { return state_; }
    bool isClosed() const { return state_ == State::closed; }
    bool isDelivered() const { return state_ != State::readingHead && state_ != State::readingBody; }
    const asio::ip::tcp::endpoint& peer() const { return peer_; }
    // Who holds the caller's socket: read once a request on a hook route arrives from this
    // computer (or earlier, off the queue, when the queue fell behind; see PendingCallerOwners);
    // empty when nobody asked, as for every other route and for callers on other hosts.
    std::optional<ListenerOwnership> callerOwner;
    // Where a caller on this computer that has to wait for its request is listed until its route
    // is known; none for a connection of its own.
    std::shared_ptr<PendingCallerOwners> pendingOwners;
    // Whether what this connection holds now fits the incoming budget.
    bool incomingFits() const;
    // Event-stream bytes queued but not yet taken by the network.
    size_t unsentStreamBytes() const { return unsent_; }

    // Told once, with this connection, when it closes. Shared by all connections of a server
    // rather than a callback made for each.
    using CloseObserver = std::function<void(HTTPConnection*)>;
    std::shared_ptr<const CloseObserver> onClose;

    // A frame that counts against `limits`' stream budget while it lives.
    static EventFrame makeFrame(std::string bytes, const std::shared_ptr<HTTPMemoryLimits>& limits);

    // Exact bytes, exposed for tests.
    static std::string responseBytes(int status, std::string_view body);
    static std::string eventStreamHeadBytes();
    static std::string eventFrameBytes(std::string_view name, std::string_view data);
    static const std::string& protocolHeaderLine();

private:
    // Hands the descriptor to the event loop, once, before the first wait.
    void registerSocket();
    // Lists a caller on this computer that waits for its request head in pendingOwners.
    void listOwnerPending();
    // With the head read: the owner, when the route needs it, and out of pendingOwners.
    void settleCallerOwner();
    void forgetOwnerPending();
    void waitForInput();
    void readAvailable();
    void takeInput(const char* data, size_t size);
    void deliver();
    void answerAndClose(int status, std::string_view body);
    // Writes what is pending until the network takes no more, then waits for it.
    void flush();
    void waitForOutput();
    void armDeadline();
    // Keeps the incoming count in step with what this connection's buffers hold; false
    // when the growth does not fit the budget.
    bool accountIncoming();
    void releaseIncoming();

    asio::ip::tcp::socket socket_;
    int fd_ = -1;
    bool registered_ = false;
    asio::steady_timer deadline_;
    std::shared_ptr<const RequestHandler> onRequest_;
    std::chrono::milliseconds requestDeadline_;
    std::shared_ptr<HTTPMemoryLimits> limits_;
    asio::ip::tcp::endpoint peer_;
    // A peer outside the loopback interface: its requests count against the LAN share of the
    // incoming budget.
    bool lan_ = false;
    State state_ = State::readingHead;
    bool waitingForInput_ = false;
    bool writing_ = false;
    bool lingerAfterResponse_ = false;
    bool ownerPending_ = false;    // listed in pendingOwners
    bool pendingUntouched_ = false;  // and listed as untouched

    // Reading: the head grows in `head_` until it is whole; the body then goes straight into
    // the request.
    std::string head_;
    HTTPRequest request_;
    size_t bodyLength_ = 0;
    size_t incomingCounted_ = 0;

    // Writing: one response, or the frames of a stream, the first of them partly written.
    std::string response_;
    size_t responseWritten_ = 0;
    std::deque<EventFrame> frames_;
    size_t frontWritten_ = 0;
    size_t unsent_ = 0;
};

}  // namespace gavelink
