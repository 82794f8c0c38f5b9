#include "bridge/allowlist.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/paths.h"

namespace gavelink {

Allowlist::Allowlist(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {}

std::string Allowlist::normalize(std::string_view path) {
    std::string out = standardizedPath(path);
    if (out.size() >= 2 && out.back() == '/') out.pop_back();
    return out;
}

std::vector<std::string> Allowlist::storedLocked() const { return defaults_->stringArray(key_).value_or(std::vector<std::string>{}); }

std::optional<std::string> Allowlist::add(std::string_view path) {
    const std::string normalized = normalize(path);
    std::lock_guard guard(lock_);
    auto list = storedLocked();
    if (std::find(list.begin(), list.end(), normalized) != list.end()) return std::nullopt;
    list.push_back(normalized);
    return defaults_->set(key_, list);
}

std::optional<std::string> Allowlist::remove(std::string_view path) {
    std::lock_guard guard(lock_);
    auto list = storedLocked();
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    return defaults_->set(key_, list);
}

std::vector<std::string> Allowlist::projects() const {
    std::lock_guard guard(lock_);
    return storedLocked();
}

std::optional<std::string> Allowlist::projectRoot(std::string_view cwd) const {
    const std::string n = normalize(cwd);
    const auto list = projects();
    std::optional<std::string> best;
    for (const auto& entry : list) {
        // Project folders are absolute; an empty entry (a damaged or hand-edited list) would
        // otherwise contain every absolute path.
        if (entry.empty() || entry[0] != '/') continue;
        const bool contains =
            n == entry || (n.size() > entry.size() && n.compare(0, entry.size(), entry) == 0 && n[entry.size()] == '/');
        // Kept entries are all prefixes of the same path, so the longer in bytes is the longer in
        // characters too.
        if (contains && (!best || entry.size() > best->size())) best = entry;
    }
    return best;
}

}  // namespace gavelink
