#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <mutex>

#include "bridge/hook/loopback_http_client.h"
#include "bridge/protocol.h"
#include "core/approvals/sqlite_db.h"
#include "platform/log.h"
#include "support/bridge_fixture.h"
#include "support/fake_relay.h"
#include "support/storage_faults.h"

using namespace gavelink;
using namespace gavelink::testing;
using namespace std::chrono_literals;

namespace {

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() : harness(settings()) {}

    BridgeHarness::Settings settings() {
        BridgeHarness::Settings s;
        s.allowlist = {projects.path().string()};
        return s;
    }

    std::string permissionBody(const std::string& session = "s1", const std::string& tool = "Bash") {
        nlohmann::json body = {{"session_id", session},
                               {"cwd", projects.path().string()},
                               {"tool_name", tool},
                               {"tool_input", {{"command", "make test"}}},
                               {"hook_event_name", "PermissionRequest"}};
        return body.dump();
    }

    // Posts a permission request that stays parked; returns the approval id seen on the stream.
    std::string parkApproval(RawConnection& stream, std::unique_ptr<RawConnection>& hookConnection) {
        hookConnection = std::make_unique<RawConnection>(harness.port());
        const std::string body = permissionBody();
        hookConnection->send("POST /hooks/claude/PermissionRequest HTTP/1.1\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
        auto changed = readEvent(stream);
        EXPECT_EQ(changed.first, "history.changed");
        auto requested = readEvent(stream);
        EXPECT_EQ(requested.first, "approval.requested");
        return nlohmann::json::parse(requested.second).at("id").get<std::string>();
    }

    void skipOpening(RawConnection& stream) {
        for (int i = 0; i < 4; ++i) readEvent(stream);
    }

    // Sends a request through a connection of its own and hands it to the router as if it came
    // from the request's peer; returns the raw answer.
    std::string injected(HTTPRequest request) {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        const uint16_t port = ntohs(addr.sin_port);
        auto& bridge = harness.bridge();
        const asio::ip::tcp::endpoint peer = request.peer;
        std::shared_ptr<HTTPConnection> connection;
        bridge.queue().sync([&] {
            asio::ip::tcp::socket socket(bridge.queue().context());
            socket.connect({asio::ip::make_address("127.0.0.1"), port});
            connection = std::make_shared<HTTPConnection>(
                std::move(socket), [&bridge, peer](HTTPRequest arrived, std::shared_ptr<HTTPConnection> c) {
                    arrived.peer = peer;
                    bridge.handleRequest(std::move(arrived), std::move(c));
                });
            // The other end is this test's own socket; no server accepted it to read its owner.
            connection->callerOwner = ListenerOwnership::currentUser;
            connection->start();
        });
        int accepted = ::accept(listener, nullptr, nullptr);
        std::string bytes = request.method + " " + request.path + " HTTP/1.1\r\n";
        for (const auto& [name, value] : request.headers) bytes += name + ": " + value + "\r\n";
        bytes += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" + request.body;
        ::send(accepted, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        std::string out;
        char buf[4096];
        timeval tv{5, 0};
        ::setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (ssize_t n; (n = ::recv(accepted, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
        ::close(accepted);
        ::close(listener);
        bridge.queue().sync([&] { connection.reset(); });
        return out;
    }

    TempDir projects;
    BridgeHarness harness;
};

HTTPRequest requestFrom(const std::string& peer, const std::string& method, const std::string& path) {
    HTTPRequest r;
    r.method = method;
    r.path = path;
    r.peer = asio::ip::tcp::endpoint(asio::ip::make_address(peer), 50000);
    return r;
}

}  // namespace

TEST_F(BridgeTest, PhoneRoutesAfterPairing) {
    auto token = harness.pairPhone();
    auto stream = harness.openEvents(token);
    skipOpening(*stream);
    std::unique_ptr<RawConnection> hook;
    const std::string id = parkApproval(*stream, hook);

    auto state = harness.phone("GET", "/approvals/" + id + "/state", "", token);
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(nlohmann::json::parse(state.body)["outcome"], "found");
    EXPECT_EQ(nlohmann::json::parse(state.body)["state"], "pending");

    auto attention = harness.phone("GET", "/attention/" + id, "", token);
    EXPECT_EQ(attention.status, 200);
    EXPECT_EQ(nlohmann::json::parse(attention.body)["kind"], "approval.requested");
    EXPECT_EQ(harness.phone("GET", "/attention/nothing", "", token).status, 404);

    auto decided = harness.phone("POST", "/commands", R"({"approvalId":")" + id + R"(","decision":"allow"})", token);
    EXPECT_EQ(decided.status, 200);
    EXPECT_EQ(nlohmann::json::parse(decided.body)["outcome"], "accepted");
    auto reply = parseResponse(hook->readAll());
    EXPECT_EQ(reply.body, R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
    EXPECT_EQ(readEvent(*stream).first, "history.changed");
    auto resolved = readEvent(*stream);
    EXPECT_EQ(resolved.first, "approval.resolved");
    EXPECT_EQ(nlohmann::json::parse(resolved.second)["decision"], "allow");

    auto again = harness.phone("POST", "/commands", R"({"approvalId":")" + id + R"(","decision":"deny"})", token);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(harness.phone("POST", "/commands", "{}", token).status, 400);
    EXPECT_EQ(harness.phone("POST", "/commands", R"({"approvalId":")" + id + R"(","decision":"maybe"})", token).status,
              400);

    // Push registrations must name the caller's own pairing.
    auto devices = harness.bridge().pairingSnapshot().devices;
    ASSERT_EQ(devices.size(), 1u);
    nlohmann::json registration = {{"installId", devices[0].installId},
                                   {"deviceToken", std::string(64, 'a')},
                                   {"environment", "production"}};
    EXPECT_EQ(harness.phone("POST", "/apns-tokens", registration.dump(), token).status, 403);
    registration["pairingId"] = devices[0].id;
    EXPECT_EQ(harness.phone("POST", "/apns-tokens", registration.dump(), token).status, 200);

    // Removing one's own pairing needs no protocol header and ends the token and the stream.
    auto removed = harness.phone("DELETE", "/pairing", "", token, {{"X-Gavelink-Protocol", ""}});
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.body, R"({"ok":true})");
    EXPECT_TRUE(stream->waitClosed());
    EXPECT_EQ(harness.phone("GET", "/history", "", token).status, 401);
}

TEST_F(BridgeTest, ProtocolCheckComesBeforeTheToken) {
    auto token = harness.pairPhone();
    struct Case {
        std::optional<std::string> protocol;
        std::optional<std::string> authorization;
        int status;
    };
    const Case cases[] = {
        {"8", "Bearer " + token, 426},     {"8", "Bearer wrong", 426},      {std::nullopt, "Bearer wrong", 426},
        {"", "Bearer " + token, 426},      {"9.0", "Bearer " + token, 426}, {"ten", "Bearer " + token, 426},
        {" 9 ", "Bearer " + token, 200},   {"+10", "Bearer " + token, 200}, {"10", "Bearer wrong", 401},
        {"10", "bearer " + token, 401},    {"10", std::nullopt, 401},       {"10", "Basic " + token, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol.value_or("(none)") + " / " + c.authorization.value_or("(none)"));
        std::map<std::string, std::string> headers;
        if (c.protocol) headers["X-Gavelink-Protocol"] = *c.protocol;
        if (c.authorization) headers["Authorization"] = *c.authorization;
        auto r = httpRequest(harness.port(), "GET", "/history", "", headers);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 426) {
            EXPECT_EQ(r.body, clientUpdateRequiredBody());
        } else if (c.status == 401) {
            EXPECT_EQ(r.body, R"({"reason":"pairing_required"})");
        }
    }
    // An outdated pairing attempt is noticed once.
    auto outdated = httpRequest(harness.port(), "POST", "/pair", "{}", {{"X-Gavelink-Protocol", "8"}});
    EXPECT_EQ(outdated.status, 426);
    EXPECT_TRUE(harness.bridge().pairingSnapshot().outdatedPairingAttempt);
}

TEST_F(BridgeTest, EventStreamOpensWithFourSnapshots) {
    auto token = harness.pairPhone();
    auto stream = harness.openEvents(token);
    auto status = readEvent(*stream);
    EXPECT_EQ(status, std::make_pair(std::string("bridge.status_changed"), bridgeHealthBody()));
    auto approvals = readEvent(*stream);
    EXPECT_EQ(approvals, std::make_pair(std::string("approvals.snapshot"), std::string("[]")));
    auto sessions = readEvent(*stream);
    EXPECT_EQ(sessions.first, "sessions.snapshot");
    EXPECT_TRUE(nlohmann::json::parse(sessions.second).contains("generation"));
    auto boundary = readEvent(*stream);
    EXPECT_EQ(boundary.first, "history.boundary");
    EXPECT_TRUE(nlohmann::json::parse(boundary.second).contains("generation"));
}

TEST_F(BridgeTest, RouterTable) {
    auto token = harness.pairPhone();
    struct Case {
        std::string peer;
        std::string method;
        std::string path;
        int status;
        std::string body;
    };
    const std::string notFound = R"({"error":"not found"})";
    const std::string loopbackRequired = R"({"reason":"loopback_required"})";
    const Case cases[] = {
        {"192.168.1.5", "POST", "/hooks/claude/Stop", 403, loopbackRequired},
        {"192.168.1.5", "GET", "/hooks/claude/Stop", 403, loopbackRequired},
        {"::ffff:10.0.0.1", "DELETE", "/hooks/codex/Stop?x=1", 403, loopbackRequired},
        {"fe80::1", "PUT", "/hooks/anything", 403, loopbackRequired},
        {"127.0.0.1", "GET", "/hooks/claude/Stop", 404, notFound},
        {"127.0.0.1", "POST", "/hooks/claude/stop", 404, notFound},
        {"127.0.0.1", "POST", "/hooks/claude/Stop?x=1", 200, "{}"},
        {"::1", "POST", "/hooks/codex/UserPromptSubmit", 200, "{}"},
        {"192.168.1.5", "GET", "/health?x=1", 200, bridgeHealthBody()},
        {"127.0.0.1", "POST", "/health", 404, notFound},
        {"127.0.0.1", "GET", "/health/", 404, notFound},
        {"127.0.0.1", "get", "/health", 404, notFound},
        {"127.0.0.1", "GET", "/approvals/x", 404, notFound},
        {"127.0.0.1", "GET", "/Health", 404, notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer + " " + c.method + " " + c.path);
        auto r = parseResponse(injected(requestFrom(c.peer, c.method, c.path)));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    // Route ids: the empty id and a trailing slash are served as ids.
    EXPECT_EQ(nlohmann::json::parse(harness.phone("GET", "/approvals/state", "", token).body)["approvalId"], "");
    EXPECT_EQ(nlohmann::json::parse(harness.phone("GET", "/attention/abc/", "", token).body)["approvalId"], "abc/");
    EXPECT_EQ(nlohmann::json::parse(harness.phone("GET", "/approvals/abc/state?x=1", "", token).body)["approvalId"],
              "abc");
}

TEST_F(BridgeTest, BrowserOriginsAreRefusedEverywhere) {
    auto token = harness.pairPhone();
    for (const std::string path : {"/hooks/claude/PermissionRequest", "/health", "/pair", "/commands"}) {
        SCOPED_TRACE(path);
        auto r = httpRequest(harness.port(), "POST", path, permissionBody(),
                             {{"Origin", "https://example.com"}, {"Authorization", "Bearer " + token},
                              {"X-Gavelink-Protocol", "10"}});
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, R"({"reason":"origin_forbidden"})");
    }
    EXPECT_EQ(harness.bridge().loadApprovals().size(), 0u);
}

namespace {

// Sends `request` to the service at `host` (an IPv4 or IPv6 address, IPv4-mapped included) from a
// process of another account and returns the raw answer: empty when there was none within a few
// seconds.
std::string sendAsAccount(const passwd& account, const std::string& host, uint16_t port, const std::string& request) {
    sockaddr_storage target;
    const socklen_t length = socketAddress(host, port, target);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here on: the parent's other threads do not exist in this process.
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.pw_gid) != 0 || ::setuid(account.pw_uid) != 0) ::_exit(2);
        ::alarm(10);
        const int fd = ::socket(target.ss_family, SOCK_STREAM, 0);
        timeval wait{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&target), length) != 0) ::_exit(3);
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) ::_exit(4);
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            if (::write(out[1], buffer, static_cast<size_t>(n)) != n) ::_exit(5);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

}  // namespace

