#include "phone/relay_client.h"

#include <nlohmann/json.hpp>

#include "phone/private_folder.h"
#include "phone/relay_http.h"
#include "platform/build_info.h"
#include "platform/date.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/uuid.h"

namespace gavelink {

namespace fs = std::filesystem;

namespace {

class PushCancelled : public std::runtime_error {
public:
    PushCancelled() : std::runtime_error("cancelled") {}
};

// The credential goes into a request header, so text the relay sends that could break the
// header apart is refused.
bool isUsableCredential(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string decodeIdentity(const std::string& bytes) {
    auto doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The relay identity file is damaged");
    auto it = doc.find("macId");
    if (it == doc.end() || !it->is_string())
        throw DecodingError(DecodingError::Kind::keyNotFound, "macId", "The relay identity file has no macId");
    return it->get<std::string>();
}

std::optional<std::string> decodeCredential(std::string_view bytes) {
    auto doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (doc.is_null()) return std::nullopt;
    if (!doc.is_object()) throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The relay credential is damaged");
    auto it = doc.find("jwt");
    if (it == doc.end() || !it->is_string() || !isUsableCredential(it->get<std::string>()))
        throw DecodingError(DecodingError::Kind::keyNotFound, "jwt", "The relay credential has no usable jwt");
    return it->get<std::string>();
}

void defaultWrite(std::string_view bytes, const fs::path& url) { writeFileAtomically(url, bytes, 0600); }

}  // namespace

void RelayClient::PushTask::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
}

bool RelayClient::PushTask::isFinished() {
    std::lock_guard lock(mutex_);
    return finished_;
}

void RelayClient::PushTask::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
}

const std::vector<std::string>& RelayClient::requestHeaders() {
    static const std::vector<std::string> headers = {
        "Content-Type: application/json",
        "User-Agent: Gavelink-Mac/" + BuildInfo::version(),
        "X-Gavelink-Client: mac",
    };
    return headers;
}

RelayClient::RelayClient(PushConfiguration configuration, std::optional<fs::path> storageDirectory,
                         DeadTokenHandler onDeadToken, Options options)
    : configuration_(std::move(configuration)),
      onDeadToken_(std::move(onDeadToken)),
      options_(options),
      write_(options.write ? options.write : Writer(defaultWrite)) {
    const fs::path dir = phone_files::storageFolder(storageDirectory);
    phone_files::ensurePrivateFolder(dir);

    const fs::path identityURL = dir / kIdentityFileName;
    if (auto bytes = readFileIfExists(identityURL)) {
        macId_ = decodeIdentity(*bytes);
    } else {
        std::string id = randomLowercaseUUIDString();
        write_(nlohmann::json{{"macId", id}}.dump(), identityURL);
        macId_ = std::move(id);
    }

    if (auto key = relayCredentialKey(configuration_)) {
        const fs::path folder = dir / kCredentialsFolderName;
        phone_files::ensurePrivateFolder(folder);
        credentialURL_ = folder / (*key + ".json");
        if (auto bytes = readFileIfExists(*credentialURL_)) jwt_ = decodeCredential(*bytes);
    }

    const size_t count = std::max<size_t>(1, options_.workers);
    for (size_t i = 0; i < count; ++i) workers_.emplace_back([this] { workerLoop(); });
}

RelayClient::~RelayClient() { stop(); }

void RelayClient::stop() {
    std::lock_guard stopLock(stopMutex_);
    shuttingDown_ = true;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        for (auto& task : live_) task->cancel();
        workers.swap(workers_);
    }
    queueReady_.notify_all();
    for (auto& w : workers) w.join();
}

std::optional<std::string> RelayClient::currentCredential() {
    std::lock_guard lock(stateMutex_);
    return jwt_;
}

void RelayClient::workerLoop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queueMutex_);
            queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to finish
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

std::shared_ptr<RelayClient::PushTask> RelayClient::push(APNSRegistration registration, std::string itemId,
                                                         std::string kind, std::function<void()> onFinished) {
    auto task = std::make_shared<PushTask>();
    auto job = [this, task, registration = std::move(registration), itemId = std::move(itemId),
                kind = std::move(kind), onFinished = std::move(onFinished)] {
        runPush(*task, registration, itemId, kind);
        if (onFinished) onFinished();
        {
            std::lock_guard lock(queueMutex_);
            live_.erase(task);
        }
        task->finish();
    };
    {
        std::lock_guard lock(queueMutex_);
        if (!stopping_) {
            live_.insert(task);
            queue_.push_back(std::move(job));
            queueReady_.notify_one();
            return task;
        }
    }
    // The pool may already be gone: end it here, as cancelled, so that waiting on it ends too.
    task->cancel();
    job();
    return task;
}

