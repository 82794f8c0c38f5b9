#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "integrations/agent_config_backups.h"
#include "integrations/agent_config_file.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::fileMode;
using gavelink::testing::ManualClock;
using gavelink::testing::readFile;
using gavelink::testing::TempDir;
using gavelink::testing::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

timespec modificationTime(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

class AgentConfigFileTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path settings = dir / "settings.json";
    fs::path backups = dir / "backups" / "claude";
    AgentConfigFile file{settings, backups};
};

}  // namespace

TEST(AgentConfigFileFormatTest, PrettyPrintsWithSortedKeysSpacedColonsAndUnescapedSlashes) {
    json object = json::parse(R"({"b":{"z":[1,2.5,true,null],"a":"x/y"},"a":[],"c":{},"d":"é\n\u0001\"\\"})");
    EXPECT_EQ(AgentConfigFile::serialize(object),
              "{\n"
              "  \"a\" : [],\n"
              "  \"b\" : {\n"
              "    \"a\" : \"x/y\",\n"
              "    \"z\" : [\n"
              "      1,\n"
              "      2.5,\n"
              "      true,\n"
              "      null\n"
              "    ]\n"
              "  },\n"
              "  \"c\" : {},\n"
              "  \"d\" : \"é\\n\\u0001\\\"\\\\\"\n"
              "}\n");
    EXPECT_EQ(AgentConfigFile::serialize(json::object()), "{}\n");
}

TEST(AgentConfigFileFormatTest, KeepsLargeIntegersExactly) {
    json object = json::parse(R"({"big":9007199254740993,"neg":-9223372036854775808,"max":18446744073709551615})");
    EXPECT_EQ(AgentConfigFile::serialize(object),
              "{\n  \"big\" : 9007199254740993,\n  \"max\" : 18446744073709551615,\n  \"neg\" : -9223372036854775808\n}\n");
}

TEST_F(AgentConfigFileTest, ReadsObjectsAndRefusesEverythingElse) {
    writeFile(settings, "");
    EXPECT_EQ(file.readObject(), json::object());

    writeFile(settings, "   ");
    EXPECT_THROW(file.readObject(), json::parse_error);

    writeFile(settings, "{\"a\":");
    EXPECT_THROW(file.readObject(), json::parse_error);

    for (const char* notObject : {"[1, 2]", "\"text\"", "42", "null"}) {
        SCOPED_TRACE(notObject);
        writeFile(settings, notObject);
        try {
            file.readObject();
            ADD_FAILURE() << "no error";
        } catch (const InstallError& e) {
            EXPECT_EQ(e.kind(), InstallError::Kind::unreadable);
            EXPECT_STREQ(e.what(), "settings.json is not a JSON object");
        }
    }

    fs::remove(settings);
    EXPECT_THROW(file.readObject(), std::system_error);
}

TEST_F(AgentConfigFileTest, SameBytesAreNotWrittenAgain) {
    const json object = {{"model", "opus"}, {"path", "/a/b"}};
    writeFile(settings, AgentConfigFile::serialize(object));
    const timespec before = modificationTime(settings);

    EXPECT_EQ(file.writeObject(object, readFile(settings)), ApplyResult::unchanged());
    const timespec after = modificationTime(settings);
    EXPECT_EQ(before.tv_sec, after.tv_sec);
    EXPECT_EQ(before.tv_nsec, after.tv_nsec);
    EXPECT_FALSE(fs::exists(backups));
}

TEST_F(AgentConfigFileTest, HandFormattedFileIsRewrittenCanonicallyAfterABackup) {
    const std::string original = "{\"path\":\"a\\/b\",   \"model\" :\"opus\"}";
    writeFile(settings, original);
    ManualClock clock(Date::fromSecondsSince1970(1'750'000'000));
    file.setClock(clock.clock());

    json object = file.readObject();
    object["theme"] = "dark";
    ApplyResult result = file.writeObject(object, original);

    EXPECT_EQ(readFile(settings), "{\n  \"model\" : \"opus\",\n  \"path\" : \"a/b\",\n  \"theme\" : \"dark\"\n}\n");
    ASSERT_TRUE(result.isWritten());
    ASSERT_TRUE(result.backup());
    EXPECT_EQ(*result.backup(), backups / "settings.json.20250615-150640");
    EXPECT_EQ(readFile(*result.backup()), original);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"backups", "settings.json"}));
}