TEST_F(BridgeTest, HooksFromAnotherAccountAreRefusedAndLeaveNoTrace) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing another account on this computer needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged account \"nobody\" to play another user";
    const passwd other = *nobody;

    auto token = harness.pairPhone();
    auto stream = harness.openEvents(token);
    skipOpening(*stream);
    const auto historyBefore = harness.phone("GET", "/history/recent", "", token);

    auto post = [](const std::string& path, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // The listener takes IPv4 and IPv6: the caller's socket is found in either family.
    for (const std::string host : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
        for (const std::string path : {"/hooks/claude/PermissionRequest", "/hooks/codex/PermissionRequest",
                                       "/hooks/claude/UserPromptSubmit", "/hooks/claude/Stop"}) {
            SCOPED_TRACE(host + " " + path);
            auto r = parseResponse(sendAsAccount(other, host, harness.port(), post(path, permissionBody("theirs"))));
            EXPECT_EQ(r.status, 403);
            EXPECT_EQ(r.body, R"({"reason":"same_user_required"})");
        }
    }
    // Phone routes keep their own rule: the token, not the account.
    EXPECT_EQ(parseResponse(sendAsAccount(other, "127.0.0.1", harness.port(), "GET /health HTTP/1.1\r\n\r\n")).status,
              200);

    // Nothing reached the board, the history, the sessions or the phone's stream: the first
    // event after the refusals is this user's own request.
    EXPECT_TRUE(harness.bridge().loadApprovals().empty());
    EXPECT_TRUE(harness.bridge().activeSessions().sessions.empty());
    EXPECT_EQ(harness.phone("GET", "/history/recent", "", token).body, historyBefore.body);
    std::unique_ptr<RawConnection> own;
    const std::string id = parkApproval(*stream, own);
    const auto approvals = harness.bridge().loadApprovals();
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals.front().id, id);
    EXPECT_EQ(approvals.front().sessionId, "s1");
}

