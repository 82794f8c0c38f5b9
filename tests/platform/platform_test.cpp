#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "platform/build_info.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/serial_queue.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/user_defaults.h"
#include "platform/uuid.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::TempDir;

TEST(CryptoTest, SHA256KnownAnswer) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CryptoTest, RandomUniformStaysInRangeAndCoversIt) {
    std::set<uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        auto v = randomUniform(10);
        ASSERT_LT(v, 10u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(randomUniform(1), 0u);
}

TEST(CryptoTest, ConstantTimeEquals) {
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
    EXPECT_EQ(base64URLEncodeNoPadding(std::string("\xfb\xff", 2)), "-_8");
}

TEST(UUIDTest, VersionFourForm) {
    auto u = randomUUIDString();
    ASSERT_EQ(u.size(), 36u);
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(u, randomUUIDString());
    auto l = randomLowercaseUUIDString();
    for (char c : l) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-');
}

TEST(TextTest, ParseInt64) {
    struct Case {
        const char* text;
        bool ok;
        long long value;
    };
    const Case cases[] = {{"5", true, 5},       {"+5", true, 5},  {"-1", true, -1}, {"", false, 0},
                          {"+", false, 0},      {"1a", false, 0}, {" 1", false, 0}, {"9223372036854775807", true, 9223372036854775807LL},
                          {"9223372036854775808", false, 0}, {"-9223372036854775808", true, -9223372036854775807LL - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        long long v = 0;
        EXPECT_EQ(parseInt64(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// The three trimmers differ only in the set they remove; the same inputs show each set.
TEST(TextTest, EachTrimmerRemovesItsOwnSet) {
    const struct {
        const char* text;
        const char* ascii;       // trimASCIIWhitespace
        const char* separators;  // trimSpaceSeparators
        const char* unicode;     // trimWhitespaceAndNewlines
    } cases[] = {
        {" \tx y\t ", "x y", "x y", "x y"},
        {"\r\nx\n", "x", "\r\nx\n", "x"},
        {"\v\fx", "x", "\v\fx", "x"},
        {"\u00A0\u3000x\u2003", "\u00A0\u3000x\u2003", "x", "x"},
        {"\u2028x\u0085", "\u2028x\u0085", "\u2028x\u0085", "x"},
        {"\u200Bx", "\u200Bx", "\u200Bx", "\u200Bx"},  // zero-width space is no white space
        {" \xFF ", "\xFF", "\xFF", "\xFF"},            // a stray byte is kept, its neighbours trimmed
        {"  ", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(trimASCIIWhitespace(c.text), c.ascii);
        EXPECT_EQ(trimSpaceSeparators(c.text), c.separators);
        EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.unicode);
    }
}

TEST(TextTest, HexDigits) {
    for (char c : std::string("0123456789abcdefABCDEF")) EXPECT_TRUE(isHexDigit(c)) << c;
    for (char c : std::string("gG/:@`x -\xFF")) EXPECT_FALSE(isHexDigit(c)) << int(c);
    EXPECT_FALSE(isHexDigit('\0'));
}

TEST(TextTest, UTF8Validation) {
    EXPECT_TRUE(isValidUTF8("héllo ✓ 😀"));
    EXPECT_FALSE(isValidUTF8("\xC0\xAF"));
    EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));
    EXPECT_FALSE(isValidUTF8("\xE2\x9C"));
}

TEST(BuildInfoTest, UnknownKeysAndBlankValues) {
    EXPECT_EQ(BuildInfo::infoString("NoSuchKey"), "unknown");
    EXPECT_FALSE(BuildInfo::rawValue("NoSuchKey").has_value());
    EXPECT_FALSE(BuildInfo::version().empty());
}

TEST(FilesTest, AtomicWriteSetsModeBeforeContent) {
    TempDir dir;
    auto path = dir / "secret.json";
    writeFileAtomically(path, "one");
    EXPECT_EQ(gavelink::testing::readFile(path), "one");
    EXPECT_EQ(gavelink::testing::fileMode(path), 0600u);
    writeFileAtomically(path, "two", 0644);
    EXPECT_EQ(gavelink::testing::readFile(path), "two");
    // No temporary files are left beside it.
    int count = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) { (void)e; ++count; }
    EXPECT_EQ(count, 1);
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "x", "y"), std::system_error);
    EXPECT_FALSE(readFileIfExists(dir / "nope").has_value());
}

TEST(UserDefaultsTest, TypedValuesPersist) {
    TempDir dir;
    auto file = dir / "cfg" / "defaults.json";
    {
        UserDefaults d(file);
        d.set("codex.remoteApprovals", false);
        d.set("codex.approvalWaitSeconds", 42);
        d.set("allowlist.projects", nlohmann::json::array({"/a", "/b"}));
        d.set("ui.language", "ja");
    }
    EXPECT_EQ(gavelink::testing::fileMode(file), 0600u);
    EXPECT_EQ(gavelink::testing::fileMode(file.parent_path()), 0700u);
    UserDefaults d(file);
    EXPECT_EQ(d.boolValue("codex.remoteApprovals"), false);
    EXPECT_EQ(d.integerValue("codex.approvalWaitSeconds"), 42);
    EXPECT_EQ(d.stringArray("allowlist.projects"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(d.stringValue("ui.language"), "ja");
    // Mistyped values read as absent.
    EXPECT_FALSE(d.boolValue("codex.approvalWaitSeconds").has_value());
    EXPECT_FALSE(d.integerValue("ui.language").has_value());
    d.remove("ui.language");
    EXPECT_FALSE(UserDefaults(file).value("ui.language").has_value());
}

TEST(UserDefaultsTest, DamagedFileIsMovedAsideNotOverwritten) {
    TempDir dir;
    auto file = dir / "defaults.json";
    gavelink::testing::writeFile(file, "{not json");
    std::vector<std::string> lines;
    auto previous = setLogSink([&](LogLevel, const std::string& m) { lines.push_back(m); });
    UserDefaults d(file);
    setLogSink(previous);
    EXPECT_FALSE(d.value("x").has_value());
    bool found = false;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        if (e.path().filename().string().rfind("defaults.json.damaged-", 0) == 0) {
            found = true;
            EXPECT_EQ(gavelink::testing::readFile(e.path()), "{not json");
        }
    }
    EXPECT_TRUE(found);
    ASSERT_FALSE(lines.empty());
    d.set("x", 1);
    EXPECT_EQ(UserDefaults(file).integerValue("x"), 1);
}

TEST(UserDefaultsTest, WhatDamagedPreferencesHeldIsReadUpToTheDamage) {
    using Key = UserDefaults::SetAside::Key;
    struct Case {
        const char* bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"{not json", {}},
        {"[\"a list\", \"not an object\"]", {}},
        {"\xff\xfe garbage", {}},
        {R"({"a": 1, "list": [1, {"x": [2, 3]}, "s"], "b": {"inner": [1]}} trailing)",
         {{"a", std::nullopt}, {"list", 3}, {"b", std::nullopt}}},
        {R"({"allowlist.projects": ["/p/one", "/p/tw)", {{"allowlist.projects", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(UserDefaults::readableKeys(c.bytes), c.keys);
    }
}

TEST(UserDefaultsTest, FailedWritesAreReportedAndLeaveTheStoredValue) {
    TempDir dir;
    auto file = dir / "defaults.json";
    UserDefaults d(file);
    EXPECT_EQ(d.set("ui.language", "ja"), std::nullopt);
    EXPECT_EQ(d.remove("absent"), std::nullopt);
    // A non-empty folder where the file goes: the atomic replacement fails even for root.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "blocker");
    auto previous = setLogSink([](LogLevel, const std::string&) {});
    EXPECT_TRUE(d.set("ui.language", "zh-Hans").has_value());
    EXPECT_EQ(d.stringValue("ui.language"), "ja");
    EXPECT_TRUE(d.set("codex.responseAlerts", false).has_value());
    EXPECT_FALSE(d.value("codex.responseAlerts").has_value());
    EXPECT_TRUE(d.remove("ui.language").has_value());
    EXPECT_EQ(d.stringValue("ui.language"), "ja");
    setLogSink(previous);
}

TEST(SerialQueueTest, SyncOntoAStoppedQueueFailsAtOnce) {
    SerialQueue q("test.stopped");
    q.stop();
    EXPECT_THROW(q.sync([] { return 1; }), SerialQueue::Stopped);
    q.stop();  // idempotent
}

TEST(SerialQueueTest, SyncWaitingWhenTheQueueStopsIsReleased) {
    SerialQueue q("test.stopping");
    std::promise<void> release;
    std::promise<void> blocking;
    q.post([&] {
        blocking.set_value();
        release.get_future().wait();
    });
    blocking.get_future().wait();
    // Queued behind the blocked task, so it can only run if the queue goes on.
    auto waiter = std::async(std::launch::async, [&] { return q.sync([] { return 1; }); });
    std::thread stopper([&] { q.stop(); });
    while (!q.context().stopped()) std::this_thread::yield();
    release.set_value();
    stopper.join();
    EXPECT_THROW(waiter.get(), SerialQueue::Stopped);
}

TEST(SerialQueueTest, RunsInOrderAndKnowsItsThread) {
    SerialQueue q("test.queue");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) q.post([&order, i] { order.push_back(i); });
    bool onQueue = q.sync([&] { return q.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(q.isCurrent());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueueTest, SurvivesAThrowingTask) {
    SerialQueue q("test.throw");
    auto previous = setLogSink([](LogLevel, const std::string&) {});
    q.post([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(q.sync([] { return 7; }), 7);
    setLogSink(previous);
}
