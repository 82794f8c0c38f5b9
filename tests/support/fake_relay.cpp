#include "support/fake_relay.h"

#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

namespace gavelink::testing {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 410: return "Gone";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

FakeRelay::FakeRelay() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    pushReply_ = Response{200, R"({"apns":{"status":200}})", {}, {}};
    acceptNext();
    ioThread_ = std::thread([this] { io_.run(); });
}

FakeRelay::~FakeRelay() {
    releasePushes();
    asio::post(io_, [this] { acceptor_.close(); });
    io_.stop();
    ioThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
}

std::string FakeRelay::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeRelay::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeRelay::setRegisterDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    registerDelay_ = delay;
}

void FakeRelay::setRegisterReply(std::optional<Response> reply) {
    std::lock_guard lock(mutex_);
    registerReply_ = std::move(reply);
}

void FakeRelay::setPushReply(Response reply) {
    std::lock_guard lock(mutex_);
    pushReply_ = std::move(reply);
}

void FakeRelay::revoke(const std::string& credential) {
    std::lock_guard lock(mutex_);
    accepted_.erase(credential);
}

void FakeRelay::accept(const std::string& credential) {
    std::lock_guard lock(mutex_);
    accepted_.insert(credential);
}

void FakeRelay::holdPushes() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

bool FakeRelay::waitForHeldPush() {
    std::unique_lock lock(mutex_);
    return holdChanged_.wait_for(lock, std::chrono::seconds(60), [this] { return held_ > 0; });
}

void FakeRelay::releasePushes() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    holdChanged_.notify_all();
}

std::vector<FakeRelay::Request> FakeRelay::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t FakeRelay::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& r : requests_) n += r.path == path;
    return n;
}

std::vector<std::string> FakeRelay::issuedCredentials() const {
    std::lock_guard lock(mutex_);
    return issued_;
}

FakeRelay::Response FakeRelay::contractResponse(const Request& request) {
    std::lock_guard lock(mutex_);
    if (request.method != "POST") return {405, R"({"error":"method"})", {}, {}};
    if (request.path.ends_with("/register")) {
        if (registerReply_) return *registerReply_;
        std::string jwt = "jwt-" + std::to_string(issued_.size() + 1);
        issued_.push_back(jwt);
        accepted_.insert(jwt);
        return {200, R"({"jwt":")" + jwt + R"(","expiresIn":3600})", {}, registerDelay_};
    }
    if (request.path.ends_with("/push")) {
        auto it = request.headers.find("authorization");
        const std::string prefix = "Bearer ";
        if (it == request.headers.end() || it->second.compare(0, prefix.size(), prefix) != 0 ||
            !accepted_.count(it->second.substr(prefix.size())))
            return {401, R"({"error":"unauthorized"})", {}, {}};
        return pushReply_;
    }
    return {404, R"({"error":"not found"})", {}, {}};
}

void FakeRelay::acceptNext() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
        if (ec) return;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        acceptNext();
    });
}

void FakeRelay::serve(asio::ip::tcp::socket socket) {
    // A client that never finishes its request must not keep the relay from shutting down.
    timeval tv{2, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    std::error_code ec;
    asio::streambuf buffer;
    size_t headerBytes = asio::read_until(socket, buffer, "\r\n\r\n", ec);
    if (ec) return;
    std::string head(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + headerBytes);
    buffer.consume(headerBytes);

    Request request;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    first >> request.method >> request.path;
    size_t contentLength = 0;
    while (std::getline(lines, line) && line != "\r") {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = lower(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        if (name == "content-length") contentLength = std::stoul(value);
        request.headers[name] = value;
    }
    std::string body(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
    if (body.size() < contentLength) {
        std::string rest(contentLength - body.size(), '\0');
        asio::read(socket, asio::buffer(rest), ec);
        if (ec) return;
        body += rest;
    }
    request.body = body.substr(0, contentLength);

    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    Response response = handler ? handler(request) : contractResponse(request);
    if (request.path.ends_with("/push")) {
        std::unique_lock lock(mutex_);
        if (holding_) {
            ++held_;
            holdChanged_.notify_all();
            holdChanged_.wait_for(lock, std::chrono::seconds(60), [this] { return !holding_; });
        }
    }
    if (response.delay.count() > 0) std::this_thread::sleep_for(response.delay);

    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: application/json\r\nConnection: close\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + response.body;
    asio::write(socket, asio::buffer(out), ec);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
}

}  // namespace gavelink::testing
