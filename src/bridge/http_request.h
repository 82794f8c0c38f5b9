#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <asio/ip/tcp.hpp>

namespace gavelink {

// One parsed request of the local service.
struct HTTPRequest {
    std::string method;                         // first token of the request line, as sent
    std::string path;                           // whole request target, query included, not decoded
    std::string route;                          // routePath(path): what the routes are matched against
    std::map<std::string, std::string> headers; // names lower-cased and trimmed, values trimmed
    std::string body;                           // exactly Content-Length bytes
    asio::ip::tcp::endpoint peer;
};

inline constexpr long long kMaxContentLength = 1048576;
// Bodies above this size are accepted only from agents on this machine (the hook routes);
// everything a phone sends is a small JSON object.
inline constexpr size_t kMaxSmallBodyBytes = 64 * 1024;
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
    size_t bodyOffset = 0;     // where the body starts in the buffer
    size_t contentLength = 0;  // declared body size
};

// Parses the buffer from its start. Bytes after the declared body are ignored (one request
// per connection).
HTTPParseResult parseHTTPRequest(std::string_view buffer);
// Parses the head only: `complete` once the head is whole, with the body left empty and its
// declared size in `contentLength`.
HTTPParseResult parseHTTPRequestHead(std::string_view buffer);

// The largest body the service reads for a request with this head (peer included): large
// bodies only on the hook routes from this machine, so a peer elsewhere cannot make the
// service hold a megabyte per connection.
size_t allowedBodyBytes(const HTTPRequest& head);

// The path a route is matched against: the target up to its first "?", skipping empty
// leading pieces (a target of "??/a?b" routes as "/a").
std::string routePath(std::string_view target);
// The text between `prefix` and `suffix` when `path` begins with the one and ends with the
// other; empty when they overlap. nullopt when the path does not have that shape.
std::optional<std::string_view> pathParameter(std::string_view path, std::string_view prefix,
                                              std::string_view suffix = {});
// The percent-decoded value of the first query item called `name` in a request target, or
// nullopt when the target is not a well-formed URL, the item is missing or has no "=".
std::optional<std::string> queryItem(std::string_view target, std::string_view name);

// Loopback test for a peer: 127.0.0.0/8, ::1, and IPv4-mapped 127.x.
bool isLoopbackPeer(const asio::ip::address& address);

std::string_view httpReasonPhrase(int status);

}  // namespace gavelink
