#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bridge/hook/listener_owner.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::TempDir;

namespace {

constexpr unsigned kNewSynRecv = 12;

DiagAnswer described(unsigned state, uint32_t uid, uint64_t inode) {
    return {DiagAnswer::Kind::socket, 0, {state, uid, inode}};
}
DiagAnswer refused(int error) { return {DiagAnswer::Kind::error, error, {}}; }

// sock_diag's answers as the kernel sends them, one netlink message each.
std::string netlinkMessage(uint16_t type, const void* payload, size_t size) {
    std::string bytes(NLMSG_SPACE(size), '\0');
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(size);
    header.nlmsg_type = type;
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, payload, size);
    return bytes;
}
std::string errorMessage(int error) {
    nlmsgerr payload{};
    payload.error = -error;
    return netlinkMessage(NLMSG_ERROR, &payload, sizeof payload);
}
std::string done(int error) {
    const int status = -error;
    return netlinkMessage(NLMSG_DONE, &status, sizeof status);
}
// A socket bound to the wildcard address on `port` (so loopback reaches it).
std::string socketMessage(int family, uint16_t port, unsigned state, uint32_t uid, uint32_t inode) {
    inet_diag_msg payload{};
    payload.idiag_family = static_cast<__u8>(family);
    payload.idiag_state = static_cast<__u8>(state);
    payload.id.idiag_sport = htons(port);
    payload.idiag_uid = uid;
    payload.idiag_inode = inode;
    return netlinkMessage(SOCK_DIAG_BY_FAMILY, &payload, sizeof payload);
}

// Stands in for the kernel's sock_diag socket: each lookup's socket plays back the recorded
// datagrams in order, then reads as closed, and what was asked of it is kept.
class RecordedDiag {
public:
    explicit RecordedDiag(const std::vector<std::string>& datagrams) {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_), 0);
        for (const auto& datagram : datagrams) ::send(ends_[0], datagram.data(), datagram.size(), 0);
        ::shutdown(ends_[0], SHUT_WR);
    }
    ~RecordedDiag() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    SocketOwnerLookup lookup(const std::string& procRoot) {
        return SocketOwnerLookup([this] { return ::fcntl(ends_[1], F_DUPFD_CLOEXEC, 0); }, procRoot);
    }
    // The requests sent since the last call.
    std::vector<inet_diag_req_v2> requests() {
        std::vector<inet_diag_req_v2> sent;
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message;
        while (::recv(ends_[0], &message, sizeof message, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof message))
            sent.push_back(message.request);
        return sent;
    }

private:
    int ends_[2] = {-1, -1};
};

const std::string kTableHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One socket of /proc/net/tcp, its local end on 127.0.0.1 (or 0.0.0.0 with port 0 for the other).
std::string tableLine(uint16_t localPort, uint16_t remotePort, const char* state, unsigned uid, unsigned long inode) {
    char line[200];
    std::snprintf(line, sizeof line, "   0: 0100007F:%04X %s:%04X %s 00000000:00000000 00:00000000 00000000 %5u 0 %lu\n",
                  localPort, remotePort ? "0100007F" : "00000000", remotePort, state, uid, inode);
    return line;
}

// A connection over 127.0.0.1 to a listener of this process.
struct LoopbackConnection {
    int listener = -1, client = -1;
    uint16_t listenerPort = 0, clientPort = 0;
    LoopbackConnection() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        listenerPort = ntohs(address.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&address), &length), 0);
        clientPort = ntohs(address.sin_port);
    }
    ~LoopbackConnection() {
        ::close(client);
        ::close(listener);
    }
};

}  // namespace

