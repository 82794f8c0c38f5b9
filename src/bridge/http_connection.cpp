#include "bridge/http_connection.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>
#include <sys/socket.h>
#include <sys/uio.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include "bridge/protocol.h"

namespace gavelink {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
// Frames handed to the network in one call.
constexpr size_t kMaxGather = 16;

// All connections of a queue read through this one array and keep only what they need, so
// an idle connection holds no read buffer.
char* readScratch() {
    static thread_local std::array<char, 65536> scratch;
    return scratch.data();
}

// Appends, growing the buffer by half at a time and never past `limit`, so what a
// connection holds stays close to what its peer has sent.
void appendBounded(std::string& buffer, const char* data, size_t size, size_t limit) {
    const size_t needed = buffer.size() + size;
    if (needed > buffer.capacity()) {
        std::string grown;
        grown.reserve(std::min(limit, std::max({needed, buffer.capacity() + buffer.capacity() / 2, size_t{1024}})));
        grown.append(buffer);
        buffer.swap(grown);
    }
    buffer.append(data, size);
}

void raisePeak(std::atomic<size_t>& peak, size_t held) {
    size_t seen = peak.load();
    while (held > seen && !peak.compare_exchange_weak(seen, held)) {
    }
}

}  // namespace

void PendingCallerOwners::add(int fd, bool untouched) {
    std::lock_guard lock(mutex_);
    auto [entry, added] = entries_.try_emplace(fd, Entry{++serial_, untouched, std::nullopt});
    if (!added && !entry->second.owner) return;  // listed already
    if (!added) entry->second = Entry{serial_, untouched, std::nullopt};
    ++unread_;
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(std::exchange(wake_, -1), &one, sizeof one);
    }
}

bool PendingCallerOwners::wakeOnUnread(int wake) {
    std::lock_guard lock(mutex_);
    if (wake >= 0 && unread_ > 0) return false;
    wake_ = wake;
    return true;
}

void PendingCallerOwners::touched(int fd) {
    std::lock_guard lock(mutex_);
    if (auto entry = entries_.find(fd); entry != entries_.end()) entry->second.untouched = false;
}

std::optional<ListenerOwnership> PendingCallerOwners::remove(int fd) {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find(fd);
    if (entry == entries_.end()) return std::nullopt;
    const auto owner = entry->second.owner;
    if (!owner) --unread_;
    entries_.erase(entry);
    return owner;
}

bool PendingCallerOwners::hasUnread() const {
    std::lock_guard lock(mutex_);
    return unread_ > 0;
}

void PendingCallerOwners::readUnread(
    const std::function<std::optional<ListenerOwnership>(int fd, bool untouched)>& read, const std::atomic<bool>& stop) {
    std::vector<std::pair<int, uint64_t>> unread;
    {
        std::lock_guard lock(mutex_);
        unread.reserve(unread_);
        for (const auto& [fd, entry] : entries_)
            if (!entry.owner) unread.emplace_back(fd, entry.serial);
    }
    for (const auto& [fd, serial] : unread) {
        if (stop.load()) return;
        int copy = -1;
        bool untouched = false;
        {
            // The queue forgets a descriptor before closing it: while it is listed, it is the caller's.
            std::lock_guard lock(mutex_);
            auto entry = entries_.find(fd);
            if (entry == entries_.end() || entry->second.serial != serial || entry->second.owner) continue;
            copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            untouched = entry->second.untouched;
        }
        if (copy < 0) continue;
        const auto owner = read(copy, untouched);
        ::close(copy);
        if (!owner) continue;
        std::lock_guard lock(mutex_);
        auto entry = entries_.find(fd);
        if (entry == entries_.end() || entry->second.serial != serial || entry->second.owner) continue;
        entry->second.owner = owner;
        --unread_;
    }
}

HTTPConnection::HTTPConnection(asio::ip::tcp::socket socket, RequestHandler onRequest,
                               std::chrono::milliseconds requestDeadline, std::shared_ptr<HTTPMemoryLimits> limits)
    : socket_(std::move(socket)),
      fd_(socket_.native_handle()),
      registered_(true),
      deadline_(socket_.get_executor()),
      onRequest_(std::make_shared<const RequestHandler>(std::move(onRequest))),
      requestDeadline_(requestDeadline),
      limits_(limits ? std::move(limits) : std::make_shared<HTTPMemoryLimits>()) {
    std::error_code ec;
    peer_ = socket_.remote_endpoint(ec);
    lan_ = !isLoopbackPeer(peer_.address());
    socket_.non_blocking(true, ec);
}

