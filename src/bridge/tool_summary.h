#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/json_value.h"

namespace gavelink {

// How a tool call of either agent is shown to the person who answers it.

// A tool's free-form input, as the hook body carries it.
using ToolInput = JSONValue::Object;

// "mcp__server__tool" shows as "server: tool"; every other name as it is.
std::string toolDisplayName(std::string_view toolName);

// The one-text summary of a tool call: the command, the tool and its path, or one
// "key: value" line per member with something to show.
std::string toolSummary(const std::string& toolName, const std::optional<ToolInput>& input);

// The member's text when the input has the key and its value is a string.
const std::string* toolInputString(const ToolInput& input, const std::string& key);

}  // namespace gavelink
