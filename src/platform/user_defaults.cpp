#include "platform/user_defaults.h"

#include <cstdio>
#include <system_error>

#include "platform/date.h"
#include "platform/files.h"
#include "platform/log.h"

namespace gavelink {

namespace fs = std::filesystem;

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::shared_ptr<UserDefaults> shared = std::make_shared<UserDefaults>(configDirectory() / "defaults.json");
    return shared;
}

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

void UserDefaults::loadLocked() {
    values_ = nlohmann::json::object();
    std::optional<std::string> bytes;
    try {
        bytes = readFileIfExists(file_);
    } catch (const std::system_error& e) {
        logError(std::string("[Defaults] cannot read ") + file_.string() + ": " + e.what());
        return;
    }
    if (!bytes) return;
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // Keep the damaged file for the user to inspect; the next write starts a fresh one.
    std::string stamp = formatISO8601(systemNow());
    for (auto& c : stamp)
        if (c == ':') c = '-';
    fs::path aside = file_;
    aside += ".damaged-" + stamp;
    std::error_code ec;
    fs::rename(file_, aside, ec);
    if (ec) {
        logError("[Defaults] damaged preferences file could not be moved aside: " + ec.message());
    } else {
        logError("[Defaults] damaged preferences file moved to " + aside.string());
    }
}

std::optional<std::string> UserDefaults::saveLocked() {
    try {
        ensureDirectory(file_.parent_path(), 0700);
        writeFileAtomically(file_, values_.dump(2) + "\n", 0600);
        return std::nullopt;
    } catch (const std::system_error& e) {
        logError(std::string("[Defaults] cannot write ") + file_.string() + ": " + e.what());
        return std::string(e.what());
    }
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<int64_t> UserDefaults::integerValue(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<int64_t>();
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::optional<std::string> UserDefaults::set(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    nlohmann::json before = values_;
    values_[key] = std::move(value);
    auto failure = saveLocked();
    if (failure) values_ = std::move(before);
    return failure;
}

std::optional<std::string> UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    nlohmann::json before = values_;
    if (values_.erase(key) == 0) return std::nullopt;
    auto failure = saveLocked();
    if (failure) values_ = std::move(before);
    return failure;
}

}  // namespace gavelink
