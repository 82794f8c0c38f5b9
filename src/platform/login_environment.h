#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gavelink {

// The environment that the user's login shell sets up: where agents installed by hand, with npm
// (under nvm or ~/.npm-global) or with Homebrew are found, and the variables they read, such
// as CLAUDE_CONFIG_DIR. A program started from the desktop does not have it.
struct LoginEnvironment {
    using Variables = std::map<std::string, std::string>;

    static constexpr double kTimeout = 10.0;
    // Environments are small; a shell that prints without end never fills our memory.
    static constexpr size_t kOutputLimit = 8 * 1024 * 1024;
    // A line printed before the environment, so that whatever the login files print comes
    // before it and is passed over.
    static constexpr std::string_view kMarker = "GAVELINK_LOGIN_ENVIRONMENT";

    // The user's login shell from the password database, else "/bin/sh".
    static std::string loginShell();

    // The arguments after the program name (and the name itself, when it must differ from the
    // path) that make `shell` a login shell running `command`. The csh family takes "-l" only
    // as its sole argument; a leading "-" in its name makes it a login shell instead.
    struct Command {
        std::optional<std::string> argumentZero;
        std::vector<std::string> arguments;
    };
    static Command command(const std::string& shell, const std::string& command);

    // Runs `shell` as a login shell that prints its environment with /usr/bin/env, an outside
    // program that every shell runs alike. Nothing when the shell cannot be started, fails,
    // takes longer than kTimeout, or `stopFd` becomes readable first.
    static std::optional<Variables> lookUp(const std::string& shell, int stopFd = -1);
    static std::optional<Variables> lookUp(int stopFd = -1) { return lookUp(loginShell(), stopFd); }

    // The variables after the marker line, from "NAME=value" entries each ended by a NUL byte;
    // nothing without the marker. Values keep their bytes as they are (line feeds included).
    static std::optional<Variables> parse(std::string_view output);
};

}  // namespace gavelink
