#include <gtest/gtest.h>

#include "core/approvals/completion.h"
#include "core/approvals/text_shortening.h"
#include "platform/unicode.h"

using namespace gavelink;

namespace {

std::string repeat(const std::string& unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

Completion completion(std::string reply) {
    return {"cmpl_2b8e1f3a-7c4d-4e5f-9a0b-1c2d3e4f5a6b", "sess-1", "claude", "/home/me/proj",
            "responded", std::move(reply), Date::fromSecondsSince1970(1741064767)};
}


// A prefix cut between clusters leaves the text's clusters before it intact.
bool endsOnClusterBoundary(const std::string& whole, const std::string& prefix) {
    const auto ends = graphemeEnds(whole, graphemeCount(prefix) + 1);
    return prefix.empty() || std::find(ends.begin(), ends.end(), prefix.size()) != ends.end();
}

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // one cluster, 25 bytes
const std::string kCombined = "e\u0301\u0323\u0308";  // one cluster with three combining marks

}  // namespace

TEST(TextShorteningTest, JSONSizeCountsEscapes) {
    EXPECT_EQ(jsonSize(""), 0);
    EXPECT_EQ(jsonSize("abc"), 3);
    EXPECT_EQ(jsonSize("\""), 2);
    EXPECT_EQ(jsonSize("\\"), 2);
    EXPECT_EQ(jsonSize("\n"), 2);
    EXPECT_EQ(jsonSize(std::string(1, '\x01')), 6);
    EXPECT_EQ(jsonSize("/"), 1);
    EXPECT_EQ(jsonSize("\u00e9"), 2);
    EXPECT_EQ(jsonSize("\xff"), INT64_MAX);
}

TEST(TextShorteningTest, TruncatedUTF8Cases) {
    struct Case {
        const char* name;
        std::string text;
        int64_t budget;
        std::string preview;
        std::optional<std::string> full;
    };
    const std::string ascii201 = std::string(201, 'a');
    const std::string letters = std::string(20000, 'b');
    const Case cases[] = {
        {"short reply fits whole", std::string(150, 'x'), 48000, std::string(150, 'x'), std::nullopt},
        {"empty reply", "", 48000, "", std::nullopt},
        {"empty reply, negative budget", "", -5, "", std::nullopt},
        {"zero budget", "hello", 0, "", std::nullopt},
        {"negative budget", "hello", -100, "", std::nullopt},
        {"201 characters", ascii201, 48000, std::string(200, 'a'), ascii201},
        {"long reply is cut", letters, 48000, std::string(200, 'b'), std::string(16381, 'b') + "\u2026"},
        {"smaller budget cuts shorter", letters, 1200, std::string(200, 'b'), std::string(997, 'b') + "\u2026"},
        {"room of 3 bytes gives no full text", std::string(300, 'c'), 203, std::string(200, 'c'), std::nullopt},
        {"room of 0 bytes gives no full text", std::string(300, 'c'), 200, std::string(200, 'c'), std::nullopt},
        {"room of 4 bytes gives a one-letter cut", std::string(300, 'c'), 204, std::string(200, 'c'), "c\u2026"},
        {"budget smaller than the preview", std::string(300, 'd'), 50, std::string(50, 'd'), std::nullopt},
        {"trailing blanks dropped before the ellipsis", std::string(200, 'e') + "   \n\u3000" + std::string(400, 'f'),
         411, std::string(200, 'e'), std::string(200, 'e') + "\u2026"},
        {"escapes count in the preview", repeat("\"", 300), 48000, repeat("\"", 200), repeat("\"", 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [preview, full] = truncatedUTF8(c.text, c.budget);
        EXPECT_EQ(preview, c.preview);
        EXPECT_EQ(full, c.full);
    }
}

TEST(TextShorteningTest, PreviewStaysWithinItsCapsAndClusters) {
    const std::string texts[] = {
        repeat(kFamily, 400),
        repeat(kCombined, 3000),
        repeat(std::string(1, '\x01'), 5000),  // each takes 6 bytes as JSON
        repeat("\"\\\n", 3000),
        repeat("\u00e9\U0001F600a", 500),
        repeat("\r\n", 400),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 12));
        auto [preview, full] = truncatedUTF8(text, 48000);
        EXPECT_LE(jsonSize(preview), kPreviewByteCap);
        EXPECT_LE(graphemeCount(preview), kPreviewCharacters);
        EXPECT_TRUE(text.starts_with(preview));
        EXPECT_TRUE(endsOnClusterBoundary(text, preview));
        ASSERT_TRUE(full);
        if (*full != text) {
            ASSERT_TRUE(full->size() >= 3 && full->compare(full->size() - 3, 3, "\u2026") == 0);
            const std::string body = full->substr(0, full->size() - 3);
            EXPECT_TRUE(text.starts_with(body));
            EXPECT_TRUE(endsOnClusterBoundary(text, body));
            EXPECT_LE(body.size(), static_cast<size_t>(kShortenedFullTextCap));
        }
    }
    // A cluster bigger than the whole cap is left out rather than split.
    const std::string oneHugeCluster = "a" + repeat("\u0301", 5000);
    auto [preview, full] = truncatedUTF8(oneHugeCluster + "b", 48000);
    EXPECT_EQ(preview, "");
    EXPECT_TRUE(full);
}

TEST(TextShorteningTest, CompletionItemFitsTheBudgetWhenReEncoded) {
    const std::string replies[] = {
        std::string(20000, 'z'),
        std::string(150, 'z'),
        repeat(kFamily, 5000),
        repeat(kCombined, 20000),
        repeat("\"\\", 30000),
        repeat(std::string(1, '\x1f'), 30000),
        repeat("line\n", 10000),
        repeat("\u00e9\u4e2d\U0001F600 ", 20000),
        std::string(16384, 'q'),
        std::string(16385, 'q'),
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.substr(0, 12) + " (" + std::to_string(reply.size()) + " bytes)");
        auto c = completion(reply);
        auto item = c.attentionDetailJSON(AttentionDetail::kTaskCompleted, std::string("/home/me/proj"));
        const std::string encoded = item.toJSON().dump();
        EXPECT_LE(encoded.size(), static_cast<size_t>(kAttentionItemBudget));
        EXPECT_EQ(item.kind, "task.completed");
        EXPECT_EQ(item.projectRoot, "/home/me/proj");
        EXPECT_FALSE(item.state || item.decision || item.reason || item.resolvedAt);
        EXPECT_TRUE(reply.starts_with(item.detail));
        if (item.detail == reply) {
            EXPECT_FALSE(item.fullDetail);
        }
    }

