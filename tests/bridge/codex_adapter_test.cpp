/*
 * Drives CodexAdapter with JSON hook bodies and checks what each entry point makes of them.
 * decodePayload yields a session turn, approvalRequest an Approval, completion a Completion, and
 * sessionEvent an ActiveSessionRegistry event. permissionReply renders a decision back as hook
 * output. Bodies are built from two base objects and patched per case. A ManualClock and a
 * counting UUID source make ids and times predictable, so whole records can be compared for
 * equality.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/codex_adapter.h"
#include "bridge/hook/hook_events.h"
#include "support/manual_clock.h"

using namespace gavelink;
using nlohmann::json;

namespace {

class CodexAdapterTest : public ::testing::Test {
protected:
    // Manual time lets a test move the clock forward and expect createdAt and observedAt to follow
    // exactly.
    gavelink::testing::ManualClock clock;
    int made = 0;
    // Each call counts up, so the first id is "00000001-ABCD-4EF0-8123-456789ABCDEF", the second
    // "00000002-…".
    UUIDSource uuid = [this] { return "0000000" + std::to_string(++made) + "-ABCD-4EF0-8123-456789ABCDEF"; };

    // The expected form of the n-th generated id. The adapter output is compared against a prefix
    // plus the lowercased UUID, e.g. id("appr_", 1) gives
    // "appr_00000001-abcd-4ef0-8123-456789abcdef".
    std::string id(const char* prefix, int n) const {
        return std::string(prefix) + "0000000" + std::to_string(n) + "-abcd-4ef0-8123-456789abcdef";
    }
};

// The cwd ends in a slash and "model" is not a member the adapter reads. The expected approval
// shows cwd "/work/p", so the trailing slash is dropped and the extra member is ignored.
json permissionBody() {
    return json{{"hook_event_name", "PermissionRequest"},
                {"session_id", "sess"},
                {"turn_id", "turn-1"},
                {"cwd", "/work/p/"},
                {"tool_name", "shell"},
                {"tool_input", {{"command", "cargo test"}}},
                {"model", "x"}};
}

// The reply "  Done.\n" is expected back as "Done.", so the last assistant message is trimmed.
json stopBody() {
    return json{{"hook_event_name", "Stop"},         {"session_id", "sess"},
                {"turn_id", "turn-1"},               {"cwd", "/work/p"},
                {"stop_hook_active", false},         {"last_assistant_message", "  Done.\n"},
                {"prompt", "x"}};
}

// Owner of a Codex hook: the main actor unless an agent id is given, in which case it is that
// subagent.
ApprovalOwner codexOwner(const std::string& session, std::optional<std::string> agent = std::nullopt) {
    return ApprovalOwner{"codex", session,
                         agent ? ApprovalOwner::Actor::subagent(*agent) : ApprovalOwner::Actor::main()};
}

// Bodies that no operation can decode.
const char* const kUndecodable[] = {"", "not json", "{", "[]", "null", "\"text\"", "42"};

}  // namespace

// A Stop body names a turn only when the event name matches exactly and the session and turn ids
// are non-blank after trimming. A present agent_id must also be non-blank. cwd plays no part here.
TEST_F(CodexAdapterTest, TurnIdentity) {
    struct Case {
        const char* name;
        json changes;  // merged into a Stop body; null members remove the key
        std::optional<CodexAdapter::Turn> turn;
    };
    // Trimmed ids must compare equal to this, so blanks around ids never make a different turn.
    const CodexAdapter::Turn mainTurn{codexOwner("sess"), "turn-1"};
    const Case cases[] = {
        {"main agent", json::object(), mainTurn},
        {"ids trimmed", {{"session_id", " sess\n"}, {"turn_id", "\tturn-1 "}}, mainTurn},
        {"subagent trimmed", {{"agent_id", " a1 "}}, CodexAdapter::Turn{codexOwner("sess", "a1"), "turn-1"}},
        {"agent_id empty", {{"agent_id", ""}}, std::nullopt},
        {"agent_id blank", {{"agent_id", "  \n"}}, std::nullopt},
        {"session blank", {{"session_id", "   "}}, std::nullopt},
        {"session missing", {{"session_id", nullptr}}, std::nullopt},
        {"turn blank", {{"turn_id", ""}}, std::nullopt},
        {"turn missing", {{"turn_id", nullptr}}, std::nullopt},
        {"event in other case", {{"hook_event_name", "stop"}}, std::nullopt},
        {"other event", {{"hook_event_name", "PermissionRequest"}}, std::nullopt},
        {"event missing", {{"hook_event_name", nullptr}}, std::nullopt},
        {"cwd not needed", {{"cwd", nullptr}}, mainTurn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json body = stopBody();
        body.merge_patch(c.changes);
        // The second argument is the event the body must carry. The "stop" row shows the
        // comparison is case-sensitive.
        EXPECT_EQ(CodexAdapter::decodePayload(body.dump(), "Stop"), c.turn);
    }
    // A null agent id is there and is not the main agent.
    json nullAgent = stopBody();
    nullAgent["agent_id"] = nullptr;
    EXPECT_FALSE(CodexAdapter::decodePayload(nullAgent.dump(), "Stop"));
    // Empty text, broken JSON and any top-level value that is not an object are all refused.
    for (const char* body : kUndecodable) EXPECT_FALSE(CodexAdapter::decodePayload(body, "Stop")) << body;
}

// A known member with the wrong JSON type refuses the body at every entry point, even members the
// operation would not otherwise need. There is no coercion: "true" and 1 both fail for a boolean,
// and tool_input must be an object, not a string or array.
TEST_F(CodexAdapterTest, EveryMemberOfTheWrongTypeFailsTheWholeBody) {
    const std::pair<const char*, json> wrong[] = {
        {"hook_event_name", 1},   {"session_id", 2},         {"turn_id", true},      {"agent_id", json::array()},
        {"cwd", json::object()},  {"tool_name", 3.5},        {"tool_input", "ls -la"}, {"tool_input", json::array()},
        {"last_assistant_message", false}, {"stop_hook_active", "true"}, {"stop_hook_active", 1}, {"prompt", 7},
    };
    for (const auto& [key, value] : wrong) {
        SCOPED_TRACE(std::string(key) + " = " + value.dump());
        json permission = permissionBody();
        permission[key] = value;
        EXPECT_FALSE(CodexAdapter::decodePayload(permission.dump(), "PermissionRequest"));
        EXPECT_FALSE(CodexAdapter::approvalRequest(permission.dump()));
        EXPECT_FALSE(CodexAdapter::Payload::decode(permission.dump()));
        json stop = stopBody();
        stop[key] = value;
        // The same wrong member is also placed into a Stop body, so completion is held to the same
        // rule.
        EXPECT_FALSE(CodexAdapter::completion(stop.dump()));
    }
    // Null reads as absent for every member, and unknown members are ignored.
    auto payload = CodexAdapter::Payload::decode(R"({"prompt":null,"tool_input":null,"extra":[1]})");
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->prompt);
    EXPECT_FALSE(payload->tool_input);
}

TEST_F(CodexAdapterTest, PermissionRequestBecomesAnApprovalOfItsTurn) {
    // The first generated UUID becomes the approval id. The clock's current time becomes
    // createdAt.
    auto made = CodexAdapter::approvalRequest(permissionBody().dump(), clock.clock(), uuid);
    ASSERT_TRUE(made);
    Approval expected;
    expected.id = id("appr_", 1);
    expected.sessionId = "sess";
    expected.agent = "codex";
    expected.cwd = "/work/p";
    // The title is the tool name plus "?". The detail lists tool_input as "key: value", giving
    // "command: cargo test". The Bash row shows that tool's command shown bare.
    expected.title = "shell?";
    expected.detail = "command: cargo test";
    expected.risk = "medium";
    expected.options = {{"allow_once", "Allow once"}, {"deny", "Deny"}};
    expected.state = ApprovalState::pending;
    expected.owner = codexOwner("sess");
    expected.turnId = "turn-1";
    expected.createdAt = clock.now();
    EXPECT_EQ(*made, expected);

    // The same body again differs only in identifier and time.
    clock.advance(3);
    auto again = CodexAdapter::approvalRequest(permissionBody().dump(), clock.clock(), uuid);
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, made->id);
    EXPECT_NE(again->createdAt, made->createdAt);
    again->id = made->id;
    again->createdAt = made->createdAt;
    EXPECT_EQ(*again, *made);
}

TEST_F(CodexAdapterTest, PermissionRequestBodies) {
    struct Case {
        const char* name;
        json changes;
        std::optional<std::string> title;  // absent: no approval
        std::string detail = {};
    };
    // An mcp__server__tool name becomes "server: tool?" with the full name as detail.
    // request_user_input is refused even with surrounding blanks, so the name is trimmed before
    // the check. Unlike decodePayload, an approval also needs a non-blank cwd.
    const Case cases[] = {
        {"tool name trimmed", {{"tool_name", "  Bash \n"}, {"tool_input", {{"command", "ls"}}}}, "Bash?", "ls"},
        {"mcp tool", {{"tool_name", "mcp__fs__write"}, {"tool_input", nullptr}}, "fs: write?", "mcp__fs__write"},
        {"user input tool", {{"tool_name", "request_user_input"}}, std::nullopt},
        {"user input tool with blanks", {{"tool_name", " request_user_input "}}, std::nullopt},
        {"tool name missing", {{"tool_name", nullptr}}, std::nullopt},
        {"tool name blank", {{"tool_name", " "}}, std::nullopt},
        {"cwd missing", {{"cwd", nullptr}}, std::nullopt},
        {"cwd blank", {{"cwd", "\n "}}, std::nullopt},
        {"event in other case", {{"hook_event_name", "permissionrequest"}}, std::nullopt},
        {"Stop body", {{"hook_event_name", "Stop"}}, std::nullopt},
        {"subagent", {{"agent_id", "sub"}}, "shell?", "command: cargo test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json body = permissionBody();
        body.merge_patch(c.changes);
        auto made = CodexAdapter::approvalRequest(body.dump(), clock.clock(), uuid);
        // The approval's presence must match whether the row expects a title; rows with no title
        // end the iteration here.
        ASSERT_EQ(made.has_value(), c.title.has_value());
        if (!made) continue;
        EXPECT_EQ(made->title, *c.title);
        EXPECT_EQ(made->detail, c.detail);
    }

    json subagent = permissionBody();
    subagent["agent_id"] = "sub";
    // Blanks are trimmed, the "." segment is removed and the trailing slash is dropped, giving
    // "/work/p/q".
    subagent["cwd"] = "  /work/p/./q/ ";
    auto made = CodexAdapter::approvalRequest(subagent.dump(), clock.clock(), uuid);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->owner, codexOwner("sess", "sub"));
    EXPECT_EQ(made->cwd, "/work/p/q");
    // This path leaves the hook order and project root empty.
    EXPECT_FALSE(made->hookOrder);
    EXPECT_FALSE(made->projectRoot);

    // approvalRequest is also called with only the body; each undecodable string must still give
    // nothing.
    for (const char* body : kUndecodable) EXPECT_FALSE(CodexAdapter::approvalRequest(body)) << body;
}

TEST_F(CodexAdapterTest, StopOfTheMainTurnBecomesACompletion) {
    auto done = CodexAdapter::completion(stopBody().dump(), clock.clock(), uuid);
    ASSERT_TRUE(done);
    // Besides the trimmed reply, the completion records state "responded", a "cmpl_" id from the
    // UUID source and the clock's time.
    EXPECT_EQ(*done, (Completion{id("cmpl_", 1), "sess", "codex", "/work/p", "responded", "Done.", clock.now()}));

    struct Case {
        const char* name;
        json changes;
        bool completion;
    };
    // A missing or blank reply still completes, with an empty reply. A subagent turn, any other
    // event, a missing or blank cwd, or a missing turn gives no completion.
    const Case cases[] = {
        {"no reply", {{"last_assistant_message", nullptr}}, true},
        {"blank reply", {{"last_assistant_message", " \n"}}, true},
        {"subagent turn", {{"agent_id", "a"}}, false},
        {"interrupt", {{"hook_event_name", "Interrupt"}}, false},
        {"subagent stop", {{"hook_event_name", "SubagentStop"}}, false},
        {"cwd missing", {{"cwd", nullptr}}, false},
        {"cwd blank", {{"cwd", " "}}, false},
        {"turn missing", {{"turn_id", nullptr}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json body = stopBody();
        body.merge_patch(c.changes);
        auto made = CodexAdapter::completion(body.dump(), clock.clock(), uuid);
        ASSERT_EQ(made.has_value(), c.completion);
        // Only the reply rows complete, and both must leave the reply empty.
        if (made) {
            EXPECT_EQ(made->reply, "");
        }
    }

    // A subagent's Stop still names its turn.
    json subagent = stopBody();
    subagent["agent_id"] = "a";
    // Refusing a completion for a subagent is not a decoding failure: the turn itself still
    // decodes.
    EXPECT_TRUE(CodexAdapter::decodePayload(subagent.dump(), "Stop"));
    for (const char* body : kUndecodable) EXPECT_FALSE(CodexAdapter::completion(body)) << body;
}

TEST_F(CodexAdapterTest, CompletionKeyNamesTheTurn) {
    auto turn = CodexAdapter::decodePayload(stopBody().dump(), "Stop");
    ASSERT_TRUE(turn);
    // The key joins the trimmed session and turn ids with a slash, "sess" + "/" + "turn-1".
    EXPECT_EQ(turn->completionKey(), "sess/turn-1");

    json other = stopBody();
    other["turn_id"] = "turn-2";
    EXPECT_NE(CodexAdapter::decodePayload(other.dump(), "Stop")->completionKey(), turn->completionKey());
    // Redelivered with blanks around the ids: the same turn, the same key.
    json again = stopBody();
    again["session_id"] = " sess ";
    EXPECT_EQ(CodexAdapter::decodePayload(again.dump(), "Stop")->completionKey(), turn->completionKey());
}

TEST(CodexAdapterReplyTest, PermissionReplies) {
    // With no decision the reply is an empty JSON object.
    EXPECT_EQ(CodexAdapter::permissionReply(std::nullopt), "{}");
    EXPECT_EQ(CodexAdapter::permissionReply(ApprovalDecision::allow),
              R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
    // Only a denial carries a message. The unrecognized case passes its name through as the
    // behavior.
    EXPECT_EQ(CodexAdapter::permissionReply(ApprovalDecision::deny),
              R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny",)"
              R"("message":"The user denied this request from Gavelink."}}})");
    EXPECT_EQ(CodexAdapter::permissionReply(ApprovalDecision::unrecognized),
              R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"unrecognized"}}})");
}

TEST(CodexHookEventTest, NamesMatchTheHookCommand) {
    const char* const order[] = {"PermissionRequest", "Stop",          "Interrupt",  "SubagentStop",
                                 "UserPromptSubmit",  "SubagentStart", "PostToolUse"};
    // kAllCodexHookEvents must list exactly these names in this order, and each name must map back
    // to its enum value and have a spec.
    ASSERT_EQ(std::size(kAllCodexHookEvents), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(rawValue(kAllCodexHookEvents[i]), order[i]);
        EXPECT_EQ(codexHookEvent(order[i]), kAllCodexHookEvents[i]);
        EXPECT_TRUE(codexHookEventSpec(order[i])) << order[i];
    }
    // Name lookup is exact: no case folding or trimming, and hook names outside the list are
    // unknown.
    for (const char* name : {"stop", " Stop", "Stop\n", "", "PreToolUse", "Notification", "SessionEnd"}) {
        EXPECT_FALSE(codexHookEvent(name)) << name;
        EXPECT_FALSE(codexHookEventSpec(name)) << name;
    }
}

TEST_F(CodexAdapterTest, DeeplyNestedBodiesAreRefused) {
    json body = permissionBody();
    const std::string text = body.dump();
    // A deep run of nested arrays is spliced in as an unknown member by dropping the closing brace
    // and appending it. Ignoring unknown members does not stop this body from being refused.
    const size_t depth = 400'000;
    // Nesting hidden in an unknown member still counts: the whole body is refused.
    const std::string deep = text.substr(0, text.size() - 1) + R"(,"extra":)" + std::string(depth, '[') +
                             std::string(depth, ']') + "}";
    EXPECT_FALSE(CodexAdapter::approvalRequest(deep));
    EXPECT_FALSE(CodexAdapter::decodePayload(deep, "PermissionRequest"));
}

// Each hook event maps to one registry signal. The same body yields the same owner, turn and
// normalized cwd every time. The order stamp is passed through unchanged, and every event is
// marked as requiring order and not covered by a listing.
TEST_F(CodexAdapterTest, HooksAsSessionEvents) {
    using Signal = ActiveSessionRegistry::Signal;
    using Kind = Signal::Kind;
    const HookOrderStamp stamp{1, "6F9619FF-8B86-D011-B42D-00C04FC964FF", 7};
    struct Case {
        CodexHookEvent event;
        Signal signal;
    };
    const Case cases[] = {
        {CodexHookEvent::permissionRequest, Signal::of(Kind::waiting)},
        {CodexHookEvent::stop, Signal::stopped()},
        {CodexHookEvent::interrupt, Signal::of(Kind::interrupted)},
        {CodexHookEvent::subagentStop, Signal::of(Kind::subagentStopped)},
        {CodexHookEvent::userPromptSubmit, Signal::promptSubmitted("  fix it\n")},
        {CodexHookEvent::subagentStart, Signal::of(Kind::subagentStarted)},
        {CodexHookEvent::postToolUse, Signal::of(Kind::resumed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.event)));
        const json body = {{"hook_event_name", rawValue(c.event)}, {"session_id", " sess "}, {"turn_id", "turn-1"},
                           {"cwd", "/work/p/./src/"}, {"prompt", "  fix it\n"}};
        auto made = CodexAdapter::sessionEvent(body.dump(), c.event, stamp, clock.now());
        ASSERT_TRUE(made);
        ActiveSessionRegistry::Event expected;
        expected.owner = codexOwner("sess");
        expected.signal = c.signal;
        expected.order = stamp;
        expected.turnId = "turn-1";
        expected.cwd = "/work/p/src";
        expected.listingCovered = false;
        expected.requiresOrder = true;
        expected.observedAt = clock.now();
        EXPECT_EQ(*made, expected);
    }

    // A subagent's hook is the subagent's; a body of another event, without a turn or of the wrong
    // shape names no event at all.
    json sub = stopBody();
    sub["agent_id"] = "a1";
    // Without a stamp the event has no order, and an agent id makes the subagent the owner.
    auto subagent = CodexAdapter::sessionEvent(sub.dump(), CodexHookEvent::stop, std::nullopt, clock.now());
    ASSERT_TRUE(subagent);
    EXPECT_EQ(subagent->owner, codexOwner("sess", "a1"));
    EXPECT_FALSE(subagent->order);
    json noTurn = stopBody();
    noTurn.erase("turn_id");
    json mistyped = stopBody();
    mistyped["prompt"] = 3;
    // The body's event must match the event argument, a turn id is required, and a wrongly typed
    // member or a non-object body refuses the event.
    const std::pair<std::string, CodexHookEvent> refused[] = {
        {stopBody().dump(), CodexHookEvent::interrupt},
        {noTurn.dump(), CodexHookEvent::stop},
        {mistyped.dump(), CodexHookEvent::stop},
        {"[]", CodexHookEvent::stop},
    };
    for (const auto& [body, event] : refused)
        EXPECT_FALSE(CodexAdapter::sessionEvent(body, event, stamp, clock.now())) << body;
}
