#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "integrations/agent_config_backups.h"
#include "integrations/claude_settings_installer.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::fileMode;
using gavelink::testing::readFile;
using gavelink::testing::TempDir;
using gavelink::testing::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;

extern char** environ;

namespace {

const std::string kExe = "/opt/gavelink/bin/gavelink";

std::string fixture(const std::string& name) { return readFile(fs::path(GAVELINK_FIXTURES) / "integrations" / name); }

json entry(const std::string& command, const std::string& event) {
    return json{{"type", "command"}, {"command", command}, {"args", {"hook", "claude", event}}};
}

json settingsWith(std::initializer_list<std::tuple<std::string, std::string, std::string>> groups) {
    json hooks = json::object();
    for (const auto& [event, matcher, command] : groups) {
        hooks[event].push_back(json{{"matcher", matcher}, {"hooks", json::array({entry(command, event)})}});
    }
    return json{{"hooks", hooks}};
}

class ClaudeSettingsInstallerTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(configDir); }

    // The settings file with every entry of the program's executable taken out, and every group
    // or event left empty by that removed: what must survive any install.
    static json withoutOwnEntries(json object, const std::string& exe) {
        if (!object.contains("hooks") || !object["hooks"].is_object()) return object;
        json hooks = json::object();
        for (auto& [event, groups] : object["hooks"].items()) {
            if (!groups.is_array()) {
                hooks[event] = groups;
                continue;
            }
            json kept = json::array();
            for (auto group : groups) {
                if (group.is_object() && group.contains("hooks") && group["hooks"].is_array()) {
                    json entries = json::array();
                    for (const auto& e : group["hooks"])
                        if (!(e.is_object() && e.value("command", json()) == exe)) entries.push_back(e);
                    if (entries.empty()) continue;
                    group["hooks"] = entries;
                }
                kept.push_back(group);
            }
            if (!kept.empty()) hooks[event] = kept;
        }
        object.erase("hooks");
        if (!hooks.empty()) object["hooks"] = hooks;
        return object;
    }

    std::vector<std::string> backupNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(backupsRoot / "claude", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    }

    TempDir home;
    fs::path configDir = home / ".claude";
    fs::path settings = configDir / "settings.json";
    fs::path backupsRoot = home / "backups";
    ClaudeSettingsInstaller installer{configDir, kExe, backupsRoot};
};

}  // namespace

TEST(ClaudeSettingsInstallerBasicsTest, NamesAndPaths) {
    ClaudeSettingsInstaller installer("/home/a/.claude", kExe, fs::path("/tmp/b"));
    EXPECT_EQ(installer.agentName(), "Claude Code");
    EXPECT_EQ(installer.agentID(), "claude");
    EXPECT_EQ(installer.configPath(), fs::path("/home/a/.claude/settings.json"));
    EXPECT_EQ(installer.file().url(), fs::path("/home/a/.claude/settings.json"));
    EXPECT_EQ(installer.file().backupDirectory(), fs::path("/tmp/b/claude"));
    EXPECT_STREQ(InstallError::agentNotFound("/Users/a/.claude").what(), "No agent configuration at /Users/a/.claude");
}

TEST_F(ClaudeSettingsInstallerTest, MissingClaudeFolder) {
    fs::remove(configDir);
    EXPECT_EQ(installer.inspect(), InstallReport{});
    EXPECT_TRUE(installer.inspect().state.isAgentNotFound());
    try {
        installer.install(HookSelection::all(), false);
        ADD_FAILURE() << "no error";
    } catch (const InstallError& e) {
        EXPECT_EQ(e.kind(), InstallError::Kind::agentNotFound);
        EXPECT_EQ(std::string(e.what()), "No agent configuration at " + configDir.string());
    }
    EXPECT_FALSE(fs::exists(configDir));
    EXPECT_FALSE(fs::exists(backupsRoot));

    writeFile(configDir, "a file, not a folder");
    EXPECT_TRUE(installer.inspect().state.isAgentNotFound());
}

TEST_F(ClaudeSettingsInstallerTest, InspectReportsUnusableFiles) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        std::optional<InstallState> state;  // nothing: unreadable with any message
    };
    const Case cases[] = {
        {"missing", std::nullopt, InstallState::installed({})},
        {"empty", "", InstallState::installed({})},
        {"no hooks", "{\"model\":\"opus\"}", InstallState::installed({})},
        {"damaged", "{\"hooks\": {", std::nullopt},
        {"only spaces", "   ", std::nullopt},
        {"array", "[]", InstallState::unreadable("settings.json is not a JSON object")},
        {"hooks array", "{\"hooks\": []}", InstallState::unreadable("settings.json has an invalid hooks object")},
        {"hooks string", "{\"hooks\": \"x\"}", InstallState::unreadable("settings.json has an invalid hooks object")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(settings);
        if (c.content) writeFile(settings, *c.content);
        InstallReport report = installer.inspect();
        if (c.state) {
            EXPECT_EQ(report.state, *c.state);
        } else {
            EXPECT_TRUE(report.state.isUnreadable());
            EXPECT_FALSE(report.state.unreadableMessage().empty());
        }
        EXPECT_EQ(report.approvalConfiguration, ApprovalConfiguration::absent);
        EXPECT_TRUE(report.foreignCommands.empty());
        EXPECT_EQ(report.foreignSelection, HookSelection{});
    }
}

