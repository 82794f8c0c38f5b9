#include "bridge/tool_summary.h"

#include <map>
#include <set>
#include <vector>

namespace gavelink {

namespace {

// Tools whose summary is their command.
const std::set<std::string>& commandTools() {
    static const std::set<std::string> tools = {"Bash"};
    return tools;
}

// Tools whose summary is the path under this input key.
const std::map<std::string, std::string>& pathKeyByTool() {
    static const std::map<std::string, std::string> keys = {
        {"Read", "file_path"},      {"Write", "file_path"}, {"Edit", "file_path"},
        {"MultiEdit", "file_path"}, {"NotebookEdit", "notebook_path"},
    };
    return keys;
}

// Preferred input keys for the general summary, in this order.
const std::vector<std::string>& summaryKeyOrder() {
    static const std::vector<std::string> order = {"command", "file_path",     "url",    "query", "pattern",
                                                   "path",    "notebook_path", "prompt", "text",  "content"};
    return order;
}

}  // namespace

std::string toolDisplayName(std::string_view toolName) {
    std::vector<std::string_view> pieces;
    std::string_view rest = toolName;
    for (;;) {
        const size_t at = rest.find("__");
        const auto piece = rest.substr(0, at);
        if (!piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 2);
    }
    if (pieces.size() < 3 || pieces[0] != "mcp") return std::string(toolName);
    std::string out = std::string(pieces[1]) + ": ";
    for (size_t i = 2; i < pieces.size(); ++i) {
        if (i > 2) out += "__";
        out += pieces[i];
    }
    return out;
}

const std::string* toolInputString(const ToolInput& input, const std::string& key) {
    auto it = input.find(key);
    return it == input.end() ? nullptr : it->second.asString();
}

std::string toolSummary(const std::string& toolName, const std::optional<ToolInput>& input) {
    const bool hasInput = input && !input->empty();
    if (commandTools().count(toolName) && hasInput) {
        if (const auto* command = toolInputString(*input, "command")) return *command;
    }
    if (auto path = pathKeyByTool().find(toolName); path != pathKeyByTool().end()) {
        if (!hasInput) return toolName;
        if (const auto* value = toolInputString(*input, path->second)) return toolName + ": " + *value;
    }
    if (!hasInput) return toolName;

    std::vector<std::string> keys;
    for (const auto& key : summaryKeyOrder())
        if (input->count(key)) keys.push_back(key);
    for (const auto& [key, value] : *input) {  // the map is in ascending key order
        bool preferred = false;
        for (const auto& k : summaryKeyOrder()) preferred = preferred || k == key;
        if (!preferred) keys.push_back(key);
    }
    std::string summary;
    for (const auto& key : keys) {
        const std::string text = input->at(key).displayText();
        if (text.empty()) continue;
        if (!summary.empty()) summary += '\n';
        summary += key + ": " + text;
    }
    return summary.empty() ? toolName : summary;
}

}  // namespace gavelink
