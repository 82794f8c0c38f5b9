#include "platform/login_environment.h"

#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

#include "platform/child_process.h"

namespace gavelink {

namespace {

// `exec` keeps a login shell from running its logout files after the environment is printed.
const std::string kScript = "echo " + std::string(LoginEnvironment::kMarker) + "; exec /usr/bin/env -0";

bool isCshFamily(const std::string& name) { return name.size() >= 3 && name.compare(name.size() - 3, 3, "csh") == 0; }

}  // namespace

std::string LoginEnvironment::loginShell() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && entry->pw_shell[0] == '/') {
        if (::access(entry->pw_shell, X_OK) == 0) return entry->pw_shell;
    }
    return "/bin/sh";
}

LoginEnvironment::Command LoginEnvironment::command(const std::string& shell, const std::string& script) {
    const std::string name = std::filesystem::path(shell).filename().string();
    if (isCshFamily(name)) return {"-" + name, {"-c", script}};
    return {std::nullopt, {"-l", "-c", script}};
}

std::optional<LoginEnvironment::Variables> LoginEnvironment::lookUp(const std::string& shell, int stopFd) {
    const Command line = command(shell, kScript);
    ChildProcessOptions options;
    options.executable = shell;
    options.argumentZero = line.argumentZero;
    options.arguments = line.arguments;
    const auto deadline = ChildProcess::Clock::now() + std::chrono::duration_cast<ChildProcess::Clock::duration>(
                                                           std::chrono::duration<double>(kTimeout));
    try {
        auto outcome = ChildProcess::run(options, kOutputLimit, deadline, stopFd);
        if (outcome.failure != ChildProcess::Outcome::Failure::none || outcome.exitCode() != 0) return std::nullopt;
        return parse(outcome.output);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<LoginEnvironment::Variables> LoginEnvironment::parse(std::string_view output) {
    const std::string line = std::string(kMarker) + "\n";
    const size_t marker = output.find(line);
    if (marker == std::string_view::npos) return std::nullopt;
    std::string_view rest = output.substr(marker + line.size());
    Variables variables;
    // An entry without its closing NUL was cut short and is left out.
    for (size_t end; (end = rest.find('\0')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
        const std::string_view entry = rest.substr(0, end);
        const size_t equals = entry.find('=');
        if (equals == 0 || equals == std::string_view::npos) continue;
        // The first of two equal names is the one a program's getenv finds.
        variables.emplace(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
    }
    return variables;
}

}  // namespace gavelink
