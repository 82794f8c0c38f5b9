#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gavelink {

// Finding Claude Code's `claude` program and the environment to run it with.
struct ClaudeExecutable {
    using Environment = std::map<std::string, std::string>;

    // What the user's login shell says about `claude`: where it lies, the search path and the
    // configuration folder.
    struct ShellInfo {
        std::optional<std::string> executable;
        std::optional<std::string> path;
        std::optional<std::string> configDir;

        friend bool operator==(const ShellInfo&, const ShellInfo&) = default;
    };

    struct Resolved {
        std::string executable;
        Environment environment;
        // Whether the login shell answered. Without it the environment may lack the user's
        // configuration folder, so what the program lists need not be all there is.
        bool fromLoginShell = false;

        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    // The fields of a login shell's environment: PATH and CLAUDE_CONFIG_DIR when not empty,
    // and the first usable `claude` in an absolute folder of that PATH.
    static ShellInfo shellInfo(const Environment& loginEnvironment);

    // Named exactly "claude" and executable by the user.
    static bool isUsable(const std::string& path);
    // Whether a path that another local process reported may be run as `claude`: absolute, named
    // "claude", a regular executable file owned by the user or by root, and neither it nor its
    // folder (nor, through a symbolic link, its real folder) writable by group or others.
    static bool isTrustedHint(const std::string& path);
    // Where `claude` lies and the environment to run it with; nothing when it is not found.
    // Without `candidates`, the shell's search path is tried before the usual places.
    static std::optional<Resolved> resolve(const std::optional<std::string>& hint,
                                           const std::optional<std::vector<std::string>>& candidates,
                                           const std::optional<ShellInfo>& shell, const std::string& home);
};

}  // namespace gavelink
