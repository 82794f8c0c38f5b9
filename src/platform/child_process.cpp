#include "platform/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/system_error.h"

extern char** environ;

namespace gavelink {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Moves a descriptor above the standard three, so that placing it on 0, 1 or 2 in the child is
// always a real duplication (which drops close-on-exec) and never a no-op.
int aboveStandard(int fd) {
    if (fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    if (moved < 0) throwErrno(err, "move descriptor");
    return moved;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno(errno, "pipe");
        try {
            read = aboveStandard(fds[0]);
        } catch (...) {
            ::close(fds[1]);
            throw;
        }
        try {
            write = aboveStandard(fds[1]);
        } catch (...) {
            closeFd(read);
            throw;
        }
    }
    ~Pipe() {
        closeFd(read);
        closeFd(write);
    }
};

class SpawnActions {
public:
    SpawnActions() {
        if (int rc = posix_spawn_file_actions_init(&actions_)) throwErrno(rc, "spawn actions");
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }
    void check(int rc) {
        if (rc) throwErrno(rc, "spawn actions");
    }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (int rc = posix_spawnattr_init(&attr_)) throwErrno(rc, "spawn attributes");
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides, bool inherit) {
    std::vector<std::string> env;
    for (char** e = inherit ? environ : nullptr; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string name(entry.substr(0, eq));
        if (!overrides.contains(name)) env.emplace_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

int millisecondsUntil(ChildProcess::Clock::time_point end) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - ChildProcess::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

}  // namespace

ChildProcess::ChildProcess(const ChildProcessOptions& options) {
    Pipe output;
    std::optional<Pipe> input;
    if (options.pipeInput) input.emplace();

    SpawnActions actions;
    if (input) {
        actions.check(posix_spawn_file_actions_adddup2(actions.get(), input->read, STDIN_FILENO));
    } else {
        actions.check(posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    }
    actions.check(posix_spawn_file_actions_adddup2(actions.get(), output.write, STDOUT_FILENO));
    if (!options.inheritStandardError) {
        actions.check(posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    }
    // Descriptors that others opened without close-on-exec (a listening socket, say) stay here.
    actions.check(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));
    if (options.workingDirectory) {
        actions.check(posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str()));
    }

    SpawnAttributes attributes;
    // The child starts with default signal handling (the program ignores SIGPIPE, for one) and
    // in a group of its own, so that ending it reaches whatever it starts.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD, SIGALRM, SIGXFSZ}) {
        sigaddset(&defaults, sig);
    }
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setsigmask(attributes.get(), &noMask);
    posix_spawnattr_setpgroup(attributes.get(), 0);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argvStrings;
    argvStrings.push_back(options.argumentZero.value_or(options.executable.string()));
    argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
    auto argv = pointers(argvStrings);
    auto envStrings = mergedEnvironment(options.environment, options.inheritEnvironment);
    auto envp = pointers(envStrings);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, options.executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (rc != 0) throwErrno(rc, "start " + options.executable.string());

    pid_ = pid;
    pidfd_ = openProcessHandle(pid);
    std::swap(outputFd_, output.read);
    if (input) std::swap(inputFd_, input->write);
    // The child's ends close here, so that the output ends when the child (and whatever it
    // started) is gone.
}

ChildProcess::~ChildProcess() { end(); }

void ChildProcess::writeInput(std::string_view bytes) {
    if (inputFd_ < 0) throwErrno(EBADF, "write to child");
    // A write to a pipe whose reader is gone raises SIGPIPE in the writing thread. Keep it
    // pending here and take it back, so the write fails with EPIPE instead of ending the program.
    sigset_t pipeSet, oldMask;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    int error = 0;
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(inputFd_, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (error == EPIPE && !alreadyPending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    if (error) throwErrno(error, "write to child");
}

void ChildProcess::closeInput() { closeFd(inputFd_); }

ChildProcess::ReadResult ChildProcess::read(char* buffer, size_t capacity, std::chrono::milliseconds wait,
                                            int stopDescriptor) {
    if (outputFd_ < 0) throwErrno(EBADF, "read from child");
    const auto end = Clock::now() + wait;
    std::array<pollfd, 2> fds{pollfd{outputFd_, POLLIN, 0}, pollfd{stopDescriptor, POLLIN, 0}};
    const nfds_t count = stopDescriptor >= 0 ? 2 : 1;
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        int ready = ::poll(fds.data(), count, millisecondsUntil(end));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "poll child output");
        }
        if (ready == 0) return {ReadStatus::timedOut, 0};
        if (fds[0].revents != 0) {
            for (;;) {
                ssize_t n = ::read(outputFd_, buffer, capacity);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throwErrno(errno, "read child output");
                }
                if (n == 0) return {ReadStatus::endOfOutput, 0};
                return {ReadStatus::data, static_cast<size_t>(n)};
            }
        }
        if (count == 2 && fds[1].revents != 0) return {ReadStatus::stopped, 0};
    }
}

