#include <gtest/gtest.h>

#include "platform/login_environment.h"
#include "platform/search_path.h"

using namespace gavelink;
using namespace std::string_literals;
using Variables = LoginEnvironment::Variables;

TEST(LoginEnvironmentTest, OnlyWhatFollowsTheMarkerLineCounts) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<Variables> expected;
    };
    const Case cases[] = {
        {"plain", "GAVELINK_LOGIN_ENVIRONMENT\nPATH=/a:/b\0HOME=/h\0"s, Variables{{"PATH", "/a:/b"}, {"HOME", "/h"}}},
        {"greeting first, even without its own line end",
         "welcome\nPATH=/not/this\0GAVELINK_LOGIN_ENVIRONMENT\nPATH=/a\0"s, Variables{{"PATH", "/a"}}},
        {"values keep line feeds, '=' and spaces", "GAVELINK_LOGIN_ENVIRONMENT\nF=() { a=1\n}\0D= /x y \0"s,
         Variables{{"F", "() { a=1\n}"}, {"D", " /x y "}}},
        {"empty values stay", "GAVELINK_LOGIN_ENVIRONMENT\nE=\0"s, Variables{{"E", ""}}},
        {"entries without a name or '=' and a cut last entry are left out",
         "GAVELINK_LOGIN_ENVIRONMENT\n=x\0junk\0A=1\0B=2"s, Variables{{"A", "1"}}},
        {"the first of two equal names wins", "GAVELINK_LOGIN_ENVIRONMENT\nA=1\0A=2\0"s, Variables{{"A", "1"}}},
        {"nothing printed after the marker", "GAVELINK_LOGIN_ENVIRONMENT\n"s, Variables{}},
        {"no marker", "PATH=/a\0"s, std::nullopt},
        {"no output", ""s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoginEnvironment::parse(c.output), c.expected);
    }
}

TEST(LoginEnvironmentTest, TheCshFamilyIsMadeALoginShellByItsNameOthersByDashL) {
    struct Case {
        const char* shell;
        std::optional<std::string> argumentZero;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"/bin/bash", std::nullopt, {"-l", "-c", "x"}},
        {"/usr/bin/zsh", std::nullopt, {"-l", "-c", "x"}},
        {"/usr/bin/fish", std::nullopt, {"-l", "-c", "x"}},
        {"/bin/dash", std::nullopt, {"-l", "-c", "x"}},
        {"/usr/bin/tcsh", "-tcsh", {"-c", "x"}},
        {"/bin/csh", "-csh", {"-c", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shell);
        auto command = LoginEnvironment::command(c.shell, "x");
        EXPECT_EQ(command.argumentZero, c.argumentZero);
        EXPECT_EQ(command.arguments, c.arguments);
    }
    EXPECT_EQ(LoginEnvironment::loginShell()[0], '/');
    EXPECT_EQ(LoginEnvironment::lookUp("/bin/false"), std::nullopt);
    EXPECT_EQ(LoginEnvironment::lookUp("/nonexistent/shell"), std::nullopt);
}

TEST(SearchPathTest, SplitsAtColonsAndDropsEmptyPieces) {
    struct Case {
        const char* text;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"/a:/b", {"/a", "/b"}},
        {"::/a::bin:/b c:", {"/a", "bin", "/b c"}},
        {"", {}},
        {":", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitSearchPath(c.text), c.folders);
    }
}
