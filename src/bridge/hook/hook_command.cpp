#include "bridge/hook/hook_command.h"

#include <chrono>
#include <filesystem>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bridge/hook/hook_events.h"
#include "bridge/hook/hook_order_store.h"
#include "bridge/hook/listener_owner.h"
#include "bridge/hook/loopback_http_client.h"
#include "bridge/hook/service_port.h"
#include "platform/log.h"
#include "platform/text.h"

namespace gavelink {

namespace {

int hookDebugLevel() {
    static const int level = [] {
        const char* v = std::getenv("GAVELINK_HOOK_DEBUG");
        long long n = 0;
        if (!v || !parseInt64(v, n)) return 0;
        return n > 2 ? 2 : static_cast<int>(n < 0 ? 0 : n);
    }();
    return level;
}

void hookDebugLog(const std::string& message) {
    if (hookDebugLevel() < 1) return;
    std::string line = "[gavelink-hook] " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

[[noreturn]] void replyAndExit(const std::optional<std::string>& body) {
    const std::string* out;
    static const std::string empty = "{}";
    if (body && !body->empty()) {
        hookDebugLog("replying with the bridge's response (" + std::to_string(body->size()) + "B)");
        out = &*body;
    } else {
        hookDebugLog("replying {} (no decision)");
        out = &empty;
    }
    // Straight to the descriptor: stdio would first ask what stdout is, two calls for nothing.
    std::fflush(stderr);
    for (size_t written = 0; written < out->size();) {
        ssize_t n = ::write(STDOUT_FILENO, out->data() + written, out->size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    std::_Exit(0);
}

std::string argumentListText(const std::vector<std::string>& args) {
    std::string out = "[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + args[i] + "\"";
    }
    return out + "]";
}

// The payload's top-level string value for `key`; only worth parsing when debugging.
std::string payloadStringField(const std::string& key, const std::string& payload) {
    if (hookDebugLevel() < 1) return "?";
    auto json = nlohmann::json::parse(payload, nullptr, false);
    if (json.is_object()) {
        auto it = json.find(key);
        if (it != json.end() && it->is_string()) return it->get<std::string>();
    }
    return "?";
}

// The store is never closed: the process ends soon after, and closing costs the hook time.
std::unique_ptr<HookOrderStore> openStore;

// SQLite's words for a file that is no database any more (the store syncs nothing, so a machine
// crash can leave one behind).
bool isDamagedFile(const std::exception& error) {
    const std::string_view text = error.what();
    return text.find("database disk image is malformed") != std::string_view::npos ||
           text.find("file is not a database") != std::string_view::npos;
}

// One attempt at a stamp. Throws what failed; rolls back a begun transaction first.
HookOrderStamp stampOnce(std::unique_ptr<HookOrderStore>& store) {
    store = HookOrderStore::open();
    store->db().exec("BEGIN IMMEDIATE");
    try {
        auto result = store->next();
        store->db().exec("COMMIT");
        if (result.repaired) hookDebugLog("hook order store was unreadable; started a new stream");
        return result.stamp;
    } catch (const std::exception&) {
        if (sqlite3_exec(store->db().handle(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
            logError("[SQLite] transaction rollback failed: " +
                     SQLiteError::describe(SQLiteError::Case::exec, store->db().lastErrorMessage()));
        throw;
    }
}

// An exclusive lock on a file, taken within a bounded wait: a hook never hangs on another.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            ::usleep(2000);
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A stamp, or nothing with `damaged` telling whether the file itself was unusable.
std::optional<HookOrderStamp> tryStamp(std::unique_ptr<HookOrderStore>& store, bool& damaged) {
    try {
        return stampOnce(store);
    } catch (const std::exception& error) {
        damaged = isDamagedFile(error);
        store.reset();
        return std::nullopt;
    }
}

std::optional<HookOrderStamp> takeStamp() {
    std::unique_ptr<HookOrderStore>& store = openStore;
    bool damaged = false;
    if (auto stamp = tryStamp(store, damaged); stamp || !damaged) return stamp;
    // A damaged file would leave every later hook unstamped until someone removed it. Many hooks
    // can find it damaged at once: under the lock, the first replaces it and the others find the
    // replacement when they look again, so one new stream starts, not several.
    FileLock lock(HookOrderStore::lockFilePath());
    if (!lock.held()) return std::nullopt;
    if (auto stamp = tryStamp(store, damaged); stamp || !damaged) return stamp;
    try {
        HookOrderStore::replaceFile();
    } catch (const std::exception& error) {
        hookDebugLog(std::string("hook order store was damaged and could not be replaced: ") + error.what());
        return std::nullopt;
    }
    hookDebugLog("hook order store was damaged; started a new file");
    return tryStamp(store, damaged);
}

std::string readStandardInput() {
    std::string body;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            body.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        return body;
    }
}

std::optional<std::string> postHook(const std::string& path, const std::string& body,
                                    const std::optional<HookOrderStamp>& stamp,
                                    const std::optional<std::string>& entrypoint,
                                    const std::optional<std::string>& claudeExec, double timeoutSeconds) {
    const uint16_t port = servicePortFromEnvironment();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/hooks/" + path;
    hookDebugLog("POST " + address + " (port from " + (std::getenv("GAVELINK_PORT") ? "GAVELINK_PORT" : "default") + ")");

    // The body carries prompts, commands and paths: never hand it to another user's listener.
    bool refused = false;
    auto mayPost = [&](int fd) {
        refused = serviceOwnership(fd, port, ::getuid()) == ListenerOwnership::otherUser;
        if (refused) hookDebugLog("not sending: port " + std::to_string(port) + " is held by another user's process");
        return !refused;
    };

    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
    if (entrypoint) headers.emplace_back("X-Gavelink-Entrypoint", *entrypoint);
    if (claudeExec) headers.emplace_back("X-Gavelink-Claude-Exec", *claudeExec);
    if (stamp) headers.emplace_back("X-Gavelink-Hook-Order", stamp->text());

    const auto start = std::chrono::steady_clock::now();
    std::string error;
    auto response = postToLoopback(port, "/hooks/" + path, headers, body,
                                   std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000)), error, mayPost);
    if (refused) return std::nullopt;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (!response) {
        hookDebugLog("no response after " + std::to_string(elapsed) + "ms: " + (error.empty() ? "unknown error" : error) +
                     " \u2014 is Gavelink running on this port?");
        return std::nullopt;
    }
    hookDebugLog("HTTP " + std::to_string(response->status) + " in " + std::to_string(elapsed) + "ms, " +
                 std::to_string(response->body.size()) + "B");
    if (response->status != 200) return std::nullopt;
    return response->body;
}

[[noreturn]] void runAgentHook(const std::string& agent, const std::string& event) {
    const bool claude = agent == "claude";
    auto spec = claude ? claudeHookEventSpec(event) : codexHookEventSpec(event);
    if (!spec) {
        hookDebugLog(std::string("no-op: unknown ") + (claude ? "Claude Code" : "Codex") + " event '" + event + "'");
        replyAndExit(std::nullopt);
    }
    std::optional<HookOrderStamp> stamp;
    if (spec->stamped) {
        stamp = takeStamp();
        if (!stamp)
            hookDebugLog(claude ? "source order unavailable; inferred cleanup disabled"
                                : "source order unavailable; the active list will treat this event as unordered");
    }
    const std::string body = readStandardInput();

    std::optional<std::string> entrypoint, claudeExec;
    if (claude) {
        entrypoint = claudeEntrypoint(std::getenv("CLAUDE_CODE_ENTRYPOINT"));
        claudeExec = claudeExecutablePath(std::getenv("CLAUDE_CODE_EXECPATH"));
        hookDebugLog("claude/" + event + " cwd=" + payloadStringField("cwd", body) +
                     " mode=" + payloadStringField("permission_mode", body) +
                     " entrypoint=" + entrypoint.value_or("unknown"));
    } else {
        hookDebugLog("codex/" + event + " cwd=" + payloadStringField("cwd", body));
    }
    if (hookDebugLevel() >= 2 && isValidUTF8(body)) hookDebugLog("payload " + body);

    replyAndExit(postHook(agent + "/" + event, body, stamp, entrypoint, claudeExec, spec->timeoutSeconds));
}

}  // namespace

int runHookCommand(const std::vector<std::string>& allArgs) {
    std::signal(SIGPIPE, SIG_IGN);
    // One thread, one connection, one short transaction: SQLite's locks between threads, its
    // up-front memory (per-connection lookaside, a bulk page-cache allocation) and its allocation
    // statistics cost this process more page faults and time than they ever save it.
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    // The arguments after "hook".
    std::vector<std::string> args(allArgs.begin() + (allArgs.empty() ? 0 : 1), allArgs.end());
    if (args.size() < 2) {
        hookDebugLog("no-op: expected `hook <agent> <event>`, got " + argumentListText(args));
        replyAndExit(std::nullopt);
    }
    if (args[0] != "claude" && args[0] != "codex") {
        hookDebugLog("no-op: unknown agent '" + args[0] + "'");
        replyAndExit(std::nullopt);
    }
    runAgentHook(args[0], args[1]);
}

}  // namespace gavelink
