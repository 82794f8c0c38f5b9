#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gavelink::testing {

// A TCP port that was free a moment ago.
uint16_t freePort();

struct CommandResult {
    int exitCode = -1;  // -1 when killed or timed out
    std::string out;
    std::string err;
    bool timedOut = false;
};

// Runs a program to completion with the given standard input and extra environment.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A long-running child (the application), stopped with SIGTERM when destroyed.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until the standard error holds `text`; false on timeout or exit.
    bool waitForStderr(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string stderrText();
    void signal(int sig);
    // Waits for exit; returns the exit code, or -signal when killed, or INT_MIN on timeout.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void drain(int timeoutMs);
    pid_t pid_ = -1;
    int errFd_ = -1;
    std::string err_;
    bool exited_ = false;
    int status_ = 0;
};

// A value that takes the variable out of a child's environment instead of setting it.
inline const std::string kUnset = "\x01unset";

// The environment of an isolated Gavelink: temporary HOME and XDG folders under `root`, the port,
// and no display whatever the test runs under (a test that wants one names it).
std::map<std::string, std::string> isolatedEnvironment(const std::string& root, uint16_t port);

// Resident memory of a process in KiB (VmRSS), or -1 when it cannot be read.
long residentKiB(pid_t pid);

}  // namespace gavelink::testing