bool ChildProcess::running() const {
    if (reaped_ || pid_ <= 0) return false;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == 0;
        if (errno != EINTR) return false;
    }
}

void ChildProcess::signalGroup(int signal) const {
    // The handle reaches the child even if it left its group; the group reaches what it started.
    // Neither can hit a stranger: the child is not reaped yet, so its id is still its own.
#ifdef SYS_pidfd_send_signal
    if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0);
#endif
    if (::kill(-pid_, signal) != 0 && pidfd_ < 0) ::kill(pid_, signal);
}

int ChildProcess::end(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        closeDescriptors();
        return waitStatus_;
    }
    if (reaped_) return waitStatus_;
    closeInput();
    if (running()) {
        signalGroup(SIGTERM);
        const auto limit = Clock::now() + grace;
        while (running() && Clock::now() < limit) {
            if (pidfd_ >= 0) {
                pollfd pfd{pidfd_, POLLIN, 0};
                ::poll(&pfd, 1, std::max(1, millisecondsUntil(limit)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    // Anything still there, the child or what it left behind in its group, is killed.
    signalGroup(SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    reaped_ = true;
    waitStatus_ = status;
    closeDescriptors();
    return waitStatus_;
}

void ChildProcess::closeDescriptors() {
    closeFd(inputFd_);
    closeFd(outputFd_);
    closeFd(pidfd_);
}

bool ChildProcess::Outcome::exitedNormally() const { return failure == Failure::none && WIFEXITED(waitStatus); }

int ChildProcess::Outcome::exitCode() const { return exitedNormally() ? WEXITSTATUS(waitStatus) : -1; }

ChildProcess::Outcome ChildProcess::run(const ChildProcessOptions& options, size_t outputLimit,
                                        Clock::time_point deadline, int stopDescriptor) {
    ChildProcess child(options);
    Outcome outcome;
    std::vector<char> buffer(16384);

    auto take = [&](size_t count) {
        if (outcome.output.size() + count > outputLimit) {
            outcome.failure = Outcome::Failure::outputLimit;
            return false;
        }
        outcome.output.append(buffer.data(), count);
        return true;
    };
    auto stopRequested = [&] {
        if (stopDescriptor < 0) return false;
        pollfd pfd{stopDescriptor, POLLIN, 0};
        return ::poll(&pfd, 1, 0) > 0;
    };

    bool outputOpen = true;
    while (outcome.failure == Outcome::Failure::none) {
        if (stopRequested()) {
            outcome.failure = Outcome::Failure::stopped;
            break;
        }
        if (Clock::now() >= deadline) {
            outcome.failure = Outcome::Failure::timedOut;
            break;
        }
        const auto slice = std::chrono::milliseconds(std::clamp(millisecondsUntil(deadline), 1, 100));
        if (!outputOpen) {
            if (!child.running()) break;
            if (child.exitDescriptor() >= 0) {
                pollfd pfd{child.exitDescriptor(), POLLIN, 0};
                ::poll(&pfd, 1, static_cast<int>(slice.count()));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            continue;
        }
        // Watching the child's exit as well: a grandchild that keeps the pipe open must not
        // keep this reader waiting.
        int exitFd = child.exitDescriptor();
        auto result = child.read(buffer.data(), buffer.size(), slice, exitFd);
        if (result.status == ReadStatus::data) {
            take(result.count);
        } else if (result.status == ReadStatus::endOfOutput) {
            outputOpen = false;
        } else if (result.status == ReadStatus::stopped || (exitFd < 0 && !child.running())) {
            // The child is gone: take what is already in the pipe, without waiting for more.
            for (;;) {
                auto rest = child.read(buffer.data(), buffer.size(), std::chrono::milliseconds(0));
                if (rest.status != ReadStatus::data || !take(rest.count)) break;
            }
            break;
        }
    }
    outcome.waitStatus = child.end();
    return outcome;
}

}  // namespace gavelink
