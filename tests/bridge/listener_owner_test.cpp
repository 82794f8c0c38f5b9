#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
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
        {"accepted, root's, asked by a user", {described(TCP_ESTABLISHED, 0, 48211)}, 1000, ListenerOwnership::otherUser},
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
    const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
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
        // of the kernel directly and of its /proc tables.
        for (int end : {client, accepted}) {
            SCOPED_TRACE(end == client ? "client" : "accepted");
            EXPECT_EQ(connectedPeerOwnership(end, ::getuid()), ListenerOwnership::currentUser);
            EXPECT_EQ(connectedPeerOwnership(end, ::getuid() + 1), ListenerOwnership::otherUser);
            EXPECT_EQ(connectedPeerOwnership(end, ::getuid(), "/proc"), ListenerOwnership::currentUser);
            EXPECT_EQ(connectedPeerOwnership(end, ::getuid() + 1, "/proc"), ListenerOwnership::otherUser);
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
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    sockaddr_in clientAddress{};
    socklen_t clientLength = sizeof clientAddress;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &clientLength);

    TempDir proc;
    const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    auto listenerEnd = [&](const char* state, unsigned uid, unsigned long inode) {
        char line[200];
        std::snprintf(line, sizeof line, "   0: 0100007F:%04X 0100007F:%04X %s 00000000:00000000 00:00000000 00000000 %5u 0 %lu\n",
                      ntohs(address.sin_port), ntohs(clientAddress.sin_port), state, uid, inode);
        gavelink::testing::writeFile(proc / "net" / "tcp", header + line);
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
        {"01", 0, 0, 0, ListenerOwnership::unknown},        // the same, asked by root
        {"01", 1000, 0, 1000, ListenerOwnership::unknown},  // 6.18: not yet accepted
        {"06", 0, 0, 0, ListenerOwnership::unknown},        // time-wait
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " uid " + std::to_string(c.uid) + " inode " + std::to_string(c.inode));
        listenerEnd(c.state, c.uid, c.inode);
        EXPECT_EQ(connectedPeerOwnership(client, c.user, proc.path().string()), c.expected);
    }
    ::close(client);
    ::close(listener);
}
