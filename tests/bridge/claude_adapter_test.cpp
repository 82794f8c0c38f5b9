/*
 * Checks how ClaudeAdapter turns Claude hook JSON bodies into bridge records: approvals, input
 * requests, completions, turn ends and session events. It also checks the reply text sent back to
 * the hook, the environment readers and the hook event names. The fixture shares a manual clock
 * and a counting UUID source, so every expected id and timestamp can be written out in full. Most
 * tests are tables run under SCOPED_TRACE, so a failure names its case. Each table also feeds in a
 * shared set of undecodable bodies, which must all be refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/allowlist.h"
#include "bridge/claude_adapter.h"
#include "bridge/hook/hook_events.h"
#include "platform/crypto.h"
#include "support/manual_clock.h"

using namespace gavelink;
using Signal = ActiveSessionRegistry::Signal;

namespace {

// Shared order stamp. Successful cases expect it back unchanged in hookOrder or order. The
// TurnEnds cases change its first field to 2 and its last to 0 to show that turnEnd refuses those
// stamps.
const HookOrderStamp kStamp{1, "5B7E1C8A-1F2D-4C3B-9A8E-0123456789AB", 7};

// Gives each test a fresh clock and UUID counter, so ids in every test start again from 1.
class ClaudeAdapterTest : public ::testing::Test {
protected:
    // The adapter is given clock.clock() and the expectations read clock.now(). The clock is never
    // advanced, so every createdAt or observedAt must equal now().
    gavelink::testing::ManualClock clock;
    // Counts UUIDs handed out. The n-th object made in a test gets suffix n, so a second adapter
    // call in the same test gets 2.
    int made = 0;
    // Upper case on purpose: identifiers must come out in lower case whatever the source gives.
    UUIDSource uuid = [this] { return "0000000" + std::to_string(++made) + "-ABCD-4EF0-8123-456789ABCDEF"; };

    // Builds the lower-case id the adapter should produce. For example, id("appr_", 1) gives
    // "appr_00000001-abcd-4ef0-8123-456789abcdef" from the source's upper-case
    // "00000001-ABCD-...".
    std::string id(const char* prefix, int n) const {
        return std::string(prefix) + "0000000" + std::to_string(n) + "-abcd-4ef0-8123-456789abcdef";
    }
    // Calls approvalRequest with no stamp by default, so table cases expect hookOrder to be empty.
    std::optional<Approval> approval(const std::string& body, std::optional<HookOrderStamp> stamp = std::nullopt) {
        return ClaudeAdapter::approvalRequest(body, stamp, clock.clock(), uuid);
    }
};

// Both owner helpers fix the agent as "claude". They differ only in whether the actor is the main
// agent or a named subagent.
ApprovalOwner mainOwner(const std::string& session) { return ApprovalOwner{"claude", session, ApprovalOwner::Actor::main()}; }
ApprovalOwner subOwner(const std::string& session, const std::string& agent) {
    return ApprovalOwner{"claude", session, ApprovalOwner::Actor::subagent(agent)};
}

// Bodies that no operation can decode.
const char* const kUndecodable[] = {"", "not json", "{", "[]", "null", "\"text\"", "42", "{\"a\":\"\xff\"}"};

}  // namespace

// Traces a full body. The cwd "/work/proj/./src/" drops the "." segment and the trailing slash.
// The title is the tool name plus "?" and the detail is the command. The owner is a subagent
// because agent_id is present and the event is PermissionRequest. The description and
// permission_mode members do not appear anywhere in the expected approval.
TEST_F(ClaudeAdapterTest, PermissionRequestBecomesAPendingApproval) {
    const std::string body = R"({"session_id":"s1","cwd":"/work/proj/./src/","tool_name":"Bash",)"
                             R"("tool_input":{"command":"ls -la","description":"list"},)"
                             R"("hook_event_name":"PermissionRequest","agent_id":"ag1","permission_mode":"default"})";
    auto made = approval(body, kStamp);
    ASSERT_TRUE(made);

    Approval expected;
    expected.id = id("appr_", 1);
    expected.sessionId = "s1";
    expected.agent = "claude";
    expected.cwd = "/work/proj/src";
    expected.title = "Bash?";
    expected.detail = "ls -la";
    expected.risk = "medium";
    expected.options = {{"allow_once", "Allow once"}, {"deny", "Deny"}};
    expected.state = ApprovalState::pending;
    expected.owner = subOwner("s1", "ag1");
    expected.hookOrder = kStamp;
    expected.createdAt = clock.now();
    EXPECT_EQ(*made, expected);
}

// Fields left at their defaults mean the approval has an empty title and detail, no session, no
// owner and an empty cwd.
TEST_F(ClaudeAdapterTest, PermissionRequestBodies) {
    struct Case {
        const char* name;
        std::string body;
        bool approval;
        std::string title = {};
        std::string detail = {};
        std::optional<std::string> sessionId = {};
        std::optional<ApprovalOwner> owner = {};
        std::string cwd = {};
    };
    // This fragment is appended wherever a case expects an owner. The cases below show that an
    // owner is set only when hook_event_name is exactly "PermissionRequest", session_id is a
    // string and agent_id is absent or non-blank text.
    const std::string event = R"("hook_event_name":"PermissionRequest")";
    const Case cases[] = {
        {"question tool", R"({"tool_name":"AskUserQuestion","tool_input":{}})", false},
        {"plan tool", R"({"tool_name":"ExitPlanMode","tool_input":{"plan":"x"}})", false},
        {"question tool in other case is a tool", R"({"tool_name":"askuserquestion"})", true, "askuserquestion?",
         "askuserquestion"},
        {"no tool name", R"({"tool_input":{"path":"/a"}})", true, "tool?", "path: /a"},
        {"no tool name, no input", "{}", true, "tool?", "tool"},
        {"mcp tool", R"({"tool_name":"mcp__files__read","tool_input":{"path":"/x"}})", true, "files: read?",
         "path: /x"},
        {"null input is no input", R"({"tool_name":"Edit","tool_input":null})", true, "Edit?", "Edit"},
        {"input a string", R"({"tool_name":"Bash","tool_input":"ls"})", false},
        {"input an array", R"({"tool_name":"Bash","tool_input":["ls"]})", false},
        {"tool name a number", R"({"tool_name":5})", false},
        {"cwd a number", R"({"tool_name":"Bash","cwd":1})", false},
        {"numeric session: no session, no owner", R"({"session_id":12,"tool_name":"Read",)" + event + "}", true,
         "Read?", "Read"},
        {"main owner", R"({"session_id":"s","cwd":"/p","tool_name":"Read",)" + event + "}", true, "Read?", "Read", "s",
         mainOwner("s"), "/p"},
        {"agent_id null: no owner", R"({"session_id":"s","agent_id":null,"tool_name":"Read",)" + event + "}", true,
         "Read?", "Read", "s"},
        {"agent_id a number: no owner", R"({"session_id":"s","agent_id":3,"tool_name":"Read",)" + event + "}", true,
         "Read?", "Read", "s"},
        {"blank agent_id: no owner", R"({"session_id":"s","agent_id":" ","tool_name":"Read",)" + event + "}", true,
         "Read?", "Read", "s"},
        {"blank session: kept, no owner", R"({"session_id":"  ","tool_name":"Read",)" + event + "}", true, "Read?",
         "Read", "  "},
        {"no event name: no owner", R"({"session_id":"s","tool_name":"Read"})", true, "Read?", "Read", "s"},
        {"other event name: no owner", R"({"session_id":"s","tool_name":"Read","hook_event_name":"PreToolUse"})",
         true, "Read?", "Read", "s"},
        {"event name a number: no owner", R"({"session_id":"s","tool_name":"Read","hook_event_name":1})", true,
         "Read?", "Read", "s"},
        {"home folder", R"({"cwd":"~/p/../q","tool_name":"Read"})", true, "Read?", "Read", std::nullopt,
         std::nullopt, Allowlist::normalize("~/q")},
    };
    // A body that cannot become an approval must fail at the has_value check before any field is
    // compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = approval(c.body);
        ASSERT_EQ(made.has_value(), c.approval);
        if (!made) continue;
        EXPECT_EQ(made->title, c.title);
        EXPECT_EQ(made->detail, c.detail);
        EXPECT_EQ(made->sessionId, c.sessionId);
        EXPECT_EQ(made->owner, c.owner);
        EXPECT_EQ(made->cwd, c.cwd);
        EXPECT_FALSE(made->hookOrder);
    }
    // Covers an empty body, bad JSON, top-level values that are not objects, and an object whose
    // string holds a lone 0xFF byte. All must yield no approval.
    for (const char* body : kUndecodable) EXPECT_FALSE(approval(body)) << body;
}

// AskUserQuestion and ExitPlanMode are refused as approvals (see the cases above) but accepted
// here as input requests.
TEST_F(ClaudeAdapterTest, QuestionsAndPlansBecomeInputRequests) {
    auto question = ClaudeAdapter::inputRequest(
        R"({"session_id":"s","cwd":"/p/","tool_name":"AskUserQuestion",)"
        R"("tool_input":{"questions":[{"header":" Pick ","question":"Which one?\n"}]}})",
        clock.clock(), uuid);
    ASSERT_TRUE(question);
    // Header and question are trimmed into title and detail, and "/p/" loses its trailing slash.
    // The id uses the "input_" prefix and counter 1.
    EXPECT_EQ(*question, (InputRequest{id("input_", 1), "s", "claude", "/p", "Pick", "Which one?", clock.now()}));

    struct Case {
        const char* name;
        const char* body;
        bool request;
        std::string title = {};
        std::string detail = {};
    };
    const Case cases[] = {
        {"plan headline", R"({"tool_name":"ExitPlanMode","tool_input":{"plan":"# Move the store\n\n- a"}})", true,
         "Plan ready for review", "Move the store"},
        {"plan without input", R"({"tool_name":"ExitPlanMode"})", true, "Plan ready for review", ""},
        {"question without input", R"({"tool_name":"AskUserQuestion"})", true, "Claude is asking", ""},
        {"other tool", R"({"tool_name":"Bash","tool_input":{"command":"ls"}})", false},
        {"no tool name", R"({"tool_input":{}})", false},
        {"input a string", R"({"tool_name":"AskUserQuestion","tool_input":"x"})", false},
        {"cwd mistyped", R"({"tool_name":"AskUserQuestion","cwd":false})", false},
    };
    // No table body has cwd or session_id, so every accepted request must have an empty cwd and no
    // session.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = ClaudeAdapter::inputRequest(c.body, clock.clock(), uuid);
        ASSERT_EQ(made.has_value(), c.request);
        if (!made) continue;
        EXPECT_EQ(made->title, c.title);
        EXPECT_EQ(made->detail, c.detail);
        EXPECT_EQ(made->cwd, "");
        EXPECT_FALSE(made->sessionId);
    }
    // Uses the one-argument form of inputRequest, which must still refuse every undecodable body.
    for (const char* body : kUndecodable) EXPECT_FALSE(ClaudeAdapter::inputRequest(body)) << body;
}

TEST_F(ClaudeAdapterTest, StopBecomesACompletion) {
    auto done = ClaudeAdapter::completion(
        R"({"session_id":"s","cwd":"/p/a/..","last_assistant_message":"\n  All done.  \n","stop_hook_active":false})",
        clock.clock(), uuid);
    ASSERT_TRUE(done);
    // The cwd "/p/a/.." collapses to "/p" and the message loses its surrounding blank lines and
    // spaces. The completion kind is "responded", and stop_hook_active has no effect on the
    // result.
    EXPECT_EQ(*done, (Completion{id("cmpl_", 1), "s", "claude", "/p", "responded", "All done.", clock.now()}));

    // An empty object is still a completion, with no session and an empty cwd and message. Its id
    // ends in 2 because the first completion took 1.
    auto bare = ClaudeAdapter::completion("{}", clock.clock(), uuid);
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (Completion{id("cmpl_", 2), std::nullopt, "claude", "", "responded", "", clock.now()}));

    // A member of the wrong type refuses the whole body; it is not just dropped.
    for (const char* body : {R"({"session_id":1})", R"({"cwd":[]})", R"({"last_assistant_message":{}})"})
        EXPECT_FALSE(ClaudeAdapter::completion(body)) << body;
    for (const char* body : kUndecodable) EXPECT_FALSE(ClaudeAdapter::completion(body)) << body;
}

// Only the exact lower-case types idle_prompt and permission_prompt are accepted. A blank or
// missing title falls back to "notification", and the message is trimmed into the detail.
TEST_F(ClaudeAdapterTest, NotificationsThatAskForTheUser) {
    struct Case {
        const char* name;
        const char* body;
        bool request;
        std::string title = {};
        std::string detail = {};
    };
    const Case cases[] = {
        {"idle prompt, blank title", R"({"notification_type":"idle_prompt","title":"  ","message":" Waiting "})", true,
         "notification", "Waiting"},
        {"permission prompt", R"({"notification_type":"permission_prompt","title":" Needs you\n"})", true, "Needs you",
         ""},
        {"no title", R"({"notification_type":"idle_prompt"})", true, "notification", ""},
        {"other type", R"({"notification_type":"auth_success","title":"x"})", false},
        {"no type", R"({"title":"x"})", false},
        {"type in other case", R"({"notification_type":"IDLE_PROMPT"})", false},
        {"title mistyped", R"({"notification_type":"idle_prompt","title":1})", false},
        {"message mistyped", R"({"notification_type":"idle_prompt","message":true})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = ClaudeAdapter::notificationRequest(c.body, clock.clock(), uuid);
        ASSERT_EQ(made.has_value(), c.request);
        if (!made) continue;
        EXPECT_EQ(made->title, c.title);
        EXPECT_EQ(made->detail, c.detail);
        EXPECT_EQ(made->agent, "claude");
        // The table fixes only the prefix here; the numbered id form is checked in the question
        // test.
        EXPECT_TRUE(made->id.starts_with("input_"));
    }
    for (const char* body : kUndecodable) EXPECT_FALSE(ClaudeAdapter::notificationRequest(body)) << body;
}

// The path is trimmed and must be absolute. Relative, blank, null, non-string, missing and
// non-object bodies all give no path.
TEST_F(ClaudeAdapterTest, TranscriptPath) {
    struct Case {
        const char* body;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {R"({"transcript_path":" /home/u/.claude/projects/p/s.jsonl\n"})", "/home/u/.claude/projects/p/s.jsonl"},
        {R"({"transcript_path":"relative/s.jsonl"})", std::nullopt},
        {R"({"transcript_path":"  "})", std::nullopt},
        {R"({"transcript_path":null})", std::nullopt},
        {R"({"transcript_path":7})", std::nullopt},
        {"{}", std::nullopt},
        {"[]", std::nullopt},
    };
    // Uses the one-argument transcriptPath, which takes only the body.
    for (const auto& c : cases) EXPECT_EQ(ClaudeAdapter::transcriptPath(c.body), c.path) << c.body;
}

TEST_F(ClaudeAdapterTest, TurnEnds) {
    const std::string stop =
        R"({"session_id":"s","hook_event_name":"Stop","stop_hook_active":true,"last_assistant_message":"x"})";
    auto end = ClaudeAdapter::turnEnd(stop, OwnerTurnEnd::Event::stop, kStamp, clock.clock());
    ASSERT_TRUE(end);
    // The digest is sha256Hex of the exact body text. For example, the 32-byte SHA-256 result
    // appears as 64 hex characters, which the next line checks. The boolean comes from
    // stop_hook_active.
    EXPECT_EQ(*end, (OwnerTurnEnd{mainOwner("s"), kStamp, OwnerTurnEnd::Event::stop, true, sha256Hex(stop), clock.now()}));
    EXPECT_EQ(end->payloadDigest.size(), 64u);

    const std::string subagent =
        R"({"session_id":"s","agent_id":"a","hook_event_name":"SubagentStop","stop_hook_active":false})";
    // The SubagentStop body carries agent_id "a", so its owner is that subagent of session "s".
    auto subEnd = ClaudeAdapter::turnEnd(subagent, OwnerTurnEnd::Event::subagentStop, kStamp, clock.clock());
    ASSERT_TRUE(subEnd);
    EXPECT_EQ(subEnd->owner, subOwner("s", "a"));
    EXPECT_FALSE(subEnd->stopHookActive);
    EXPECT_EQ(subEnd->payloadDigest, sha256Hex(subagent));

    struct Case {
        const char* name;
        std::string body;
        OwnerTurnEnd::Event event;
        std::optional<HookOrderStamp> stamp;
    };
    const auto stopEvent = OwnerTurnEnd::Event::stop;
    // Each case below is refused. The causes are a missing or mismatched stamp, stop_hook_active
    // missing or not a boolean, a hook_event_name that differs from the event passed in, a
    // subagent owner on Stop or a main owner on SubagentStop, agent_id null, a missing or blank
    // session, or a non-object body.
    const Case cases[] = {
        {"no stamp", stop, stopEvent, std::nullopt},
        {"stamp of version 2", stop, stopEvent, HookOrderStamp{2, kStamp.streamId, 7}},
        {"stamp of sequence 0", stop, stopEvent, HookOrderStamp{1, kStamp.streamId, 0}},
        {"no stop_hook_active", R"({"session_id":"s","hook_event_name":"Stop"})", stopEvent, kStamp},
        {"stop_hook_active not a boolean", R"({"session_id":"s","hook_event_name":"Stop","stop_hook_active":"true"})",
         stopEvent, kStamp},
        {"SubagentStop body handled as Stop", subagent, stopEvent, kStamp},
        {"Stop body handled as SubagentStop", stop, OwnerTurnEnd::Event::subagentStop, kStamp},
        {"subagent owner on Stop",
         R"({"session_id":"s","agent_id":"a","hook_event_name":"Stop","stop_hook_active":true})", stopEvent, kStamp},
        {"main owner on SubagentStop", R"({"session_id":"s","hook_event_name":"SubagentStop","stop_hook_active":true})",
         OwnerTurnEnd::Event::subagentStop, kStamp},
        {"agent_id null", R"({"session_id":"s","agent_id":null,"hook_event_name":"Stop","stop_hook_active":true})",
         stopEvent, kStamp},
        {"no session", R"({"hook_event_name":"Stop","stop_hook_active":true})", stopEvent, kStamp},
        {"blank session", R"({"session_id":" \n","hook_event_name":"Stop","stop_hook_active":true})", stopEvent, kStamp},
        {"not an object", "[]", stopEvent, kStamp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ClaudeAdapter::turnEnd(c.body, c.event, c.stamp, clock.clock()));
    }
    // A Stop without stop_hook_active still completes the turn.
    EXPECT_TRUE(ClaudeAdapter::completion(R"({"session_id":"s","hook_event_name":"Stop"})"));
}

// sessionEvent maps each hook event to one registry signal, or to none when the body gives no
// signal.
TEST_F(ClaudeAdapterTest, SessionEvents) {
    using Kind = Signal::Kind;
    using Task = ActiveSessionRegistry::BackgroundTask;
    // Only the members in fields vary. The loop supplies session_id "s", cwd "/p/x/" and the
    // hook_event_name that matches the event.
    struct Case {
        const char* name;
        ClaudeHookEvent event;
        std::string fields;  // members beside session_id and hook_event_name
        std::optional<Signal> signal;
    };
    // In "stop with tasks", t1 (running shell) is kept. t2 (completed) is dropped. t3, which has
    // no status, is kept with an empty type. The entry without an id is dropped, and t4 is dropped
    // because "Running" is not "running". A Stop with no background_tasks member gives stopped()
    // with no argument, which differs from stopped with an empty list. Prompt text and session
    // title pass through untrimmed.
    const Case cases[] = {
        {"permission request", ClaudeHookEvent::permissionRequest, R"("tool_name":"Bash")", Signal::of(Kind::waiting)},
        {"question", ClaudeHookEvent::preToolUse, R"("tool_name":"AskUserQuestion")", Signal::of(Kind::waiting)},
        {"plan", ClaudeHookEvent::preToolUse, R"("tool_name":"ExitPlanMode")", Signal::of(Kind::waiting)},
        {"other tool", ClaudeHookEvent::preToolUse, R"("tool_name":"Bash")", Signal::of(Kind::resumed)},
        {"no tool", ClaudeHookEvent::preToolUse, "", Signal::of(Kind::resumed)},
        {"stop without tasks", ClaudeHookEvent::stop, "", Signal::stopped()},
        {"stop with no tasks", ClaudeHookEvent::stop, R"("background_tasks":[])", Signal::stopped(std::vector<Task>{})},
        {"stop with tasks", ClaudeHookEvent::stop,
         R"("background_tasks":[{"id":"t1","type":"shell","status":"running"},{"id":"t2","status":"completed"},)"
         R"({"id":"t3"},{"type":"shell","status":"running"},{"id":"t4","type":"subagent","status":"Running"}])",
         Signal::stopped(std::vector<Task>{{"t1", "shell"}, {"t3", ""}})},
        {"stop with every task finished", ClaudeHookEvent::stop, R"("background_tasks":[{"id":"t","status":"failed"}])",
         Signal::stopped(std::vector<Task>{})},
        {"subagent stop", ClaudeHookEvent::subagentStop, "", Signal::of(Kind::subagentStopped)},
        {"idle notification", ClaudeHookEvent::notification, R"("notification_type":"idle_prompt")",
         Signal::of(Kind::waiting)},
        {"other notification", ClaudeHookEvent::notification, R"("notification_type":"auth_success")", std::nullopt},
        {"untyped notification", ClaudeHookEvent::notification, "", std::nullopt},
        {"prompt", ClaudeHookEvent::userPromptSubmit, R"("prompt":"  fix it\n","session_title":" T ")",
         Signal::promptSubmitted("  fix it\n", " T ")},
        {"prompt without text", ClaudeHookEvent::userPromptSubmit, "", Signal::promptSubmitted()},
        {"session end", ClaudeHookEvent::sessionEnd, "", Signal::of(Kind::sessionEnded)},
        {"prompt mistyped", ClaudeHookEvent::userPromptSubmit, R"("prompt":1)", std::nullopt},
        {"tasks not a list", ClaudeHookEvent::stop, R"("background_tasks":{})", std::nullopt},
        {"task not an object", ClaudeHookEvent::stop, R"("background_tasks":["t1"])", std::nullopt},
        {"task member mistyped", ClaudeHookEvent::stop, R"("background_tasks":[{"id":1}])", std::nullopt},
    };
    // The project root is not derived from the body; whatever is passed in comes back as
    // projectRoot.
    const std::optional<std::string> root = "/p";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves out the separating comma when fields is empty, so bodies such as the "no tool"
        // case stay valid JSON.
        const std::string body = R"({"session_id":"s","cwd":"/p/x/","hook_event_name":")" +
                                 std::string(rawValue(c.event)) + "\"" + (c.fields.empty() ? "" : ",") + c.fields + "}";
        auto made = ClaudeAdapter::sessionEvent(body, c.event, kStamp, root, clock.now());
        ASSERT_EQ(made.has_value(), c.signal.has_value());
        if (!made) continue;
        ActiveSessionRegistry::Event expected;
        expected.owner = mainOwner("s");
        expected.signal = *c.signal;
        expected.order = kStamp;
        expected.cwd = "/p/x";
        expected.projectRoot = root;
        expected.listingCovered = false;
        // Session end is the only event whose result does not require order. listingCovered is
        // always false for these bodies.
        expected.requiresOrder = c.event != ClaudeHookEvent::sessionEnd;
        expected.observedAt = clock.now();
        EXPECT_EQ(*made, expected);
    }
}

// The owner is required, but stamp and project root may be absent. An event built without them has
// no order, and without a cwd member it has an empty cwd.
TEST_F(ClaudeAdapterTest, SessionEventsNeedTheirOwner) {
    const auto at = clock.now();
    auto subagent = ClaudeAdapter::sessionEvent(R"({"session_id":"s","agent_id":"a","hook_event_name":"SubagentStop"})",
                                                ClaudeHookEvent::subagentStop, std::nullopt, std::nullopt, at);
    ASSERT_TRUE(subagent);
    EXPECT_EQ(subagent->owner, subOwner("s", "a"));
    EXPECT_FALSE(subagent->order);
    EXPECT_EQ(subagent->cwd, "");

    const char* const unowned[] = {
        R"({"hook_event_name":"Stop"})",                                      // no session
        R"({"session_id":"s","agent_id":null,"hook_event_name":"Stop"})",     // agent id not a text
        R"({"session_id":"s","hook_event_name":"SubagentStop"})",             // another event's body
        R"({"session_id":"s","hook_event_name":"stop"})",                     // event name in other case
        R"({"session_id":"s"})",                                              // no event name
        "[]",
    };
    // Each body is passed with the stop event. This shows that a missing owner, a mismatched or
    // differently cased event name, or a non-object body all produce no event.
    for (const char* body : unowned)
        EXPECT_FALSE(ClaudeAdapter::sessionEvent(body, ClaudeHookEvent::stop, kStamp, std::nullopt, at)) << body;
}

// A missing decision produces an empty JSON object. Any decision, unrecognized included, is
// written as its behavior under PermissionRequest. Only deny adds a message for the user.
TEST(ClaudeAdapterReplyTest, HookReplies) {
    EXPECT_EQ(ClaudeAdapter::hookReply(std::nullopt), "{}");
    EXPECT_EQ(ClaudeAdapter::hookReply(ApprovalDecision::allow),
              R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
    EXPECT_EQ(ClaudeAdapter::hookReply(ApprovalDecision::deny),
              R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny",)"
              R"("message":"The user denied this request from Gavelink."}}})");
    EXPECT_EQ(ClaudeAdapter::hookReply(ApprovalDecision::unrecognized),
              R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"unrecognized"}}})");
}

// Both readers trim whitespace and accept a null pointer. The entrypoint only has to be non-blank,
// but the executable path must also be absolute.
TEST(ClaudeHookEnvironmentTest, EntrypointAndExecutablePath) {
    EXPECT_EQ(claudeEntrypoint(" cli\n"), "cli");
    EXPECT_FALSE(claudeEntrypoint(" \t "));
    EXPECT_FALSE(claudeEntrypoint(nullptr));
    EXPECT_EQ(claudeExecutablePath(" /usr/bin/claude "), "/usr/bin/claude");
    EXPECT_FALSE(claudeExecutablePath("bin/claude"));
    EXPECT_FALSE(claudeExecutablePath(""));
    EXPECT_FALSE(claudeExecutablePath(nullptr));
}

// Each listed event's raw name must map back to that event and have a hook spec. Lookup is exact:
// a different case, surrounding spaces, the empty string and names outside the seven listed are
// all refused.
TEST(ClaudeHookEventTest, NamesMatchTheHookCommand) {
    for (const auto event : kAllClaudeHookEvents) {
        const auto name = rawValue(event);
        EXPECT_EQ(claudeHookEvent(name), event) << name;
        EXPECT_TRUE(claudeHookEventSpec(name)) << name;
    }
    EXPECT_EQ(std::size(kAllClaudeHookEvents), 7u);
    for (const char* name : {"permissionrequest", " Stop", "Stop ", "", "Interrupt", "PostToolUse"}) {
        EXPECT_FALSE(claudeHookEvent(name)) << name;
        EXPECT_FALSE(claudeHookEventSpec(name)) << name;
    }
}

// Two runs of 500,000 brackets come to about a million bytes. The decoder must refuse this depth
// as a failed parse for both approvals and input requests rather than recursing through it.
TEST_F(ClaudeAdapterTest, DeeplyNestedBodiesAreRefusedWithoutExhaustingTheStack) {
    // A hook body of about 1 MiB nested all the way down, inside the tool input.
    const size_t depth = 500'000;
    // The brackets sit as a value inside tool_input, so nesting depth is reached inside a member
    // the adapter otherwise reads.
    const std::string deep = R"({"tool_name":"Bash","tool_input":{"a":)" + std::string(depth, '[') +
                             std::string(depth, ']') + "}}";
    EXPECT_FALSE(approval(deep));
    EXPECT_FALSE(ClaudeAdapter::inputRequest(deep));

    // Ordinary nesting still decodes, strings full of brackets included.
    const std::string nested = R"({"tool_name":"T","tool_input":{"a":)" + std::string(100, '[') + R"("[[[{{{")" +
                               std::string(100, ']') + "}}";
    // One hundred levels of arrays decode normally. Brackets and braces inside the string do not
    // count as nesting, so the approval still gets the title "T?".
    auto made = approval(nested);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title, "T?");
}
