#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/hook/hook_order_store.h"
#include "bridge/hook/listener_owner.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::fileMode;
using gavelink::testing::TempDir;

namespace {

HookOrderStamp stampIn(HookOrderStore& store, bool* repaired = nullptr) {
    store.db().exec("BEGIN IMMEDIATE");
    auto r = store.next();
    store.db().exec("COMMIT");
    if (repaired) *repaired = r.repaired;
    return r.stamp;
}

}  // namespace

TEST(HookOrderStoreTest, FreshFolderGivesOneStreamCountingFromOne) {
    TempDir dir;
    auto folder = dir / "a" / "Gavelink";
    auto store = HookOrderStore::open(folder);
    EXPECT_EQ(fileMode(folder), 0700u);
    EXPECT_EQ(fileMode(folder / "hook-order.sqlite"), 0600u);
    auto first = stampIn(*store);
    auto second = stampIn(*store);
    EXPECT_EQ(first.version, 1);
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(second.sequence, 2);
    EXPECT_EQ(first.streamId, second.streamId);
    EXPECT_TRUE(canonicalUUIDText(first.streamId).has_value());
    // A second connection continues the same stream.
    EXPECT_EQ(stampIn(*HookOrderStore::open(folder)).sequence, 3);
}

TEST(HookOrderStoreTest, ExistingModesAreKept) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    gavelink::testing::writeFile(dir / "hook-order.sqlite", "");
    ::chmod((dir / "hook-order.sqlite").c_str(), 0644);
    auto store = HookOrderStore::open(dir.path());
    stampIn(*store);
    EXPECT_EQ(fileMode(dir.path()), 0755u);
    EXPECT_EQ(fileMode(dir / "hook-order.sqlite"), 0644u);
}

TEST(HookOrderStoreTest, UnreadableRowStartsANewStream) {
    const char* damage[] = {"UPDATE hook_order SET stream='not-a-uuid'", "UPDATE hook_order SET sequence=-4",
                            "UPDATE hook_order SET sequence='x'", "UPDATE hook_order SET sequence=9223372036854775807"};
    for (const char* sql : damage) {
        SCOPED_TRACE(sql);
        TempDir dir;
        auto store = HookOrderStore::open(dir.path());
        auto before = stampIn(*store);
        store->db().exec(sql);
        bool repaired = false;
        auto after = stampIn(*store, &repaired);
        EXPECT_TRUE(repaired);
        EXPECT_EQ(after.sequence, 1);
        EXPECT_NE(after.streamId, before.streamId);
        EXPECT_EQ(stampIn(*store).sequence, 2);
    }
}

TEST(HookOrderStoreTest, MissingRowOrTableStartsANewStream) {
    for (const char* sql : {"DELETE FROM hook_order", "DROP TABLE hook_order"}) {
        SCOPED_TRACE(sql);
        TempDir dir;
        auto store = HookOrderStore::open(dir.path());
        auto before = stampIn(*store);
        store->db().exec(sql);
        auto after = stampIn(*store);
        EXPECT_EQ(after.sequence, 1);
        EXPECT_NE(after.streamId, before.streamId);
        EXPECT_EQ(stampIn(*store).sequence, 2);
    }
}

TEST(HookOrderStoreTest, HeldLockFailsAfterTheBusyTimeout) {
    TempDir dir;
    auto holder = HookOrderStore::open(dir.path());
    stampIn(*holder);
    holder->db().exec("BEGIN IMMEDIATE");
    auto waiter = HookOrderStore::open(dir.path());
    EXPECT_THROW(waiter->db().exec("BEGIN IMMEDIATE"), SQLiteError);
    holder->db().exec("ROLLBACK");
    EXPECT_EQ(stampIn(*waiter).sequence, 2);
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
