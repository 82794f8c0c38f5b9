#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include <nlohmann/json.hpp>

#include "integrations/codex_hook_trust_query.h"
#include "integrations/codex_hooks_installer.h"
#include "integrations/codex_trust_test_support.h"
#include "platform/child_process.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

using namespace gavelink;
using gavelink::testing::processesWithEnvironment;
using gavelink::testing::readFile;
using gavelink::testing::ScopedEnvironment;
using gavelink::testing::TempDir;
using gavelink::testing::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;
using Failure = CodexHookTrustQuery::Failure;

namespace {

const fs::path kFakeCodex = fs::path(GAVELINK_FIXTURES) / "integrations" / "fake_codex.sh";

void makeExecutable(const fs::path& path, const std::string& text = "#!/bin/sh\n") {
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

// Nothing started for `configDir` may still run; killed processes may take a moment to go.
::testing::AssertionResult nothingLeft(const fs::path& configDir) {
    const std::string entry = "CODEX_HOME=" + configDir.string();
    for (int i = 0; i < 200; ++i) {
        if (processesWithEnvironment(entry).empty()) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::testing::AssertionFailure() << processesWithEnvironment(entry).size() << " processes left";
}

class CodexHookTrustQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(configDir);
        ASSERT_TRUE(installer.install(HookSelection::all(), false).isWritten());
        target = installer.trustTarget();
        setListing("untrusted");
        query.candidates = {kFakeCodex};
        // Generous, so that a busy machine never turns an answer into a time-out.
        query.timeout = std::chrono::seconds(20);
    }

    void setMode(const std::string& mode) { writeFile(configDir / "fake-codex.mode", mode); }
    // What Codex would list for the installed file, every hook with `trust`.
    void setListing(const std::string& trust) {
        json hooks = json::array();
        for (const auto& [event, command] : target.commands) {
            std::string listed = event;
            listed[0] = static_cast<char>(listed[0] - 'A' + 'a');
            hooks.push_back(json{{"key", "k"}, {"eventName", listed}, {"command", command},
                                 {"sourcePath", target.configFile.string()}, {"trustStatus", trust}, {"enabled", true}});
        }
        writeFile(configDir / "fake-listing.json",
                  json{{"data", json::array({json{{"cwd", configDir.string()}, {"hooks", hooks}, {"errors", json::array()}}})}}
                      .dump());
    }
    std::optional<Failure> sessionFailure() {
        try {
            CodexHookTrustQuery::session(kFakeCodex, configDir, query.outputLimit, query.timeout);
        } catch (const CodexHookTrustQuery::Error& e) {
            return e.failure();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected error: " << e.what();
        }
        return std::nullopt;
    }

    TempDir home;
    fs::path configDir = home / ".codex";
    CodexHooksInstaller installer{configDir, "/opt/gavelink/bin/gavelink", home / "backups"};
    CodexHookTrustTarget target;
    CodexHookTrustQuery query;
};

}  // namespace

TEST(CodexHookTrustDiscoveryTest, SearchesPathThenFixedFoldersOncePerFile) {
    TempDir dir;
    fs::path real = dir / "real";
    makeExecutable(real / "codex");
    makeExecutable(dir / "other" / "codex");
    fs::create_directories(dir / "links");
    fs::create_symlink(real / "codex", dir / "links" / "codex");
    writeFile(dir / "plain" / "codex", "not executable");
    fs::create_directories(dir / "folder" / "codex");
    makeExecutable(dir / "home" / ".local" / "bin" / "codex");
    makeExecutable(dir / "named" / "codex-beta");

    CodexHookTrustQuery::SearchLocations locations;
    locations.home = dir / "home";
    locations.pathVariable = "::bin:relative/dir:" + (dir / "plain").string() + ":" + (dir / "folder").string() + ":" +
                             (dir / "links").string() + ":" + (dir / "named").string() + ":" + real.string() + ":" +
                             (dir / "missing").string();
    locations.fixedFolders = {(dir / "other").string(), "~/.local/bin", real.string()};

    EXPECT_EQ(CodexHookTrustQuery::discover(locations),
              (std::vector<fs::path>{fs::canonical(real / "codex"), fs::canonical(dir / "other" / "codex"),
                                     fs::canonical(dir / "home" / ".local" / "bin" / "codex")}));

    locations.pathVariable.reset();
    locations.fixedFolders = {"bin", "~/nothing"};
    EXPECT_TRUE(CodexHookTrustQuery::discover(locations).empty());
}

