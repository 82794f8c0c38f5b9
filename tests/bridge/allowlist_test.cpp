/*
 * Tests Allowlist, which keeps project folders under Allowlist::kKey in a UserDefaults file. add
 * normalises paths and drops duplicates, and projectRoot maps a working directory to the deepest
 * listed folder that contains it by whole components. remove compares the text as given, and
 * unreadable stored values read as an empty list. Each test gets a fresh fixture whose defaults
 * file lies in its own temporary folder.
 */
#include <gtest/gtest.h>

#include "bridge/allowlist.h"
#include "platform/log.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::TempDir;

namespace {

struct AllowlistFixture : ::testing::Test {
    TempDir dir;
    // Shared with the allowlist, so the test can read and overwrite the very value the allowlist
    // uses.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
    Allowlist allowlist{defaults};
};

}  // namespace

TEST_F(AllowlistFixture, AddNormalisesAndSkipsDuplicates) {
    allowlist.add("/Users/me/src/");
    allowlist.add("/Users/me/src");
    allowlist.add("/Users/me//src/./");
    allowlist.add("/Users/me/other/../src/app");
    // Four adds leave two entries: the first three all normalise to /Users/me/src, and other/..
    // collapses to give /Users/me/src/app.
    EXPECT_EQ(allowlist.projects(), (std::vector<std::string>{"/Users/me/src", "/Users/me/src/app"}));
    EXPECT_EQ(defaults->value(Allowlist::kKey), nlohmann::json({"/Users/me/src", "/Users/me/src/app"}));
    EXPECT_EQ(allowlist.key(), "allowlist.projects");

    // A second store on the same file sees the list (it lives in the user defaults).
    UserDefaults reread(dir / "defaults.json");
    EXPECT_EQ(reread.stringArray("allowlist.projects"), allowlist.projects());
}

TEST_F(AllowlistFixture, ProjectRootMatching) {
    // The root and a repeated entry are added too; the repeat is dropped, so each case below shows
    // which listed folder wins.
    for (const char* p : {"/Users/me/src", "/Users/me/src/app", "/", "/Users/me/src/app"}) allowlist.add(p);
    struct Case {
        const char* cwd;
        std::optional<std::string> root;
    };
    // The directory is normalised before matching and compared by whole components: /Users/me/srcs
    // matches nothing, /Users/me/src/application falls back to /Users/me/src, and empty or
    // relative directories get no root even though / is listed.
    const Case cases[] = {
        {"/Users/me/src", "/Users/me/src"},
        {"/Users/me/src/lib", "/Users/me/src"},
        {"/Users/me/src/app/lib", "/Users/me/src/app"},
        {"/Users/me/src/app", "/Users/me/src/app"},
        {"/Users/me/src/application", "/Users/me/src"},
        {"/Users/me/srcs", std::nullopt},
        {"/Users/me/src/./app/", "/Users/me/src/app"},
        {"/Users/me/src/app/../application", "/Users/me/src"},
        {"/Users/me/src//app//x/", "/Users/me/src/app"},
        {"/Users/me", std::nullopt},
        {"/", "/"},
        {"//", "/"},
        {"/etc", std::nullopt},
        {"", std::nullopt},
        {"Users/me/src", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        EXPECT_EQ(allowlist.projectRoot(c.cwd), c.root);
    }
}

TEST_F(AllowlistFixture, FirstListedWinsAmongEqualEntries) {
    // Written by hand (the list is never re-normalised when read).
    defaults->set(Allowlist::kKey, nlohmann::json({"/a", "/a/b", "/a/b"}));
    // The repeated /a/b still resolves to /a/b, the deeper of the matches.
    EXPECT_EQ(allowlist.projectRoot("/a/b/c"), "/a/b");
    // Empty and relative entries never match, yet they do not stop the later /a from being found.
    defaults->set(Allowlist::kKey, nlohmann::json({"", "relative", "/a"}));
    EXPECT_EQ(allowlist.projectRoot("/x/y"), std::nullopt);
    EXPECT_EQ(allowlist.projectRoot("/a/z"), "/a");
}

TEST_F(AllowlistFixture, RemoveAlwaysRewrites) {
    // Removing an absent entry still writes the key, leaving an empty array.
    allowlist.remove("/nowhere");
    EXPECT_EQ(defaults->value(Allowlist::kKey), nlohmann::json::array());

    allowlist.add("/a");
    allowlist.add("/b");
    allowlist.remove("/a/");  // compared as given: nothing removed
    EXPECT_EQ(allowlist.projects(), (std::vector<std::string>{"/a", "/b"}));
    allowlist.remove("/a");
    EXPECT_EQ(allowlist.projects(), (std::vector<std::string>{"/b"}));
}

TEST_F(AllowlistFixture, UnreadableStoredValueIsAnEmptyList) {
    // A plain string, an array holding a number, and an object all read as no projects.
    for (const auto& stored : {nlohmann::json("/a"), nlohmann::json({"/a", 3}), nlohmann::json::object()}) {
        defaults->set(Allowlist::kKey, stored);
        EXPECT_TRUE(allowlist.projects().empty()) << stored.dump();
        EXPECT_EQ(allowlist.projectRoot("/a"), std::nullopt) << stored.dump();
    }
    // Adding after that replaces the unreadable value with a fresh one-entry list.
    allowlist.add("/a");
    EXPECT_EQ(allowlist.projects(), (std::vector<std::string>{"/a"}));
}

TEST_F(AllowlistFixture, UnsavedChangesAreReportedAndNotListed) {
    // add returns nullopt when the save succeeds and a value when it fails.
    EXPECT_EQ(allowlist.add("/a"), std::nullopt);
    // A non-empty folder where the preferences file goes: no write can replace it.
    std::filesystem::remove(defaults->file());
    std::filesystem::create_directories(defaults->file() / "blocker");
    // The failed writes log; the sink is silenced while they run and restored afterwards.
    auto previous = setLogSink([](LogLevel, const std::string&) {});
    EXPECT_TRUE(allowlist.add("/b").has_value());
    EXPECT_TRUE(allowlist.remove("/a").has_value());
    setLogSink(previous);
    // Neither the failed add of /b nor the failed remove of /a shows in the list.
    EXPECT_EQ(allowlist.projects(), (std::vector<std::string>{"/a"}));
}