namespace {

// One byte and room for one descriptor, as a Unix socket passes a descriptor along.
struct DescriptorMessage {
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    DescriptorMessage() {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
};

// A TCP socket made by a process of `account`, handed back over a Unix socket: the kernel keeps
// the account that made it as its owner whoever uses it afterwards. -1 when it could not be made.
int socketOfAccount(const passwd& account) {
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.pw_gid) != 0 || ::setuid(account.pw_uid) != 0) ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        DescriptorMessage message;
        cmsghdr* header = CMSG_FIRSTHDR(&message.header);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        ::_exit(fd >= 0 && ::sendmsg(channel[1], &message.header, 0) == 1 ? 0 : 3);
    }
    ::close(channel[1]);
    DescriptorMessage message;
    int fd = -1;
    if (::recvmsg(channel[0], &message.header, MSG_CMSG_CLOEXEC) == 1 && CMSG_FIRSTHDR(&message.header))
        std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message.header)), sizeof fd);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return fd;
}

// Whether the kernel's table shows the IPv4 loopback connection from `local` to `remote` (ports in
// host order) with no file holding its socket (orphaned by its close, or the time-wait socket
// that stands in for it). Both ends name the one connection: on a busy machine other sockets
// share either port.
bool noFileHoldsSocket(uint16_t local, uint16_t remote) {
    char ends[64];
    std::snprintf(ends, sizeof ends, "0100007F:%04X 0100007F:%04X", local, remote);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localEnd, remoteEnd, rest[6], inode;
        fields >> slot >> localEnd >> remoteEnd;
        if (localEnd + " " + remoteEnd != ends) continue;
        for (auto& field : rest) fields >> field;
        fields >> inode;
        return inode == "0";
    }
    return false;
}

