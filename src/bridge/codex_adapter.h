#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/hook_body.h"
#include "bridge/json_value.h"
#include "core/approvals/approval.h"
#include "core/approvals/approval_owner.h"
#include "core/approvals/completion.h"
#include "core/approvals/hook_order_stamp.h"
#include "platform/date.h"
#include "sessions/active_session_registry.h"

namespace gavelink {

// The Codex hook events the program handles, named exactly as in the hook command line and in
// the bridge's hook routes.
enum class CodexHookEvent { permissionRequest, stop, interrupt, subagentStop, userPromptSubmit, subagentStart, postToolUse };

inline constexpr CodexHookEvent kAllCodexHookEvents[] = {
    CodexHookEvent::permissionRequest, CodexHookEvent::stop,          CodexHookEvent::interrupt,
    CodexHookEvent::subagentStop,      CodexHookEvent::userPromptSubmit, CodexHookEvent::subagentStart,
    CodexHookEvent::postToolUse,
};

std::string_view rawValue(CodexHookEvent event);
// Exact, case-sensitive match of the whole name; anything else is no event.
std::optional<CodexHookEvent> codexHookEvent(std::string_view name);

// Codex's hook payloads turned into the system's records, and the reply to a waiting permission
// request. Stateless and pure apart from the clock and the identifier source that each operation
// takes (the system ones by default). Never throws and never logs: a body that does not decode,
// or does not fit the operation, gives nothing, and the caller decides the answer.
class CodexAdapter final {
public:
    // The decoded hook body. Every member is optional and strict: a missing key or null gives an
    // absent member, a value of another JSON type fails the whole body. Unknown keys are ignored.
    struct Payload {
        std::optional<std::string> hook_event_name;
        std::optional<std::string> session_id;
        std::optional<std::string> turn_id;
        std::optional<std::string> agent_id;
        std::optional<std::string> cwd;
        std::optional<std::string> tool_name;
        std::optional<JSONValue::Object> tool_input;
        std::optional<std::string> last_assistant_message;
        std::optional<bool> stop_hook_active;
        std::optional<std::string> prompt;

        static std::optional<Payload> decode(std::string_view body);
        static std::optional<Payload> fromObject(const nlohmann::json& object);
    };

    // The agent turn a hook call belongs to.
    struct Turn {
        ApprovalOwner owner;
        std::string id;

        friend bool operator==(const Turn&, const Turn&) = default;

        // Session id, "/", turn id: names the turn's completion, so that a turn end that Codex
        // reports more than once is published once. The caller records it once publishing has
        // succeeded.
        std::string completionKey() const { return owner.sessionId + "/" + id; }
    };

    // The turn of a body whose hook_event_name is exactly the expected name: trimmed session and
    // turn ids, the main agent or the trimmed subagent. A present agent_id that is null or blank
    // gives nothing rather than the main agent.
    static std::optional<Turn> decodePayload(std::string_view body, std::string_view expectedEventName);
    // A PermissionRequest for a tool as a pending approval of its turn.
    static std::optional<Approval> approvalRequest(std::string_view body, const Clock& clock = systemClock(),
                                                   const UUIDSource& uuid = systemUUIDSource());
    // The reply that ended a main-agent turn (Stop only).
    static std::optional<Completion> completion(std::string_view body, const Clock& clock = systemClock(),
                                                const UUIDSource& uuid = systemUUIDSource());
    // The session registry's view of a handled hook; nothing when the body names no turn.
    static std::optional<ActiveSessionRegistry::Event> sessionEvent(std::string_view body, CodexHookEvent event,
                                                                    const std::optional<HookOrderStamp>& stamp,
                                                                    Date observedAt);
    // The answer to a waiting PermissionRequest hook; "{}" without a decision.
    static std::string permissionReply(const std::optional<ApprovalDecision>& decision);

private:
    static std::optional<Turn> turnOf(const nlohmann::json& object, const Payload& payload,
                                      std::string_view expectedEventName);
};

}  // namespace gavelink