// What the kernel answers about the other end of a loopback connection, as recorded on Debian 12's
// 6.1 (the owner read from the socket's file: uid 0 and inode 0 where no file holds it) and on 6.18
// (the socket's own uid, the listener's for one not yet accepted; inode 0 all the same). The user
// is uid 1000; uid 0 is root's, so a root user must not take a socket with no file for its own.
TEST(ListenerOwnerTest, DecidesFromWhatTheKernelAnswered) {
    const DiagAnswer none{};
    struct Case {
        const char* what;
        std::vector<DiagAnswer> answers;
        uid_t user;
        std::optional<ListenerOwnership> expected;
    };
    const Case cases[] = {
        {"accepted, ours", {described(TCP_ESTABLISHED, 1000, 48211)}, 1000, ListenerOwnership::currentUser},
        {"accepted, another user's", {described(TCP_ESTABLISHED, 1001, 48211)}, 1000, ListenerOwnership::otherUser},
        // 6.1 reads the uid before the inode: an accept between the two shows the service's own
        // socket as root's. Root's real service is refused by its listener's owner instead.
        {"6.1: read mid-accept (or root's), asked by a user", {described(TCP_ESTABLISHED, 0, 48211)}, 1000,
         ListenerOwnership::unknown},
        {"accepted, root's, asked by root", {described(TCP_ESTABLISHED, 0, 48211)}, 0, ListenerOwnership::currentUser},
        {"6.1: not yet accepted", {described(TCP_ESTABLISHED, 0, 0)}, 1000, ListenerOwnership::unknown},
        {"6.1: not yet accepted, asked by root", {described(TCP_ESTABLISHED, 0, 0)}, 0, ListenerOwnership::unknown},
        {"6.18: not yet accepted", {described(TCP_ESTABLISHED, 1000, 0)}, 1000, ListenerOwnership::unknown},
        {"6.18: not yet accepted, another user's listener", {described(TCP_ESTABLISHED, 1001, 0)}, 1000,
         ListenerOwnership::unknown},
        {"caller hung up: time-wait socket in FIN_WAIT2", {described(TCP_FIN_WAIT2, 0, 0)}, 1000,
         ListenerOwnership::unknown},
        {"caller hung up: time-wait socket in FIN_WAIT2, asked by root", {described(TCP_FIN_WAIT2, 0, 0)}, 0,
         ListenerOwnership::unknown},
        {"6.18: orphaned in FIN_WAIT1", {described(TCP_FIN_WAIT1, 1000, 0)}, 1000, ListenerOwnership::unknown},
        {"TIME_WAIT", {described(TCP_TIME_WAIT, 0, 0)}, 0, ListenerOwnership::unknown},
        {"handshake under way", {described(kNewSynRecv, 0, 0)}, 0, ListenerOwnership::unknown},
        {"IPv4 form missing, IPv6 form found",
         {refused(ENOENT), described(TCP_ESTABLISHED, 1000, 48211)}, 1000, ListenerOwnership::currentUser},
        // ENOENT in both forms: no such socket, or a kernel that cannot load tcp_diag. Only the
        // tables can tell those apart.
        {"ENOENT in both forms", {refused(ENOENT), refused(ENOENT)}, 1000, std::nullopt},
        {"sock_diag not permitted", {refused(EPERM)}, 1000, std::nullopt},
        {"no answer", {none, none}, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ownershipFromDiag(c.answers, c.user), c.expected);
    }
}

TEST(ListenerOwnerTest, ReadsTheKernelTables) {
    TempDir proc;
    const std::string& header = kTableHeader;
    // 37645 = 0x930D. Entries: ours on :: (tcp6), another user's on 10.0.0.5 (unreachable via loopback).
    gavelink::testing::writeFile(proc / "net" / "tcp",
                                 header + "   0: 0500000A:930D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001 0 1\n");
    gavelink::testing::writeFile(proc / "net" / "tcp6",
                                 header + "   0: 00000000000000000000000000000000:930D 00000000000000000000000000000000:0000 0A "
                                          "00000000:00000000 00:00000000 00000000  1000 0 2\n");
    const std::string root = proc.path().string();
    EXPECT_EQ(loopbackListenerOwnership(37645, 1000, root), ListenerOwnership::currentUser);
    EXPECT_EQ(loopbackListenerOwnership(37645, 1002, root), ListenerOwnership::otherUser);
    EXPECT_EQ(loopbackListenerOwnership(37646, 1000, root), ListenerOwnership::noListener);
    // Another user on 127.0.0.1 itself.
    gavelink::testing::writeFile(proc / "net" / "tcp",
                                 header + "   0: 0100007F:930D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001 0 1\n");
    EXPECT_EQ(loopbackListenerOwnership(37645, 1000, root), ListenerOwnership::otherUser);
    EXPECT_EQ(loopbackListenerOwnership(37645, 1000, root + "/missing"), ListenerOwnership::unknown);
}

