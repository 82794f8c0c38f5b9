#include "bridge/http_request.h"

#include "platform/text.h"

namespace gavelink {

HTTPParseResult parseHTTPRequestHead(std::string_view buffer) {
    HTTPParseResult result;
    const size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        if (buffer.size() > kMaxRequestHeadBytes) result.kind = HTTPParseResult::Kind::malformed;
        return result;
    }
    if (headEnd > kMaxRequestHeadBytes) {
        result.kind = HTTPParseResult::Kind::malformed;
        return result;
    }
    const std::string_view head = buffer.substr(0, headEnd);
    if (!isValidUTF8(head)) {
        result.kind = HTTPParseResult::Kind::malformed;
        return result;
    }

    // Lines end at CR LF only; a bare LF stays inside its line.
    size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    std::string_view tokens[2];
    int count = 0;
    for (size_t pos = 0; pos < requestLine.size() && count < 2;) {
        size_t next = requestLine.find(' ', pos);
        if (next == std::string_view::npos) next = requestLine.size();
        if (next > pos) tokens[count++] = requestLine.substr(pos, next - pos);
        pos = next + 1;
    }
    if (count < 2) {
        result.kind = HTTPParseResult::Kind::malformed;
        return result;
    }
    HTTPRequest& req = result.request;
    req.method = tokens[0];
    req.path = tokens[1];
    req.route = routePath(req.path);

    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        req.headers[toLowerASCII(trimSpaceSeparators(line.substr(0, colon)))] = std::string(trimSpaceSeparators(line.substr(colon + 1)));
    }

    long long length = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
        if (!parseInt64(it->second, length)) length = 0;
    }
    if (length < 0 || length > kMaxContentLength) {
        result.kind = HTTPParseResult::Kind::invalidContentLength;
        return result;
    }
    result.bodyOffset = headEnd + 4;
    result.contentLength = static_cast<size_t>(length);
    result.kind = HTTPParseResult::Kind::complete;
    return result;
}

HTTPParseResult parseHTTPRequest(std::string_view buffer) {
    HTTPParseResult result = parseHTTPRequestHead(buffer);
    if (result.kind != HTTPParseResult::Kind::complete) return result;
    if (buffer.size() - result.bodyOffset < result.contentLength) {
        result.kind = HTTPParseResult::Kind::needMore;
        return result;
    }
    result.request.body.assign(buffer.substr(result.bodyOffset, result.contentLength));
    return result;
}

size_t allowedBodyBytes(const HTTPRequest& head) {
    const bool hookRoute = head.route.rfind("/hooks/claude/", 0) == 0 || head.route.rfind("/hooks/codex/", 0) == 0;
    if (hookRoute && isLoopbackPeer(head.peer.address())) return static_cast<size_t>(kMaxContentLength);
    return kMaxSmallBodyBytes;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters a URL may carry as they are (RFC 3986 unreserved, sub-delims, ":", "@", "/", "?").
bool urlCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/?%#").find(c) != std::string_view::npos;
}

std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

}  // namespace

std::string routePath(std::string_view target) {
    size_t start = 0;
    while (start < target.size()) {
        size_t end = target.find('?', start);
        if (end == std::string_view::npos) end = target.size();
        if (end > start) return std::string(target.substr(start, end - start));
        start = end + 1;
    }
    return {};
}

std::optional<std::string_view> pathParameter(std::string_view path, std::string_view prefix, std::string_view suffix) {
    if (path.size() < prefix.size() || path.substr(0, prefix.size()) != prefix) return std::nullopt;
    if (path.size() < suffix.size() || path.substr(path.size() - suffix.size()) != suffix) return std::nullopt;
    if (path.size() < prefix.size() + suffix.size()) return std::string_view();
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

std::optional<std::string> queryItem(std::string_view target, std::string_view name) {
    for (char c : target)
        if (!urlCharacter(c)) return std::nullopt;  // not a URL: no query items
    auto question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    // Every escape must be well formed for the target to parse at all.
    for (size_t i = 0; i < target.size(); ++i)
        if (target[i] == '%' && (i + 2 >= target.size() || hexValue(target[i + 1]) < 0 || hexValue(target[i + 2]) < 0))
            return std::nullopt;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string_view::npos) end = query.size();
        std::string_view item = query.substr(pos, end - pos);
        auto eq = item.find('=');
        auto itemName = percentDecoded(item.substr(0, eq));
        if (itemName && *itemName == name) {
            if (eq == std::string_view::npos) return std::nullopt;
            return percentDecoded(item.substr(eq + 1));
        }
        pos = end + 1;
    }
    return std::nullopt;
}

bool isLoopbackPeer(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
    if (!address.is_v6()) return false;
    const auto b = address.to_v6().to_bytes();
    bool zeroTen = true;
    for (int i = 0; i < 10; ++i) zeroTen = zeroTen && b[i] == 0;
    if (zeroTen && b[10] == 0 && b[11] == 0) {
        bool rest = b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 1;
        if (rest) return true;  // ::1
    }
    return zeroTen && b[10] == 0xFF && b[11] == 0xFF && b[12] == 127;
}

std::string_view httpReasonPhrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 426: return "Upgrade Required";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "OK";
    }
}

}  // namespace gavelink
