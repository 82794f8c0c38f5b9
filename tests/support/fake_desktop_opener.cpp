#include "support/fake_desktop_opener.h"

#include <cstdlib>
#include <sstream>

namespace gavelink::testing {

FakeDesktopOpener::FakeDesktopOpener(std::string_view then) {
    const std::filesystem::path calls = dir_.path() / "calls";
    // The name is quoted for the shell: the temporary folder's path has no single quote.
    writeFile(program(), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + calls.string() + "'\n" + std::string(then) + "\n");
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
}

std::string FakeDesktopOpener::searchPathFirst() const {
    const char* path = std::getenv("PATH");
    return dir_.path().string() + (path && *path ? ":" + std::string(path) : std::string());
}

std::vector<std::string> FakeDesktopOpener::calls() const {
    std::vector<std::string> lines;
    const std::filesystem::path file = dir_.path() / "calls";
    if (!std::filesystem::exists(file)) return lines;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace gavelink::testing
