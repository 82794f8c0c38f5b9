// The whole road of an agent's hook: the real hook command posting to a started bridge, the
// approval waiting on the bridge, and the decision, time-out or end of turn coming back.
#include <gtest/gtest.h>

#include <future>

#include "core/approvals/approval_lifecycle.h"
#include "core/approvals/hook_order_stamp.h"
#include "core/approvals/sqlite_db.h"
#include "support/bridge_fixture.h"
#include "support/process.h"
#include "support/storage_faults.h"

using namespace gavelink;
using namespace gavelink::testing;
using namespace std::chrono_literals;

namespace {

// The Claude allow reply, expected verbatim on the hook's stdout; the Codex test expects the same
// text.
const std::string kClaudeAllow =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
const std::string kClaudeDeny =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"The user denied this request from Gavelink."}}})";

class HookRoad {
public:
    // settings is taken by value, so the allow-list can be set to this road's project folder
    // before the harness starts. The constructor then pairs one phone, opens its stream and
    // consumes the four opening events, so every test starts reading at its own events.
    explicit HookRoad(BridgeHarness::Settings settings = {}) {
        settings.allowlist = {projects.path().string()};
        harness = std::make_unique<BridgeHarness>(std::move(settings));
        token = harness->pairPhone();
        stream = harness->openEvents(token);
        for (const char* first : {"bridge.status_changed", "approvals.snapshot", "sessions.snapshot", "history.boundary"})
            EXPECT_EQ(readEvent(*stream).first, first);
    }

    std::string project() const { return projects.path().string(); }

    // The real hook command, started now and finished in the background.
    std::future<CommandResult> start(const std::string& agent, const std::string& event, const std::string& body,
                                     std::chrono::milliseconds timeout = 60s) {
        // The hook runs with its own temp home, separate from the harness folder, pointed at the
        // harness port.
        auto env = isolatedEnvironment(home.path().string(), harness->port());
        // The lambda captures by value, so the background run does not depend on this call's
        // locals. The 60 s default bounds a hook that never gets an answer.
        return std::async(std::launch::async, [=] {
            return runCommand({GAVELINK_EXE, "hook", agent, event}, body, env, timeout);
        });
    }
    CommandResult run(const std::string& agent, const std::string& event, const std::string& body) {
        return start(agent, event, body).get();
    }

    // The next event's name and JSON.
    std::pair<std::string, nlohmann::json> next() {
        auto [name, data] = readEvent(*stream);
        // An empty name means the stream ended; the data is then null rather than parsed.
        if (name.empty()) return {"", nullptr};
        return {name, nlohmann::json::parse(data)};
    }
    // The id of the approval just published ("history.changed" then "approval.requested").
    std::string awaitRequested() {
        // Reads exactly two events. On a mismatch it returns "", so callers can ASSERT on the id
        // instead of going on with the wrong event. On success, the history item and the approval
        // must carry the same id.
        auto changed = next();
        EXPECT_EQ(changed.first, "history.changed");
        auto requested = next();
        EXPECT_EQ(requested.first, "approval.requested");
        if (changed.first != "history.changed" || requested.first != "approval.requested") return "";
        EXPECT_EQ(changed.second["item"]["id"], requested.second["id"]);
        EXPECT_EQ(requested.second["state"], "pending");
        return requested.second["id"].get<std::string>();
    }

    std::optional<Approval> approval(const std::string& id) {
        // Reads the stored approvals straight from the bridge rather than over HTTP; returns
        // nullopt when the id is absent.
        for (auto& a : harness->bridge().loadApprovals())
            if (a.id == id) return a;
        return std::nullopt;
    }

    HTTPResponse command(const std::string& id, const std::string& decision) {
        // Sends the decision as the paired phone, through POST /commands with its token.
        nlohmann::json body = {{"approvalId", id}, {"decision", decision}};
        return harness->phone("POST", "/commands", body.dump(), token);
    }

    TempDir projects;
    TempDir home;
    std::unique_ptr<BridgeHarness> harness;
    std::string token;
    std::unique_ptr<RawConnection> stream;
};

