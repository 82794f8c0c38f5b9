/*
 * Runs the real `hook` subcommand as a child process against FakeService, an in-process
 * BridgeServer that records each request. FakeService either replies with a chosen status and body
 * or holds the connection open. HookCommandTest builds an isolated environment pointed at the
 * fake's port, feeds the command argv, stdin and environment, and checks its exit code, stdout,
 * stderr and the requests that arrived. The tests cover forwarded headers, the `{}` answer on
 * every path without a decision, debug output, port parsing, a port held by another user, and the
 * order stamps kept in hook-order.sqlite, including concurrent use and repair of a damaged store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bridge/bridge_server.h"
#include "core/approvals/hook_order_stamp.h"
#include "core/approvals/sqlite_db.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace gavelink;
using namespace gavelink::testing;
using namespace std::chrono_literals;

namespace {

// Stands in for the application: records every request and answers with a fixed status/body.
class FakeService {
public:
    // The server is driven on its own serial queue; every server call below goes through
    // queue_->sync so it runs on that queue.
    FakeService() : queue_(std::make_shared<SerialQueue>("test.fake-service")), server_(std::make_shared<BridgeServer>(queue_)) {
        server_->advertise = false;
        std::promise<uint16_t> ready;
        // ready is a local promise captured by reference. onReady is cleared on the queue once the
        // port arrives, so no later callback can touch the promise after the constructor returns.
        server_->onReady = [&](uint16_t p) { ready.set_value(p); };
        // Records each request under mutex_, because the test thread reads requests_ and changes
        // status_ at the same time. A status of 0 or less parks the connection in held_ with no
        // reply, leaving the hook waiting.
        server_->onRequest = [this](HTTPRequest request, std::shared_ptr<HTTPConnection> c) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (status_ > 0) c->respond(status_, body_);
            else held_.push_back(c);  // never answered
        };
        queue_->sync([&] { server_->start(0, false); });
        port_ = ready.get_future().get();
        queue_->sync([&] { server_->onReady = nullptr; });
    }
    ~FakeService() {
        // Held connections are dropped and the server is stopped on its queue before the queue
        // itself stops.
        queue_->sync([&] {
            held_.clear();
            server_->stop();
        });
        queue_->stop();
    }
    // Applies only to requests that arrive afterwards.
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    // Returns a copy taken under the lock, so it is consistent even while hooks are still posting.
    std::vector<HTTPRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    uint16_t port() const { return port_; }

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<BridgeServer> server_;
    uint16_t port_ = 0;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_ = "{}";
    std::vector<HTTPRequest> requests_;
    std::vector<std::shared_ptr<HTTPConnection>> held_;
};

class HookCommandTest : public ::testing::Test {
protected:
    CommandResult hook(const std::vector<std::string>& args, const std::string& input = "{\"cwd\":\"/p\"}",
                       std::map<std::string, std::string> extra = {}) {
        // Starts from the isolated environment; extra entries overwrite its values, as the
        // GAVELINK_PORT overrides below do.
        auto env = isolatedEnvironment(dir.path().string(), service.port());
        for (auto& [k, v] : extra) env[k] = v;
        // argv is the executable, "hook", then args; for example {"claude","Stop"} gives
        // `GAVELINK_EXE hook claude Stop`.
        std::vector<std::string> argv = {GAVELINK_EXE, "hook"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv, input, env);
    }
    TempDir dir;
    FakeService service;
};

}  // namespace

TEST_F(HookCommandTest, ForwardsTheBodyAndPrintsTheAnswerVerbatim) {
    const std::string decision =
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
    service.answer(200, decision);
    // The entrypoint value is padded with spaces and a newline, and the forwarded header below is
    // "cli", so the value is trimmed before it is sent.
    auto r = hook({"claude", "PermissionRequest"}, R"({"cwd":"/p","tool_name":"Bash"})",
                  {{"CLAUDE_CODE_ENTRYPOINT", "  cli \n"}, {"CLAUDE_CODE_EXECPATH", "/opt/claude/bin/claude"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, decision);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& req = requests[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/hooks/claude/PermissionRequest");
    EXPECT_EQ(req.body, R"({"cwd":"/p","tool_name":"Bash"})");
    // Header names are looked up in lower case.
    EXPECT_EQ(req.headers.at("content-type"), "application/json");
    EXPECT_EQ(req.headers.at("x-gavelink-entrypoint"), "cli");
    EXPECT_EQ(req.headers.at("x-gavelink-claude-exec"), "/opt/claude/bin/claude");
    auto stamp = HookOrderStamp::parse(req.headers.at("x-gavelink-hook-order"));
    ASSERT_TRUE(stamp.has_value());
    // The first stamped hook in a fresh home gets sequence 1.
    EXPECT_EQ(stamp->sequence, 1);
}

TEST_F(HookCommandTest, EveryPathWithoutADecisionPrintsEmptyObject) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string body;
        size_t requests;  // how many reach the service
    };
    // The first five cases never reach the service: a missing event, no arguments, agent "gemini",
    // SessionStart, and lower-case "stop". The last three cases reach it but get an empty body, a
    // 403 or a 404, and none of these carries a decision.
    const Case cases[] = {
        {{"claude"}, 200, "{\"x\":1}", 0},
        {{}, 200, "{\"x\":1}", 0},
        {{"gemini", "Stop"}, 200, "{\"x\":1}", 0},
        {{"claude", "SessionStart"}, 200, "{\"x\":1}", 0},
        {{"claude", "stop"}, 200, "{\"x\":1}", 0},
        {{"claude", "Stop"}, 200, "", 1},
        {{"claude", "Stop"}, 403, "{\"reason\":\"loopback_required\"}", 1},
        {{"codex", "Stop"}, 404, "{\"error\":\"not found\"}", 1},
    };
    // A running total, because service.requests() keeps growing across cases.
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + std::to_string(c.status));
        service.answer(c.status, c.body);
        auto r = hook(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "{}");
        expected += c.requests;
        EXPECT_EQ(service.requests().size(), expected);
    }
}

TEST_F(HookCommandTest, DebugLinesOnlyWhenAsked) {
    auto quiet = hook({"claude"});
    EXPECT_EQ(quiet.err, "");
    // With GAVELINK_HOOK_DEBUG=1, stderr gets the no-op reason and the final reply; without it,
    // stderr stays empty.
    auto loud = hook({"claude"}, "", {{"GAVELINK_HOOK_DEBUG", "1"}});
    EXPECT_EQ(loud.err, "[gavelink-hook] no-op: expected `hook <agent> <event>`, got [\"claude\"]\n"
                        "[gavelink-hook] replying {} (no decision)\n");
    // Level 2 adds the agent/event line with the cwd and the raw stdin payload.
    auto payload = hook({"codex", "Stop"}, R"({"cwd":"/w"})", {{"GAVELINK_HOOK_DEBUG", "2"}});
    EXPECT_NE(payload.err.find("[gavelink-hook] codex/Stop cwd=/w\n"), std::string::npos);
    EXPECT_NE(payload.err.find("[gavelink-hook] payload {\"cwd\":\"/w\"}\n"), std::string::npos);
}

TEST_F(HookCommandTest, SessionEndTakesNoStampAndRelativeExecPathIsDropped) {
    // A relative exec path is not forwarded; the first test shows that an absolute one is.
    auto r = hook({"claude", "SessionEnd"}, "{}", {{"CLAUDE_CODE_EXECPATH", "bin/claude"}});
    EXPECT_EQ(r.exitCode, 0);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.count("x-gavelink-hook-order"), 0u);
    EXPECT_EQ(requests[0].headers.count("x-gavelink-claude-exec"), 0u);
    EXPECT_EQ(requests[0].headers.count("x-gavelink-entrypoint"), 0u);
    // SessionEnd takes no stamp, so the order store file is never even created.
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Gavelink" / "hook-order.sqlite"));
    // Codex sends neither Claude header.
    hook({"codex", "Interrupt"}, "{}", {{"CLAUDE_CODE_ENTRYPOINT", "cli"}, {"CLAUDE_CODE_EXECPATH", "/x/claude"}});
    requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/hooks/codex/Interrupt");
    EXPECT_EQ(requests[1].headers.count("x-gavelink-entrypoint"), 0u);
    EXPECT_EQ(requests[1].headers.count("x-gavelink-claude-exec"), 0u);
    // The Codex request is stamped, so the missing stamp above comes from the SessionEnd event and
    // not from the store.
    EXPECT_EQ(requests[1].headers.count("x-gavelink-hook-order"), 1u);
}

TEST_F(HookCommandTest, BadPortValuesFallBackToTheDefault) {
    // Out-of-range, non-numeric, negative and empty values all fall back to port 37645 as the
    // debug line shows, so none of these four requests reaches the fake service.
    for (const char* port : {"70000", "abc", "-1", ""}) {
        SCOPED_TRACE(port);
        auto r = hook({"claude", "Stop"}, "{}", {{"GAVELINK_PORT", port}, {"GAVELINK_HOOK_DEBUG", "1"}});
        EXPECT_EQ(r.out, "{}");
        EXPECT_NE(r.err.find("POST http://127.0.0.1:37645/hooks/claude/Stop (port from GAVELINK_PORT)"), std::string::npos);
    }
    // A leading plus sign is accepted: "+" followed by the service port is parsed as that port,
    // and this is the one request the service records.
    auto r = hook({"claude", "Stop"}, "{}", {{"GAVELINK_PORT", "+" + std::to_string(service.port())}});
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(HookCommandTest, NoServiceAnswersAtOnce) {
    // A freshly picked free port has no listener, so the connection fails at once and the hook
    // answers {} well inside its time limit.
    auto r = hook({"claude", "PermissionRequest"}, "{}", {{"GAVELINK_PORT", std::to_string(freePort())}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "{}");
    EXPECT_FALSE(r.timedOut);
}

TEST_F(HookCommandTest, ParallelHooksGetConsecutiveStamps) {
    std::vector<std::future<CommandResult>> runs;
    // Six hook processes run at once and contend for the same order store.
    for (int i = 0; i < 6; ++i) runs.push_back(std::async(std::launch::async, [&] { return hook({"codex", "UserPromptSubmit"}); }));
    for (auto& r : runs) EXPECT_EQ(r.get().exitCode, 0);
    // A hook that waits longer than the store's busy timeout goes unstamped by design (under a
    // heavily loaded machine that can happen); every stamp that was taken is unique and they
    // count up from one without a gap.
    std::vector<int64_t> sequences;
    std::string stream;
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 6u);
    for (auto& req : requests) {
        auto header = req.headers.find("x-gavelink-hook-order");
        if (header == req.headers.end()) continue;
        auto stamp = HookOrderStamp::parse(header->second);
        ASSERT_TRUE(stamp.has_value());
        // The first stamp fixes the stream id; every other stamp must share it.
        if (stream.empty()) stream = stamp->streamId;
        EXPECT_EQ(stamp->streamId, stream);
        sequences.push_back(stamp->sequence);
    }
    // At least two stamps are required, so the check still means something when some hooks went
    // unstamped.
    ASSERT_GE(sequences.size(), 2u);
    std::sort(sequences.begin(), sequences.end());
    // After sorting, the stamps must be exactly 1..n; for example, five stamped hooks must give
    // 1,2,3,4,5, and any repeat or gap fails.
    for (size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], static_cast<int64_t>(i + 1));
}

TEST_F(HookCommandTest, RefusesAPortHeldByAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const uint16_t port = freePort();
    pid_t child = ::fork();
    if (child == 0) {
        // The child switches to a non-root gid and uid before binding, so the listening socket is
        // owned by another user. Any failure exits with status 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(1);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binds loopback at the chosen port and listens, but never accepts.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) _exit(1);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        _exit(0);
    }
    char c;
    // Blocks until the child reports that its listener is up.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The body carries a "secret" field. The hook must notice the foreign owner and close without
    // sending it, still answering {}.
    auto r = hook({"claude", "PermissionRequest"}, "{\"secret\":1}",
                  {{"GAVELINK_PORT", std::to_string(port)}, {"GAVELINK_HOOK_DEBUG", "1"}});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(r.out, "{}");
    EXPECT_FALSE(r.timedOut);  // the listener never accepts; the hook closes without sending
    EXPECT_NE(r.err.find("held by another user"), std::string::npos) << r.err;
}

TEST_F(HookCommandTest, ADamagedOrderFileIsReplaced) {
    const auto file = dir / "data" / "Gavelink" / "hook-order.sqlite";
    // Two kinds of damage: 4096 bytes of 'x', and a file that starts with the SQLite header string
    // and a NUL byte but continues with junk.
    for (const std::string damage : {std::string(4096, 'x'), std::string("SQLite format 3") + std::string(1, '\0') + std::string(200, 'z')}) {
        writeFile(file, damage);
        auto r = hook({"claude", "Stop"}, "{}", {{"GAVELINK_HOOK_DEBUG", "1"}});
        EXPECT_EQ(r.out, "{}");
        EXPECT_NE(r.err.find("[gavelink-hook] hook order store was damaged; started a new file\n"), std::string::npos)
            << r.err;
        auto stamp = HookOrderStamp::parse(service.requests().back().headers.at("x-gavelink-hook-order"));
        ASSERT_TRUE(stamp);
        // The replacement file starts counting again at 1.
        EXPECT_EQ(stamp->sequence, 1);
    }
}

TEST_F(HookCommandTest, ParallelHooksReplaceADamagedOrderFileOnce) {
    // Many hooks find the same damaged file at once: exactly one new stream starts, and the stamps
    // taken from it count up from one without a gap or a repeat.
    const auto file = dir / "data" / "Gavelink" / "hook-order.sqlite";
    std::set<std::string> streams;
    // Ten rounds; each re-damages the file and then runs twelve hooks together.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        writeFile(file, std::string(4096, 'x'));
        const size_t before = service.requests().size();
        std::vector<std::future<CommandResult>> runs;
        for (int i = 0; i < 12; ++i)
            runs.push_back(std::async(std::launch::async, [&] { return hook({"codex", "UserPromptSubmit"}); }));
        for (auto& r : runs) EXPECT_EQ(r.get().exitCode, 0);
        auto requests = service.requests();
        // All twelve requests must arrive, whether or not they were stamped.
        ASSERT_EQ(requests.size(), before + 12);
        std::set<std::string> roundStreams;
        std::vector<int64_t> sequences;
        for (size_t i = before; i < requests.size(); ++i) {
            auto header = requests[i].headers.find("x-gavelink-hook-order");
            if (header == requests[i].headers.end()) continue;  // waited past the busy timeout
            auto stamp = HookOrderStamp::parse(header->second);
            ASSERT_TRUE(stamp.has_value());
            roundStreams.insert(stamp->streamId);
            sequences.push_back(stamp->sequence);
        }
        // A single stream id across all stamps means exactly one hook replaced the file.
        ASSERT_EQ(roundStreams.size(), 1u);
        // insert returns false when this round's stream equals an earlier round's, which would
        // mean the damaged file was not renewed.
        EXPECT_TRUE(streams.insert(*roundStreams.begin()).second) << "the damaged file was not replaced";
        std::sort(sequences.begin(), sequences.end());
        ASSERT_GE(sequences.size(), 2u);
        for (size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], static_cast<int64_t>(i + 1));
    }
}

TEST_F(HookCommandTest, UnreadableOrderRowStartsANewStream) {
    // The first hook creates the store and its row, so both can be read back.
    ASSERT_EQ(hook({"codex", "Stop"}).exitCode, 0);
    const auto file = dir / "data" / "Gavelink" / "hook-order.sqlite";
    std::string oldStream;
    {
        // Opens the store directly; the enclosing block closes it before the next hook runs.
        SQLiteDB db(file.string());
        oldStream = db.query("SELECT stream FROM hook_order WHERE id=1").at(0);
        // Writes an unparsable stream id and sequence 41. The next hook must not continue from 42;
        // it must start a new stream at 1.
        db.exec("UPDATE hook_order SET stream='not-a-uuid', sequence=41");
    }
    auto r = hook({"codex", "Stop"}, "{}", {{"GAVELINK_HOOK_DEBUG", "1"}});
    EXPECT_EQ(r.out, "{}");
    EXPECT_NE(r.err.find("[gavelink-hook] hook order store was unreadable; started a new stream\n"), std::string::npos)
        << r.err;
    auto again = hook({"codex", "Stop"});
    auto requests = service.requests();
    // Three requests: the setup hook, the repaired one and the one after it.
    ASSERT_EQ(requests.size(), 3u);
    auto repaired = HookOrderStamp::parse(requests[1].headers.at("x-gavelink-hook-order"));
    auto next = HookOrderStamp::parse(requests[2].headers.at("x-gavelink-hook-order"));
    ASSERT_TRUE(repaired && next);
    EXPECT_NE(repaired->streamId, oldStream);
    EXPECT_EQ(repaired->sequence, 1);
    EXPECT_EQ(next->streamId, repaired->streamId);
    // The following hook continues the new stream at 2.
    EXPECT_EQ(next->sequence, 2);
}
