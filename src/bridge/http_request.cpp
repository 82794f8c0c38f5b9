#include "bridge/http_request.h"

#include "platform/text.h"

namespace gavelink {

HTTPParseResult parseHTTPRequest(std::string_view buffer) {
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
    const size_t bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < static_cast<size_t>(length)) return result;  // needMore
    req.body.assign(buffer.substr(bodyStart, static_cast<size_t>(length)));
    result.kind = HTTPParseResult::Kind::complete;
    return result;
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
