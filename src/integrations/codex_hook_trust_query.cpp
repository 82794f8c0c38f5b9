#include "integrations/codex_hook_trust_query.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/login_environment.h"
#include "platform/search_path.h"

namespace gavelink {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;

namespace {

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

void send(ChildProcess& child, const ordered_json& message) { child.writeInput(message.dump() + "\n"); }

}  // namespace

CodexHookTrustQuery::SearchLocations CodexHookTrustQuery::SearchLocations::fromEnvironment() {
    SearchLocations locations;
    if (const char* path = std::getenv("PATH")) locations.pathVariable = path;
    locations.home = homeDirectory();
    return locations;
}

std::vector<fs::path> CodexHookTrustQuery::discover(const SearchLocations& locations) {
    std::vector<fs::path> folders;
    if (locations.pathVariable)
        for (const auto& folder : splitSearchPath(*locations.pathVariable))
            if (folder.front() == '/') folders.emplace_back(folder);
    for (const auto& folder : locations.fixedFolders) {
        if (folder.rfind("~/", 0) == 0) {
            folders.push_back(locations.home / folder.substr(2));
        } else {
            folders.emplace_back(folder);
        }
    }

    std::vector<fs::path> found;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        fs::path candidate = folder / "codex";
        if (!candidate.is_absolute() || candidate.filename() != "codex" || !isExecutableFile(candidate)) continue;
        std::error_code ec;
        fs::path resolved = fs::canonical(candidate, ec);
        if (ec) continue;
        if (seen.insert(resolved.string()).second) found.push_back(resolved);
    }
    return found;
}

CodexHookTrustQuery CodexHookTrustQuery::discovered() { return discovered(LoginEnvironment::loginShell()); }

CodexHookTrustQuery CodexHookTrustQuery::discovered(const std::string& loginShell) {
    // npm puts `codex` under nvm or ~/.npm-global, which only the login files name; and it is a
    // script that needs `node` from that same PATH.
    auto locations = SearchLocations::fromEnvironment();
    if (auto login = LoginEnvironment::lookUp(loginShell)) {
        if (auto path = login->find("PATH"); path != login->end() && !path->second.empty())
            locations.pathVariable = path->second + (locations.pathVariable ? ":" + *locations.pathVariable : "");
    }
    CodexHookTrustQuery query;
    query.candidates = discover(locations);
    query.searchPath = locations.pathVariable;
    return query;
}

CodexHookTrustStatus CodexHookTrustQuery::run(const CodexHookTrustTarget& target) const {
    if (candidates.empty()) return CodexHookTrustStatus::unavailable;
    const fs::path configDir = target.configFile.parent_path();
    std::vector<CodexHookTrustStatus> statuses;
    for (const auto& executable : candidates) {
        try {
            statuses.push_back(
                evaluateCodexHookTrust(session(executable, configDir, outputLimit, timeout, searchPath), target));
        } catch (const std::exception&) {
            // What went wrong is not shown; the status says the trust could not be confirmed.
            statuses.push_back(CodexHookTrustStatus::unavailable);
        }
    }
    return combineCodexHookTrust(statuses);
}

std::string CodexHookTrustQuery::session(const fs::path& executable, const fs::path& configDir, size_t outputLimit,
                                         std::chrono::duration<double> timeout,
                                         const std::optional<std::string>& searchPath) {
    ChildProcessOptions options;
    options.executable = executable;
    options.arguments = {"app-server", "--listen", "stdio://", "-c", "analytics.enabled=false",
                         "-c", "features.apps=false", "-c", "features.code_mode=false",
                         "-c", "features.code_mode_host=false"};
    options.environment["CODEX_HOME"] = configDir.string();
    if (searchPath) options.environment["PATH"] = *searchPath;
    options.workingDirectory = configDir;
    options.pipeInput = true;

    ChildProcess child(options);
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(timeout);
    std::string buffer;
    size_t total = 0;
    try {
        send(child, ordered_json{{"id", 1},
                                 {"method", "initialize"},
                                 {"params", {{"clientInfo", {{"name", "gavelink_hook_trust"}, {"version", "1"}}}}}});
        readResponse(1, buffer, child, total, outputLimit, deadline);
        send(child, ordered_json{{"method", "initialized"}});
        send(child, ordered_json{{"id", 2},
                                 {"method", "hooks/list"},
                                 {"params", {{"cwds", ordered_json::array({configDir.string()})}}}});
        std::string answer = readResponse(2, buffer, child, total, outputLimit, deadline);
        child.end();
        return answer;
    } catch (...) {
        child.end();
        throw;
    }
}

std::string CodexHookTrustQuery::readResponse(int id, std::string& buffer, ChildProcess& child, size_t& total,
                                              size_t outputLimit, SteadyClock::time_point deadline) {
    char chunk[kReadSize];
    for (;;) {
        if (SteadyClock::now() >= deadline) throw Error(Failure::timeout, "Codex did not answer in time");

        auto newline = buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            if (line.empty()) continue;
            // Log lines and other noise may come before the answer.
            json message = json::parse(line, nullptr, false);
            if (message.is_discarded()) continue;
            if (!message.is_object()) throw Error(Failure::protocolError, "Codex sent a message that is not an object");
            auto messageID = message.find("id");
            if (messageID == message.end() || !messageID->is_number_integer() || *messageID != id) continue;
            if (message.contains("error")) throw Error(Failure::protocolError, "Codex answered with an error");
            auto result = message.find("result");
            if (result == message.end() || !(result->is_object() || result->is_array())) {
                throw Error(Failure::protocolError, "Codex answered without a usable result");
            }
            return result->dump();
        }

        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        auto wait = std::chrono::milliseconds(std::clamp<long long>(left.count(), 1, 100));
        ChildProcess::ReadResult got;
        try {
            got = child.read(chunk, sizeof chunk, wait);
        } catch (const std::system_error&) {
            throw Error(Failure::exited, "Codex's output failed");
        }
        if (got.status == ChildProcess::ReadStatus::timedOut) continue;
        if (got.status != ChildProcess::ReadStatus::data) throw Error(Failure::exited, "Codex exited before answering");
        total += got.count;
        if (total > outputLimit) throw Error(Failure::outputLimit, "Codex wrote too much");
        buffer.append(chunk, got.count);
    }
}

}  // namespace gavelink
