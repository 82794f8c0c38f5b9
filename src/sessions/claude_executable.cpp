#include "sessions/claude_executable.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/search_path.h"

namespace gavelink {

namespace {

constexpr const char* kFallbackSearchPath = "/usr/bin:/bin:/usr/local/bin";

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ownedBySafeUser(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }
bool notSharedForWriting(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

bool isSafeFolder(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ownedBySafeUser(st) && notSharedForWriting(st);
}

std::optional<std::string> nonEmpty(const ClaudeExecutable::Environment& environment, const std::string& name) {
    auto it = environment.find(name);
    if (it == environment.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

}  // namespace

ClaudeExecutable::ShellInfo ClaudeExecutable::shellInfo(const Environment& loginEnvironment) {
    ShellInfo info;
    info.path = nonEmpty(loginEnvironment, "PATH");
    info.configDir = nonEmpty(loginEnvironment, "CLAUDE_CONFIG_DIR");
    for (const auto& folder : splitSearchPath(info.path.value_or(""))) {
        if (folder[0] == '/' && isUsable(folder + "/claude")) {
            info.executable = folder + "/claude";
            break;
        }
    }
    return info;
}

bool ClaudeExecutable::isUsable(const std::string& path) {
    if (baseName(path) != "claude") return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool ClaudeExecutable::isTrustedHint(const std::string& path) {
    if (path.empty() || path[0] != '/' || baseName(path) != "claude") return false;
    if (!isSafeFolder(folderOf(path))) return false;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return false;
    std::string target = path;
    if (S_ISLNK(link.st_mode)) {
        if (!ownedBySafeUser(link)) return false;
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return false;
        target = real;
        std::free(real);
        if (!isSafeFolder(folderOf(target))) return false;
    }
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ownedBySafeUser(st) && notSharedForWriting(st) &&
           ::access(target.c_str(), X_OK) == 0;
}

std::optional<ClaudeExecutable::Resolved> ClaudeExecutable::resolve(const std::optional<std::string>& hint,
                                                                    const std::optional<std::vector<std::string>>& candidates,
                                                                    const std::optional<ShellInfo>& shell,
                                                                    const std::string& home) {
    std::vector<std::string> tried;
    // The hint came from a hook request: check it again here, the file may have changed since.
    if (hint && isTrustedHint(*hint)) tried.push_back(*hint);
    if (candidates) {
        tried.insert(tried.end(), candidates->begin(), candidates->end());
    } else {
        if (shell && shell->path)
            for (const auto& folder : splitSearchPath(*shell->path))
                if (folder[0] == '/') tried.push_back(folder + "/claude");
        for (const std::string& folder : {home + "/.local/bin", home + "/.claude/local", std::string("/usr/local/bin"),
                                         std::string("/usr/bin")})
            tried.push_back(folder + "/claude");
    }
    std::optional<std::string> executable;
    for (const auto& path : tried) {
        if (isUsable(path)) {
            executable = path;
            break;
        }
    }
    if (!executable && shell && shell->executable && isUsable(*shell->executable)) executable = shell->executable;
    if (!executable) return std::nullopt;

    std::string searchPath = folderOf(*executable);
    for (const auto& part : splitSearchPath(shell && shell->path ? *shell->path : kFallbackSearchPath))
        searchPath += ":" + part;
    Resolved resolved;
    resolved.executable = *executable;
    resolved.environment = {{"HOME", home}, {"TERM", "dumb"}, {"PATH", searchPath}};
    if (shell && shell->configDir && !shell->configDir->empty()) resolved.environment["CLAUDE_CONFIG_DIR"] = *shell->configDir;
    resolved.fromLoginShell = shell.has_value();
    return resolved;
}

}  // namespace gavelink
