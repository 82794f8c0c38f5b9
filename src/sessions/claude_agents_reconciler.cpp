#include "sessions/claude_agents_reconciler.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/login_environment.h"
#include "platform/log.h"
#include "platform/utf8_repair.h"
#include "sessions/claude_agents_entry.h"

namespace gavelink {

namespace {

ChildProcess::Clock::time_point after(double seconds) {
    return ChildProcess::Clock::now() +
           std::chrono::duration_cast<ChildProcess::Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// ---- values --------------------------------------------------------------------------------

std::string ClaudeAgentsReconciler::Failure::description() const {
    switch (failureCase) {
        case Case::launch: return "launch(" + message + ")";
        case Case::exit: return "exit(" + std::to_string(status) + ")";
        case Case::noExecutable: return "noExecutable";
        case Case::timeout: return "timeout";
        case Case::outputTooLarge: return "outputTooLarge(more than " + std::to_string(kOutputLimit) + " bytes)";
    }
    return "unknown";
}

// ---- child processes -------------------------------------------------------------------------

ClaudeAgentsReconciler::ListingResult ClaudeAgentsReconciler::listAgents(const std::string& executable,
                                                                         const Environment& environment, int stopFd) {
    ChildProcessOptions options;
    options.executable = executable;
    options.arguments = {"agents", "--json"};
    options.environment = environment;
    options.inheritEnvironment = false;
    ChildProcess::Outcome outcome;
    try {
        outcome = ChildProcess::run(options, kOutputLimit, after(kListingTimeout), stopFd);
    } catch (const std::system_error& e) {
        return Failure{Failure::Case::launch, e.code().message(), 0};
    }
    using Why = ChildProcess::Outcome::Failure;
    if (outcome.failure == Why::timedOut || outcome.failure == Why::stopped) return Failure{Failure::Case::timeout, {}, 0};
    if (outcome.failure == Why::outputLimit) return Failure{Failure::Case::outputTooLarge, {}, 0};
    if (WIFSIGNALED(outcome.waitStatus)) return Failure{Failure::Case::exit, {}, 128 + WTERMSIG(outcome.waitStatus)};
    if (outcome.exitCode() != 0) return Failure{Failure::Case::exit, {}, outcome.exitCode()};
    return repairedUTF8(outcome.output);
}

std::optional<ClaudeAgentsReconciler::ShellInfo> ClaudeAgentsReconciler::lookUpLoginShell(int stopFd) {
    return lookUpLoginShell(LoginEnvironment::loginShell(), stopFd);
}

std::optional<ClaudeAgentsReconciler::ShellInfo> ClaudeAgentsReconciler::lookUpLoginShell(const std::string& shell,
                                                                                          int stopFd) {
    auto environment = LoginEnvironment::lookUp(shell, stopFd);
    if (!environment) return std::nullopt;
    return ClaudeExecutable::shellInfo(*environment);
}

// ---- the reconciler --------------------------------------------------------------------------

struct ClaudeAgentsReconciler::Run {
    std::weak_ptr<ClaudeAgentsReconciler> owner;
    // Weak: a result left in a stopped queue must not keep that queue alive.
    std::weak_ptr<SerialQueue> queue;
    Listing listing;
    ShellLookup shellLookup;
    std::optional<std::vector<std::string>> candidates;
    std::optional<std::string> hint;
    std::optional<Resolved> resolved;
    // Set on the work queue before the result is posted: whether the listing covers everything.
    bool complete = false;
    uint64_t generation = 0;
    std::string home;
    int stopFd = -1;
    ActiveSessionRegistry* registry = nullptr;
    ActiveSessionRegistry::ReconciliationToken token;
    Date requestedAt;
    Scope scope;
    OnChanges onChanges;
};

std::shared_ptr<ClaudeAgentsReconciler> ClaudeAgentsReconciler::create(std::shared_ptr<SerialQueue> queue, Options options) {
    return std::shared_ptr<ClaudeAgentsReconciler>(new ClaudeAgentsReconciler(std::move(queue), std::move(options)));
}

std::shared_ptr<ClaudeAgentsReconciler> ClaudeAgentsReconciler::create(std::shared_ptr<SerialQueue> queue) {
    return create(std::move(queue), Options{});
}

ClaudeAgentsReconciler::ClaudeAgentsReconciler(std::shared_ptr<SerialQueue> queue, Options options)
    : queue_(std::move(queue)), options_(std::move(options)) {
    if (!options_.listing) options_.listing = [](const std::string& e, const Environment& env, int stop) { return listAgents(e, env, stop); };
    if (!options_.shellLookup) options_.shellLookup = [](int stop) { return lookUpLoginShell(stop); };
    home_ = options_.home ? *options_.home : homeDirectory().string();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    stopRead_ = fds[0];
    stopWrite_ = fds[1];
    work_ = std::make_unique<SerialQueue>(options_.workLabel);
}

ClaudeAgentsReconciler::~ClaudeAgentsReconciler() {
    // A child that is running now is ended at once, and the work thread is joined, so nothing
    // of a run outlives the reconciler.
    [[maybe_unused]] ssize_t ignored = ::write(stopWrite_, "x", 1);
    work_->stop();
    work_.reset();
    ::close(stopRead_);
    ::close(stopWrite_);
}

void ClaudeAgentsReconciler::requireQueue() const {
    if (!queue_->isCurrent()) {
        std::fputs("ClaudeAgentsReconciler: touched off its queue\n", stderr);
        std::abort();
    }
}

std::optional<std::string> ClaudeAgentsReconciler::configDir() const {
    if (!resolved_) return std::nullopt;
    auto it = resolved_->environment.find("CLAUDE_CONFIG_DIR");
    if (it == resolved_->environment.end()) return std::nullopt;
    return it->second;
}

void ClaudeAgentsReconciler::setExecutableHint(std::optional<std::string> hint) {
    requireQueue();
    if (hint == executableHint_) return;
    executableHint_ = std::move(hint);
    ++hintGeneration_;
    resolved_.reset();
    lastFailureAt_.reset();
    consecutiveFailures_ = 0;
}

bool ClaudeAgentsReconciler::isDue(Date now, double minimumInterval) const {
    if (!lastCompletedAt_) return true;
    return now.secondsSince(*lastCompletedAt_) > minimumInterval;
}

double ClaudeAgentsReconciler::backoffDelay(int failures) const {
    if (failures < 1) return 0;
    return std::min(kInitialBackoff * std::pow(2.0, failures - 1), kMaximumBackoff);
}

void ClaudeAgentsReconciler::refresh(ActiveSessionRegistry& registry, Date now, Scope scope, OnChanges onChanges) {
    requireQueue();
    if (running_) return;
    if (lastFailureAt_ && backoffDelay(consecutiveFailures_) > now.secondsSince(*lastFailureAt_)) {
        registry.reconciliationFailed("claude", now);
        if (onChanges) onChanges({});
        return;
    }
    running_ = true;
    auto run = std::make_shared<Run>();
    run->owner = weak_from_this();
    run->queue = queue_;
    run->listing = options_.listing;
    run->shellLookup = options_.shellLookup;
    run->candidates = options_.candidates;
    run->hint = executableHint_;
    run->resolved = resolved_;
    run->generation = hintGeneration_;
    run->home = home_;
    run->stopFd = stopRead_;
    run->registry = &registry;
    run->token = registry.beginReconciliation("claude", now);
    run->requestedAt = now;
    run->scope = std::move(scope);
    run->onChanges = std::move(onChanges);
    work_->post([run] { work(run); });
}

// On the work queue: touches only what the run carries. The reconciler is held weakly, so its
// destructor never runs here.
void ClaudeAgentsReconciler::work(std::shared_ptr<Run> run) {
    if (run->owner.expired()) return;
    auto deliver = [&run](std::function<void(ClaudeAgentsReconciler&)> step) {
        if (auto queue = run->queue.lock()) {
            queue->post([owner = run->owner, step = std::move(step)] {
                if (auto self = owner.lock()) step(*self);
            });
        }
    };
    auto resolved = run->resolved;
    // A shell that did not answer may answer next time, with the configuration folder.
    if (!resolved || !resolved->fromLoginShell)
        resolved = ClaudeExecutable::resolve(run->hint, run->candidates, run->shellLookup(run->stopFd), run->home);
    if (!resolved) {
        deliver([run](ClaudeAgentsReconciler& self) { self.finishWithoutExecutable(*run); });
        return;
    }
    run->complete = resolved->fromLoginShell;
    deliver([run, resolved](ClaudeAgentsReconciler& self) { self.storeResolved(*resolved, run->generation); });
    auto result = std::make_shared<ListingResult>(run->listing(resolved->executable, resolved->environment, run->stopFd));
    deliver([run, result](ClaudeAgentsReconciler& self) { self.finish(*run, std::move(*result)); });
}

void ClaudeAgentsReconciler::storeResolved(const Resolved& resolved, uint64_t generation) {
    // A resolution made for an older hint must not replace what the newer hint will find.
    if (generation == hintGeneration_) resolved_ = resolved;
}

void ClaudeAgentsReconciler::finishWithoutExecutable(const Run& run) {
    running_ = false;
    if (run.generation == hintGeneration_) {
        lastFailureAt_ = run.requestedAt;
        // Nothing to run until something changes: wait the longest delay straight away.
        const int longest = static_cast<int>(std::ceil(std::log2(kMaximumBackoff / kInitialBackoff))) + 1;
        consecutiveFailures_ = std::max(consecutiveFailures_ + 1, longest);
    }
    run.registry->reconciliationFailed("claude", options_.clock());
    if (run.onChanges) run.onChanges({});
}

void ClaudeAgentsReconciler::finish(const Run& run, ListingResult result) {
    running_ = false;
    const Date t = options_.clock();
    std::optional<std::vector<ClaudeAgentsEntry>> entries;
    std::string failure;
    bool launchFailed = false;
    if (auto* error = std::get_if<Failure>(&result)) {
        failure = error->description();
        launchFailed = error->failureCase == Failure::Case::launch;
    } else {
        try {
            entries = ClaudeAgentsEntry::decodeListing(std::get<std::string>(result));
        } catch (const std::exception& e) {
            failure = std::string("invalid listing: ") + e.what();
        }
    }
    if (!entries) {
        logError("[Bridge] claude agents listing failed: " + failure);
        // A run for an older hint says nothing about the new one; keep the fresh start.
        if (run.generation == hintGeneration_) {
            lastFailureAt_ = run.requestedAt;
            ++consecutiveFailures_;
            if (launchFailed) resolved_.reset();
        }
        run.registry->reconciliationFailed("claude", t);
        if (run.onChanges) run.onChanges({});
        return;
    }
    lastCompletedAt_ = t;
    consecutiveFailures_ = 0;
    std::vector<ClaudeSessionObservation> kept;
    for (const auto& observation : claudeSessionObservations(*entries)) {
        if (!run.scope) {
            kept.push_back(observation);
        } else if (auto scoped = run.scope(observation)) {
            kept.push_back(std::move(*scoped));
        }
    }
    auto changes = run.registry->reconcile(run.token, "claude", kept, run.complete, t);
    if (run.onChanges) run.onChanges(std::move(changes));
}

}  // namespace gavelink
