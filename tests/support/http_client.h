#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace gavelink::testing {

// The socket address of `host` (an IPv4 or IPv6 address, IPv4-mapped included) and `port`, and its length.
socklen_t socketAddress(const std::string& host, uint16_t port, sockaddr_storage& address);

// A plain blocking client for tests: no parsing of its own beyond what the assertions need.
class RawConnection {
public:
    // `host` is an IPv4 or IPv6 address.
    explicit RawConnection(uint16_t port, const std::string& host = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send(const std::string& bytes);
    void shutdownWrite();
    // Reads until the peer closes or the timeout passes; returns what arrived.
    std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads until `needle` has arrived (or the timeout passes / the peer closes).
    std::string readUntil(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the peer has closed (reads EOF or an error) within the timeout.
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    int fd_ = -1;
    std::string pending_;
};

struct HTTPResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string raw;
};

HTTPResponse parseResponse(const std::string& raw);

// One request, one response (the service closes every connection after answering).
HTTPResponse httpRequest(uint16_t port, const std::string& method, const std::string& path,
                         const std::string& body = "", const std::map<std::string, std::string>& headers = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The body of a Claude Code permission request for a Bash command, as the hook command posts it.
std::string claudePermissionBody(const std::string& cwd, const std::string& session,
                                 const std::string& command = "make test");
// The same request whole: its line, head and body.
std::string claudePermissionRequest(const std::string& cwd, const std::string& session,
                                    const std::string& command = "make test");

}  // namespace gavelink::testing