// Returns once `queue` has finished what it was doing and waits for `release`.
void holdUntil(SerialQueue& queue, const std::shared_future<void>& release) {
    auto held = std::make_shared<std::promise<void>>();
    queue.post([held, release] {
        held->set_value();
        release.wait();
    });
    held->get_future().wait();
}

}  // namespace

// A hook caller waits a few seconds for its answer, then gives up and closes, and the socket it
// leaves behind names no owner. However long the bridge queue was busy, a request the caller sent
// while it waited is served as this user's.
TEST_F(BridgeTest, AHookIsServedThoughTheQueueWasBusyUntilItsCallerGaveUp) {
    auto& server = harness.bridge().server();
    server.setOwnerWatchInterval(10ms);
    auto& queue = harness.bridge().queue();
    for (const bool busyBeforeConnecting : {false, true}) {
        SCOPED_TRACE(busyBeforeConnecting ? "queue busy from before the connection" : "queue busy from after the accept");
        const size_t storedBefore = harness.bridge().loadApprovals().size();
        const size_t connectionsBefore = queue.sync([&] { return server.connectionCount(); });
        std::promise<void> release;
        auto holdQueue = [&queue, done = release.get_future().share()] { holdUntil(queue, done); };
        if (busyBeforeConnecting) holdQueue();

        const std::string session = busyBeforeConnecting ? "before" : "after";
        const std::string body = permissionBody(session);
        auto caller = std::async(std::launch::async, [&] {
            std::string error;
            // The hook command's own client, with a shorter wait than any hook's.
            return postToLoopback(harness.port(), "/hooks/claude/PermissionRequest",
                                  {{"Content-Type", "application/json"}}, body, 1000ms, error, [&](int) {
                                      if (!busyBeforeConnecting) {
                                          // Accepted: the service waits for the request.
                                          for (int i = 0; i < 500 && queue.sync([&] { return server.connectionCount(); }) ==
                                                                         connectionsBefore;
                                               ++i)
                                              std::this_thread::sleep_for(10ms);
                                          holdQueue();
                                      }
                                      return true;
                                  });
        });
        EXPECT_FALSE(caller.get().has_value()) << "the caller was answered while the queue was busy";
        release.set_value();

        for (int i = 0; i < 500 && harness.bridge().loadApprovals().size() == storedBefore; ++i)
            std::this_thread::sleep_for(10ms);
        const auto approvals = harness.bridge().loadApprovals();
        ASSERT_EQ(approvals.size(), storedBefore + 1);
        EXPECT_TRUE(std::any_of(approvals.begin(), approvals.end(), [&](const auto& a) { return a.sessionId == session; }));
    }
}

