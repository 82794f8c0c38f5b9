#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <asio/ip/tcp.hpp>

namespace gavelink {

// One parsed request of the local service.
struct HTTPRequest {
    std::string method;                         // first token of the request line, as sent
    std::string path;                           // whole request target, query included, not decoded
    std::map<std::string, std::string> headers; // names lower-cased and trimmed, values trimmed
    std::string body;                           // exactly Content-Length bytes
    asio::ip::tcp::endpoint peer;
};

inline constexpr long long kMaxContentLength = 1048576;
// The head is never allowed to grow without bound: a peer that sends more than this without
// ending its head is cut off.
inline constexpr size_t kMaxRequestHeadBytes = 64 * 1024;

struct HTTPParseResult {
    enum class Kind {
        needMore,              // no complete request yet
        malformed,             // head not UTF-8, short request line, or head too large: no answer
        invalidContentLength,  // answered 400 {"reason":"invalid_content_length"}
        complete,
    };
    Kind kind = Kind::needMore;
    HTTPRequest request;  // filled when complete (peer excepted)
};

// Parses the buffer from its start. Bytes after the declared body are ignored (one request
// per connection).
HTTPParseResult parseHTTPRequest(std::string_view buffer);

// Loopback test for a peer: 127.0.0.0/8, ::1, and IPv4-mapped 127.x.
bool isLoopbackPeer(const asio::ip::address& address);

std::string_view httpReasonPhrase(int status);

}  // namespace gavelink
