#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace gavelink::testing {

socklen_t socketAddress(const std::string& host, uint16_t port, sockaddr_storage& address) {
    address = {};
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1) return sizeof(sockaddr_in);
    address = {};
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    ::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr);
    return sizeof(sockaddr_in6);
}

RawConnection::RawConnection(uint16_t port, const std::string& host) {
    sockaddr_storage storage;
    const socklen_t length = socketAddress(host, port, storage);
    fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void RawConnection::send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

void RawConnection::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

namespace {

// Reads what is available within the deadline; returns false at EOF or error.
bool readSome(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r <= 0) return true;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    return true;
}

}  // namespace

std::string RawConnection::readAll(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string out = std::move(pending_);
    pending_.clear();
    while (std::chrono::steady_clock::now() < deadline)
        if (!readSome(fd_, out, deadline)) break;
    return out;
}

std::string RawConnection::readUntil(const std::string& needle, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string out = std::move(pending_);
    pending_.clear();
    while (out.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (!readSome(fd_, out, deadline)) break;
    auto at = out.find(needle);
    if (at != std::string::npos) {
        pending_ = out.substr(at + needle.size());
        out.resize(at + needle.size());
    }
    return out;
}

bool RawConnection::waitClosed(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string sink;
    while (std::chrono::steady_clock::now() < deadline)
        if (!readSome(fd_, sink, deadline)) return true;
    return false;
}

HTTPResponse parseResponse(const std::string& raw) {
    HTTPResponse r;
    r.raw = raw;
    auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos || raw.size() < 12) return r;
    r.status = std::stoi(raw.substr(9, 3));
    size_t pos = raw.find("\r\n") + 2;
    while (pos < headEnd) {
        auto end = raw.find("\r\n", pos);
        auto line = raw.substr(pos, end - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers[name] = value;
        }
        pos = end + 2;
    }
    r.body = raw.substr(headEnd + 4);
    return r;
}

HTTPResponse httpRequest(uint16_t port, const std::string& method, const std::string& path, const std::string& body,
                         const std::map<std::string, std::string>& headers, std::chrono::milliseconds timeout) {
    RawConnection c(port);
    if (!c.connected()) return {};
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    c.send(req);
    return parseResponse(c.readAll(timeout));
}

std::string claudePermissionBody(const std::string& cwd, const std::string& session, const std::string& command) {
    return nlohmann::json{{"session_id", session},
                          {"cwd", cwd},
                          {"tool_name", "Bash"},
                          {"tool_input", {{"command", command}}},
                          {"hook_event_name", "PermissionRequest"}}
        .dump();
}

std::string claudePermissionRequest(const std::string& cwd, const std::string& session, const std::string& command) {
    const std::string body = claudePermissionBody(cwd, session, command);
    return "POST /hooks/claude/PermissionRequest HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace gavelink::testing