TEST_F(CodexHookTrustQueryTest, AsksWithTheArgumentsFolderAndMessages) {
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::needsTrust);
    EXPECT_EQ(readFile(configDir / "fake-codex.args"),
              "app-server --listen stdio:// -c analytics.enabled=false -c features.apps=false "
              "-c features.code_mode=false -c features.code_mode_host=false\n");
    EXPECT_EQ(fs::path(readFile(configDir / "fake-codex.cwd")).string(), configDir.string() + "\n");
    EXPECT_EQ(readFile(configDir / "fake-codex.input"),
              "{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"gavelink_hook_trust\",\"version\":\"1\"}}}\n"
              "{\"method\":\"initialized\"}\n"
              "{\"id\":2,\"method\":\"hooks/list\",\"params\":{\"cwds\":[" + json(configDir.string()).dump() + "]}}\n");
    EXPECT_TRUE(nothingLeft(configDir));

    setListing("trusted");
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::trusted);
    setListing("modified");
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::modified);
}

TEST_F(CodexHookTrustQueryTest, NoiseBeforeTheAnswerIsSkipped) {
    setMode("noise");
    setListing("trusted");
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::trusted);
    EXPECT_TRUE(nothingLeft(configDir));
}

TEST_F(CodexHookTrustQueryTest, FailuresEndAsUnavailableWithNothingLeft) {
    struct Case {
        const char* mode;
        Failure failure;
    };
    const Case cases[] = {
        {"silent", Failure::timeout},    // never answers
        {"stubborn", Failure::timeout},  // ignores termination as well
        {"grandchild", Failure::timeout},
        {"flood", Failure::outputLimit},
        {"error", Failure::protocolError},
        {"string", Failure::protocolError},
        {"quit", Failure::exited},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        setMode(c.mode);
        query.timeout = c.failure == Failure::timeout ? std::chrono::milliseconds(1000) : std::chrono::seconds(20);
        EXPECT_EQ(sessionFailure(), c.failure);
        EXPECT_TRUE(nothingLeft(configDir));
        EXPECT_EQ(query.run(target), CodexHookTrustStatus::unavailable);
        EXPECT_TRUE(nothingLeft(configDir));
    }
}

TEST_F(CodexHookTrustQueryTest, ChildGoneAtOnce) {
    setMode("exit");
    // Either the request cannot be written or the output ends first; both are failures.
    EXPECT_ANY_THROW(CodexHookTrustQuery::session(kFakeCodex, configDir, query.outputLimit, query.timeout));
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::unavailable);
}

TEST_F(CodexHookTrustQueryTest, OutputLimitCountsEveryByte) {
    setMode("flood");
    query.outputLimit = 4 * 1024 * 1024;
    setListing("trusted");
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::trusted);
}

TEST_F(CodexHookTrustQueryTest, EveryExecutableIsAskedAndCombined) {
    query.candidates = {kFakeCodex, home / "no-such-codex"};
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::needsTrust);
    setListing("trusted");
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::unavailable);
    query.candidates = {kFakeCodex, kFakeCodex};
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::trusted);
    EXPECT_EQ(readFile(configDir / "fake-codex.pids").size() > 0, true);

    query.candidates.clear();
    EXPECT_EQ(query.run(target), CodexHookTrustStatus::unavailable);
    EXPECT_THROW(CodexHookTrustQuery::session(home / "no-such-codex", configDir, query.outputLimit, query.timeout),
                 std::system_error);
}

TEST_F(CodexHookTrustQueryTest, AnNpmInstallNamedOnlyByTheLoginShellIsFoundAndRunsWithItsPath) {
    // npm's `codex` is a node script; both lie in folders that only the login files name.
    makeExecutable(home / "npm-global" / "bin" / "codex", "#!/usr/bin/env node\n");
    makeExecutable(home / "nvm" / "bin" / "node", "#!/bin/sh\nshift\nexec '" + kFakeCodex.string() + "' \"$@\"\n");
    writeFile(home / ".bash_profile", "export PATH=\"$HOME/npm-global/bin:$HOME/nvm/bin:$PATH\"\n");
    ScopedEnvironment environment({{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}});

    auto discovered = CodexHookTrustQuery::discovered("/bin/bash");
    EXPECT_EQ(discovered.candidates, std::vector<fs::path>{fs::canonical(home / "npm-global" / "bin" / "codex")});
    discovered.timeout = query.timeout;
    EXPECT_EQ(discovered.run(target), CodexHookTrustStatus::needsTrust);
    EXPECT_TRUE(nothingLeft(configDir));
}
