#pragma once

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace gavelink {

// A transport failure of a relay request (connection, time-out, cancellation, oversized reply).
class RelayTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RelayHTTPResponse {
    long status = 0;
    std::string body;
};

// One POST to the relay with libcurl. Redirects are never followed (a 3xx comes back as the
// response), only http and https are spoken, no cookie or cache survives the call, and the
// reply body is capped. `cancelled`, when given, aborts the transfer once it turns true.
// Throws RelayTransportError.
RelayHTTPResponse relayPost(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                            std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled = nullptr);

namespace relay_http_testing {
// libcurl's global start-up, as a step for `failSetupStep`.
inline constexpr int kGlobalInit = -1;
// Makes one set-up step of the following requests fail the way libcurl reports a failure: a
// libcurl option number (CURLOPT_...) or kGlobalInit; 0 ends it.
void failSetupStep(int step);
}  // namespace relay_http_testing

}  // namespace gavelink
