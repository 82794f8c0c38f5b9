#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "bridge/hook/hook_order_store.h"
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