TEST(ListenerOwnerTest, ConnectedPeerIsLookedUpExactly) {
    // A listener of this process, on 127.0.0.1 and on the dual-stack wildcard: the kernel names
    // its owner for the one connection.
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family);
        const int listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *in;
        } else {
            int off = 0;
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_any;
            length = sizeof *in6;
        }
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const uint16_t port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                                      : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
        // Before the accept the other end may still be finishing its handshake: never another user.
        EXPECT_NE(connectedPeerOwnership(client, ::getuid()), ListenerOwnership::otherUser);
        const int accepted = ::accept(listener, nullptr, nullptr);
        // Asked from either end (the hook command of the service, the service of its caller),
        // of the kernel directly and of its /proc tables. Root's sockets are named to no one else
        // (a socket read mid-accept reads as root's).
        const ListenerOwnership toAnother = ::getuid() == 0 ? ListenerOwnership::unknown : ListenerOwnership::otherUser;
        for (int end : {client, accepted}) {
            SCOPED_TRACE(end == client ? "client" : "accepted");
            EXPECT_EQ(connectedPeerOwnership(end, ::getuid()), ListenerOwnership::currentUser);
            EXPECT_EQ(connectedPeerOwnership(end, ::getuid() + 1), toAnother);
            EXPECT_EQ(connectedPeerOwnership(end, ::getuid(), "/proc"), ListenerOwnership::currentUser);
            EXPECT_EQ(connectedPeerOwnership(end, ::getuid() + 1, "/proc"), toAnother);
        }
        ::close(accepted);
        ::close(client);
        ::close(listener);
    }
    EXPECT_EQ(connectedPeerOwnership(-1, ::getuid()), ListenerOwnership::unknown);
}

// The /proc tables say the same as sock_diag, in their own columns: only a socket with an inode
// names its owner.
TEST(ListenerOwnerTest, TablesNameAnOwnerOnlyForASocketAFileHolds) {
    LoopbackConnection connection;
    TempDir proc;
    auto listenerEnd = [&](const char* state, unsigned uid, unsigned long inode) {
        gavelink::testing::writeFile(proc / "net" / "tcp", kTableHeader + tableLine(connection.listenerPort,
                                                                                    connection.clientPort, state, uid, inode));
    };
    struct Case {
        const char* state;
        unsigned uid;
        unsigned long inode;
        uid_t user;
        ListenerOwnership expected;
    };
    const Case cases[] = {
        {"01", 1000, 48211, 1000, ListenerOwnership::currentUser},
        {"01", 1001, 48211, 1000, ListenerOwnership::otherUser},
        {"01", 0, 0, 1000, ListenerOwnership::unknown},     // 6.1: not yet accepted
        {"01", 0, 48211, 1000, ListenerOwnership::unknown}, // 6.1: read mid-accept
        {"01", 0, 0, 0, ListenerOwnership::unknown},        // the same, asked by root
        {"01", 1000, 0, 1000, ListenerOwnership::unknown},  // 6.18: not yet accepted
        {"06", 0, 0, 0, ListenerOwnership::unknown},        // time-wait
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " uid " + std::to_string(c.uid) + " inode " + std::to_string(c.inode));
        listenerEnd(c.state, c.uid, c.inode);
        EXPECT_EQ(connectedPeerOwnership(connection.client, c.user, proc.path().string()), c.expected);
    }
}

