#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "phone/apns_token_store.h"
#include "phone/push_configuration.h"
#include "phone/push_outcome.h"

namespace gavelink {

// A registration the relay refused: "register HTTP <status>".
class RelayRegisterError : public std::runtime_error {
public:
    explicit RelayRegisterError(long status)
        : std::runtime_error("register HTTP " + std::to_string(status)), status_(status) {}
    static constexpr const char* kDomain = "Relay.register";
    long status() const { return status_; }

private:
    long status_;
};

// This computer's side of the push relay: a stable identity ("relay-registration.json"), a
// bearer credential per relay and environment (in "relay-credentials"), and pushes. Pushes run
// on a small pool of its own, never on the caller's queue, and report through callbacks; at
// most one registration with the relay is in flight, and every push that needs a credential
// meanwhile waits for it.
class RelayClient {
public:
    using DeadTokenHandler = std::function<void(const APNSRegistration&)>;
    using Writer = std::function<void(std::string_view bytes, const std::filesystem::path& url)>;

    struct Options {
        std::chrono::milliseconds timeout{10'000};
        size_t workers = 4;
        Writer write;  // default: a synced temporary file (0600) renamed into place
    };

    // A push in flight. Cancelling it stops its transfer and keeps it from reporting a dead token.
    class PushTask {
    public:
        void cancel() { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }
        void wait();
        bool isFinished();

    private:
        friend class RelayClient;
        void finish();
        std::atomic<bool> cancelled_{false};
        std::mutex mutex_;
        std::condition_variable done_;
        bool finished_ = false;
    };

    static constexpr const char* kIdentityFileName = "relay-registration.json";
    static constexpr const char* kCredentialsFolderName = "relay-credentials";

    // Throws the file-system or decoding error that stopped it; nothing is repaired or reset.
    RelayClient(PushConfiguration configuration, std::optional<std::filesystem::path> storageDirectory,
                DeadTokenHandler onDeadToken, Options options);
    RelayClient(PushConfiguration configuration, std::optional<std::filesystem::path> storageDirectory,
                DeadTokenHandler onDeadToken)
        : RelayClient(std::move(configuration), std::move(storageDirectory), std::move(onDeadToken), Options{}) {}
    // Cancels the pushes still running and waits for them.
    ~RelayClient();
    // The same, ahead of the destructor: when it returns, no push runs and no callback will
    // run on the pool any more; a push asked for later ends at once as cancelled, on the
    // caller's thread. Idempotent; never call it from a push's callback.
    void stop();
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    bool isEnabled() const { return configuration_.endpoint.isConfigured(); }
    const PushConfiguration& configuration() const { return configuration_; }
    const std::string& macId() const { return macId_; }
    const std::optional<std::filesystem::path>& credentialURL() const { return credentialURL_; }
    std::optional<std::string> currentCredential();

    // Sends one push for one item to one registration, in the background. Never throws; every
    // push that is sent ends in one log line. `onFinished` runs on the pool when the push is
    // over, before the task counts as finished; it must not throw.
    std::shared_ptr<PushTask> push(APNSRegistration registration, std::string itemId, std::string kind,
                                   std::function<void()> onFinished = {});

    // "Content-Type", "User-Agent" and "X-Gavelink-Client", built once per process.
    static const std::vector<std::string>& requestHeaders();

private:
    void runPush(PushTask& task, const APNSRegistration& registration, const std::string& itemId,
                 const std::string& kind);
    std::string credential(const std::string& baseURL, PushTask& task);
    std::string registerWithRelay(const std::string& baseURL);
    PushOutcome sendPush(const std::string& baseURL, const std::string& credential, const APNSRegistration& registration,
                         const std::string& itemId, const std::string& kind, PushTask& task);
    // Caller holds stateMutex_.
    void persistCredentialLocked(const std::optional<std::string>& credential);
    void workerLoop();

    const PushConfiguration configuration_;
    const DeadTokenHandler onDeadToken_;
    const Options options_;
    Writer write_;
    std::string macId_;
    std::optional<std::filesystem::path> credentialURL_;

    // Guards jwt_, registering_ and the credential file.
    std::mutex stateMutex_;
    std::optional<std::string> jwt_;
    std::shared_future<std::string> registering_;

    std::atomic<bool> shuttingDown_{false};
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<std::function<void()>> queue_;
    std::set<std::shared_ptr<PushTask>> live_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    // Held while the pool is joined, so that a second `stop` returns only once it has ended.
    std::mutex stopMutex_;
};

}  // namespace gavelink
