#include <gtest/gtest.h>

#include "bridge/tool_summary.h"

using namespace gavelink;
using nlohmann::json;

namespace {

std::optional<ToolInput> input(const char* text) { return *JSONValue::fromJSON(json::parse(text)).asObject(); }

}  // namespace

TEST(ToolSummaryTest, DisplayNames) {
    struct Case {
        const char* tool;
        const char* shown;
    };
    const Case cases[] = {
        {"mcp__files__read_file", "files: read_file"},
        {"mcp__a__b__c", "a: b__c"},
        {"mcp____a____b", "a: b"},
        {"mcp__files", "mcp__files"},
        {"MCP__files__read", "MCP__files__read"},
        {"Bash", "Bash"},
        {"", ""},
        {"__mcp__x__y", "x: y"},
    };
    for (const auto& c : cases) EXPECT_EQ(toolDisplayName(c.tool), c.shown) << c.tool;
}

TEST(ToolSummaryTest, Summaries) {
    struct Case {
        const char* name;
        std::string tool;
        std::optional<ToolInput> input;
        std::string summary;
    };
    const Case cases[] = {
        {"command untrimmed", "Bash", input(R"({"command":"  ls -la\n","description":"list"})"), "  ls -la\n"},
        {"empty command", "Bash", input(R"({"command":""})"), ""},
        {"numeric command falls through", "Bash", input(R"({"command":5})"), "command: 5"},
        {"command tool without input", "Bash", std::nullopt, "Bash"},
        {"command tool with empty input", "Bash", input("{}"), "Bash"},
        {"edit path", "Edit", input(R"({"file_path":"/p/a.cpp","old_string":"x"})"), "Edit: /p/a.cpp"},
        {"edit without input", "Edit", std::nullopt, "Edit"},
        {"edit with empty input", "Edit", input("{}"), "Edit"},
        {"notebook path", "NotebookEdit", input(R"({"file_path":"/wrong","notebook_path":"/n.ipynb"})"),
         "NotebookEdit: /n.ipynb"},
        {"path not a string", "Read", input(R"({"file_path":7,"limit":3})"), "file_path: 7\nlimit: 3"},
        {"preferred keys first, then sorted", "WebThing",
         input(R"({"zeta":"z","alpha":"a","query":"q","url":"https://x/y"})"),
         "url: https://x/y\nquery: q\nalpha: a\nzeta: z"},
        {"null and blank members left out", "Tool", input(R"({"a":null,"b":"  ","c":"keep"})"), "c: keep"},
        {"every member left out", "Tool", input(R"({"a":null,"b":" \n"})"), "Tool"},
        {"nested object as sorted JSON", "Tool", input(R"({"opts":{"b":1,"a":"/x"}})"), R"(opts: {"a":"/x","b":1})"},
        {"multi-line string kept", "Tool", input(R"({"text":"one\ntwo"})"), "text: one\ntwo"},
        {"no input", "Tool", std::nullopt, "Tool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toolSummary(c.tool, c.input), c.summary);
    }
}