// The hook command's check of the service it reached: where the connection's owner reads as root's,
// as a 6.1 kernel reads it mid-accept, the listener's owner decides.
TEST(ListenerOwnerTest, ServiceReadAsRootsIsJudgedByItsListener) {
    LoopbackConnection connection;
    struct Case {
        uint32_t listenerUid;
        ListenerOwnership expected;
    };
    for (const Case c : {Case{1000, ListenerOwnership::currentUser}, Case{0, ListenerOwnership::otherUser}}) {
        SCOPED_TRACE("listener of uid " + std::to_string(c.listenerUid));
        RecordedDiag diag({socketMessage(AF_INET, connection.listenerPort, TCP_ESTABLISHED, 0, 48211),
                           socketMessage(AF_INET, connection.listenerPort, TCP_LISTEN, c.listenerUid, 48210) + done(0),
                           done(0)});
        EXPECT_EQ(diag.lookup("/nonexistent").serviceEnd(connection.client, connection.listenerPort, 1000), c.expected);
    }
}

// A listener dump the kernel could not make says nothing about the port: the tables answer.
TEST(ListenerOwnerTest, AFailedListenerDumpIsNoAnswer) {
    constexpr uint16_t kPort = 37645;
    TempDir proc;
    gavelink::testing::writeFile(proc / "net" / "tcp", kTableHeader + tableLine(kPort, 0, "0A", 1001, 5));
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        ListenerOwnership expected;
    };
    const Case cases[] = {
        {"inet_diag without tcp_diag: the error in the DONE", {done(ENOENT)}, ListenerOwnership::otherUser},
        {"no inet_diag: an error message", {errorMessage(ENOENT)}, ListenerOwnership::otherUser},
        {"IPv6 dump fails in its DONE", {done(0), done(ENOENT)}, ListenerOwnership::otherUser},
        {"no answer", {}, ListenerOwnership::otherUser},
        {"both dumps done, no listener", {done(0), done(0)}, ListenerOwnership::noListener},
        {"ours on the IPv6 wildcard",
         {done(0), socketMessage(AF_INET6, kPort, TCP_LISTEN, 1000, 9) + done(0)},
         ListenerOwnership::currentUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedDiag diag(c.answers);
        EXPECT_EQ(diag.lookup(proc.path().string()).loopbackListener(kPort, 1000), c.expected);
    }
}

// Where sock_diag does not describe the socket, the tables do; and a kernel with no TCP handler
// for sock_diag (a failed dump says so, where an exact lookup's ENOENT may only mean no such
// socket) is learnt once, after which the tables are read without asking it.
TEST(ListenerOwnerTest, ReadsTheTablesWhereSockDiagCannotTell) {
    LoopbackConnection connection;
    TempDir proc;
    gavelink::testing::writeFile(
        proc / "net" / "tcp",
        kTableHeader + tableLine(connection.listenerPort, 0, "0A", 1001, 5) +
            tableLine(connection.listenerPort, connection.clientPort, "01", 1000, 7));
    const std::string noSuchSocket = errorMessage(ENOENT);
    struct Case {
        const char* what;
        std::string probeAnswer;
        bool learnt;
    };
    const Case cases[] = {
        {"inet_diag without tcp_diag", done(ENOENT), true},
        {"no inet_diag", errorMessage(ENOENT), true},
        {"tcp_diag, the socket not found", done(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both forms of the exact lookup, the dump that tells the kernels apart, then both forms again.
        RecordedDiag diag({noSuchSocket, noSuchSocket, c.probeAnswer, noSuchSocket, noSuchSocket});
        SocketOwnerLookup lookup = diag.lookup(proc.path().string());
        EXPECT_EQ(lookup.connectedPeer(connection.client, 1000), ListenerOwnership::currentUser);
        EXPECT_EQ(lookup.connectedPeer(connection.client, 1001), ListenerOwnership::otherUser);
        const auto asked = diag.requests();
        ASSERT_EQ(asked.size(), c.learnt ? 3u : 5u);
        EXPECT_EQ(asked[2].idiag_states, 0u);  // the dump walks no table
        if (c.learnt) {
            EXPECT_EQ(lookup.loopbackListener(connection.listenerPort, 1000), ListenerOwnership::otherUser);
            EXPECT_EQ(diag.requests().size(), 0u);
        }
    }
}
