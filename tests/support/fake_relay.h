#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace gavelink::testing {

// A push relay on loopback that answers the way the relay service's contract says: "register"
// hands out a fresh credential, "push" checks the bearer credential and answers with a
// scripted reply. Every request is recorded. One request per connection.
class FakeRelay {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds delay{0};
    };
    using Handler = std::function<Response(const Request&)>;

    FakeRelay();
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

    // Replaces the contract behaviour for every request; the recording goes on.
    void setHandler(Handler handler);
    // The answer of "register" once a credential is issued, held back for a while.
    void setRegisterDelay(std::chrono::milliseconds delay);
    void setRegisterReply(std::optional<Response> reply);  // e.g. a 302 or a 500 instead of a credential
    // The reply to a push whose credential is accepted.
    void setPushReply(Response reply);
    // Makes a credential the relay issued (or any text) be refused with 401 from now on.
    void revoke(const std::string& credential);
    void accept(const std::string& credential);

    // Keeps every push (not the registrations) waiting for its answer until `releasePushes`,
    // which the destructor also does.
    void holdPushes();
    // Waits until a held push has arrived; false when none came within a generous deadline.
    bool waitForHeldPush();
    void releasePushes();

    std::vector<Request> requests() const;
    size_t count(const std::string& path) const;
    std::vector<std::string> issuedCredentials() const;

private:
    Response contractResponse(const Request& request);
    void acceptNext();
    void serve(asio::ip::tcp::socket socket);

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread ioThread_;
    unsigned short port_ = 0;

    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<Request> requests_;
    Handler handler_;
    std::chrono::milliseconds registerDelay_{0};
    std::optional<Response> registerReply_;
    Response pushReply_;
    std::vector<std::string> issued_;
    std::set<std::string> accepted_;
    std::condition_variable holdChanged_;
    bool holding_ = false;
    size_t held_ = 0;
};

}  // namespace gavelink::testing
