#include "phone/relay_http.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "phone/curl_library.h"

namespace gavelink {

namespace {

constexpr size_t kMaxReplyBytes = 1 << 20;

struct Transfer {
    std::string body;
    bool tooLarge = false;
    const std::atomic<bool>* cancelled = nullptr;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + n > kMaxReplyBytes) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancelled && t->cancelled->load() ? 1 : 0;
}

std::atomic<int> failingStep{0};

CURLcode injected(int step, CURLcode actual) {
    return failingStep.load() == step && step != 0 ? CURLE_FAILED_INIT : actual;
}

const CurlLibrary& initialiseCurl() {
    const CurlLibrary* curl = nullptr;
    try {
        curl = &curlLibrary();
    } catch (const std::runtime_error& e) {
        throw RelayTransportError(e.what());
    }
    static const CURLcode result = curl->globalInit(CURL_GLOBAL_DEFAULT);
    if (CURLcode rc = injected(relay_http_testing::kGlobalInit, result); rc != CURLE_OK)
        throw RelayTransportError(std::string("could not start libcurl: ") + curl->easyStrerror(rc));
    return *curl;
}

// An option that does not take would leave the request without its URL, its protocol
// restriction or its limits, so the request is not made at all.
template <typename Value>
void setOption(CURL* c, CURLoption option, std::string_view name, Value value) {
    const CurlLibrary& curl = curlLibrary();
    if (CURLcode rc = injected(option, curl.easySetopt(c, option, value)); rc != CURLE_OK)
        throw RelayTransportError("could not set up the relay request (" + std::string(name) +
                                  "): " + curl.easyStrerror(rc));
}

struct EasyDeleter {
    void operator()(CURL* c) const { curlLibrary().easyCleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curlLibrary().slistFreeAll(l); }
};

}  // namespace

void relay_http_testing::failSetupStep(int step) { failingStep = step; }

RelayHTTPResponse relayPost(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                            std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled) {
    const CurlLibrary& lib = initialiseCurl();
    std::unique_ptr<CURL, EasyDeleter> curl(lib.easyInit());
    if (!curl) throw RelayTransportError("could not start a relay request");
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& h : headers) {
        curl_slist* next = lib.slistAppend(list.get(), h.c_str());
        if (!next) throw RelayTransportError("out of memory");
        list.release();
        list.reset(next);
    }
    // libcurl would otherwise add "Expect: 100-continue" for larger bodies.
    if (curl_slist* next = lib.slistAppend(list.get(), "Expect:")) {
        list.release();
        list.reset(next);
    }

    Transfer transfer;
    transfer.cancelled = cancelled;
    char error[CURL_ERROR_SIZE] = {};

    setOption(c, CURLOPT_URL, "URL", url.c_str());
    setOption(c, CURLOPT_PROTOCOLS_STR, "protocols", "http,https");
    setOption(c, CURLOPT_FOLLOWLOCATION, "redirects", 0L);
    setOption(c, CURLOPT_POST, "method", 1L);
    setOption(c, CURLOPT_POSTFIELDS, "body", body.data());
    setOption(c, CURLOPT_POSTFIELDSIZE_LARGE, "body size", static_cast<curl_off_t>(body.size()));
    setOption(c, CURLOPT_HTTPHEADER, "headers", list.get());
    setOption(c, CURLOPT_TIMEOUT_MS, "time-out", static_cast<long>(timeout.count()));
    setOption(c, CURLOPT_NOSIGNAL, "signals", 1L);
    setOption(c, CURLOPT_WRITEFUNCTION, "reply reader", onData);
    setOption(c, CURLOPT_WRITEDATA, "reply reader", &transfer);
    setOption(c, CURLOPT_XFERINFOFUNCTION, "cancellation", onProgress);
    setOption(c, CURLOPT_XFERINFODATA, "cancellation", &transfer);
    setOption(c, CURLOPT_NOPROGRESS, "cancellation", 0L);
    setOption(c, CURLOPT_ERRORBUFFER, "error text", error);

    CURLcode rc = lib.easyPerform(c);
    if (rc != CURLE_OK) {
        if (rc == CURLE_ABORTED_BY_CALLBACK) throw RelayTransportError("cancelled");
        if (transfer.tooLarge) throw RelayTransportError("the relay's reply is too large");
        throw RelayTransportError(error[0] ? error : lib.easyStrerror(rc));
    }
    RelayHTTPResponse response;
    if (CURLcode info = lib.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &response.status); info != CURLE_OK)
        throw RelayTransportError(std::string("could not read the relay's status: ") + lib.easyStrerror(info));
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace gavelink
