#include "platform/paths.h"

#include <pwd.h>

#include <vector>

#include "platform/files.h"

namespace gavelink {

namespace {

std::string expandTilde(std::string_view path, std::string_view home) {
    if (path.empty() || path[0] != '~') return std::string(path);
    const size_t slash = path.find('/');
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    std::string base;
    if (user.empty()) {
        base = std::string(home);
    } else {
        std::string name(user);
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found || !pw.pw_dir)
            return std::string(path);  // unknown user: left as written
        base = pw.pw_dir;
    }
    return base + std::string(rest);
}

}  // namespace

std::string standardizedPath(std::string_view path, std::string_view homeDirectory) {
    const std::string expanded = expandTilde(path, homeDirectory);
    if (expanded.empty()) return {};
    const bool absolute = expanded[0] == '/';
    std::vector<std::string_view> parts;
    std::string_view rest = expanded;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (piece.empty() || piece == ".") continue;
        if (piece == ".." && absolute) {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(piece);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (out.empty()) return ".";  // a relative path that named only the current folder
    return out;
}

std::string standardizedPath(std::string_view path) {
    if (!path.empty() && path[0] == '~') return standardizedPath(path, homeDirectory().string());
    return standardizedPath(path, {});
}

std::string lastPathComponent(std::string_view path) {
    // A folder named with a trailing separator ("/usr/bin/") is still that folder.
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace gavelink
