#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/date.h"
#include "platform/serial_queue.h"
#include "sessions/active_session_registry.h"
#include "sessions/claude_executable.h"
#include "sessions/claude_session_observation.h"

namespace gavelink {

// Keeps the registry's Claude Code sessions in step with what Claude Code's own `claude agents
// --json` reports. The program runs on a utility queue of the reconciler's own; every field is
// owned by the caller's queue (the bridge queue), where all results are delivered. At most one
// run is in flight; failed runs back off exponentially.
class ClaudeAgentsReconciler final : public std::enable_shared_from_this<ClaudeAgentsReconciler> {
public:
    using Environment = std::map<std::string, std::string>;

    static constexpr double kInitialBackoff = 15.0;
    static constexpr double kMaximumBackoff = 300.0;
    // Outside programs never get to fill our memory.
    static constexpr size_t kOutputLimit = 8 * 1024 * 1024;
    static constexpr double kListingTimeout = 5.0;

    using ShellInfo = ClaudeExecutable::ShellInfo;
    using Resolved = ClaudeExecutable::Resolved;

    struct Failure {
        enum class Case { launch, exit, noExecutable, timeout, outputTooLarge };
        Case failureCase = Case::launch;
        std::string message;  // launch: the system's description
        int32_t status = 0;   // exit: the exit status (128 plus the signal for a killed program)

        std::string description() const;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // Runs the listing program; blocks the work queue for at most its own time limit. `stopFd`
    // becomes readable when the reconciler goes away, and the run should then end at once.
    using ListingResult = std::variant<std::string, Failure>;
    using Listing = std::function<ListingResult(const std::string& executable, const Environment& environment, int stopFd)>;
    using ShellLookup = std::function<std::optional<ShellInfo>(int stopFd)>;
    using Scope = std::function<std::optional<ClaudeSessionObservation>(const ClaudeSessionObservation&)>;
    using OnChanges = std::function<void(std::vector<ActiveSessionChange>)>;

    struct Options {
        Listing listing;          // listAgents when empty
        ShellLookup shellLookup;  // lookUpLoginShell when empty
        // Executable paths to try instead of the standard places; empty means those.
        std::optional<std::vector<std::string>> candidates;
        std::string workLabel = "app.gavelink.Gavelink.claude-agents";
        Clock clock = systemClock();
        // The user's home folder; the password database's (or $HOME) when empty.
        std::optional<std::string> home;
    };

    // `queue` owns the reconciler's state. The registry handed to `refresh` must outlive the
    // reconciler, or `queue` must be stopped before the registry goes.
    static std::shared_ptr<ClaudeAgentsReconciler> create(std::shared_ptr<SerialQueue> queue, Options options);
    static std::shared_ptr<ClaudeAgentsReconciler> create(std::shared_ptr<SerialQueue> queue);
    ~ClaudeAgentsReconciler();
    ClaudeAgentsReconciler(const ClaudeAgentsReconciler&) = delete;
    ClaudeAgentsReconciler& operator=(const ClaudeAgentsReconciler&) = delete;

    // --- on `queue` -------------------------------------------------------------------------
    // A changed hint drops the cached executable and the back-off, so the next refresh starts
    // afresh at once.
    void setExecutableHint(std::optional<std::string> hint);
    bool isDue(Date now, double minimumInterval) const;
    // Starts a run unless one is in flight (then nothing happens, not even onChanges) or the
    // back-off holds it (the provider's coverage is then marked failed and onChanges gets an
    // empty list). onChanges is called on `queue` at most once.
    void refresh(ActiveSessionRegistry& registry, Date now, Scope scope, OnChanges onChanges);

    const std::optional<std::string>& executableHint() const { return executableHint_; }
    const std::optional<Resolved>& resolved() const { return resolved_; }
    // CLAUDE_CONFIG_DIR of the environment the last resolution made, if it set one.
    std::optional<std::string> configDir() const;
    bool running() const { return running_; }
    int consecutiveFailures() const { return consecutiveFailures_; }
    const std::optional<Date>& lastFailureAt() const { return lastFailureAt_; }
    const std::optional<Date>& lastCompletedAt() const { return lastCompletedAt_; }

    // --- the default operations and their pieces (any thread) -------------------------------
    static ListingResult listAgents(const std::string& executable, const Environment& environment, int stopFd = -1);
    // What the user's login shell (or `shell`) tells about `claude`; nothing when it did not answer.
    static std::optional<ShellInfo> lookUpLoginShell(int stopFd = -1);
    static std::optional<ShellInfo> lookUpLoginShell(const std::string& shell, int stopFd);

private:
    ClaudeAgentsReconciler(std::shared_ptr<SerialQueue> queue, Options options);
    void requireQueue() const;
    double backoffDelay(int failures) const;

    struct Run;
    static void work(std::shared_ptr<Run> run);
    void storeResolved(const Resolved& resolved, uint64_t generation);
    void finishWithoutExecutable(const Run& run);
    void finish(const Run& run, ListingResult result);

    std::shared_ptr<SerialQueue> queue_;
    Options options_;
    std::string home_;
    std::unique_ptr<SerialQueue> work_;
    int stopRead_ = -1;
    int stopWrite_ = -1;

    std::optional<std::string> executableHint_;
    uint64_t hintGeneration_ = 0;
    bool running_ = false;
    std::optional<Date> lastCompletedAt_;
    std::optional<Date> lastFailureAt_;
    int consecutiveFailures_ = 0;
    std::optional<Resolved> resolved_;
};

}  // namespace gavelink
