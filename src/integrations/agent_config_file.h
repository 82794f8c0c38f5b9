#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "integrations/agent_config_installer.h"
#include "platform/date.h"

namespace gavelink {

// The file kept changing under an edit, so the edit was given up rather than overwrite a change
// that was never seen.
class AgentConfigConflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one route by which the program reads and rewrites an agent's own configuration file
// (a JSON object). A write is skipped when the bytes would not change; otherwise, once the file
// is known to still hold the bytes that were read, those bytes are backed up and the new text
// replaces the file in one rename, keeping the file's mode and following a symbolic link to the
// file it names.
class AgentConfigFile {
public:
    // How often an edit is redone from fresh bytes when the file changed underneath it.
    static constexpr int kMaxAttempts = 3;

    AgentConfigFile(std::filesystem::path url, std::filesystem::path backupDirectory);

    const std::filesystem::path& url() const { return url_; }
    const std::filesystem::path& backupDirectory() const { return backupDirectory_; }

    // The file's bytes, or nothing when it does not exist. Throws std::system_error.
    std::optional<std::string> readBytes() const;
    // The whole file as a JSON object (zero bytes read as an empty object). Throws the read error,
    // nlohmann::json::parse_error, or InstallError::unreadable("<name> is not a JSON object").
    nlohmann::json readObject() const;
    // The same for bytes already read.
    nlohmann::json parseObject(std::string_view bytes) const;

    // Writes `object` in place of the file, which held exactly `previous` (nothing: did not exist)
    // when the caller read it. Returns unchanged without touching anything when the new text
    // equals `previous`. Throws AgentConfigConflict, without writing, when the file no longer
    // holds `previous` just before the replacement.
    ApplyResult writeObject(const nlohmann::json& object, const std::optional<std::string>& previous) const;

    // Given the file's current object (nothing when the file does not exist), returns the object
    // to write, or nothing to leave the file as it is. May throw; the error passes through.
    using Edit = std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>& current)>;
    // Reads the file once, runs `edit` on exactly those bytes and writes the result. When the
    // file changes before the replacement the edit is redone from the new bytes, up to
    // kMaxAttempts times in all; then AgentConfigConflict is thrown.
    ApplyResult update(const Edit& edit) const;

    // Copies `bytes` into the backup folder; returns the copy's path.
    std::filesystem::path backup(std::string_view bytes) const;

    // The canonical text: pretty printed with two-space indentation and " : " between key and
    // value, keys sorted, forward slashes not escaped, one final line feed. The same object always
    // gives the same bytes. Throws nlohmann::json::type_error for text that is not UTF-8.
    static std::string serialize(const nlohmann::json& object);

    // The time used in backup names.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Runs after the new text is in its temporary file and before the file is checked for
    // changes and replaced; tests change the file from here.
    void setBeforeReplace(std::function<void()> hook) { beforeReplace_ = std::move(hook); }

private:
    std::filesystem::path url_;
    std::filesystem::path backupDirectory_;
    Clock clock_;
    std::function<void()> beforeReplace_;
};

}  // namespace gavelink
