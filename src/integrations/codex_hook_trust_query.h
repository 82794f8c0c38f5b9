#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "integrations/codex_hook_trust_status.h"

namespace gavelink {

class ChildProcess;

// Asks each installed Codex, in its app-server mode, which hooks it sees for the Codex folder
// and whether it trusts them. Blocks the calling thread for up to the time limit per executable.
struct CodexHookTrustQuery {
    enum class Failure { timeout, outputLimit, protocolError, exited };
    class Error : public std::runtime_error {
    public:
        Error(Failure failure, const std::string& message) : std::runtime_error(message), failure_(failure) {}
        Failure failure() const { return failure_; }

    private:
        Failure failure_;
    };

    static constexpr size_t kDefaultOutputLimit = 2 * 1024 * 1024;
    static constexpr size_t kReadSize = 16384;

    // Where executables are looked for.
    struct SearchLocations {
        std::optional<std::string> pathVariable;  // $PATH
        std::filesystem::path home;
        // Looked at after the PATH folders; "~/" stands for `home`.
        std::vector<std::string> fixedFolders = {"/usr/local/bin", "~/.local/bin", "/usr/bin"};

        static SearchLocations fromEnvironment();
    };

    // The executables to ask, in order.
    std::vector<std::filesystem::path> candidates;
    // PATH for each executable (npm's `codex` runs `node` from it); the program's own when empty.
    std::optional<std::string> searchPath;
    std::chrono::duration<double> timeout{5.0};
    size_t outputLimit = kDefaultOutputLimit;

    // Every "codex" on the search path and in the fixed folders: absolute, executable, named
    // exactly "codex", symbolic links resolved, each file once, in order of first appearance.
    static std::vector<std::filesystem::path> discover(const SearchLocations& locations);
    // A query for the executables found now on the user's login shell's PATH (the program's
    // own PATH after it), to be run with that PATH. Only the program's own when the shell does
    // not answer. Blocks for as long as the shell takes, at most its time limit.
    static CodexHookTrustQuery discovered();
    static CodexHookTrustQuery discovered(const std::string& loginShell);

    // One status for all candidates; unavailable when there are none. Never throws.
    CodexHookTrustStatus run(const CodexHookTrustTarget& target) const;

    // Starts `executable` in app-server mode with CODEX_HOME set to `configDir` (and PATH to
    // `searchPath` when given), lists the hooks for that folder and returns the JSON of the
    // listing. The child is ended before this returns or throws. Throws Error,
    // std::system_error (start or write failures) and nlohmann::json errors.
    static std::string session(const std::filesystem::path& executable, const std::filesystem::path& configDir,
                               size_t outputLimit, std::chrono::duration<double> timeout,
                               const std::optional<std::string>& searchPath = std::nullopt);

    // Reads messages until the response with `id` and returns its "result" as JSON text. Lines
    // that are not JSON, messages without that id and empty lines are skipped; every byte counts
    // against `outputLimit`.
    static std::string readResponse(int id, std::string& buffer, ChildProcess& child, size_t& total,
                                    size_t outputLimit, std::chrono::steady_clock::time_point deadline);
};

}  // namespace gavelink