std::string claudePermission(const std::string& cwd, const std::string& session = "claude-session") {
    // A Claude PermissionRequest for a Bash "rm -rf build". Its cwd decides whether the request
    // falls inside the allow-list.
    return nlohmann::json{{"session_id", session},
                          {"hook_event_name", "PermissionRequest"},
                          {"cwd", cwd},
                          {"permission_mode", "default"},
                          {"tool_name", "Bash"},
                          {"tool_input", {{"command", "rm -rf build"}}}}
        .dump();
}

std::string codexBody(const std::string& event, const std::string& cwd, const std::string& turn,
                      const std::optional<std::string>& agent = std::nullopt) {
    // agent adds an agent_id for subagent turns, and PermissionRequest adds a shell tool call.
    // Stop adds the message "Done with <turn>", which later tests look for in the completion
    // record.
    nlohmann::json body = {{"hook_event_name", event}, {"session_id", "codex-session"}, {"turn_id", turn}, {"cwd", cwd}};
    if (agent) body["agent_id"] = *agent;
    if (event == "PermissionRequest") {
        body["tool_name"] = "shell";
        body["tool_input"] = {{"command", "cargo test"}};
    }
    if (event == "Stop") body["last_assistant_message"] = "Done with " + turn;
    return body.dump();
}

}  // namespace

// ---- Claude Code ------------------------------------------------------------------------------

TEST(ClaudeHookRoadTest, PermissionRequestWaitsForThePhonesDecision) {
    // One road serves both decisions in turn; each pass leaves the stream positioned after its own
    // resolution events.
    HookRoad road;
    const struct {
        const char* decision;
        const std::string& reply;
    } cases[] = {{"allow", kClaudeAllow}, {"deny", kClaudeDeny}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decision);
        auto hook = road.start("claude", "PermissionRequest", claudePermission(road.project()));
        const std::string id = road.awaitRequested();
        ASSERT_FALSE(id.empty());
        auto pending = road.approval(id);
        ASSERT_TRUE(pending.has_value());
        EXPECT_EQ(pending->state, ApprovalState::pending);

        // The hook is still waiting at this point; the phone's accepted command releases it with
        // the matching reply.
        auto answer = road.command(id, c.decision);
        EXPECT_EQ(answer.status, 200) << answer.body;
        auto result = hook.get();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.reply);

        EXPECT_EQ(road.next().first, "history.changed");
        auto resolved = road.next();
        EXPECT_EQ(resolved.first, "approval.resolved");
        EXPECT_EQ(resolved.second["id"], id);
        EXPECT_EQ(resolved.second["decision"], c.decision);
        // The reason "user" marks a decision that came from the phone.
        EXPECT_EQ(resolved.second["reason"], "user");
    }
}

TEST(ClaudeHookRoadTest, FolderOutsideTheAllowListIsAnsweredAtOnceAndPublishesNothing) {
    HookRoad road;
    TempDir elsewhere;
    // A cwd outside the allow-list is answered {} without waiting, and nothing is stored.
    auto result = road.run("claude", "PermissionRequest", claudePermission(elsewhere.path().string()));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "{}");
    EXPECT_TRUE(road.harness->bridge().loadApprovals().empty());
    // The next event on the stream is the one of an allow-listed request made afterwards.
    auto marker = road.start("claude", "PermissionRequest", claudePermission(road.project()));
    const std::string id = road.awaitRequested();
    EXPECT_EQ(road.harness->bridge().loadApprovals().size(), 1u);
    road.command(id, "deny");
    EXPECT_EQ(marker.get().out, kClaudeDeny);
}

