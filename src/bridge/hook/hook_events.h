#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gavelink {

// The hook events the hook command forwards, with how long it waits for the service and
// whether the call takes an order stamp. Names match exactly, case-sensitively.
struct HookEventSpec {
    std::string_view name;
    double timeoutSeconds;
    bool stamped;
};

std::optional<HookEventSpec> claudeHookEventSpec(std::string_view event);
std::optional<HookEventSpec> codexHookEventSpec(std::string_view event);

// What Claude Code tells its hooks about itself, passed on to the service: the value of
// CLAUDE_CODE_ENTRYPOINT trimmed, when not blank, and of CLAUDE_CODE_EXECPATH trimmed, when it
// is an absolute path. Either value may be null (the variable is not set).
std::optional<std::string> claudeEntrypoint(const char* value);
std::optional<std::string> claudeExecutablePath(const char* value);

}  // namespace gavelink
