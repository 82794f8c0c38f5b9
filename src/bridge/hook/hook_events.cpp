#include "bridge/hook/hook_events.h"

#include "platform/text.h"

namespace gavelink {

namespace {

// A permission request waits longer than the service's own approval time-out, so the service
// always answers first.
constexpr HookEventSpec kClaudeEvents[] = {
    {"PermissionRequest", 570.0, true}, {"PreToolUse", 3.0, true},   {"Stop", 3.0, true},
    {"SubagentStop", 3.0, true},        {"Notification", 3.0, true}, {"UserPromptSubmit", 3.0, true},
    {"SessionEnd", 3.0, false},
};

constexpr HookEventSpec kCodexEvents[] = {
    {"PermissionRequest", 505.0, true}, {"Interrupt", 2.0, true},     {"Stop", 3.0, true},
    {"SubagentStop", 3.0, true},        {"UserPromptSubmit", 3.0, true}, {"SubagentStart", 3.0, true},
    {"PostToolUse", 3.0, true},
};

template <size_t N>
std::optional<HookEventSpec> find(const HookEventSpec (&table)[N], std::string_view event) {
    for (const auto& spec : table)
        if (spec.name == event) return spec;
    return std::nullopt;
}

}  // namespace

std::optional<HookEventSpec> claudeHookEventSpec(std::string_view event) { return find(kClaudeEvents, event); }
std::optional<HookEventSpec> codexHookEventSpec(std::string_view event) { return find(kCodexEvents, event); }

std::optional<std::string> claudeEntrypoint(const char* value) {
    if (!value) return std::nullopt;
    std::string trimmed = trimASCIIWhitespace(value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::string> claudeExecutablePath(const char* value) {
    auto path = claudeEntrypoint(value);
    if (path && path->front() != '/') return std::nullopt;
    return path;
}

}  // namespace gavelink