TEST_F(AgentConfigFileTest, NewFileIsPrivateAndHasNoBackup) {
    EXPECT_EQ(file.writeObject(json{{"a", 1}}, std::nullopt), ApplyResult::written(std::nullopt));
    EXPECT_EQ(readFile(settings), "{\n  \"a\" : 1\n}\n");
    EXPECT_EQ(fileMode(settings), 0600u);
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

TEST_F(AgentConfigFileTest, RewrittenFileKeepsItsMode) {
    for (unsigned mode : {0600u, 0640u, 0644u}) {
        SCOPED_TRACE(mode);
        writeFile(settings, "{}");
        ::chmod(settings.c_str(), mode);
        ASSERT_TRUE(file.writeObject(json{{"env", {{"API_KEY", "secret"}}}}, "{}").isWritten());
        EXPECT_EQ(fileMode(settings), mode);
    }
}

TEST_F(AgentConfigFileTest, SymlinkedFileIsReplacedAtItsTarget) {
    // A dotfile manager's layout: settings.json -> ../dotfiles/claude.json, written through a
    // relative link.
    TempDir home;
    fs::path real = home / "dotfiles" / "claude.json";
    writeFile(real, "{\"model\":\"opus\"}");
    ::chmod(real.c_str(), 0600);
    fs::create_directories(home / ".claude");
    fs::path link = home / ".claude" / "settings.json";
    fs::create_symlink("../dotfiles/claude.json", link);
    AgentConfigFile linked(link, home / "backups");
    ManualClock clock(Date::fromSecondsSince1970(1'750'000'000));
    linked.setClock(clock.clock());

    auto previous = linked.readBytes();
    ASSERT_TRUE(previous);
    json object = linked.parseObject(*previous);
    object["theme"] = "dark";
    ASSERT_TRUE(linked.writeObject(object, previous).isWritten());

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../dotfiles/claude.json");
    EXPECT_EQ(readFile(real), "{\n  \"model\" : \"opus\",\n  \"theme\" : \"dark\"\n}\n");
    EXPECT_EQ(fileMode(real), 0600u);
    EXPECT_EQ(namesIn(home / ".claude"), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(namesIn(home / "backups"), std::vector<std::string>{"settings.json.20250615-150640"});
    EXPECT_EQ(readFile(home / "backups" / "settings.json.20250615-150640"), "{\"model\":\"opus\"}");
}

TEST_F(AgentConfigFileTest, TemporaryFileLiesBesideTheTargetAndIsGoneAfterwards) {
    writeFile(settings, "{}");
    std::vector<std::string> seen;
    file.setBeforeReplace([&] { seen = namesIn(dir.path()); });
    ASSERT_TRUE(file.writeObject(json{{"a", 1}}, "{}").isWritten());

    // ".gavelink-<UUID>.tmp" and "settings.json": the backup comes only once the write is sure.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].starts_with(".gavelink-")) << seen[0];
    EXPECT_TRUE(seen[0].ends_with(".tmp")) << seen[0];
    EXPECT_EQ(seen[0].size(), std::string(".gavelink-").size() + 36 + 4);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"backups", "settings.json"}));
}

TEST_F(AgentConfigFileTest, FailedBackupLeavesTheFileAlone) {
    writeFile(settings, "{}");
    writeFile(dir / "backups", "a file where the backups folder should be");
    EXPECT_THROW(file.writeObject(json{{"a", 1}}, "{}"), std::system_error);
    EXPECT_EQ(readFile(settings), "{}");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"backups", "settings.json"}));
}

