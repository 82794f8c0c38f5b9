#include <gtest/gtest.h>

#include "platform/paths.h"

using namespace gavelink;

TEST(PathsTest, StandardizedPath) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/Users/me/src/", "/Users/me/src"},
        {"/Users/me/src/./app/", "/Users/me/src/app"},
        {"//Users///me//src", "/Users/me/src"},
        {"/Users/me/src/../lib", "/Users/me/lib"},
        {"/a/b/../../..", "/"},
        {"/..", "/"},
        {"/", "/"},
        {"///", "/"},
        {"/.", "/"},
        {"~", "/home/tester"},
        {"~/", "/home/tester"},
        {"~/proj/./x/", "/home/tester/proj/x"},
        {"~no-such-user-here/x", "~no-such-user-here/x"},
        {"a/./b/", "a/b"},
        {"a/../b", "a/../b"},  // relative paths keep their ".."
        {"./", "."},
        {"", ""},
        {"/a/b~/c", "/a/b~/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(standardizedPath(c.path, "/home/tester"), c.expected);
    }
    EXPECT_EQ(standardizedPath("~root"), "/root");
}

TEST(PathsTest, LastPathComponentIgnoresTrailingSeparators) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/a/b", "b"}, {"/", "/"}, {"b", "b"}, {"", ""},
        {"/usr/bin/", "bin"}, {"/usr/bin//", "bin"}, {"b/", "b"}, {"///", "/"}, {"/a", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(lastPathComponent(c.path), c.expected) << c.path;
}