// Another account's caller that has hung up while the queue was busy leaves a socket that names no
// owner, or names the kernel's uid 0: its request is still refused.
TEST_F(BridgeTest, AHookFromAnotherAccountThatHungUpWhileTheQueueWasBusyIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing another account on this computer needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged account \"nobody\" to play another user";
    const size_t storedBefore = harness.bridge().loadApprovals().size();
    auto& queue = harness.bridge().queue();
    const size_t connectionsBefore = queue.sync([&] { return harness.bridge().server().connectionCount(); });
    const int fd = socketOfAccount(*nobody);
    ASSERT_GE(fd, 0);
    sockaddr_storage target;
    const socklen_t length = socketAddress("127.0.0.1", harness.port(), target);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), length), 0);
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
    // A socket of the kind a busy machine holds: another address, the caller's port number.
    const int decoy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in decoyAddress = local;
    decoyAddress.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(::bind(decoy, reinterpret_cast<sockaddr*>(&decoyAddress), sizeof decoyAddress), 0);
    ASSERT_EQ(::listen(decoy, 1), 0);

    const std::string body = permissionBody("theirs");
    const std::string request = "POST /hooks/claude/PermissionRequest HTTP/1.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // All but the last byte: the service accepts the connection and waits for the rest.
    ASSERT_EQ(::send(fd, request.data(), request.size() - 1, MSG_NOSIGNAL), static_cast<ssize_t>(request.size() - 1));
    auto connections = [&] { return queue.sync([&] { return harness.bridge().server().connectionCount(); }); };
    for (int i = 0; i < 500 && connections() == connectionsBefore; ++i) std::this_thread::sleep_for(10ms);

    // The queue is busy while the caller sends the rest and hangs up.
    std::promise<void> busy;
    queue.post([done = busy.get_future().share()] { done.wait(); });
    ASSERT_EQ(::send(fd, request.data() + request.size() - 1, 1, MSG_NOSIGNAL), 1);
    // Its end once acknowledged, a close leaves the kernel's time-wait socket at once.
    ::shutdown(fd, SHUT_WR);
    tcp_info state{};
    for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms)) {
        socklen_t size = sizeof state;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &state, &size) != 0 || state.tcpi_state == TCP_FIN_WAIT2) break;
    }
    ::close(fd);
    const auto orphaned = [&] { return noFileHoldsSocket(ntohs(local.sin_port), harness.port()); };
    for (int i = 0; i < 500 && !orphaned(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(orphaned());
    busy.set_value();
    ::close(decoy);

    // Refused: the connection is answered and closed, and nothing is stored.
    for (int i = 0; i < 500 && connections() != connectionsBefore; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(harness.bridge().loadApprovals().size(), storedBefore);
}

// While the queue is busy, another thread reads the owner of each caller on this computer that
// waits for it, whether the caller connected while the queue was busy or had been accepted and
// had not yet sent its request. Another account's caller it read is refused.
TEST_F(BridgeTest, AHookFromAnotherAccountReadWhileTheQueueWasBusyIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing another account on this computer needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged account \"nobody\" to play another user";
    auto& server = harness.bridge().server();
    server.setOwnerWatchInterval(10ms);
    auto& queue = harness.bridge().queue();
    auto connections = [&] { return queue.sync([&] { return server.connectionCount(); }); };
    const std::string body = permissionBody("theirs");
    const std::string request = "POST /hooks/claude/PermissionRequest HTTP/1.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    for (const bool busyBeforeConnecting : {true, false}) {
        SCOPED_TRACE(busyBeforeConnecting ? "queue busy from before the connection" : "queue busy from after the accept");
        const size_t storedBefore = harness.bridge().loadApprovals().size();
        const size_t connectionsBefore = connections();
        const uint64_t readBefore = server.ownerWatchCounts().ownersRead;
        std::promise<void> release;
        auto holdQueue = [&queue, done = release.get_future().share()] { holdUntil(queue, done); };
        const int fd = socketOfAccount(*nobody);
        ASSERT_GE(fd, 0);
        if (busyBeforeConnecting) holdQueue();
        sockaddr_storage target;
        const socklen_t length = socketAddress("127.0.0.1", harness.port(), target);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), length), 0);
        if (!busyBeforeConnecting) {
            for (int i = 0; i < 500 && connections() == connectionsBefore; ++i) std::this_thread::sleep_for(10ms);
            holdQueue();
        }
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        for (int i = 0; i < 500 && server.ownerWatchCounts().ownersRead == readBefore; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_GT(server.ownerWatchCounts().ownersRead, readBefore) << "the queue, not the other thread, read the owner";
        release.set_value();

        std::string answer;
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        const auto refused = parseResponse(answer);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body, R"({"reason":"same_user_required"})");
        EXPECT_EQ(harness.bridge().loadApprovals().size(), storedBefore);
    }
}