TEST_F(AgentConfigFileTest, ChangeMadeBeforeTheReplacementIsNeverOverwritten) {
    struct Case {
        const char* name;
        std::optional<std::string> previous;  // what the writer believes the file holds
        std::optional<std::string> meanwhile;  // what another program writes before the rename
    };
    const Case cases[] = {
        {"changed", "{}", "{\"model\":\"sonnet\"}"},
        {"created", std::nullopt, "{\"model\":\"sonnet\"}"},
        {"deleted", "{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(settings);
        if (c.previous) writeFile(settings, *c.previous);
        file.setBeforeReplace([&] {
            if (c.meanwhile) {
                writeFile(settings, *c.meanwhile);
            } else {
                fs::remove(settings);
            }
        });
        EXPECT_THROW(file.writeObject(json{{"a", 1}}, c.previous), AgentConfigConflict);
        if (c.meanwhile) {
            EXPECT_EQ(readFile(settings), *c.meanwhile);
        } else {
            EXPECT_FALSE(fs::exists(settings));
        }
        for (const auto& name : namesIn(dir.path())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

TEST_F(AgentConfigFileTest, UpdateRedoesTheEditOnTheNewBytes) {
    const std::string original = "{\"model\":\"opus\"}";
    const std::string theirs = "{\"model\":\"sonnet\",\"env\":{\"KEY\":\"v\"}}";
    writeFile(settings, original);
    int replaces = 0;
    file.setBeforeReplace([&] {
        if (++replaces == 1) writeFile(settings, theirs);
    });
    std::vector<json> editedFrom;
    ApplyResult result = file.update([&](const std::optional<json>& current) -> std::optional<json> {
        editedFrom.push_back(current.value());
        json next = *current;
        next["theme"] = "dark";
        return next;
    });

    ASSERT_EQ(editedFrom.size(), 2u);
    EXPECT_EQ(editedFrom[1], json::parse(theirs));
    EXPECT_EQ(json::parse(readFile(settings)), json::parse(R"({"model":"sonnet","env":{"KEY":"v"},"theme":"dark"})"));
    // The backup of the write that happened holds exactly the bytes that edit was based on.
    ASSERT_TRUE(result.backup());
    EXPECT_EQ(readFile(*result.backup()), theirs);
}

TEST_F(AgentConfigFileTest, OnlyTheWriteThatHappensLeavesABackup) {
    // Two lost races, then a write: one backup, of exactly the bytes that write replaced.
    writeFile(settings, "{\"n\":0}");
    ManualClock clock;
    file.setClock(clock.clock());
    int replaces = 0;
    file.setBeforeReplace([&] {
        clock.advance(60);  // distinct backup names, so that none could hide another
        if (++replaces < AgentConfigFile::kMaxAttempts) writeFile(settings, "{\"n\":" + std::to_string(replaces) + "}");
    });
    ApplyResult result = file.update([](const std::optional<json>& current) {
        json next = *current;
        next["mine"] = true;
        return std::optional<json>(next);
    });

    ASSERT_TRUE(result.backup());
    EXPECT_EQ(namesIn(backups), std::vector<std::string>{result.backup()->filename().string()});
    EXPECT_EQ(readFile(*result.backup()), "{\"n\":2}");
    EXPECT_EQ(json::parse(readFile(settings)), json::parse(R"({"n":2,"mine":true})"));
}

TEST_F(AgentConfigFileTest, UpdateGivesUpWhenTheFileKeepsChanging) {
    writeFile(settings, "{}");
    int replaces = 0;
    file.setBeforeReplace([&] { writeFile(settings, "{\"n\":" + std::to_string(++replaces) + "}"); });
    EXPECT_THROW(file.update([](const std::optional<json>& current) { return json{{"mine", true}}; }),
                 AgentConfigConflict);
    EXPECT_EQ(replaces, AgentConfigFile::kMaxAttempts);
    EXPECT_EQ(readFile(settings), "{\"n\":3}");
}

TEST_F(AgentConfigFileTest, UpdateWithNothingToWriteLeavesNoFile) {
    EXPECT_EQ(file.update([](const std::optional<json>&) { return std::nullopt; }), ApplyResult::unchanged());
    EXPECT_FALSE(fs::exists(settings));
}
