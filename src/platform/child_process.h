#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace gavelink {

struct ChildProcessOptions {
    std::filesystem::path executable;
    // The arguments after the program name.
    std::vector<std::string> arguments;
    // The name the program sees as its own; the executable's path when unset. (A leading "-"
    // makes a shell a login shell, as login(1) starts one.)
    std::optional<std::string> argumentZero;
    // Set on top of the program's own environment, or alone when `inheritEnvironment` is off.
    std::map<std::string, std::string> environment;
    bool inheritEnvironment = true;
    std::optional<std::filesystem::path> workingDirectory;
    // Otherwise standard input reads from the null device.
    bool pipeInput = false;
    // Standard error goes to the null device unless this is set.
    bool inheritStandardError = false;
};

// One child process with its standard output on a pipe, started in a process group of its own
// so that it can be ended together with anything it started. The parent's ends of the pipes
// are close-on-exec, so no other child inherits them. The child is always waited for: the
// destructor ends it if nobody did.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kTerminationGrace{200};

    // Throws std::system_error when the pipes cannot be made or the program cannot be started
    // (a missing or non-executable file included).
    explicit ChildProcess(const ChildProcessOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Becomes readable when the child has exited; -1 when the kernel offers no process handles.
    int exitDescriptor() const { return pidfd_; }

    // Writes all of `bytes` to the child's standard input. A child that has gone away gives
    // std::system_error (EPIPE) instead of a broken-pipe signal. Throws as well when the input
    // is not a pipe or was closed.
    void writeInput(std::string_view bytes);
    void closeInput();

    enum class ReadStatus {
        data,         // `count` bytes were read
        endOfOutput,  // every writer of the pipe has closed it
        timedOut,     // nothing arrived within the wait
        stopped,      // `stopDescriptor` became readable first
    };
    struct ReadResult {
        ReadStatus status;
        size_t count = 0;
    };
    // Waits up to `wait` for output and reads at most `capacity` bytes of what is there. Data
    // already waiting is always taken before a stop is reported. Interrupted calls are retried.
    // Throws std::system_error when poll or read fail.
    ReadResult read(char* buffer, size_t capacity, std::chrono::milliseconds wait, int stopDescriptor = -1);

    // Whether the child has not exited yet (it is not reaped by asking).
    bool running() const;

    // Closes the input, asks the child's process group to terminate, kills it when the child
    // is still there after `grace`, waits for the child and closes the output. Whatever else
    // is left in the group is killed too. Returns the wait status; later calls return it again.
    int end(std::chrono::milliseconds grace = kTerminationGrace);

    // Runs a program to completion and collects its standard output.
    struct Outcome {
        enum class Failure { none, timedOut, outputLimit, stopped };
        Failure failure = Failure::none;
        std::string output;
        int waitStatus = 0;
        bool exitedNormally() const;
        int exitCode() const;  // -1 unless it exited normally
    };
    // Reads until the output ends or the child exits (a grandchild holding the pipe open cannot
    // make this wait), the deadline passes, more than `outputLimit` bytes arrive or
    // `stopDescriptor` becomes readable; then ends the child. Throws std::system_error when the
    // program cannot be started or the pipe fails.
    static Outcome run(const ChildProcessOptions& options, size_t outputLimit, Clock::time_point deadline,
                       int stopDescriptor = -1);

private:
    void signalGroup(int signal) const;
    void closeDescriptors();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int inputFd_ = -1;
    int outputFd_ = -1;
    bool reaped_ = false;
    int waitStatus_ = 0;
};

}  // namespace gavelink
