#include "bridge/hook/loopback_http_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/text.h"

namespace gavelink {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits for `events` on fd until the deadline; retries after signals.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        int ms = remainingMs(deadline);
        if (ms == 0) return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Length of the body announced in a response head, or -1 when the head names none.
long long contentLength(const std::string& head) {
    const std::string lower = toLowerASCII(head);
    auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return -1;
    auto start = at + 17;
    auto end = lower.find("\r\n", start);
    long long n = -1;
    if (!parseInt64(trimASCIIWhitespace(lower.substr(start, end - start)), n) || n < 0) return -1;
    return n;
}

}  // namespace

std::optional<LoopbackHTTPResponse> postToLoopback(uint16_t port, const std::string& path,
                                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                                   const std::string& body, std::chrono::milliseconds timeout,
                                                   std::string& error, const std::function<bool(int fd)>& maySend) {
    const auto deadline = Clock::now() + timeout;
    Socket s;
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (!waitFor(s.fd, POLLOUT, deadline)) {
            error = "The request timed out.";
            return std::nullopt;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            error = std::strerror(soError);
            return std::nullopt;
        }
    }

    if (maySend && !maySend(s.fd)) {
        error = "refused to send";
        return std::nullopt;
    }

    std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    request += body;

    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(s.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(s.fd, POLLOUT, deadline)) {
                error = "The request timed out.";
                return std::nullopt;
            }
            continue;
        }
        error = std::strerror(errno);
        return std::nullopt;
    }

    std::string response;
    char buf[65536];
    size_t headEnd = std::string::npos;
    long long length = -1;
    for (;;) {
        if (headEnd != std::string::npos && length >= 0 &&
            response.size() - (headEnd + 4) >= static_cast<size_t>(length))
            break;
        if (!waitFor(s.fd, POLLIN, deadline)) {
            error = "The request timed out.";
            return std::nullopt;
        }
        ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        response.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos) {
            headEnd = response.find("\r\n\r\n");
            if (headEnd != std::string::npos) length = contentLength(response.substr(0, headEnd + 2));
        }
    }
    if (headEnd == std::string::npos || response.compare(0, 5, "HTTP/") != 0) {
        error = "The network connection was lost.";
        return std::nullopt;
    }
    auto space = response.find(' ');
    long long status = 0;
    if (space == std::string::npos || !parseInt64(response.substr(space + 1, 3), status)) {
        error = "cannot parse response";
        return std::nullopt;
    }
    LoopbackHTTPResponse result;
    result.status = static_cast<int>(status);
    result.body = response.substr(headEnd + 4);
    if (length >= 0 && result.body.size() > static_cast<size_t>(length)) result.body.resize(static_cast<size_t>(length));
    if (length >= 0 && result.body.size() < static_cast<size_t>(length)) {
        error = "The network connection was lost.";
        return std::nullopt;
    }
    return result;
}

}  // namespace gavelink