TEST_F(BridgeTest, HistoryQueries) {
    auto token = harness.pairPhone();
    auto page = harness.phone("GET", "/history?limit=5", "", token);
    ASSERT_EQ(page.status, 200);
    const auto cursor = nlohmann::json::parse(page.body).at("nextCursor").get<std::string>();
    struct Case {
        std::string query;
        int status;
    };
    const Case cases[] = {
        {"?through=" + cursor + "&limit=10", 200}, {"?through=" + cursor + "&limit=5&limit=50", 200},
        {"?through=" + cursor + "&limit=11", 400}, {"?through=" + cursor + "&limit=0", 400},
        {"?through=" + cursor + "&limit=-1", 400}, {"?through=" + cursor + "&limit=5.0", 400},
        {"?through=" + cursor + "&limit=%205", 400}, {"?limit=5", 400},
        {"?through&limit=5", 400},                  {"?through=garbage&limit=5", 409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = harness.phone("GET", "/history/recent" + c.query, "", token);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 400) {
            EXPECT_EQ(r.body, R"({"reason":"invalid_history_query"})");
        }
    }
    EXPECT_EQ(harness.phone("GET", "/history?after=garbage", "", token).status, 409);
}

TEST_F(BridgeTest, QueryItems) {
    EXPECT_EQ(queryItem("/h?after=a%2Fb&after=2", "after"), "a/b");
    EXPECT_EQ(queryItem("/h?after", "after"), std::nullopt);
    EXPECT_EQ(queryItem("/h?after=", "after"), "");
    EXPECT_EQ(queryItem("/h?x=1%2", "x"), std::nullopt);
    EXPECT_EQ(queryItem("/h?x=\"1\"", "x"), std::nullopt);
    EXPECT_EQ(queryItem("/h?X=1", "x"), std::nullopt);
    EXPECT_EQ(queryItem("/h?a=1#x=2", "x"), std::nullopt);
    EXPECT_EQ(routePath("?" "?/a?b"), "/a");
    EXPECT_EQ(routePath("?"), "");
}

