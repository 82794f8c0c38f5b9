/*
 * Turns Claude Code hook bodies into the bridge's records: pending approvals, input requests,
 * completions, owner turn ends, transcript paths and session-registry events. Each operation
 * parses the body into a JSON object and decodes one payload struct from it with strict or
 * tolerant field readers. Several operations also read an Identity from the same object, and
 * Identity::owner derives the ApprovalOwner from it. The event-name table links each
 * ClaudeHookEvent to the wire name that hook_event_name is compared against. No state lasts
 * between calls except the function-local static constant tables, and the clock and identifier
 * source come in as arguments.
 */
#include "bridge/claude_adapter.h"

#include <algorithm>

#include "bridge/allowlist.h"
#include "bridge/tool_summary.h"
#include "platform/crypto.h"
#include "platform/unicode.h"

namespace gavelink {

// Picks a title and detail for each input tool. For AskUserQuestion only the first element of
// "questions" is read: its trimmed header becomes the title and its trimmed question the detail. A
// missing or non-array list, an empty list or a non-object first element leaves both empty. For
// ExitPlanMode the detail is the plan's headline. Any other tool name gets a generic title and an
// empty detail.
std::pair<std::string, std::string> ClaudeAdapter::inputPrompt(const std::string& toolName,
                                                               const std::optional<ToolInput>& input) {
    // An empty input object is handled like an absent one, so find() is never called on a missing
    // input.
    const bool hasInput = input && !input->empty();
    if (toolName == "AskUserQuestion") {
        std::string title, detail;
        if (hasInput) {
            auto questions = input->find("questions");
            // A null pointer from asArray ends the lookup quietly instead of failing the prompt.
            const auto* list = questions == input->end() ? nullptr : questions->second.asArray();
            const auto* first = list && !list->empty() ? list->front().asObject() : nullptr;
            if (first) {
                if (const auto* header = toolInputString(*first, "header")) title = trimWhitespaceAndNewlines(*header);
                if (const auto* question = toolInputString(*first, "question"))
                    detail = trimWhitespaceAndNewlines(*question);
            }
        }
        // The fallback also covers a header that trims to nothing.
        if (title.empty()) title = "Claude is asking";
        return {title, detail};
    }
    if (toolName == "ExitPlanMode") {
        std::string detail;
        if (hasInput) {
            // Trimming first means leading blank lines are dropped before planHeadline scans for
            // the first line with words.
            if (const auto* plan = toolInputString(*input, "plan")) detail = planHeadline(trimWhitespaceAndNewlines(*plan));
        }
        return {"Plan ready for review", detail};
    }
    return {"Claude needs you", ""};
}

// Walks the plan one line at a time. Each line loses leading and trailing '#', '*', '-', '>',
// space and tab, and the first line with anything left is cut to 140 graphemes. Example: for "##
// \n- Add cache **\nmore", the first line strips to nothing and the second gives "Add cache".
std::string ClaudeAdapter::planHeadline(std::string_view plan) {
    auto isMark = [](char c) { return c == '#' || c == '*' || c == '-' || c == '>' || c == ' ' || c == '\t'; };
    std::string_view rest = plan;
    for (;;) {
        const size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        while (!line.empty() && isMark(line.front())) line.remove_prefix(1);
        while (!line.empty() && isMark(line.back())) line.remove_suffix(1);
        if (!line.empty()) return graphemePrefix(line, 140);
        // The last line has been checked and held only marks, so the plan has no headline and the
        // result is an empty string.
        if (newline == std::string_view::npos) return {};
        // Skips the newline itself so the next pass starts at the following line.
        rest.remove_prefix(newline + 1);
    }
}

namespace {

// Both lookups below scan this table in order and return the first match, so each event and each
// name must appear once.
constexpr std::pair<ClaudeHookEvent, std::string_view> kClaudeEventNames[] = {
    {ClaudeHookEvent::permissionRequest, "PermissionRequest"},
    {ClaudeHookEvent::preToolUse, "PreToolUse"},
    {ClaudeHookEvent::stop, "Stop"},
    {ClaudeHookEvent::subagentStop, "SubagentStop"},
    {ClaudeHookEvent::notification, "Notification"},
    {ClaudeHookEvent::userPromptSubmit, "UserPromptSubmit"},
    {ClaudeHookEvent::sessionEnd, "SessionEnd"},
};

// Written into every record's agent field and every owner built here.
constexpr const char* kAgent = "claude";

// An absent cwd becomes an empty string; a present one goes through the allowlist's normalization,
// so records and allowlist checks compare the same form.
std::string standardizedCwd(const std::optional<std::string>& cwd) { return cwd ? Allowlist::normalize(*cwd) : ""; }

// Exact, case-sensitive match against inputTools; these tools become input requests instead of
// approvals.
bool isInputTool(const std::string& toolName) {
    const auto& tools = ClaudeAdapter::inputTools();
    return std::find(tools.begin(), tools.end(), toolName) != tools.end();
}

}  // namespace

// An event missing from the table gives an empty view, which matches no hook_event_name a body can
// carry as a string.
std::string_view rawValue(ClaudeHookEvent event) {
    for (const auto& [e, name] : kClaudeEventNames)
        if (e == event) return name;
    return {};
}

std::optional<ClaudeHookEvent> claudeHookEvent(std::string_view name) {
    for (const auto& [e, raw] : kClaudeEventNames)
        if (raw == name) return e;
    return std::nullopt;
}

// --- payloads ----------------------------------------------------------------------------

std::optional<ClaudeAdapter::ToolPayload> ClaudeAdapter::ToolPayload::fromObject(const nlohmann::json& object) {
    // session_id is tolerant, so a non-text session id reads as absent. A wrong-typed cwd,
    // tool_name or tool_input fails the whole payload.
    ToolPayload p;
    p.session_id = hookbody::tolerantString(object, "session_id");
    if (!hookbody::strictString(object, "cwd", p.cwd) || !hookbody::strictString(object, "tool_name", p.tool_name) ||
        !hookbody::strictObject(object, "tool_input", p.tool_input))
        return std::nullopt;
    return p;
}

std::optional<ClaudeAdapter::ToolPayload> ClaudeAdapter::ToolPayload::decode(std::string_view body) {
    auto object = hookbody::parseObject(body);
    return object ? fromObject(*object) : std::nullopt;
}

// All three fields are strict, so a Stop body with, say, a numeric last_assistant_message gives no
// completion at all.
std::optional<ClaudeAdapter::Stop> ClaudeAdapter::Stop::decode(std::string_view body) {
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    Stop p;
    if (!hookbody::strictString(*object, "session_id", p.session_id) || !hookbody::strictString(*object, "cwd", p.cwd) ||
        !hookbody::strictString(*object, "last_assistant_message", p.last_assistant_message))
        return std::nullopt;
    return p;
}

std::optional<ClaudeAdapter::Notification> ClaudeAdapter::Notification::decode(std::string_view body) {
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    Notification p;
    if (!hookbody::strictString(*object, "session_id", p.session_id) || !hookbody::strictString(*object, "cwd", p.cwd) ||
        !hookbody::strictString(*object, "message", p.message) || !hookbody::strictString(*object, "title", p.title) ||
        !hookbody::strictString(*object, "notification_type", p.notification_type))
        return std::nullopt;
    return p;
}

// hasAgent records whether the key exists, because tolerantString gives the same absent value for
// a missing agent_id and for one that is null or not a text.
ClaudeAdapter::Identity ClaudeAdapter::Identity::fromObject(const nlohmann::json& object) {
    Identity identity;
    identity.session = hookbody::tolerantString(object, "session_id");
    identity.agent = hookbody::tolerantString(object, "agent_id");
    identity.hasAgent = object.contains("agent_id");
    identity.event = hookbody::tolerantString(object, "hook_event_name");
    identity.stopActive = hookbody::tolerantBool(object, "stop_hook_active");
    return identity;
}

std::optional<ClaudeAdapter::Identity> ClaudeAdapter::Identity::decode(std::string_view body) {
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    return fromObject(*object);
}

// Builds the owner from session and agent. It is the main agent when agent_id is absent, a
// subagent when it is a text, and nothing when session_id is missing or ownerTextIsComplete
// rejects the result.
std::optional<ApprovalOwner> ClaudeAdapter::Identity::owner() const {
    if (!session) return std::nullopt;
    ApprovalOwner::Actor actor = ApprovalOwner::Actor::main();
    if (hasAgent) {
        // A present agent_id that is null or not a text must not pass for the main agent.
        if (!agent) return std::nullopt;
        actor = ApprovalOwner::Actor::subagent(*agent);
    }
    ApprovalOwner result{kAgent, *session, std::move(actor)};
    if (!ownerTextIsComplete(result)) return std::nullopt;
    return result;
}

// The five text fields are strict. background_tasks may be missing or null. Otherwise it must be
// an array of objects, each with strict id, type and status, and one bad element fails the whole
// payload.
std::optional<ClaudeAdapter::ActivityPayload> ClaudeAdapter::ActivityPayload::fromObject(const nlohmann::json& object) {
    ActivityPayload p;
    if (!hookbody::strictString(object, "cwd", p.cwd) || !hookbody::strictString(object, "prompt", p.prompt) ||
        !hookbody::strictString(object, "session_title", p.session_title) ||
        !hookbody::strictString(object, "tool_name", p.tool_name) ||
        !hookbody::strictString(object, "notification_type", p.notification_type))
        return std::nullopt;
    auto tasks = object.find("background_tasks");
    if (tasks != object.end() && !tasks->is_null()) {
        if (!tasks->is_array()) return std::nullopt;
        std::vector<Task> list;
        for (const auto& element : *tasks) {
            if (!element.is_object()) return std::nullopt;
            Task task;
            if (!hookbody::strictString(element, "id", task.id) || !hookbody::strictString(element, "type", task.type) ||
                !hookbody::strictString(element, "status", task.status))
                return std::nullopt;
            list.push_back(std::move(task));
        }
        // Set only when the key held an array, so callers can tell "no list sent" from an empty
        // list.
        p.background_tasks = std::move(list);
    }
    return p;
}

std::optional<ClaudeAdapter::ActivityPayload> ClaudeAdapter::ActivityPayload::decode(std::string_view body) {
    auto object = hookbody::parseObject(body);
    return object ? fromObject(*object) : std::nullopt;
}

std::optional<ClaudeAdapter::TranscriptPayload> ClaudeAdapter::TranscriptPayload::decode(std::string_view body) {
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    TranscriptPayload p;
    if (!hookbody::strictString(*object, "transcript_path", p.transcript_path)) return std::nullopt;
    return p;
}

// --- constant tables ---------------------------------------------------------------------

const std::vector<std::string>& ClaudeAdapter::inputTools() {
    // Function-local statics are built once on first use and shared by every later call.
    static const std::vector<std::string> tools = {"AskUserQuestion", "ExitPlanMode"};
    return tools;
}

const std::vector<ApprovalOption>& ClaudeAdapter::approvalOptions() {
    // The same two options are used for Codex approvals.
    static const std::vector<ApprovalOption> options = {{"allow_once", "Allow once"}, {"deny", "Deny"}};
    return options;
}

const std::set<std::string>& ClaudeAdapter::attentionNotificationTypes() {
    static const std::set<std::string> types = {"permission_prompt", "idle_prompt"};
    return types;
}

const std::set<std::string>& ClaudeAdapter::interactiveEntrypoints() {
    static const std::set<std::string> entrypoints = {"cli", "claude-vscode"};
    return entrypoints;
}

// --- operations --------------------------------------------------------------------------

std::optional<Approval> ClaudeAdapter::approvalRequest(std::string_view body, const std::optional<HookOrderStamp>& stamp,
                                                       const Clock& clock, const UUIDSource& uuid) {
    // The body is parsed once so the payload and the identity come from the same object.
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    auto payload = ToolPayload::fromObject(*object);
    if (!payload) return std::nullopt;
    // A missing tool_name becomes "tool". That is not an input tool, so the request still goes on
    // as an approval with a generic title.
    const std::string toolName = payload->tool_name.value_or("tool");
    // Questions and plan reviews go through inputRequest instead.
    if (isInputTool(toolName)) return std::nullopt;

    const Identity identity = Identity::fromObject(*object);
    Approval approval;
    approval.id = hookbody::newItemId("appr_", uuid);
    approval.sessionId = payload->session_id;
    approval.agent = kAgent;
    approval.cwd = standardizedCwd(payload->cwd);
    approval.title = toolDisplayName(toolName) + "?";
    approval.detail = toolSummary(toolName, payload->tool_input);
    approval.risk = "medium";
    approval.options = approvalOptions();
    approval.state = ApprovalState::pending;
    // An owner is attached only when hook_event_name is exactly "PermissionRequest". A body from
    // any other event, or without an owner, gives an unowned approval.
    if (identity.event == rawValue(ClaudeHookEvent::permissionRequest)) approval.owner = identity.owner();
    approval.hookOrder = stamp;
    approval.createdAt = clock();
    return approval;
}

std::optional<InputRequest> ClaudeAdapter::inputRequest(std::string_view body, const Clock& clock,
                                                        const UUIDSource& uuid) {
    auto payload = ToolPayload::decode(body);
    // Unlike approvalRequest, a missing tool_name gives nothing here, since only input tools
    // qualify.
    if (!payload || !payload->tool_name || !isInputTool(*payload->tool_name)) return std::nullopt;
    auto [title, detail] = inputPrompt(*payload->tool_name, payload->tool_input);
    InputRequest request;
    request.id = hookbody::newItemId("input_", uuid);
    request.sessionId = payload->session_id;
    request.agent = kAgent;
    request.cwd = standardizedCwd(payload->cwd);
    request.title = std::move(title);
    request.detail = std::move(detail);
    request.createdAt = clock();
    return request;
}

// Needs no identity or event-name check: any body that decodes as Stop gives a completion, with an
// empty reply when the message is absent.
std::optional<Completion> ClaudeAdapter::completion(std::string_view body, const Clock& clock, const UUIDSource& uuid) {
    auto payload = Stop::decode(body);
    if (!payload) return std::nullopt;
    Completion completion;
    completion.id = hookbody::newItemId("cmpl_", uuid);
    completion.sessionId = payload->session_id;
    completion.agent = kAgent;
    completion.cwd = standardizedCwd(payload->cwd);
    completion.title = "responded";
    completion.reply = trimWhitespaceAndNewlines(payload->last_assistant_message.value_or(""));
    completion.createdAt = clock();
    return completion;
}

std::optional<OwnerTurnEnd> ClaudeAdapter::turnEnd(std::string_view body, OwnerTurnEnd::Event event,
                                                   const std::optional<HookOrderStamp>& stamp, const Clock& clock) {
    // Without a stamp usable for ordering, a turn end could not be placed against earlier
    // approvals, so none is produced.
    if (!stamp || !stamp->isUsableForOrdering()) return std::nullopt;
    auto identity = Identity::decode(body);
    if (!identity) return std::nullopt;
    const bool subagent = event == OwnerTurnEnd::Event::subagentStop;
    const auto expected = rawValue(subagent ? ClaudeHookEvent::subagentStop : ClaudeHookEvent::stop);
    // The event name must match the requested kind. stop_hook_active is only checked for being
    // present as a boolean, so false passes and is recorded below.
    if (identity->event != expected || !identity->stopActive) return std::nullopt;
    auto owner = identity->owner();
    // The owner's kind must fit the event: a Stop needs the main agent and a SubagentStop needs a
    // subagent, and a mismatch gives nothing.
    if (!owner || owner->actor.isMain() == subagent) return std::nullopt;
    OwnerTurnEnd end;
    end.owner = std::move(*owner);
    end.order = *stamp;
    end.event = event;
    end.stopHookActive = *identity->stopActive;
    // The digest covers the raw body bytes exactly as received, not the decoded fields.
    end.payloadDigest = sha256Hex(body);
    end.observedAt = clock();
    return end;
}

// Trims transcript_path and accepts only an absolute path. For example, "  /tmp/t.jsonl\n" gives
// "/tmp/t.jsonl", while "t.jsonl" or a blank value gives nothing.
std::optional<std::string> ClaudeAdapter::transcriptPath(std::string_view body) {
    auto payload = TranscriptPayload::decode(body);
    if (!payload || !payload->transcript_path) return std::nullopt;
    std::string path = trimWhitespaceAndNewlines(*payload->transcript_path);
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
}

std::optional<InputRequest> ClaudeAdapter::notificationRequest(std::string_view body, const Clock& clock,
                                                               const UUIDSource& uuid) {
    auto payload = Notification::decode(body);
    // Only permission_prompt and idle_prompt notifications become input requests; every other
    // type, or a missing type, gives nothing.
    if (!payload || !payload->notification_type || !attentionNotificationTypes().count(*payload->notification_type))
        return std::nullopt;
    std::string title = payload->title ? trimWhitespaceAndNewlines(*payload->title) : "";
    // A title that is missing or trims to nothing falls back to "notification".
    if (title.empty()) title = "notification";
    InputRequest request;
    request.id = hookbody::newItemId("input_", uuid);
    request.sessionId = payload->session_id;
    request.agent = kAgent;
    request.cwd = standardizedCwd(payload->cwd);
    request.title = std::move(title);
    request.detail = trimWhitespaceAndNewlines(payload->message.value_or(""));
    request.createdAt = clock();
    return request;
}

std::optional<ActiveSessionRegistry::Event> ClaudeAdapter::sessionEvent(std::string_view body, ClaudeHookEvent event,
                                                                        const std::optional<HookOrderStamp>& stamp,
                                                                        const std::optional<std::string>& projectRoot,
                                                                        Date observedAt) {
    using Signal = ActiveSessionRegistry::Signal;
    auto object = hookbody::parseObject(body);
    if (!object) return std::nullopt;
    const Identity identity = Identity::fromObject(*object);
    // The body's hook_event_name must equal the event the caller routed it as; a mismatch gives no
    // registry event.
    if (identity.event != rawValue(event)) return std::nullopt;
    auto owner = identity.owner();
    if (!owner) return std::nullopt;
    auto payload = ActivityPayload::fromObject(*object);
    // The activity fields are strict, so a wrong-typed field such as a numeric prompt drops the
    // event even though the owner was valid.
    if (!payload) return std::nullopt;

    Signal signal;
    switch (event) {
        case ClaudeHookEvent::permissionRequest: signal = Signal::of(Signal::Kind::waiting); break;
        case ClaudeHookEvent::preToolUse:
            // A PreToolUse for a question or plan review means the session waits on the user; any
            // other tool, or a missing tool_name, means work resumed.
            signal = Signal::of(isInputTool(payload->tool_name.value_or("")) ? Signal::Kind::waiting
                                                                               : Signal::Kind::resumed);
            break;
        case ClaudeHookEvent::stop: {
            std::optional<std::vector<ActiveSessionRegistry::BackgroundTask>> tasks;
            if (payload->background_tasks) {
                tasks.emplace();
                for (const auto& task : *payload->background_tasks) {
                    // Keeps tasks that have an id and whose status is absent or "running". For
                    // example, [{id:a,status:running},{id:b,status:done},{type:x}] keeps only a,
                    // with an empty type.
                    if (!task.id || (task.status && *task.status != "running")) continue;
                    tasks->push_back({*task.id, task.type.value_or("")});
                }
            }
            // tasks stays absent when the body sent no list, which is not the same as an empty
            // list of running tasks.
            signal = Signal::stopped(std::move(tasks));
            break;
        }
        case ClaudeHookEvent::subagentStop: signal = Signal::of(Signal::Kind::subagentStopped); break;
        case ClaudeHookEvent::notification:
            // Notifications that do not ask for the user give no registry event at all.
            if (!payload->notification_type || !attentionNotificationTypes().count(*payload->notification_type))
                return std::nullopt;
            signal = Signal::of(Signal::Kind::waiting);
            break;
        case ClaudeHookEvent::userPromptSubmit: signal = Signal::promptSubmitted(payload->prompt, payload->session_title); break;
        case ClaudeHookEvent::sessionEnd: signal = Signal::of(Signal::Kind::sessionEnded); break;
    }

    ActiveSessionRegistry::Event result;
    result.owner = std::move(*owner);
    result.signal = std::move(signal);
    result.order = stamp;
    result.cwd = standardizedCwd(payload->cwd);
    result.projectRoot = projectRoot;
    result.listingCovered = false;
    // SessionEnd is the only event accepted without an order stamp.
    result.requiresOrder = event != ClaudeHookEvent::sessionEnd;
    result.observedAt = observedAt;
    return result;
}

// Claude and Codex permission replies share the same hookbody format.
std::string ClaudeAdapter::hookReply(const std::optional<ApprovalDecision>& decision) {
    return hookbody::permissionRequestReply(decision);
}

}  // namespace gavelink
