// The single entry point of the local service: access rules first, then the route table.
#include "bridge/bridge.h"

#include "bridge/claude_adapter.h"
#include "bridge/hook/listener_owner.h"
#include "bridge/protocol.h"
#include "platform/log.h"
#include "platform/text.h"

namespace gavelink {

namespace {

constexpr const char* kNotFoundBody = R"({"error":"not found"})";

std::optional<std::string> header(const HTTPRequest& request, const std::string& name) {
    auto it = request.headers.find(name);
    if (it == request.headers.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<HookOrderStamp> Bridge::requestStamp(const HTTPRequest& request) {
    auto it = request.headers.find("x-gavelink-hook-order");
    if (it == request.headers.end()) return std::nullopt;
    return HookOrderStamp::parse(it->second);
}

void Bridge::logHook(const std::string& label, const HTTPRequest& request) {
    std::string session = "?";
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_object()) {
        auto it = body.find("session_id");
        if (it != body.end() && it->is_string()) {
            // The first 8 characters, not bytes.
            const auto& id = it->get_ref<const std::string&>();
            size_t bytes = 0;
            for (int chars = 0; bytes < id.size() && chars < 8; ++chars) {
                ++bytes;
                while (bytes < id.size() && (static_cast<unsigned char>(id[bytes]) & 0xC0) == 0x80) ++bytes;
            }
            session = id.substr(0, bytes);
        }
    }
    logInfo("[Bridge] hook " + label + " session=" + session +
            " entrypoint=" + header(request, "x-gavelink-entrypoint").value_or("unknown"));
}

bool Bridge::checkClientProtocol(const HTTPRequest& request, HTTPConnection& connection,
                                 const std::optional<PairedDevice>& device) {
    bool acceptable = false;
    if (auto value = header(request, "x-gavelink-protocol")) {
        long long version = 0;
        const std::string_view trimmed = trimSpaceSeparators(*value);
        acceptable = !trimmed.empty() && parseInt64(trimmed, version) && version > 8;
    }
    if (!acceptable) connection.respond(426, clientUpdateRequiredBody());
    if (device) {
        bool changed = acceptable ? outdatedPairings_.erase(device->id) > 0 : outdatedPairings_.insert(device->id).second;
        if (changed) notifyChange();
    } else if (!acceptable && request.route == "/pair" && !outdatedPairingAttempt_) {
        outdatedPairingAttempt_ = true;
        notifyChange();
    }
    return acceptable;
}

std::optional<PairedDevice> Bridge::authenticatedDevice(const HTTPRequest& request, HTTPConnection& connection,
                                                        bool checkProtocol) {
    std::optional<PairedDevice> device;
    if (auto value = header(request, "authorization"); value && value->rfind("Bearer ", 0) == 0 && pairings_)
        device = pairings_->authenticate(value->substr(7));
    if (checkProtocol && !checkClientProtocol(request, connection, device)) return std::nullopt;
    if (!device) connection.respond(401, R"({"reason":"pairing_required"})");
    return device;
}

struct Bridge::RouteCall {
    const HTTPRequest& request;
    const std::shared_ptr<HTTPConnection>& connection;
    std::string_view parameter;     // the id a route with a suffix or an open end carries
    const PairedDevice* device;     // set for phone and token routes
};

struct Bridge::Route {
    enum class Match { exact, prefix, prefixAndSuffix };
    // Who may call the route, checked before its handler runs.
    enum class Access {
        open,
        loopback,      // a hook: loopback is checked for every "/hooks/" path; logged first
        phone,         // protocol header, then bearer token
        protocolOnly,  // pairing
        tokenOnly,     // removal of the caller's own pairing
    };
    const char* method;
    const char* path;    // the whole path, or its beginning
    const char* suffix;  // the end, for prefixAndSuffix
    Match match;
    Access access;
    const char* label;   // hook log label
    void (*handler)(Bridge&, const RouteCall&);
};

const Bridge::Route* Bridge::findRoute(const HTTPRequest& request, std::string_view& parameter) {
    using M = Route::Match;
    using A = Route::Access;
    // Hooks whose answer is "{}" at once, followed by the activity bookkeeping, so the agent's
    // hook command never waits for it.
    static constexpr auto claudeActivity = [](Bridge& b, const RouteCall& call, const char* event) {
        call.connection->respond(200, "{}");
        const auto transcript = std::string_view(event) == "UserPromptSubmit"
                                    ? ClaudeAdapter::transcriptPath(call.request.body)
                                    : std::nullopt;
        b.recordClaudeHookActivity(call.request, event, transcript);
    };
    static constexpr auto codexActivity = [](Bridge& b, const RouteCall& call, const char* event) {
        call.connection->respond(200, "{}");
        b.recordCodexHookActivity(call.request, event);
    };
    static const Route kRoutes[] = {
        {"GET", "/health", nullptr, M::exact, A::open, nullptr,
         [](Bridge&, const RouteCall& c) { c.connection->respond(200, bridgeHealthBody()); }},
        {"POST", "/hooks/claude/PermissionRequest", nullptr, M::exact, A::loopback, "PermissionRequest",
         [](Bridge& b, const RouteCall& c) { b.handleClaudePermissionRequest(c.request, c.connection); }},
        {"POST", "/hooks/claude/PreToolUse", nullptr, M::exact, A::loopback, "PreToolUse",
         [](Bridge& b, const RouteCall& c) { b.handleClaudePreToolUse(c.request, *c.connection); }},
        {"POST", "/hooks/claude/Stop", nullptr, M::exact, A::loopback, "Stop",
         [](Bridge& b, const RouteCall& c) { b.handleClaudeStop(c.request, *c.connection, false); }},
        {"POST", "/hooks/claude/SubagentStop", nullptr, M::exact, A::loopback, "SubagentStop",
         [](Bridge& b, const RouteCall& c) { b.handleClaudeStop(c.request, *c.connection, true); }},
        {"POST", "/hooks/claude/Notification", nullptr, M::exact, A::loopback, "Notification",
         [](Bridge& b, const RouteCall& c) { b.handleClaudeNotification(c.request, *c.connection); }},
        {"POST", "/hooks/claude/UserPromptSubmit", nullptr, M::exact, A::loopback, "UserPromptSubmit",
         [](Bridge& b, const RouteCall& c) { claudeActivity(b, c, "UserPromptSubmit"); }},
        {"POST", "/hooks/claude/SessionEnd", nullptr, M::exact, A::loopback, "SessionEnd",
         [](Bridge& b, const RouteCall& c) { claudeActivity(b, c, "SessionEnd"); }},
        {"POST", "/hooks/codex/PermissionRequest", nullptr, M::exact, A::loopback, "Codex PermissionRequest",
         [](Bridge& b, const RouteCall& c) { b.handleCodexPermissionRequest(c.request, c.connection); }},
        {"POST", "/hooks/codex/Stop", nullptr, M::exact, A::loopback, "Codex Stop",
         [](Bridge& b, const RouteCall& c) { b.handleCodexStop(c.request, *c.connection, "Stop"); }},
        {"POST", "/hooks/codex/Interrupt", nullptr, M::exact, A::loopback, "Codex Interrupt",
         [](Bridge& b, const RouteCall& c) { b.handleCodexStop(c.request, *c.connection, "Interrupt"); }},
        {"POST", "/hooks/codex/SubagentStop", nullptr, M::exact, A::loopback, "Codex SubagentStop",
         [](Bridge& b, const RouteCall& c) { b.handleCodexStop(c.request, *c.connection, "SubagentStop"); }},
        {"POST", "/hooks/codex/UserPromptSubmit", nullptr, M::exact, A::loopback, "Codex UserPromptSubmit",
         [](Bridge& b, const RouteCall& c) { codexActivity(b, c, "UserPromptSubmit"); }},
        {"POST", "/hooks/codex/SubagentStart", nullptr, M::exact, A::loopback, "Codex SubagentStart",
         [](Bridge& b, const RouteCall& c) { codexActivity(b, c, "SubagentStart"); }},
        {"POST", "/hooks/codex/PostToolUse", nullptr, M::exact, A::loopback, "Codex PostToolUse",
         [](Bridge& b, const RouteCall& c) { codexActivity(b, c, "PostToolUse"); }},
        {"POST", "/commands", nullptr, M::exact, A::phone, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handleCommandRequest(c.request, *c.connection); }},
        {"POST", "/apns-tokens", nullptr, M::exact, A::phone, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handleAPNSRegistration(c.request, *c.connection, *c.device); }},
        {"GET", "/attention/", nullptr, M::prefix, A::phone, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handleAttention(std::string(c.parameter), *c.connection); }},
        {"GET", "/approvals/", "/state", M::prefixAndSuffix, A::phone, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handleApprovalState(std::string(c.parameter), *c.connection); }},
        {"GET", "/history", nullptr, M::exact, A::phone, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handleHistoryPage(c.request, *c.connection); }},
        {"GET", "/history/recent", nullptr, M::exact, A::phone, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handleHistoryRecent(c.request, *c.connection); }},
        {"GET", "/events", nullptr, M::exact, A::phone, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handleEvents(*c.connection, c.connection, *c.device); }},
        {"POST", "/pair", nullptr, M::exact, A::protocolOnly, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handlePair(c.request, *c.connection); }},
        {"DELETE", "/pairing", nullptr, M::exact, A::tokenOnly, nullptr,
         [](Bridge& b, const RouteCall& c) { b.handleRemoveOwnPairing(*c.connection, *c.device); }},
    };
    const std::string& path = request.route;
    for (const auto& route : kRoutes) {
        if (request.method != route.method) continue;
        if (route.match == M::exact) {
            if (path != route.path) continue;
            parameter = {};
        } else {
            auto found = pathParameter(path, route.path, route.suffix ? route.suffix : "");
            if (!found) continue;
            parameter = *found;
        }
        return &route;
    }
    return nullptr;
}