TEST(ClaudeHookRoadTest, StopStampedAfterTheRequestClosesItAsOwnerStop) {
    HookRoad road;
    // The session id ties the later Stop to this request's turn.
    auto waiting = road.start("claude", "PermissionRequest", claudePermission(road.project(), "turn-owner"));
    const std::string id = road.awaitRequested();
    ASSERT_FALSE(id.empty());

    const std::string stop = nlohmann::json{{"session_id", "turn-owner"},
                                            {"hook_event_name", "Stop"},
                                            {"stop_hook_active", false},
                                            {"cwd", road.project()},
                                            {"last_assistant_message", "All done."}}
                                 .dump();
    // The Stop runs after the request is published and closes it. The waiting hook then gets {}
    // instead of a decision.
    auto stopped = road.run("claude", "Stop", stop);
    EXPECT_EQ(stopped.out, "{}");
    auto result = waiting.get();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "{}");

    auto closed = road.approval(id);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->state, ApprovalState::resolved);
    // Closed by the turn's own Stop: no decision, but closure evidence is recorded.
    EXPECT_EQ(closed->reason, ApprovalResolutionReason::ownerStop);
    EXPECT_FALSE(closed->decision.has_value());
    ASSERT_TRUE(closed->closureEvidence.has_value());

    // The completion of the turn is published, and the approval's resolution.
    bool completion = false, resolution = false;
    // The completion and the resolution can come in either order, so up to four events are read
    // until both have been seen.
    for (int i = 0; i < 4 && !(completion && resolution); ++i) {
        auto [name, data] = road.next();
        if (name == "history.changed" && data["item"]["kind"] == "task.completed") completion = true;
        if (name == "approval.resolved") {
            EXPECT_EQ(data["id"], id);
            EXPECT_EQ(data["reason"], "owner_stop");
            resolution = true;
        }
    }
    EXPECT_TRUE(completion);
    EXPECT_TRUE(resolution);
}

TEST(ClaudeHookRoadTest, UndecidedRequestExpiresAfterTheTimeOut) {
    BridgeHarness::Settings settings;
    // A one-second approval timeout makes the approval expire well inside the hook's 60 s limit.
    settings.approvalTimeout = 1.0;
    HookRoad road(settings);
    auto hook = road.start("claude", "PermissionRequest", claudePermission(road.project()));
    const std::string id = road.awaitRequested();
    auto result = hook.get();
    // The hook returned because the approval expired, not because runCommand's limit ran out.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "{}");
    auto expired = road.approval(id);
    ASSERT_TRUE(expired.has_value());
    EXPECT_EQ(expired->state, ApprovalState::expired);
    EXPECT_EQ(expired->reason, ApprovalResolutionReason::timeout);
    EXPECT_EQ(road.next().first, "history.changed");
    auto resolved = road.next();
    EXPECT_EQ(resolved.first, "approval.resolved");
    EXPECT_EQ(resolved.second["reason"], "timeout");
}

// ---- Codex ------------------------------------------------------------------------------------

TEST(CodexHookRoadTest, PermissionRequestGetsCodexReplyAfterADecisionOnTheMac) {
    HookRoad road;
    auto hook = road.start("codex", "PermissionRequest", codexBody("PermissionRequest", road.project(), "turn-1"));
    const std::string id = road.awaitRequested();
    ASSERT_FALSE(id.empty());
    std::promise<ApprovalResult> decided;
    // Decides through the bridge itself rather than the phone's HTTP command; the callback must
    // report accepted.
    road.harness->bridge().decide(id, ApprovalDecision::allow, [&](ApprovalResult r) { decided.set_value(r); });
    auto result = hook.get();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kClaudeAllow);  // Codex reads the same decision object
    EXPECT_EQ(decided.get_future().get().outcome, ApprovalResult::Outcome::accepted);
    auto stored = road.approval(id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->decision, std::optional<std::string>("allow"));
}

TEST(CodexHookRoadTest, ConfiguredWaitExpiresTheApproval) {
    BridgeHarness::Settings settings;
    // Sets a 5 s Codex wait through the defaults.
    settings.defaults = {{"codex.approvalWaitSeconds", 5}};
    HookRoad road(settings);
    const auto started = std::chrono::steady_clock::now();
    auto hook = road.start("codex", "PermissionRequest", codexBody("PermissionRequest", road.project(), "turn-1"));
    const std::string id = road.awaitRequested();
    auto result = hook.get();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.out, "{}");
    EXPECT_FALSE(result.timedOut);
    // The configured wait is honoured rather than the default minute (or no wait at all).
    EXPECT_GE(waited, 5s);
    // The 50 s bound fails a wait that ran to the default minute.
    EXPECT_LT(waited, 50s);
    auto expired = road.approval(id);
    ASSERT_TRUE(expired.has_value());
    EXPECT_EQ(expired->state, ApprovalState::expired);
    EXPECT_EQ(expired->reason, ApprovalResolutionReason::timeout);
}

