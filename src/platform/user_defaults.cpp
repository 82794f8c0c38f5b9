#include "platform/user_defaults.h"

#include <cstdio>
#include <system_error>

#include "platform/date.h"
#include "platform/files.h"
#include "platform/log.h"

namespace gavelink {

namespace fs = std::filesystem;

namespace {

// Follows the parser up to the first error and notes the object's keys, and how many elements of
// a list value it read.
class KeyCollector : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<UserDefaults::SetAside::Key> keys;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 1 && topIsObject_) keys.push_back({name, std::nullopt});
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value() {
        if (depth_ == 2 && inList_ && !keys.empty()) ++*keys.back().items;
        return true;
    }
    bool open(bool list) {
        if (depth_ == 0) topIsObject_ = !list;
        value();
        if (depth_ == 1 && topIsObject_ && !keys.empty()) {
            inList_ = list;
            if (list) keys.back().items = 0;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 1) inList_ = false;
        return true;
    }

    int depth_ = 0;
    bool topIsObject_ = false;
    bool inList_ = false;
};

}  // namespace

std::vector<UserDefaults::SetAside::Key> UserDefaults::readableKeys(const std::string& bytes) {
    KeyCollector collector;
    nlohmann::json::sax_parse(bytes, &collector, nlohmann::json::input_format_t::json, false);
    return std::move(collector.keys);
}

std::optional<UserDefaults::SetAside> UserDefaults::setAside() const {
    std::lock_guard lock(mutex_);
    return setAside_;
}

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
    SetAside record{file_, ec ? fs::path() : aside, readableKeys(*bytes)};
    std::string held;
    for (const auto& key : record.keys) {
        held += held.empty() ? "" : ", ";
        held += key.name;
        if (key.items) held += " (" + std::to_string(*key.items) + " entries)";
    }
    held = held.empty() ? "; no key could be read from it" : "; it held " + held;
    if (ec) {
        logError("[Defaults] damaged preferences file " + file_.string() + " could not be moved aside: " +
                 ec.message() + held);
    } else {
        logError("[Defaults] damaged preferences file " + file_.string() + " moved to " + aside.string() + held);
    }
    setAside_ = std::move(record);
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
