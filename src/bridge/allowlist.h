#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_defaults.h"

namespace gavelink {

// The user's project folders: the bridge acts only on hooks whose working directory lies in one.
// Kept in the user defaults in the order added. Safe to use from any thread.
class Allowlist final {
public:
    static constexpr const char* kKey = "allowlist.projects";

    explicit Allowlist(std::shared_ptr<UserDefaults> defaults);

    const std::string& key() const { return key_; }

    // The shared path standardisation, without a trailing "/" (except for "/" itself).
    static std::string normalize(std::string_view path);

    // Stores the normalised path at the end unless that exact text is already listed.
    // Both return the reason when the list could not be saved (the stored list is then unchanged).
    std::optional<std::string> add(std::string_view path);
    // Removes every entry equal to the path as given; always writes the list back.
    std::optional<std::string> remove(std::string_view path);
    // The stored list, unchanged; empty when absent or not a list of texts.
    std::vector<std::string> projects() const;
    // The innermost listed folder that is the working directory or contains it; first listed wins
    // a tie. A listed "/" contains only "/" itself.
    std::optional<std::string> projectRoot(std::string_view cwd) const;

private:
    std::vector<std::string> storedLocked() const;

    const std::string key_ = kKey;
    std::shared_ptr<UserDefaults> defaults_;
    mutable std::mutex lock_;
};

}  // namespace gavelink