void RelayClient::runPush(PushTask& task, const APNSRegistration& registration, const std::string& itemId,
                          const std::string& kind) {
    if (!configuration_.endpoint.isConfigured()) return;
    const std::string& baseURL = configuration_.endpoint.text;
    if (registration.environment != apnsEnvironment(configuration_.environment)) return;

    const std::string envWord = apnsEnvironmentText(registration.environment);
    try {
        if (task.isCancelled()) throw PushCancelled();
        std::string used = credential(baseURL, task);
        PushOutcome outcome = sendPush(baseURL, used, registration, itemId, kind, task);
        if (outcome.relayStatus == 401) {
            if (task.isCancelled()) throw PushCancelled();
            {
                // Clear only the credential this push used: another push may already have
                // replaced it with a fresh one.
                std::lock_guard lock(stateMutex_);
                if (jwt_ == used) {
                    jwt_.reset();
                    persistCredentialLocked(std::nullopt);
                }
            }
            used = credential(baseURL, task);
            outcome = sendPush(baseURL, used, registration, itemId, kind, task);
        }
        logInfo("[Relay] " + envWord + " push " + kind + " " + itemId + " \u2192 " + outcome.description());
        if (!task.isCancelled() && outcome.isDeadToken() && onDeadToken_) onDeadToken_(registration);
    } catch (const std::exception& e) {
        logError("[Relay] " + envWord + " push failed: " + e.what());
    }
}

std::string RelayClient::credential(const std::string& baseURL, PushTask& task) {
    std::unique_lock lock(stateMutex_);
    if (jwt_) return *jwt_;
    if (registering_.valid()) {
        auto pending = registering_;
        lock.unlock();
        // Joining a registration: a cancelled push stops waiting, the registration goes on.
        while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (task.isCancelled()) throw PushCancelled();
        return pending.get();
    }
    std::promise<std::string> promise;
    registering_ = promise.get_future().share();
    lock.unlock();
    try {
        std::string fresh = registerWithRelay(baseURL);
        lock.lock();
        registering_ = {};
        lock.unlock();
        promise.set_value(fresh);
        return fresh;
    } catch (...) {
        lock.lock();
        registering_ = {};
        lock.unlock();
        promise.set_exception(std::current_exception());
        throw;
    }
}

std::string RelayClient::registerWithRelay(const std::string& baseURL) {
    const std::string body = nlohmann::json{{"macId", macId_}}.dump();
    auto response = relayPost(appendingPathComponent(baseURL, "register"), requestHeaders(), body, options_.timeout,
                              &shuttingDown_);
    if (response.status != 200) throw RelayRegisterError(response.status);
    auto doc = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The relay's reply is not an object");
    auto it = doc.find("jwt");
    if (it == doc.end() || !it->is_string())
        throw DecodingError(DecodingError::Kind::keyNotFound, "jwt", "The relay's reply has no jwt");
    std::string fresh = it->get<std::string>();
    if (!isUsableCredential(fresh))
        throw DecodingError(DecodingError::Kind::dataCorrupted, "jwt", "The relay's credential is not usable");

    std::lock_guard lock(stateMutex_);
    try {
        persistCredentialLocked(fresh);
    } catch (const std::exception& e) {
        // Registering again at every push would not make the disk writable; the credential
        // stays in memory for this run.
        logError(std::string("[Relay] could not save the relay credential; keeping it for this run: ") + e.what());
    }
    jwt_ = fresh;
    return fresh;
}

void RelayClient::persistCredentialLocked(const std::optional<std::string>& credential) {
    if (!credentialURL_) return;
    const std::string bytes = credential ? nlohmann::json{{"jwt", *credential}}.dump() : std::string("null");
    write_(bytes, *credentialURL_);
}

PushOutcome RelayClient::sendPush(const std::string& baseURL, const std::string& credential,
                                  const APNSRegistration& registration, const std::string& itemId,
                                  const std::string& kind, PushTask& task) {
    if (task.isCancelled()) throw PushCancelled();
    std::vector<std::string> headers = requestHeaders();
    headers.push_back("Authorization: Bearer " + credential);
    nlohmann::json body = {
        {"deviceToken", registration.deviceToken},
        {"environment", apnsEnvironmentText(registration.environment)},
        {"approvalId", itemId},
        {"kind", kind},
    };
    if (registration.pairingId) body["pairingId"] = *registration.pairingId;
    auto response =
        relayPost(appendingPathComponent(baseURL, "push"), headers, body.dump(), options_.timeout, &task.cancelled_);
    return PushOutcome::parse(response.status, response.body);
}

}  // namespace gavelink