TEST_F(BridgeTest, StorageFailuresCloseStreamsAndSetTheIssue) {
    auto token = harness.pairPhone();
    auto stream = harness.openEvents(token);
    skipOpening(*stream);
    std::unique_ptr<RawConnection> hook;
    const std::string id = parkApproval(*stream, hook);

    std::vector<std::string> lines;
    auto previous = setLogSink([&](LogLevel, const std::string& m) { lines.push_back(m); });
    SQLiteDB side((harness.folder() / "Gavelink.sqlite").string());
    injectWriteFailure(side, "approvals");

    auto decided = harness.phone("POST", "/commands", R"({"approvalId":")" + id + R"(","decision":"allow"})", token);
    EXPECT_EQ(decided.status, 503);
    EXPECT_EQ(nlohmann::json::parse(decided.body)["outcome"], "storage_unavailable");
    EXPECT_EQ(harness.bridge().approvalIssue(), std::string(Bridge::kApprovalIssueText));
    EXPECT_TRUE(stream->waitClosed());
    EXPECT_FALSE(hook->waitClosed(200ms));  // the hook was not told about a decision not on disk

    // A new permission request is answered at once and nothing is published.
    auto other = harness.hook("/hooks/claude/PermissionRequest", permissionBody("s2"));
    EXPECT_EQ(other.body, "{}");

    // A decision that never touched storage does not clear the issue; a stored one does.
    clearWriteFailure(side, "approvals");
    harness.phone("POST", "/commands", R"({"approvalId":")" + id + R"(","decision":"maybe"})", token);
    EXPECT_TRUE(harness.bridge().approvalIssue().has_value());
    harness.phone("POST", "/commands", R"({"approvalId":")" + id + R"(","decision":"deny"})", token);
    EXPECT_FALSE(harness.bridge().approvalIssue().has_value());
    setLogSink(previous);
    EXPECT_NE(std::find(lines.begin(), lines.end(), Bridge::kStorageFailureLogLine), lines.end());
    auto reply = parseResponse(hook->readAll());
    EXPECT_NE(reply.body.find("\"behavior\":\"deny\""), std::string::npos);
}

TEST_F(BridgeTest, AFailedStoreIsReportedOnceNotOnEveryRead) {
    auto token = harness.pairPhone();
    auto stream = harness.openEvents(token);
    skipOpening(*stream);
    harness.drainMainQueue();
    const int before = harness.changeCount();

    auto previous = setLogSink([](LogLevel, const std::string&) {});
    SQLiteDB side((harness.folder() / "Gavelink.sqlite").string());
    side.exec("BEGIN EXCLUSIVE");  // readers fail at once: there is no busy timeout
    for (int i = 0; i < 5; ++i) EXPECT_ANY_THROW(harness.bridge().loadApprovals());
    harness.drainMainQueue();
    EXPECT_EQ(harness.changeCount(), before + 1);
    EXPECT_TRUE(stream->waitClosed());
    EXPECT_EQ(harness.bridge().approvalIssue(), std::string(Bridge::kApprovalIssueText));

    // Working again, then failed again: that is news once more.
    side.exec("ROLLBACK");
    std::promise<ApprovalResult> decided;
    harness.bridge().decide("appr_missing", ApprovalDecision::deny, [&](ApprovalResult r) { decided.set_value(r); });
    decided.get_future().wait();
    harness.phone("POST", "/commands", R"({"approvalId":"appr_missing","decision":"deny"})", token);
    ASSERT_FALSE(harness.bridge().approvalIssue().has_value());
    harness.drainMainQueue();
    const int recovered = harness.changeCount();
    side.exec("BEGIN EXCLUSIVE");
    for (int i = 0; i < 3; ++i) EXPECT_ANY_THROW(harness.bridge().loadApprovals());
    side.exec("ROLLBACK");
    harness.drainMainQueue();
    EXPECT_EQ(harness.changeCount(), recovered + 1);
    setLogSink(previous);
}

TEST_F(BridgeTest, PairingCodeClearedAndPushStateReadFromTheMac) {
    harness.bridge().regeneratePairingCode();
    std::optional<PairingCode> code;
    for (int i = 0; i < 500 && !code; ++i) {
        code = harness.bridge().pairingSnapshot().code;
        if (!code) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(code.has_value());
    harness.bridge().clearPairingCode();
    EXPECT_FALSE(harness.bridge().pairingSnapshot().code.has_value());
    EXPECT_FALSE(harness.bridge().pushMismatch().has_value());
    EXPECT_EQ(harness.bridge().pushConfiguration().endpoint, PushConfiguration{}.endpoint);
}

TEST_F(BridgeTest, UnsavedCodexSettingsAreReportedAndNotKept) {
    CodexIntegrationSettings changed;
    changed.setWaitSeconds(120);
    EXPECT_FALSE(harness.bridge().setCodexSettings(changed).has_value());
    EXPECT_EQ(harness.bridge().codexSettings(), changed);

    // The preferences file can no longer be replaced: a folder now stands in its place.
    const auto file = harness.defaults().file();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "blocker");
    auto previous = setLogSink([](LogLevel, const std::string&) {});
    CodexIntegrationSettings unsaved = changed;
    unsaved.remoteApprovals = false;
    EXPECT_TRUE(harness.bridge().setCodexSettings(unsaved).has_value());
    setLogSink(previous);
    EXPECT_EQ(harness.bridge().codexSettings(), changed);
}

