#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gavelink {

struct LoopbackHTTPResponse {
    int status = 0;
    std::string body;
};

// A small blocking HTTP/1.1 client for 127.0.0.1 only, with one deadline over connect, send
// and receive. No proxy, no redirects, no cookies: the hook command talks to its own service.
// Returns nothing on any transport failure and describes it in `error`. `maySend`, when given,
// sees the connected socket before anything is sent; when it returns false the connection is
// closed unused and nothing is returned.
std::optional<LoopbackHTTPResponse> postToLoopback(uint16_t port, const std::string& path,
                                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                                   const std::string& body, std::chrono::milliseconds timeout,
                                                   std::string& error,
                                                   const std::function<bool(int fd)>& maySend = nullptr);

}  // namespace gavelink
