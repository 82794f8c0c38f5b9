/*
 * Turns Codex hook bodies into pending approvals, completions and session-registry events. Every
 * body decodes into one Payload whose fields are all strict. turnOf then checks the event name and
 * builds a Turn: the owner plus a trimmed turn id. Every operation needs such a turn, so a body
 * without a non-blank session_id and turn_id gives nothing. Approval options and the reply format
 * are shared with ClaudeAdapter.
 */
#include "bridge/codex_adapter.h"

#include "bridge/allowlist.h"
#include "bridge/claude_adapter.h"
#include "bridge/tool_summary.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace gavelink {

namespace {

// Looked up by linear scan in both directions; each name and event must appear once.
constexpr std::pair<CodexHookEvent, std::string_view> kCodexEventNames[] = {
    {CodexHookEvent::permissionRequest, "PermissionRequest"},
    {CodexHookEvent::stop, "Stop"},
    {CodexHookEvent::interrupt, "Interrupt"},
    {CodexHookEvent::subagentStop, "SubagentStop"},
    {CodexHookEvent::userPromptSubmit, "UserPromptSubmit"},
    {CodexHookEvent::subagentStart, "SubagentStart"},
    {CodexHookEvent::postToolUse, "PostToolUse"},
};

constexpr const char* kAgent = "codex";
// Codex asks the user its questions through this tool name, so it is never turned into an
// approval.
constexpr const char* kUserInputTool = "request_user_input";

// The trimmed text when something is left of it.
std::optional<std::string> nonBlank(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

std::string_view rawValue(CodexHookEvent event) {
    for (const auto& [e, name] : kCodexEventNames)
        if (e == event) return name;
    return {};
}

std::optional<CodexHookEvent> codexHookEvent(std::string_view name) {
    for (const auto& [e, raw] : kCodexEventNames)
        if (raw == name) return e;
    return std::nullopt;
}

// Every field is strict: one wrong-typed key fails the whole payload. For example,
// stop_hook_active sent as "true" fails, while a missing or null key reads as absent.
std::optional<CodexAdapter::Payload> CodexAdapter::Payload::fromObject(const nlohmann::json& object) {
    Payload p;
    using namespace hookbody;
    if (!strictString(object, "hook_event_name", p.hook_event_name) || !strictString(object, "session_id", p.session_id) ||
        !strictString(object, "turn_id", p.turn_id) || !strictString(object, "agent_id", p.agent_id) ||
        !strictString(object, "cwd", p.cwd) || !strictString(object, "tool_name", p.tool_name) ||
        !strictObject(object, "tool_input", p.tool_input) ||
        !strictString(object, "last_assistant_message", p.last_assistant_message) ||
        !strictBool(object, "stop_hook_active", p.stop_hook_active) || !strictString(object, "prompt", p.prompt))
        return std::nullopt;
    return p;
}

std::optional<CodexAdapter::Payload> CodexAdapter::Payload::decode(std::string_view body) {
    auto object = hookbody::parseObject(body);
    return object ? fromObject(*object) : std::nullopt;
}

// The session and turn ids are trimmed and must not be blank, and the owner gets the trimmed
// session id. A non-text agent_id has already failed in Payload, so the contains branch catches an
// agent_id that is null or blank.
std::optional<CodexAdapter::Turn> CodexAdapter::turnOf(const nlohmann::json& object, const Payload& payload,
                                                       std::string_view expectedEventName) {
    if (payload.hook_event_name != expectedEventName) return std::nullopt;
    auto session = nonBlank(payload.session_id);
    auto turn = nonBlank(payload.turn_id);
    if (!session || !turn) return std::nullopt;
    ApprovalOwner::Actor actor = ApprovalOwner::Actor::main();
    if (auto agent = nonBlank(payload.agent_id)) {
        actor = ApprovalOwner::Actor::subagent(std::move(*agent));
    } else if (object.contains("agent_id")) {
        // A blank or null agent id must not pass for the main agent.
        return std::nullopt;
    }
    ApprovalOwner owner{kAgent, std::move(*session), std::move(actor)};
    if (!ownerTextIsComplete(owner)) return std::nullopt;
    return Turn{std::move(owner), std::move(*turn)};
}

// Parses, decodes and checks the turn in one step, for callers that do not need the JSON object
// afterwards.
std::optional<CodexAdapter::Turn> CodexAdapter::decodePayload(std::string_view body, std::string_view expectedEventName) {
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    auto payload = Payload::fromObject(*object);
    if (!payload) return std::nullopt;
    return turnOf(*object, *payload, expectedEventName);
}

std::optional<Approval> CodexAdapter::approvalRequest(std::string_view body, const Clock& clock, const UUIDSource& uuid) {
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    auto payload = Payload::fromObject(*object);
    if (!payload) return std::nullopt;
    auto turn = turnOf(*object, *payload, "PermissionRequest");
    if (!turn) return std::nullopt;
    // Unlike the Claude side, the cwd and tool name are required and are trimmed before use.
    auto cwd = nonBlank(payload->cwd);
    auto toolName = nonBlank(payload->tool_name);
    // Codex asks its questions through this tool; they are not permission requests.
    if (!cwd || !toolName || *toolName == kUserInputTool) return std::nullopt;

    Approval approval;
    approval.id = hookbody::newItemId("appr_", uuid);
    approval.sessionId = turn->owner.sessionId;
    approval.agent = kAgent;
    approval.cwd = Allowlist::normalize(*cwd);
    approval.title = toolDisplayName(*toolName) + "?";
    approval.detail = toolSummary(*toolName, payload->tool_input);
    approval.risk = "medium";
    approval.options = ClaudeAdapter::approvalOptions();
    approval.state = ApprovalState::pending;
    approval.owner = turn->owner;
    // The turn id is recorded so the approval can later be tied to the turn it came from.
    approval.turnId = turn->id;
    approval.createdAt = clock();
    return approval;
}

std::optional<Completion> CodexAdapter::completion(std::string_view body, const Clock& clock, const UUIDSource& uuid) {
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    auto payload = Payload::fromObject(*object);
    if (!payload) return std::nullopt;
    auto turn = turnOf(*object, *payload, "Stop");
    // Subagent Stop bodies give no completion; only the main agent's reply counts.
    if (!turn || !turn->owner.actor.isMain()) return std::nullopt;
    auto cwd = nonBlank(payload->cwd);
    if (!cwd) return std::nullopt;

    Completion completion;
    completion.id = hookbody::newItemId("cmpl_", uuid);
    completion.sessionId = turn->owner.sessionId;
    completion.agent = kAgent;
    completion.cwd = Allowlist::normalize(*cwd);
    completion.title = "responded";
    completion.reply = trimWhitespaceAndNewlines(payload->last_assistant_message.value_or(""));
    completion.createdAt = clock();
    return completion;
}

std::optional<ActiveSessionRegistry::Event> CodexAdapter::sessionEvent(std::string_view body, CodexHookEvent event,
                                                                       const std::optional<HookOrderStamp>& stamp,
                                                                       Date observedAt) {
    // The body is decoded twice: once for the checked turn and once more for the payload fields
    // used below.
    auto turn = decodePayload(body, rawValue(event));
    if (!turn) return std::nullopt;
    auto payload = Payload::decode(body);
    if (!payload) return std::nullopt;

    using Signal = ActiveSessionRegistry::Signal;
    // Every case below overwrites this initial value.
    Signal signal = Signal::of(Signal::Kind::waiting);
    switch (event) {
        case CodexHookEvent::permissionRequest: signal = Signal::of(Signal::Kind::waiting); break;
        // Codex sends no background task list, so stopped gets none.
        case CodexHookEvent::stop: signal = Signal::stopped(); break;
        case CodexHookEvent::interrupt: signal = Signal::of(Signal::Kind::interrupted); break;
        case CodexHookEvent::subagentStop: signal = Signal::of(Signal::Kind::subagentStopped); break;
        case CodexHookEvent::userPromptSubmit: signal = Signal::promptSubmitted(payload->prompt); break;
        case CodexHookEvent::subagentStart: signal = Signal::of(Signal::Kind::subagentStarted); break;
        case CodexHookEvent::postToolUse: signal = Signal::of(Signal::Kind::resumed); break;
    }
    ActiveSessionRegistry::Event result;
    result.owner = std::move(turn->owner);
    result.signal = std::move(signal);
    result.order = stamp;
    result.turnId = std::move(turn->id);
    // The raw cwd goes through standardizedPath without trimming, not the allowlist normalization
    // used for approvals, and an absent cwd becomes an empty string.
    result.cwd = payload->cwd ? standardizedPath(*payload->cwd) : std::string();
    result.listingCovered = false;
    // Every Codex registry event needs an order stamp, unlike Claude's SessionEnd.
    result.requiresOrder = true;
    result.observedAt = observedAt;
    return result;
}

std::string CodexAdapter::permissionReply(const std::optional<ApprovalDecision>& decision) {
    return hookbody::permissionRequestReply(decision);
}

}  // namespace gavelink