    // 20000 letters: the cut keeps 16381 letters and the ellipsis.
    auto item = completion(std::string(20000, 'z')).attentionDetailJSON("task.completed", std::nullopt);
    EXPECT_EQ(item.detail, std::string(200, 'z'));
    ASSERT_TRUE(item.fullDetail);
    EXPECT_EQ(*item.fullDetail, std::string(16381, 'z') + "\u2026");
    EXPECT_EQ(item.fullDetail->size(), 16384u);

    // A title that uses up the budget leaves no room for any of the reply.
    auto big = completion("reply");
    big.title = std::string(48200, 't');
    auto squeezed = big.attentionDetailJSON("task.completed", std::nullopt);
    EXPECT_EQ(squeezed.detail, "");
    EXPECT_FALSE(squeezed.fullDetail);

    // A title the encoder refuses counts as 49152 bytes: a negative budget, nothing of the reply.
    auto broken = completion("reply");
    broken.title = "\xff";
    auto refused = broken.attentionDetailJSON("task.completed", std::nullopt);
    EXPECT_EQ(refused.detail, "");
    EXPECT_FALSE(refused.fullDetail);
}

TEST(TextShorteningTest, CompletionJSON) {
    auto c = completion("done");
    c.sessionId.reset();
    EXPECT_EQ(c.toJSON().dump(), R"({"id":"cmpl_2b8e1f3a-7c4d-4e5f-9a0b-1c2d3e4f5a6b","agent":"claude",)"
                                 R"("cwd":"/home/me/proj","title":"responded","reply":"done",)"
                                 R"("createdAt":"2025-03-04T05:06:07Z"})");
    EXPECT_EQ(Completion::fromJSON(nlohmann::json::parse(c.toJSON().dump())), c);
    auto j = c.toJSON();
    j.erase("reply");
    EXPECT_THROW(Completion::fromJSON(nlohmann::json::parse(j.dump())), DecodingError);
}

TEST(TextShorteningTest, AbbreviatedPath) {
    struct Case {
        const char* path;
        std::optional<std::string> root;
        const char* expected;
    };
    const Case cases[] = {
        {"/Users/a/proj/src/app", "/Users/a/proj", "proj/\u2026/app"},
        {"/Users/a/proj/src", "/Users/a/proj", "proj/src"},
        {"/Users/a/proj", "/Users/a/proj", "proj"},
        {"/Users/a/proj/", "/Users/a/proj/", "proj"},
        {"/Users/a/proj/./src//", "/Users/a/proj", "proj/src"},
        {"/Users/a/proj/src/../lib", "/Users/a/proj", "proj/lib"},
        {"/Users/a/proj/src", "/", "src"},
        {"/Users/a/proj/src", "Users/a/proj", "src"},
        {"Users/a/proj/src", "/Users/a/proj", "src"},
        {"/Users/a/proj/src", std::nullopt, "src"},
        {"/Users/a/project", "/Users/a/proj", "project"},
        {"/", "/", "/"},
        {"", "/x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.root.value_or("(none)"));
        EXPECT_EQ(abbreviatedPath(c.path, c.root), c.expected);
    }
}