HTTPConnection::HTTPConnection(asio::io_context& context, int descriptor, const asio::ip::tcp::endpoint& peer,
                               std::shared_ptr<const RequestHandler> onRequest,
                               std::chrono::milliseconds requestDeadline, std::shared_ptr<HTTPMemoryLimits> limits)
    : socket_(context),
      fd_(descriptor),
      deadline_(context),
      onRequest_(std::move(onRequest)),
      requestDeadline_(requestDeadline),
      limits_(limits ? std::move(limits) : std::make_shared<HTTPMemoryLimits>()),
      peer_(peer),
      lan_(!isLoopbackPeer(peer.address())) {}

HTTPConnection::~HTTPConnection() {
    releaseIncoming();
    forgetOwnerPending();
    std::error_code ec;
    if (registered_) socket_.close(ec);
    else if (fd_ >= 0) ::close(fd_);
}

void HTTPConnection::registerSocket() {
    if (registered_ || fd_ < 0) return;
    std::error_code ec;
    socket_.assign(peer_.protocol(), fd_, ec);
    if (ec) return close();
    registered_ = true;
}

const std::string& HTTPConnection::protocolHeaderLine() {
    static const std::string line = "X-Gavelink-Protocol: " + std::to_string(kBridgeProtocolVersion) + "\r\n";
    return line;
}

