/*
 * Checks ClaudeAdapter's two prompt helpers with tables of cases. inputPrompt turns a tool name
 * and its optional input object into a title and a detail line, and planHeadline picks a short
 * headline out of plan text.
 */
#include <gtest/gtest.h>

#include "bridge/claude_adapter.h"

using namespace gavelink;
using nlohmann::json;

namespace {

// Parses the text and dereferences asObject without a check, so every text passed here must be a
// JSON object.
std::optional<ClaudeAdapter::ToolInput> input(const char* text) {
    return *JSONValue::fromJSON(json::parse(text)).asObject();
}

}  // namespace

TEST(ClaudeToolSummaryTest, InputPrompts) {
    struct Case {
        const char* name;
        std::string tool;
        std::optional<ClaudeAdapter::ToolInput> input;
        std::string title, detail;
    };
    const std::string longLine(141, 'w');
    // AskUserQuestion reads only the first entry of questions, trimmed, and a blank or non-text
    // header falls back to the generic title. ExitPlanMode's detail is the plan's headline. Any
    // other tool gets a fixed title and no detail.
    const Case cases[] = {
        {"question with header", "AskUserQuestion",
         input(R"({"questions":[{"header":" Deploy ","question":" Ship it?\n"},{"header":"second","question":"no"}]})"),
         "Deploy", "Ship it?"},
        {"blank header", "AskUserQuestion", input(R"({"questions":[{"header":"  ","question":"Which one?"}]})"),
         "Claude is asking", "Which one?"},
        {"header not text", "AskUserQuestion", input(R"({"questions":[{"header":3,"question":false}]})"),
         "Claude is asking", ""},
        {"no questions", "AskUserQuestion", input(R"({"questions":[]})"), "Claude is asking", ""},
        {"first question not an object", "AskUserQuestion", input(R"({"questions":["q",{"header":"h"}]})"),
         "Claude is asking", ""},
        {"question without input", "AskUserQuestion", std::nullopt, "Claude is asking", ""},
        {"plan", "ExitPlanMode", input(R"({"plan":"## Plan\n\n- step one\n"})"), "Plan ready for review", "Plan"},
        {"plan of rules only", "ExitPlanMode", input(R"({"plan":"---\n***\n- - -"})"), "Plan ready for review", ""},
        {"plan not text", "ExitPlanMode", input(R"({"plan":1})"), "Plan ready for review", ""},
        {"plan without input", "ExitPlanMode", std::nullopt, "Plan ready for review", ""},
        {"other tool", "Bash", input(R"({"command":"ls"})"), "Claude needs you", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [title, detail] = ClaudeAdapter::inputPrompt(c.tool, c.input);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(detail, c.detail);
    }
}

TEST(ClaudeToolSummaryTest, PlanHeadlines) {
    struct Case {
        std::string plan;
        std::string headline;
    };
    // A headline drops leading markdown marks (hashes, list dashes, quote signs, bold stars) and
    // trailing blanks, skips blank and rule-only lines, and is cut to 140 characters. The last row
    // keeps 139 x after an e with a combining accent, so that pair counts as one character.
    const Case cases[] = {
        {"## Plan\n\n- first step", "Plan"},
        {"\n\n> **Refactor the store**  \nmore", "Refactor the store"},
        {"---\n\t\n", ""},
        {"", ""},
        {"#\tTitle\r\nnext", "Title\r"},  // only line feeds split lines
        {"\u00a0Title", "\u00a0Title"},    // other white space is not stripped
        {std::string(141, 'w'), std::string(140, 'w')},
        {"- " + std::string(150, 'x').replace(0, 0, "\u00e9\u0301"), "\u00e9\u0301" + std::string(139, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan.substr(0, 20));
        EXPECT_EQ(ClaudeAdapter::planHeadline(c.plan), c.headline);
    }
}
