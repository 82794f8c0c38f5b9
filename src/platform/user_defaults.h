#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gavelink {

// The user's preferences: one JSON object in a file, keys as the program names them
// ("allowlist.projects", "codex.remoteApprovals", ...), values kept with their JSON types.
// Every change writes the whole file atomically (mode 0600). A file that cannot be read as a
// JSON object is moved aside (and logged) before anything is written, never silently lost.
// Safe to use from any thread.
class UserDefaults {
public:
    // A damaged file that was moved aside, and what could still be read of it.
    struct SetAside {
        struct Key {
            std::string name;
            std::optional<size_t> items;  // the elements read, when its value is a list
            bool operator==(const Key&) const = default;
        };
        std::filesystem::path file;
        std::filesystem::path movedTo;  // empty when it could not be moved
        std::vector<Key> keys;          // the top-level keys read before the damage, in file order
        bool operator==(const SetAside&) const = default;
    };

    explicit UserDefaults(std::filesystem::path file);

    // The process's shared store at $XDG_CONFIG_HOME/Gavelink/defaults.json.
    static std::shared_ptr<UserDefaults> standard();

    const std::filesystem::path& file() const { return file_; }

    std::optional<nlohmann::json> value(const std::string& key) const;
    // Typed reads: absent when the key is missing or holds another JSON type.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<int64_t> integerValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    // An array whose every element is a string; absent otherwise.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;

    // Writes go to the file at once. When the file cannot be written the change is undone in
    // memory too (reads keep answering what is stored) and the reason comes back; nothing when
    // the change is saved.
    std::optional<std::string> set(const std::string& key, nlohmann::json value);
    std::optional<std::string> remove(const std::string& key);

    // Reads the file again (another process may have written it).
    void reload();

    // The last damaged file this store moved aside, for the user to be told.
    std::optional<SetAside> setAside() const;
    // What can be read of damaged preferences: the top-level keys up to the damage.
    static std::vector<SetAside::Key> readableKeys(const std::string& bytes);

private:
    void loadLocked();
    std::optional<std::string> saveLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    std::optional<SetAside> setAside_;
};

}  // namespace gavelink