std::string HTTPConnection::responseBytes(int status, std::string_view body) {
    std::string out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += httpReasonPhrase(status);
    out += "\r\nContent-Type: application/json\r\n";
    out += protocolHeaderLine();
    out += "Content-Length: ";
    out += std::to_string(body.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string HTTPConnection::eventStreamHeadBytes() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n" + protocolHeaderLine() +
           "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";
}

std::string HTTPConnection::eventFrameBytes(std::string_view name, std::string_view data) {
    std::string out;
    out.reserve(16 + name.size() + data.size());
    out += "event: ";
    out += name;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

EventFrame HTTPConnection::makeFrame(std::string bytes, const std::shared_ptr<HTTPMemoryLimits>& limits) {
    const size_t size = bytes.size();
    raisePeak(limits->peakHeld, limits->streamHeld.fetch_add(size) + size + limits->incomingHeld.load());
    return EventFrame(new std::string(std::move(bytes)), [limits](const std::string* frame) {
        limits->streamHeld.fetch_sub(frame->size());
        delete frame;
    });
}

void HTTPConnection::start() {
    // A peer usually sends its request right after connecting: read it now when it is there,
    // and pay for the wait and its deadline only when it is not.
    readAvailable();
}

void HTTPConnection::armDeadline() {
    deadline_.expires_after(requestDeadline_);
    std::weak_ptr<HTTPConnection> weak = weak_from_this();
    deadline_.async_wait([weak](const std::error_code& ec) {
        if (ec) return;
        if (auto self = weak.lock(); self && !self->isDelivered()) self->close();
    });
}

void HTTPConnection::waitForInput() {
    if (waitingForInput_ || state_ == State::closed) return;
    registerSocket();
    if (state_ == State::closed) return;
    waitingForInput_ = true;
    std::weak_ptr<HTTPConnection> weak = weak_from_this();
    socket_.async_wait(asio::socket_base::wait_read, [weak](const std::error_code& ec) {
        auto self = weak.lock();
        if (!self) return;
        self->waitingForInput_ = false;
        if (self->state_ == State::closed) return;
        if (ec) return self->close();
        self->readAvailable();
    });
}

void HTTPConnection::readAvailable() {
    char* scratch = readScratch();
    while (state_ != State::closed) {
        const ssize_t got = ::recv(fd_, scratch, 65536, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (state_ == State::readingHead) listOwnerPending();
            if (!isDelivered() && deadline_.expiry() == asio::steady_timer::time_point()) armDeadline();
            return waitForInput();
        }
        const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
        if (got <= 0) {
            // An error or the peer's end of stream. A response already on its way is still
            // finished; its last write closes the connection.
            if (!(state_ == State::responding && writing_)) close();
            return;
        }
        // After the request, input only tells us the peer is still there.
        if (!isDelivered()) takeInput(scratch, n);
    }
}

void HTTPConnection::takeInput(const char* data, size_t size) {
    if (state_ == State::readingHead) {
        // The head never grows past its limit plus the line that would end it.
        const size_t room = kMaxRequestHeadBytes + kHeadEnd.size() - head_.size();
        const size_t taken = std::min(size, room);
        const size_t searchFrom = head_.size() >= 3 ? head_.size() - 3 : 0;
        appendBounded(head_, data, taken, kMaxRequestHeadBytes + kHeadEnd.size());
        if (!accountIncoming()) return;
        data += taken;
        size -= taken;
        if (head_.find(kHeadEnd, searchFrom) == std::string::npos && head_.size() <= kMaxRequestHeadBytes) {
            // What waits in the socket is no longer the start of the request.
            if (pendingUntouched_) {
                pendingUntouched_ = false;
                pendingOwners->touched(fd_);
            }
            return;
        }

        HTTPParseResult parsed = parseHTTPRequestHead(head_);
        switch (parsed.kind) {
            case HTTPParseResult::Kind::needMore:
                return;
            case HTTPParseResult::Kind::malformed:
                // Rejected input ends the connection: nothing more from this peer is worth reading.
                state_ = State::delivered;
                close();
                return;
            case HTTPParseResult::Kind::invalidContentLength:
                answerAndClose(400, R"({"reason":"invalid_content_length"})");
                return;
            case HTTPParseResult::Kind::complete:
                break;
        }
        request_ = std::move(parsed.request);
        request_.peer = peer_;
        settleCallerOwner();
        bodyLength_ = parsed.contentLength;
        // Decided before any body byte is kept: what this route and peer may send at all.
        if (bodyLength_ > allowedBodyBytes(request_)) {
            answerAndClose(400, R"({"reason":"invalid_content_length"})");
            return;
        }
        state_ = State::readingBody;
        const size_t early = std::min(head_.size() - parsed.bodyOffset, bodyLength_);
        appendBounded(request_.body, head_.data() + parsed.bodyOffset, early, bodyLength_);
        std::string().swap(head_);
    }
    if (state_ == State::readingBody) {
        const size_t taken = std::min(size, bodyLength_ - request_.body.size());
        appendBounded(request_.body, data, taken, bodyLength_);
        if (!accountIncoming()) return;
        if (request_.body.size() == bodyLength_) deliver();
    }
}

bool HTTPConnection::accountIncoming() {
    const size_t now = head_.capacity() + request_.body.capacity();
    if (now > incomingCounted_) {
        const size_t growth = now - incomingCounted_;
        const size_t held = limits_->incomingHeld.fetch_add(growth) + growth;
        if (lan_) limits_->lanIncomingHeld.fetch_add(growth);
        incomingCounted_ = now;
        raisePeak(limits_->peakHeld, held + limits_->streamHeld.load());
        if (!incomingFits() && limits_->makeIncomingRoom) limits_->makeIncomingRoom(*this);
        if (!incomingFits()) {
            answerAndClose(503, R"({"reason":"service_busy"})");
            return false;
        }
    } else if (now < incomingCounted_) {
        limits_->incomingHeld.fetch_sub(incomingCounted_ - now);
        if (lan_) limits_->lanIncomingHeld.fetch_sub(incomingCounted_ - now);
        incomingCounted_ = now;
    }
    return true;
}

bool HTTPConnection::incomingFits() const {
    if (limits_->incomingHeld.load() > limits_->incomingBudget) return false;
    if (!lan_) return true;
    const size_t reserve = std::min(limits_->loopbackIncomingReserve, limits_->incomingBudget);
    return limits_->lanIncomingHeld.load() <= limits_->incomingBudget - reserve;
}

void HTTPConnection::listOwnerPending() {
    if (ownerPending_ || lan_ || callerOwner || !pendingOwners || fd_ < 0) return;
    pendingOwners->add(fd_, head_.empty());
    ownerPending_ = true;
    pendingUntouched_ = head_.empty();
}

void HTTPConnection::forgetOwnerPending() {
    if (!ownerPending_) return;
    ownerPending_ = pendingUntouched_ = false;
    pendingOwners->remove(fd_);
}

void HTTPConnection::settleCallerOwner() {
    std::optional<ListenerOwnership> readAside;
    if (ownerPending_) {
        ownerPending_ = pendingUntouched_ = false;
        readAside = pendingOwners->remove(fd_);
    }
    if (lan_ || callerOwner || !isHookRoute(request_.route)) return;
    // The caller is connected and waiting for its answer, so its socket still names its owner;
    // unless the queue fell behind, and then the owner was read aside while it did.
    callerOwner = readAside ? *readAside : connectedPeerOwnership(fd_, ::geteuid());
}

void HTTPConnection::releaseIncoming() {
    if (incomingCounted_ == 0) return;
    limits_->incomingHeld.fetch_sub(incomingCounted_);
    if (lan_) limits_->lanIncomingHeld.fetch_sub(incomingCounted_);
    incomingCounted_ = 0;
}

void HTTPConnection::deliver() {
    state_ = State::delivered;
    deadline_.cancel();
    request_.body.shrink_to_fit();
    releaseIncoming();
    // The request leaves the connection; its handler decides how long the body lives.
    if (onRequest_ && *onRequest_) (*onRequest_)(std::move(request_), shared_from_this());
}

void HTTPConnection::answerAndClose(int status, std::string_view body) {
    lingerAfterResponse_ = true;
    std::string().swap(head_);
    std::string().swap(request_.body);
    releaseIncoming();
    deadline_.cancel();
    state_ = State::delivered;
    respond(status, body);
}

void HTTPConnection::respond(int status, std::string_view body) {
    if (state_ != State::delivered) return;
    state_ = State::responding;
    response_ = responseBytes(status, body);
    flush();
}

bool HTTPConnection::sendEventStreamHeader() {
    if (state_ != State::delivered) return false;
    state_ = State::streaming;
    // Notice a phone that vanished from the network within a few minutes, not hours; small
    // frames leave at once.
    int on = 1, idle = 60, interval = 15, count = 4;
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    static const EventFrame head = std::make_shared<const std::string>(eventStreamHeadBytes());
    frames_.push_back(head);
    unsent_ += head->size();
    flush();
    return true;
}

bool HTTPConnection::sendEvent(std::string_view name, std::string_view data) {
    if (state_ != State::streaming) return false;
    return sendFrame(makeFrame(eventFrameBytes(name, data), limits_));
}

bool HTTPConnection::sendFrame(const EventFrame& frame) {
    if (state_ != State::streaming) return false;
    // Judged by what the reader has not taken yet, partly written frames included: a reader
    // that keeps reading stays far below this whatever the size of the frames.
    if (unsent_ > limits_->streamBacklog) {
        close();
        return false;
    }
    frames_.push_back(frame);
    unsent_ += frame->size();
    if (limits_->streamHeld.load() > limits_->streamBudget && !limits_->streamBudgetCheckPending &&
        limits_->onStreamBudgetExceeded) {
        limits_->streamBudgetCheckPending = true;
        asio::post(deadline_.get_executor(), [limits = limits_] {
            limits->streamBudgetCheckPending = false;
            if (limits->onStreamBudgetExceeded) limits->onStreamBudgetExceeded();
        });
    }
    if (!writing_) flush();
    return state_ == State::streaming;
}

void HTTPConnection::flush() {
    while (state_ == State::responding || state_ == State::streaming) {
        std::array<iovec, kMaxGather> parts;
        size_t count = 0;
        if (state_ == State::responding) {
            parts[count++] = {response_.data() + responseWritten_, response_.size() - responseWritten_};
        } else {
            size_t offset = frontWritten_;
            for (auto it = frames_.begin(); it != frames_.end() && count < kMaxGather; ++it, offset = 0)
                parts[count++] = {const_cast<char*>((*it)->data()) + offset, (*it)->size() - offset};
            if (count == 0) {
                writing_ = false;
                return;
            }
        }
        msghdr message{};
        message.msg_iov = parts.data();
        message.msg_iovlen = count;
        const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return waitForOutput();
            // A failed response still ends the connection; a failed stream is closed too, as
            // nothing more can reach its reader.
            close();
            return;
        }
        size_t n = static_cast<size_t>(sent);
        if (state_ == State::responding) {
            responseWritten_ += n;
            if (responseWritten_ < response_.size()) continue;
            if (!lingerAfterResponse_) return close();
            // The peer may still be sending the body we refused; closing now would reset the
            // connection and could destroy the answer before it is read. Let it finish (or
            // give up) first, discarding what arrives.
            ::shutdown(fd_, SHUT_WR);
            deadline_.expires_after(std::chrono::seconds(kLingerSeconds));
            deadline_.async_wait([weak = weak_from_this()](const std::error_code& e) {
                if (auto self = weak.lock(); self && !e) self->close();
            });
            writing_ = false;
            return;
        }
        unsent_ -= n;
        while (n > 0) {
            const size_t left = frames_.front()->size() - frontWritten_;
            if (n < left) {
                frontWritten_ += n;
                break;
            }
            n -= left;
            frontWritten_ = 0;
            frames_.pop_front();
        }
    }
}

void HTTPConnection::waitForOutput() {
    if (writing_) return;
    registerSocket();
    if (state_ == State::closed) return;
    writing_ = true;
    std::weak_ptr<HTTPConnection> weak = weak_from_this();
    socket_.async_wait(asio::socket_base::wait_write, [weak](const std::error_code& ec) {
        auto self = weak.lock();
        if (!self) return;
        self->writing_ = false;
        if (self->state_ == State::closed) return;
        if (ec) return self->close();
        self->flush();
    });
}

void HTTPConnection::close() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    writing_ = false;
    deadline_.cancel();
    forgetOwnerPending();
    // A connection that never waited was never handed to the event loop: closing the
    // descriptor is all there is to do.
    if (registered_) {
        std::error_code ec;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    frames_.clear();
    unsent_ = 0;
    std::string().swap(head_);
    std::string().swap(request_.body);
    releaseIncoming();
    if (auto observer = std::move(onClose)) {
        onClose = nullptr;
        (*observer)(this);
    }
}

}  // namespace gavelink