void Bridge::handleRequest(HTTPRequest request, std::shared_ptr<HTTPConnection> connection) {
    requireQueue();
    HTTPConnection& c = *connection;

    // Browsers send Origin with every cross-site request; the hook command and the phones never
    // do. Refusing it keeps web pages from posting hooks to the loopback service.
    if (request.headers.count("origin")) {
        c.respond(403, R"({"reason":"origin_forbidden"})");
        return;
    }
    if (isHookRoute(request.route)) {
        if (!isLoopbackPeer(request.peer.address())) {
            c.respond(403, R"({"reason":"loopback_required"})");
            return;
        }
        // Another account on this computer reaches loopback too; its agents' requests must not
        // reach this user's phones, nor this user's answers go back to it. The kernel named the
        // owner of the caller's socket while the caller held it; where it could not, the request
        // is refused.
        if (c.callerOwner != ListenerOwnership::currentUser) {
            c.respond(403, R"({"reason":"same_user_required"})");
            return;
        }
    }

    std::string_view parameter;
    const Route* route = findRoute(request, parameter);
    if (!route) {
        c.respond(404, kNotFoundBody);
        return;
    }
    std::optional<PairedDevice> device;
    switch (route->access) {
        case Route::Access::open:
            break;
        case Route::Access::loopback:
            logHook(route->label, request);
            break;
        case Route::Access::phone:
        case Route::Access::tokenOnly:
            device = authenticatedDevice(request, c, route->access == Route::Access::phone);
            if (!device) return;
            break;
        case Route::Access::protocolOnly:
            if (!checkClientProtocol(request, c, std::nullopt)) return;
            break;
    }
    route->handler(*this, RouteCall{request, connection, parameter, device ? &*device : nullptr});
}

}  // namespace gavelink
