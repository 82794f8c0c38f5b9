// Feeds arbitrary bytes to the request parser, whole and split in two, and checks that the
// two readings agree: a request is either incomplete, rejected, or the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gavelink;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto whole = parseHTTPRequest(input);
    if (whole.kind == HTTPParseResult::Kind::complete) {
        if (whole.request.body.size() > static_cast<size_t>(kMaxContentLength)) std::abort();
        // A complete request stays complete, and the same, when more bytes follow.
        std::string longer(input);
        longer += "GET /next HTTP/1.1\r\n\r\n";
        auto again = parseHTTPRequest(longer);
        if (again.kind != whole.kind || again.request.body != whole.request.body ||
            again.request.path != whole.request.path || again.request.headers != whole.request.headers)
            std::abort();
    }
    // The head alone agrees with the whole reading: same request, and a body that fits.
    auto head = parseHTTPRequestHead(input);
    if (whole.kind == HTTPParseResult::Kind::complete) {
        if (head.kind != HTTPParseResult::Kind::complete || head.request.path != whole.request.path ||
            head.request.headers != whole.request.headers || head.contentLength != whole.request.body.size() ||
            input.substr(head.bodyOffset, head.contentLength) != whole.request.body)
            std::abort();
    } else if (whole.kind != HTTPParseResult::Kind::needMore && head.kind != whole.kind) {
        std::abort();
    }
    if (head.kind == HTTPParseResult::Kind::complete) {
        const auto& route = head.request.route;
        if (route.find('?') != std::string::npos || head.request.path.find(route) == std::string::npos) std::abort();
        if (auto id = pathParameter(route, "/approvals/", "/state"); id && id->size() + 11 > route.size()) std::abort();
        (void)queryItem(head.request.path, "after");
    }
    if (size > 0) {
        auto prefix = parseHTTPRequest(input.substr(0, size / 2));
        // A prefix can never be a complete request that the whole input rejects.
        if (prefix.kind == HTTPParseResult::Kind::complete && whole.kind != HTTPParseResult::Kind::complete) std::abort();
    }
    return 0;
}
