#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/hook_body.h"
#include "bridge/json_value.h"
#include "bridge/tool_summary.h"
#include "core/approvals/approval.h"
#include "core/approvals/approval_owner.h"
#include "core/approvals/completion.h"
#include "core/approvals/hook_order_stamp.h"
#include "core/approvals/input_request.h"
#include "core/approvals/owner_turn_end.h"
#include "platform/date.h"
#include "sessions/active_session_registry.h"

namespace gavelink {

// The Claude Code hook events the program handles, named exactly as Claude Code spells them in
// the hook command line and in the bridge's hook routes.
enum class ClaudeHookEvent { permissionRequest, preToolUse, stop, subagentStop, notification, userPromptSubmit, sessionEnd };

inline constexpr ClaudeHookEvent kAllClaudeHookEvents[] = {
    ClaudeHookEvent::permissionRequest, ClaudeHookEvent::preToolUse,       ClaudeHookEvent::stop,
    ClaudeHookEvent::subagentStop,      ClaudeHookEvent::notification,     ClaudeHookEvent::userPromptSubmit,
    ClaudeHookEvent::sessionEnd,
};

std::string_view rawValue(ClaudeHookEvent event);
// Exact, case-sensitive match of the whole name; anything else is no event.
std::optional<ClaudeHookEvent> claudeHookEvent(std::string_view name);

// Claude Code's hook payloads turned into the system's records, and the reply to a waiting
// permission request. Stateless and pure apart from the clock and the identifier source that
// each operation takes (the system ones by default). Never throws and never logs: a body that
// does not decode, or does not fit the operation, gives nothing, and the caller decides the answer.
class ClaudeAdapter final {
public:
    using ToolInput = gavelink::ToolInput;

    // Decoded hook bodies. Members carry the JSON keys' names. Every member is optional; a
    // missing key or null gives an absent member. A strict member of another JSON type fails the
    // whole decode; a tolerant one reads as absent. A body that is not a JSON object fails every
    // decode.
    struct ToolPayload {
        std::optional<std::string> session_id;  // tolerant
        std::optional<std::string> cwd;
        std::optional<std::string> tool_name;
        std::optional<ToolInput> tool_input;  // any member values; only a non-object fails

        static std::optional<ToolPayload> decode(std::string_view body);
        static std::optional<ToolPayload> fromObject(const nlohmann::json& object);
    };

    struct Stop {
        std::optional<std::string> session_id;
        std::optional<std::string> cwd;
        std::optional<std::string> last_assistant_message;

        static std::optional<Stop> decode(std::string_view body);
    };

    struct Notification {
        std::optional<std::string> session_id;
        std::optional<std::string> cwd;
        std::optional<std::string> message;
        std::optional<std::string> title;
        std::optional<std::string> notification_type;

        static std::optional<Notification> decode(std::string_view body);
    };

    // Who sent a hook. Every member is tolerant, so this fails only for a body that is not an object.
    struct Identity {
        std::optional<std::string> session;    // session_id
        std::optional<std::string> agent;      // agent_id
        bool hasAgent = false;                 // the key agent_id is there at all, whatever its value
        std::optional<std::string> event;      // hook_event_name
        std::optional<bool> stopActive;        // stop_hook_active

        static std::optional<Identity> decode(std::string_view body);
        static Identity fromObject(const nlohmann::json& object);

        // The main agent or, when agent_id is there, the subagent it names; nothing without a
        // session, for an agent_id that is not a text, or when a text is blank.
        std::optional<ApprovalOwner> owner() const;
    };

    struct ActivityPayload {
        struct Task {
            std::optional<std::string> id;
            std::optional<std::string> type;
            std::optional<std::string> status;
        };

        std::optional<std::string> cwd;
        std::optional<std::string> prompt;
        std::optional<std::string> session_title;
        std::optional<std::string> tool_name;
        std::optional<std::string> notification_type;
        std::optional<std::vector<Task>> background_tasks;

        static std::optional<ActivityPayload> decode(std::string_view body);
        static std::optional<ActivityPayload> fromObject(const nlohmann::json& object);
    };

    struct TranscriptPayload {
        std::optional<std::string> transcript_path;

        static std::optional<TranscriptPayload> decode(std::string_view body);
    };

    // Questions and plan reviews: input requests, never approvals.
    static const std::vector<std::string>& inputTools();
    static const std::vector<ApprovalOption>& approvalOptions();
    // Notifications that ask for the user.
    static const std::set<std::string>& attentionNotificationTypes();
    // Entry points whose sessions the Claude session listing shows.
    static const std::set<std::string>& interactiveEntrypoints();

    // A permission request as a pending approval, owned when the body names its sender.
    static std::optional<Approval> approvalRequest(std::string_view body, const std::optional<HookOrderStamp>& stamp,
                                                   const Clock& clock = systemClock(),
                                                   const UUIDSource& uuid = systemUUIDSource());
    // A question or plan review announced by PreToolUse.
    static std::optional<InputRequest> inputRequest(std::string_view body, const Clock& clock = systemClock(),
                                                    const UUIDSource& uuid = systemUUIDSource());
    // The reply that ended a turn. Any decodable Stop body gives one.
    static std::optional<Completion> completion(std::string_view body, const Clock& clock = systemClock(),
                                                const UUIDSource& uuid = systemUUIDSource());
    // The end of the owner's turn, for closing its earlier approvals: needs a stamp usable for
    // ordering, the matching event name, stop_hook_active and an owner of the event's kind.
    static std::optional<OwnerTurnEnd> turnEnd(std::string_view body, OwnerTurnEnd::Event event,
                                               const std::optional<HookOrderStamp>& stamp,
                                               const Clock& clock = systemClock());
    // The trimmed transcript_path when it is absolute.
    static std::optional<std::string> transcriptPath(std::string_view body);
    // A notification that asks for the user, as an input request.
    static std::optional<InputRequest> notificationRequest(std::string_view body, const Clock& clock = systemClock(),
                                                           const UUIDSource& uuid = systemUUIDSource());
    // The session registry's view of any handled hook; nothing without an owner, and nothing for a
    // notification that does not ask for the user.
    static std::optional<ActiveSessionRegistry::Event> sessionEvent(std::string_view body, ClaudeHookEvent event,
                                                                    const std::optional<HookOrderStamp>& stamp,
                                                                    const std::optional<std::string>& projectRoot,
                                                                    Date observedAt);

    // The answer to a waiting PermissionRequest hook; "{}" without a decision.
    static std::string hookReply(const std::optional<ApprovalDecision>& decision);


    // Title and detail of an input request raised by a tool.
    static std::pair<std::string, std::string> inputPrompt(const std::string& toolName,
                                                           const std::optional<ToolInput>& input);

    // The first line of a plan that has words once Markdown marks are stripped, at most 140
    // characters.
    static std::string planHeadline(std::string_view plan);
};

}  // namespace gavelink