TEST_F(ClaudeSettingsInstallerTest, InstallRefusesUnusableFilesAndWritesNothing) {
    for (const char* content : {"{\"hooks\": {", "   ", "[]", "{\"hooks\": []}", "{\"hooks\": null}"}) {
        SCOPED_TRACE(content);
        writeFile(settings, content);
        EXPECT_ANY_THROW(installer.install(HookSelection::all(), false));
        EXPECT_ANY_THROW(installer.install(HookSelection::none(), true));
        EXPECT_EQ(readFile(settings), content);
    }
    writeFile(settings, "{\"hooks\": []}");
    try {
        installer.install(HookSelection::all(), false);
        ADD_FAILURE() << "no error";
    } catch (const InstallError& e) {
        EXPECT_EQ(e.kind(), InstallError::Kind::unreadable);
        EXPECT_STREQ(e.what(), "settings.json has an invalid hooks object");
    }
    EXPECT_TRUE(backupNames().empty());
}

TEST_F(ClaudeSettingsInstallerTest, InstallAllOnAMissingFileWritesTheSevenGroups) {
    EXPECT_EQ(installer.install(HookSelection::all(), false), ApplyResult::written(std::nullopt));
    EXPECT_EQ(readFile(settings), fixture("all_groups_settings.json"));
    EXPECT_EQ(fileMode(settings), 0600u);

    InstallReport report = installer.inspect();
    EXPECT_EQ(report.state, InstallState::installed(HookSelection::all()));
    EXPECT_EQ(report.approvalConfiguration, ApprovalConfiguration::complete);

    EXPECT_EQ(installer.install(HookSelection::all(), false), ApplyResult::unchanged());
    EXPECT_EQ(installer.install(HookSelection::all(), true), ApplyResult::unchanged());
    EXPECT_TRUE(backupNames().empty());
}