TEST_F(BridgeTest, MacOperations) {
    auto token = harness.pairPhone();
    auto snapshot = harness.bridge().pairingSnapshot();
    ASSERT_EQ(snapshot.devices.size(), 1u);
    EXPECT_FALSE(snapshot.code.has_value());  // a successful pairing uses the code up

    std::promise<std::optional<PairingStore::Failure::Case>> renamed;
    harness.bridge().renamePairing(snapshot.devices[0].id, "  Desk phone ", [&](auto f) { renamed.set_value(f); });
    EXPECT_FALSE(renamed.get_future().get().has_value());
    EXPECT_EQ(harness.bridge().pairingSnapshot().devices[0].name, "Desk phone");

    std::promise<ApprovalResult> checked;
    harness.bridge().checkApproval("appr_missing", [&](ApprovalResult r) { checked.set_value(r); });
    EXPECT_EQ(checked.get_future().get().outcome, ApprovalResult::Outcome::notFound);

    std::promise<std::optional<std::string>> removed;
    harness.bridge().removePairing(snapshot.devices[0].id, [&](auto m) { removed.set_value(m); });
    EXPECT_FALSE(removed.get_future().get().has_value());
    EXPECT_TRUE(harness.bridge().pairingSnapshot().devices.empty());
    EXPECT_EQ(harness.phone("GET", "/history", "", token).status, 401);
}

TEST(BridgeShutdownTest, APushInFlightEndsBeforeShutdownReturnsAndTheBridgeGoesWithItsLastOwner) {
    FakeRelay relay;
    relay.holdPushes();
    std::mutex logMutex;
    std::vector<std::string> lines;
    auto previous = setLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(logMutex);
        lines.push_back(line);
    });

    TempDir projects;
    BridgeHarness::Settings settings;
    settings.allowlist = {projects.path().string()};
    settings.pushConfiguration.environment = PushConfiguration::Environment::prod;
    settings.pushConfiguration.endpoint = RelayEndpoint::configured(relay.baseURL(), RelayEndpoint::Source::bundle);
    BridgeHarness harness(settings);
    auto token = harness.pairPhone();
    auto device = harness.bridge().pairingSnapshot().devices.at(0);
    nlohmann::json registration = {{"installId", device.installId},
                                   {"deviceToken", std::string(64, 'a')},
                                   {"environment", "production"},
                                   {"pairingId", device.id}};
    EXPECT_EQ(harness.phone("POST", "/apns-tokens", registration.dump(), token).status, 200);

    RawConnection hook(harness.port());
    const std::string body = nlohmann::json{{"session_id", "s1"},
                                            {"cwd", projects.path().string()},
                                            {"tool_name", "Bash"},
                                            {"tool_input", {{"command", "make"}}},
                                            {"hook_event_name", "PermissionRequest"}}
                                 .dump();
    hook.send("POST /hooks/claude/PermissionRequest HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n" + body);
    EXPECT_TRUE(relay.waitForHeldPush());

    std::shared_ptr<Bridge> bridge = harness.takeBridge();
    std::weak_ptr<Bridge> weak = bridge;
    bridge->shutdown();
    {
        // The push was ended by the shutdown, not left to finish on its own later.
        std::lock_guard lock(logMutex);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "[Relay] production push failed: cancelled"), lines.end());
    }
    relay.releasePushes();
    bridge.reset();
    EXPECT_TRUE(weak.expired());  // gone here, on the thread that let go of it
    setLogSink(previous);
}

TEST_F(BridgeTest, CodexWaitStaysWithinItsBoundsWhereverItIsSet) {
    const std::pair<int, int> cases[] = {{0, 5}, {4, 5}, {5, 5}, {500, 500}, {501, 500}};
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        CodexIntegrationSettings settings;
        settings.setWaitSeconds(given);
        harness.bridge().setCodexSettings(settings);
        // What the Codex handler arms its timer with, and what the next start loads.
        EXPECT_EQ(harness.bridge().codexSettings().waitSeconds(), expected);
        EXPECT_EQ(harness.defaults().value("codex.approvalWaitSeconds"), nlohmann::json(expected));
        EXPECT_EQ(CodexIntegrationSettings(true, true, true, given).waitSeconds(), expected);
    }
}