TEST(CodexHookRoadTest, RemoteApprovalsOffAnswersAtOnceAndStoresNothing) {
    BridgeHarness::Settings settings;
    settings.defaults = {{"codex.remoteApprovals", false}};
    HookRoad road(settings);
    // With remote approvals off, the hook is answered {} at once and no approval is stored.
    auto result = road.run("codex", "PermissionRequest", codexBody("PermissionRequest", road.project(), "turn-1"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "{}");
    EXPECT_TRUE(road.harness->bridge().loadApprovals().empty());
}

TEST(CodexHookRoadTest, TwoStopsOfOneTurnPublishOneCompletion) {
    HookRoad road;
    const std::string first = codexBody("Stop", road.project(), "turn-1");
    EXPECT_EQ(road.run("codex", "Stop", first).out, "{}");
    // The same body again is a redelivered Stop for turn-1; only the first delivery publishes a
    // completion.
    EXPECT_EQ(road.run("codex", "Stop", first).out, "{}");
    EXPECT_EQ(road.run("codex", "Stop", codexBody("Stop", road.project(), "turn-2")).out, "{}");
    // Two completions, in order: the redelivered Stop of the first turn published nothing.
    for (const char* reply : {"Done with turn-1", "Done with turn-2"}) {
        auto [name, data] = road.next();
        EXPECT_EQ(name, "history.changed");
        EXPECT_EQ(data["item"]["kind"], "task.completed");
        EXPECT_NE(data["item"].dump().find(reply), std::string::npos) << data.dump();
    }
}

TEST(CodexHookRoadTest, InterruptAndSubagentStopCloseTheirTurnOnlyAndPublishNoCompletion) {
    HookRoad road;
    // Three open requests: turn-1, turn-2, and turn-3 from agent "worker", each with its own
    // approval.
    auto mainTurn = road.start("codex", "PermissionRequest", codexBody("PermissionRequest", road.project(), "turn-1"));
    const std::string mainId = road.awaitRequested();
    auto otherTurn = road.start("codex", "PermissionRequest", codexBody("PermissionRequest", road.project(), "turn-2"));
    const std::string otherId = road.awaitRequested();
    auto subagent =
        road.start("codex", "PermissionRequest", codexBody("PermissionRequest", road.project(), "turn-3", "worker"));
    const std::string subagentId = road.awaitRequested();

    const struct {
        const char* event;
        std::string body;
        std::future<CommandResult>& waiting;
        const std::string& id;
    } cases[] = {{"Interrupt", codexBody("Interrupt", road.project(), "turn-1"), mainTurn, mainId},
                 {"SubagentStop", codexBody("SubagentStop", road.project(), "turn-3", "worker"), subagent, subagentId}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // The stop hook itself gets {}, and so does the hook that was waiting on the closed turn.
        EXPECT_EQ(road.run("codex", c.event, c.body).out, "{}");
        EXPECT_EQ(c.waiting.get().out, "{}");
        auto closed = road.approval(c.id);
        ASSERT_TRUE(closed.has_value());
        EXPECT_EQ(closed->reason, ApprovalResolutionReason::ownerStop);
        // Only the resolution goes out: no completion record.
        auto changed = road.next();
        EXPECT_EQ(changed.first, "history.changed");
        EXPECT_EQ(changed.second["item"]["id"], c.id);
        auto resolved = road.next();
        EXPECT_EQ(resolved.first, "approval.resolved");
        EXPECT_EQ(resolved.second["id"], c.id);
    }
    auto other = road.approval(otherId);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->state, ApprovalState::pending);
    // turn-2's approval is still open, so a phone deny reaches its hook.
    road.command(otherId, "deny");
    auto denied = otherTurn.get();
    EXPECT_NE(denied.out.find("\"deny\""), std::string::npos) << denied.out;
}