TEST_F(ClaudeSettingsInstallerTest, EachSelectionWritesItsGroups) {
    struct Case {
        const char* name;
        HookSelection selection;
        std::vector<std::string> events;
        ApprovalConfiguration approvals;
    };
    const Case cases[] = {
        {"connected", {.connected = true}, {"Stop"}, ApprovalConfiguration::absent},
        {"waiting", {.waiting = true}, {"Notification"}, ApprovalConfiguration::absent},
        {"questions", {.questions = true}, {"PreToolUse"}, ApprovalConfiguration::absent},
        {"approvals", {.approvals = true}, {"PermissionRequest", "SubagentStop"}, ApprovalConfiguration::complete},
        {"activity", {.activity = true}, {"SessionEnd", "UserPromptSubmit"}, ApprovalConfiguration::absent},
        {"connected and approvals", {.connected = true, .approvals = true}, {"PermissionRequest", "Stop", "SubagentStop"},
         ApprovalConfiguration::complete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(settings, "{\"model\":\"opus\"}");
        ASSERT_TRUE(installer.install(c.selection, false).isWritten());
        json written = json::parse(readFile(settings));
        EXPECT_EQ(written["model"], "opus");
        std::vector<std::string> events;
        for (auto& [event, groups] : written["hooks"].items()) {
            events.push_back(event);
            ASSERT_EQ(groups.size(), 1u);
            const json& e = groups[0]["hooks"][0];
            EXPECT_EQ(e["command"], kExe);
            EXPECT_EQ(e["args"], json({"hook", "claude", event}));
            EXPECT_EQ(e.contains("timeout"), event == "PermissionRequest");
        }
        EXPECT_EQ(events, c.events);
        InstallReport report = installer.inspect();
        EXPECT_EQ(report.state, InstallState::installed(c.selection));
        EXPECT_EQ(report.approvalConfiguration, c.approvals);
    }
}

TEST_F(ClaudeSettingsInstallerTest, RemovingEverything) {
    // Nothing to remove and no file: no file is made.
    EXPECT_EQ(installer.install(HookSelection::none(), false), ApplyResult::unchanged());
    EXPECT_FALSE(fs::exists(settings));

    // Only the program's own entries: "hooks" goes, the rest stays.
    ASSERT_TRUE(installer.install(HookSelection::all(), false).isWritten());
    json object = json::parse(readFile(settings));
    object["model"] = "opus";
    writeFile(settings, object.dump());
    ApplyResult result = installer.install(HookSelection::none(), false);
    ASSERT_TRUE(result.isWritten());
    EXPECT_EQ(readFile(settings), "{\n  \"model\" : \"opus\"\n}\n");
    ASSERT_TRUE(result.backup());
    EXPECT_EQ(readFile(*result.backup()), object.dump());
    EXPECT_EQ(installer.inspect().state, InstallState::installed({}));

    // An existing empty file becomes an empty object.
    writeFile(settings, "");
    EXPECT_TRUE(installer.install(HookSelection::none(), false).isWritten());
    EXPECT_EQ(readFile(settings), "{}\n");
}

TEST_F(ClaudeSettingsInstallerTest, HandEditedFileKeepsEverythingElse) {
    const std::string original = fixture("hand_edited_settings.json");
    writeFile(settings, original);

    InstallReport before = installer.inspect();
    // The own Stop entry shares a group with another command and still counts; the own
    // PermissionRequest entry under "Bash" does not.
    EXPECT_EQ(before.state, InstallState::installed({.connected = true}));
    EXPECT_EQ(before.approvalConfiguration, ApprovalConfiguration::absent);

    ApplyResult result = installer.install(HookSelection::all(), false);
    ASSERT_TRUE(result.isWritten());
    ASSERT_TRUE(result.backup());
    EXPECT_EQ(readFile(*result.backup()), original);
    EXPECT_EQ(readFile(settings), fixture("hand_edited_settings.installed.json"));
    EXPECT_EQ(withoutOwnEntries(json::parse(readFile(settings)), kExe), withoutOwnEntries(json::parse(original), kExe));

    InstallReport after = installer.inspect();
    EXPECT_EQ(after.state, InstallState::installed(HookSelection::all()));
    EXPECT_EQ(after.approvalConfiguration, ApprovalConfiguration::complete);
    EXPECT_EQ(installer.install(HookSelection::all(), false), ApplyResult::unchanged());
    EXPECT_EQ(backupNames().size(), 1u);
}

TEST_F(ClaudeSettingsInstallerTest, OwnEntryUnderAnotherMatcherIsReplaced) {
    writeFile(settings, settingsWith({{"PermissionRequest", "Bash", kExe}}).dump());
    InstallReport report = installer.inspect();
    EXPECT_FALSE(report.state.installedSelection().approvals);
    EXPECT_EQ(report.approvalConfiguration, ApprovalConfiguration::absent);

    ASSERT_TRUE(installer.install({.approvals = true}, false).isWritten());
    json hooks = json::parse(readFile(settings))["hooks"];
    ASSERT_EQ(hooks["PermissionRequest"].size(), 1u);
    EXPECT_EQ(hooks["PermissionRequest"][0]["matcher"], "*");
    EXPECT_EQ(hooks["PermissionRequest"][0]["hooks"][0]["timeout"], 600);
}

TEST_F(ClaudeSettingsInstallerTest, PartialApprovalAndActivityEntries) {
    struct Case {
        const char* event;
        HookSelection selection;
        ApprovalConfiguration approvals;
    };
    const Case cases[] = {
        {"SubagentStop", {}, ApprovalConfiguration::cleanupOnly},
        {"PermissionRequest", {.approvals = true}, ApprovalConfiguration::permissionOnly},
        {"UserPromptSubmit", {}, ApprovalConfiguration::absent},
        {"SessionEnd", {}, ApprovalConfiguration::absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        writeFile(settings, settingsWith({{c.event, "*", kExe}}).dump());
        InstallReport report = installer.inspect();
        EXPECT_EQ(report.state, InstallState::installed(c.selection));
        EXPECT_EQ(report.approvalConfiguration, c.approvals);
    }
}

TEST_F(ClaudeSettingsInstallerTest, OtherCopiesAreReportedAndRemovedOnlyWithRepair) {
    const std::string oldCopy = "/home/me/old/gavelink";
    const std::string unrelated[] = {
        "/usr/bin/gavelink-helper",      // shares a prefix of the name only
        "/usr/bin/notgavelink",          // ends with the name
        "/opt/gavelink/bin/run-hook",    // the name is a folder in its path
        "/opt/gavelink/bin/gavelink --flag",
    };
    json object = settingsWith({{"Stop", "*", oldCopy}, {"PermissionRequest", "*", oldCopy}, {"Stop", "*", "/usr/bin/other"}});
    for (const auto& command : unrelated) object["hooks"]["Notification"].push_back({{"hooks", {entry(command, "Notification")}}});
    writeFile(settings, object.dump());

    InstallReport report = installer.inspect();
    EXPECT_EQ(report.state, InstallState::installed({}));
    EXPECT_EQ(report.foreignCommands, std::vector<std::string>{oldCopy});
    EXPECT_EQ(report.foreignSelection, (HookSelection{.connected = true, .approvals = true}));
    EXPECT_EQ(report.approvalConfiguration, ApprovalConfiguration::absent);

    ASSERT_TRUE(installer.install({.connected = true}, false).isWritten());
    EXPECT_EQ(installer.inspect().foreignCommands, std::vector<std::string>{oldCopy});

    ASSERT_TRUE(installer.install({.connected = true}, true).isWritten());
    report = installer.inspect();
    EXPECT_TRUE(report.foreignCommands.empty());
    EXPECT_EQ(report.foreignSelection, HookSelection{});
    EXPECT_EQ(report.state, InstallState::installed({.connected = true}));
    json hooks = json::parse(readFile(settings))["hooks"];
    EXPECT_FALSE(hooks.contains("PermissionRequest"));
    EXPECT_EQ(hooks["Notification"].size(), std::size(unrelated));
    ASSERT_EQ(hooks["Stop"].size(), 2u);
    EXPECT_EQ(hooks["Stop"][0]["hooks"][0]["command"], "/usr/bin/other");
    EXPECT_EQ(hooks["Stop"][1]["hooks"][0]["command"], kExe);
}

TEST_F(ClaudeSettingsInstallerTest, ForeignCommandsAreSortedWithoutDuplicates) {
    writeFile(settings, settingsWith({{"Stop", "*", "/b/gavelink"}, {"SessionEnd", "*", "/a/gavelink"},
                                      {"UserPromptSubmit", "*", "/b/gavelink"}})
                            .dump());
    InstallReport report = installer.inspect();
    EXPECT_EQ(report.foreignCommands, (std::vector<std::string>{"/a/gavelink", "/b/gavelink"}));
    EXPECT_EQ(report.foreignSelection, (HookSelection{.connected = true, .activity = true}));
}

TEST_F(ClaudeSettingsInstallerTest, RelativeExecutableIsNeverWritten) {
    writeFile(settings, "{}");
    for (const char* path : {"", "gavelink", "bin/gavelink", "./gavelink"}) {
        SCOPED_TRACE(path);
        ClaudeSettingsInstaller relative(configDir, path, backupsRoot);
        try {
            relative.install(HookSelection::all(), false);
            ADD_FAILURE() << "no error";
        } catch (const InstallError& e) {
            EXPECT_EQ(e.kind(), InstallError::Kind::executableUnknown);
        }
        EXPECT_EQ(readFile(settings), "{}");
    }
}

TEST_F(ClaudeSettingsInstallerTest, ConcurrentChangeIsMergedNotOverwritten) {
    writeFile(settings, "{\"model\":\"opus\"}");
    int replaces = 0;
    installer.file().setBeforeReplace([&] {
        // Claude Code saves a setting of its own while the install is under way.
        if (++replaces == 1) writeFile(settings, "{\"model\":\"opus\",\"theme\":\"dark\"}");
    });
    ASSERT_TRUE(installer.install({.connected = true}, false).isWritten());
    json object = json::parse(readFile(settings));
    EXPECT_EQ(object["theme"], "dark");
    EXPECT_EQ(object["hooks"]["Stop"][0]["hooks"][0]["command"], kExe);
    EXPECT_EQ(replaces, 2);
}

TEST_F(ClaudeSettingsInstallerTest, ClaudeCodeRunsTheHookCommandWithoutAShell) {
    // Claude Code starts "command" with "args" as the argument vector; a fake program records
    // what it was given. Its path holds a blank and a quote, which no shell quoting protects here.
    fs::path exe = home / "Gave link's" / "gavelink";
    fs::path out = home / "argv.txt";
    writeFile(exe, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ARGV_OUT\"\n");
    ::chmod(exe.c_str(), 0755);
    ClaudeSettingsInstaller real(configDir, exe.string(), backupsRoot);
    ASSERT_TRUE(real.install(HookSelection::all(), false).isWritten());

    json hooks = json::parse(readFile(settings))["hooks"];
    ASSERT_EQ(hooks.size(), 7u);
    for (auto& [event, groups] : hooks.items()) {
        SCOPED_TRACE(event);
        const json& e = groups[0]["hooks"][0];
        EXPECT_EQ(e["type"], "command");
        std::vector<std::string> argv{e["command"].get<std::string>()};
        for (const auto& a : e["args"]) argv.push_back(a.get<std::string>());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ::setenv("ARGV_OUT", out.c_str(), 1);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ), 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(out), exe.string() + "\nhook\nclaude\n" + event + "\n");
    }
    ::unsetenv("ARGV_OUT");
}