TEST(CodexHookRoadTest, StopWhoseCompletionFailedToStoreIsPublishedWhenRedelivered) {
    HookRoad road;
    const std::string stop = codexBody("Stop", road.project(), "turn-1");
    // Opens the bridge's database file directly, to make writes to history_versions fail.
    SQLiteDB db((road.harness->folder() / "Gavelink.sqlite").string());
    injectWriteFailure(db, "history_versions");
    // The hook still gets {}, although the completion could not be stored.
    EXPECT_EQ(road.run("codex", "Stop", stop).out, "{}");
    // The failure closed the event streams and is shown on the Mac.
    EXPECT_TRUE(road.stream->waitClosed());
    EXPECT_EQ(road.harness->bridge().approvalIssue(), std::string(Bridge::kApprovalIssueText));

    clearWriteFailure(db, "history_versions");
    // A new stream is needed because the failure closed the old one; its four opening events are
    // skipped.
    road.stream = road.harness->openEvents(road.token);
    for (int i = 0; i < 4; ++i) road.next();
    // Once writes work again, the same Stop delivered again is stored and published.
    EXPECT_EQ(road.run("codex", "Stop", stop).out, "{}");
    auto [name, data] = road.next();
    EXPECT_EQ(name, "history.changed");
    EXPECT_EQ(data["item"]["kind"], "task.completed");
    EXPECT_NE(data["item"].dump().find("Done with turn-1"), std::string::npos) << data.dump();
    // And only once: the next record is the next turn's.
    EXPECT_EQ(road.run("codex", "Stop", stop).out, "{}");
    EXPECT_EQ(road.run("codex", "Stop", codexBody("Stop", road.project(), "turn-2")).out, "{}");
    auto marker = road.next();
    EXPECT_NE(marker.second["item"].dump().find("Done with turn-2"), std::string::npos) << marker.second.dump();
}

// ---- Many waiting requests --------------------------------------------------------------------

TEST(HookRoadCapacityTest, ParkedRequestsLeaveTheConnectionCapToOthersAndEachGetsItsOwnDecision) {
    HookRoad road;
    auto& server = road.harness->bridge().server();
    // The caps are changed on the bridge's queue, where the server runs.
    road.harness->bridge().queue().sync([&] {
        server.maxOpenConnections = 3;  // the phone's event stream holds one of them
        server.maxParkedConnections = 6;
    });
    // Eight waiting requests: six fit under the parked cap, and the other two take ordinary places
    // alongside the stream, filling all three.
    constexpr int kWaiting = 8;
    std::vector<std::unique_ptr<RawConnection>> hooks;
    std::map<std::string, int> indexOfApproval;
    for (int i = 0; i < kWaiting; ++i) {
        const std::string body = claudePermission(road.project(), "session-" + std::to_string(i));
        auto c = std::make_unique<RawConnection>(road.harness->port());
        // Raw HTTP keeps each socket open while its request waits for the reply.
        c->send("POST /hooks/claude/PermissionRequest HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
        hooks.push_back(std::move(c));
        auto changed = road.next();
        auto requested = road.next();
        // Each request must be published before the next is sent, so a refused request shows up
        // here.
        ASSERT_EQ(requested.first, "approval.requested") << "request " << i << " was refused";
        indexOfApproval[requested.second["id"]] = i;
    }
    // Past the parked cap the waiting requests count again: two of them and the stream fill
    // the three ordinary places, so the next connection is turned away...
    RawConnection refused(road.harness->port());
    EXPECT_TRUE(refused.waitClosed());
    // Exactly six connections are parked, the configured cap.
    EXPECT_EQ(road.harness->bridge().queue().sync([&] { return server.parkedCount(); }), 6u);

    // ...until one of them is answered (on the Mac, since no phone gets in now).
    int answered = 0;
    for (auto& [id, i] : indexOfApproval) {
        // Only request 7 is decided through the bridge. Its hook reads the allow reply, which
        // frees the place the phone's POST /commands needs.
        if (i != kWaiting - 1) continue;
        road.harness->bridge().decide(id, ApprovalDecision::allow);
        EXPECT_EQ(parseResponse(hooks[i]->readAll()).body, kClaudeAllow);
        ++answered;
    }
    for (auto& [id, i] : indexOfApproval) {
        if (i == kWaiting - 1) continue;
        // Odd indexes are denied and even ones allowed; for example, request 3 must read
        // kClaudeDeny and request 4 kClaudeAllow, so a reply sent to the wrong hook would show.
        const char* decision = i % 2 ? "deny" : "allow";
        auto result = road.command(id, decision);
        ASSERT_EQ(result.status, 200) << result.raw;
        auto reply = parseResponse(hooks[i]->readAll());
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, i % 2 ? kClaudeDeny : kClaudeAllow) << "request " << i;
        ++answered;
    }
    // Every one of the eight hooks got its answer.
    EXPECT_EQ(answered, kWaiting);
}
