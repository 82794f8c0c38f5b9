#include "integrations/codex_hooks_installer.h"

#include <set>
#include <system_error>

#include "integrations/agent_config_backups.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace gavelink {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

InstallReport reportWithState(InstallState state) {
    return InstallReport{std::move(state), ApprovalConfiguration::absent, {}, {}};
}

const json* hooksArray(const json& group) {
    if (!group.is_object()) return nullptr;
    auto it = group.find("hooks");
    return it != group.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

const std::vector<CodexHooksInstaller::Spec>& CodexHooksInstaller::defaultSpecs() {
    // Codex waits on PermissionRequest a little longer than the hook command waits for a decision.
    static const std::vector<Spec> specs = {
        {"PermissionRequest", std::nullopt, 510, false, "Waiting for Gavelink approval"},
        {"Stop", std::nullopt, 5, true, "Letting Gavelink know Codex is done"},
        {"Interrupt", std::nullopt, 3, false, "Letting Gavelink know Codex was interrupted"},
        {"SubagentStop", std::nullopt, 5, true, "Letting Gavelink know a subagent finished"},
        {"UserPromptSubmit", std::nullopt, 5, false, "Letting Gavelink know Codex started working"},
        {"SubagentStart", std::nullopt, 5, false, "Letting Gavelink know a subagent started"},
        {"PostToolUse", std::nullopt, 5, false, "Letting Gavelink know Codex is still working"},
    };
    return specs;
}

CodexHooksInstaller::CodexHooksInstaller(fs::path configDir, std::string executablePath,
                                         std::optional<fs::path> backupsRoot)
    : configDir_(std::move(configDir)),
      configPath_(configDir_ / "hooks.json"),
      executablePath_(std::move(executablePath)),
      file_(configPath_, AgentConfigBackups(std::move(backupsRoot)).directoryFor("codex")),
      specs_(defaultSpecs()) {}

fs::path CodexHooksInstaller::defaultConfigDir() { return homeDirectory() / ".codex"; }

std::string CodexHooksInstaller::shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

std::optional<std::string> CodexHooksInstaller::firstShellWord(const std::string& command) {
    size_t i = 0;
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t' || command[i] == '\n')) ++i;
    std::string word;
    bool any = false;
    while (i < command.size()) {
        char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' ||
            c == '(' || c == ')') {
            break;
        }
        any = true;
        if (c == '\'') {
            auto close = command.find('\'', i + 1);
            if (close == std::string::npos) return std::nullopt;
            word.append(command, i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= command.size()) return std::nullopt;
                char d = command[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < command.size() &&
                    (command[i + 1] == '$' || command[i + 1] == '`' || command[i + 1] == '"' ||
                     command[i + 1] == '\\' || command[i + 1] == '\n')) {
                    if (command[i + 1] != '\n') word += command[i + 1];
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
        } else if (c == '\\') {
            if (i + 1 >= command.size()) return std::nullopt;
            if (command[i + 1] != '\n') word += command[i + 1];
            i += 2;
        } else {
            word += c;
            ++i;
        }
    }
    if (!any) return std::nullopt;
    return word;
}

std::string CodexHooksInstaller::command(const Spec& spec) const {
    return shellQuoted(executablePath_) + " hook codex " + spec.event;
}

CodexHookTrustTarget CodexHooksInstaller::trustTarget() const {
    CodexHookTrustTarget target;
    target.configFile = configPath_;
    for (const auto& spec : specs_) target.commands[spec.event] = command(spec);
    return target;
}

json CodexHooksInstaller::freshEntry(const Spec& spec) const {
    json entry = {
        {"type", "command"},
        {"command", command(spec)},
        {"timeout", spec.timeout},
        {"statusMessage", spec.statusMessage},
    };
    if (spec.asynchronous) entry["async"] = true;
    return entry;
}

json CodexHooksInstaller::readHooksFile(const json& object) const {
    if (object.empty() || !object.contains("hooks")) return object;
    const json& hooks = object["hooks"];
    if (!hooks.is_object()) throw InstallError::unreadable("hooks.json has an invalid hooks object");
    for (const auto& spec : specs_) {
        auto it = hooks.find(spec.event);
        if (it != hooks.end() && !it->is_array()) {
            throw InstallError::unreadable("hooks.json has an invalid " + spec.event + " group");
        }
    }
    return object;
}

bool CodexHooksInstaller::isExactEntry(const json& entry, const json& group, const Spec& spec) const {
    if (!entry.is_object()) return false;
    auto type = entry.find("type");
    if (type == entry.end() || *type != "command") return false;
    auto cmd = entry.find("command");
    if (cmd == entry.end() || !cmd->is_string() || cmd->get_ref<const std::string&>() != command(spec)) return false;

    std::optional<std::string> groupMatcher;
    if (auto m = group.find("matcher"); m != group.end() && m->is_string()) groupMatcher = m->get<std::string>();
    if (groupMatcher != spec.matcher) return false;

    auto timeout = entry.find("timeout");
    if (timeout == entry.end() || !timeout->is_number_integer() || *timeout != spec.timeout) return false;

    auto async = entry.find("async");
    if (async != entry.end() && async->is_boolean()) return async->get<bool>() == spec.asynchronous;
    return !spec.asynchronous;
}

bool CodexHooksInstaller::isStaleCopy(const json& value, const Spec& spec) const {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text == command(spec) || !text.ends_with(" hook codex " + spec.event)) return false;
    // Another copy of this program is one whose command runs a file of the same name, not just
    // any command that mentions that name somewhere.
    const std::string name = lastPathComponent(executablePath_);
    if (name.empty() || name == "/") return false;
    auto word = firstShellWord(text);
    return word && lastPathComponent(*word) == name;
}

InstallReport CodexHooksInstaller::inspect() const {
    std::error_code ec;
    if (!fs::is_directory(configDir_, ec)) return reportWithState(InstallState::agentNotFound());

    json object;
    try {
        auto bytes = file_.readBytes();
        if (!bytes) return reportWithState(InstallState::installed({}));
        object = readHooksFile(file_.parseObject(*bytes));
    } catch (const std::exception& e) {
        return reportWithState(InstallState::unreadable(e.what()));
    }

    json hooks = json::object();
    if (auto it = object.find("hooks"); it != object.end() && it->is_object()) hooks = *it;

    std::set<std::string> installed;
    std::set<std::string> stale;
    for (const auto& spec : specs_) {
        auto groups = hooks.find(spec.event);
        if (groups == hooks.end() || !groups->is_array()) continue;
        for (const auto& group : *groups) {
            const json* entries = hooksArray(group);
            if (!entries) continue;
            for (const auto& entry : *entries) {
                if (!entry.is_object()) continue;
                if (isExactEntry(entry, group, spec)) {
                    installed.insert(spec.event);
                } else if (auto cmd = entry.find("command"); cmd != entry.end() && isStaleCopy(*cmd, spec)) {
                    stale.insert(cmd->get<std::string>());
                }
            }
        }
    }

    InstallReport report;
    HookSelection selection;
    selection.connected = installed.size() == specs_.size();
    selection.approvals = installed.contains("PermissionRequest");
    report.state = InstallState::installed(selection);
    report.approvalConfiguration = installed.size() == specs_.size() ? ApprovalConfiguration::complete
                                   : !installed.empty()              ? ApprovalConfiguration::permissionOnly
                                                                     : ApprovalConfiguration::absent;
    report.foreignCommands.assign(stale.begin(), stale.end());
    return report;
}

ApplyResult CodexHooksInstaller::install(const HookSelection& selection, bool repair) {
    std::error_code ec;
    if (!fs::exists(configDir_, ec)) throw InstallError::agentNotFound(configDir_.string());
    // Codex would run a relative command from whatever folder it works in.
    if (executablePath_.empty() || executablePath_.front() != '/') throw InstallError::executableUnknown(executablePath_);

    const bool wanted = selection.connected || selection.approvals;
    return file_.update([&](const std::optional<json>& current) -> std::optional<json> {
        json object = current ? readHooksFile(*current) : json::object();

        json hooks = json::object();
        if (auto it = object.find("hooks"); it != object.end() && it->is_object()) hooks = *it;

        for (const auto& spec : specs_) {
            const std::string own = command(spec);
            auto isOwn = [&](const json& entry) {
                if (!entry.is_object()) return false;
                auto type = entry.find("type");
                auto cmd = entry.find("command");
                if (type == entry.end() || *type != "command" || cmd == entry.end()) return false;
                return *cmd == own || (repair && isStaleCopy(*cmd, spec));
            };

            bool placed = false;
            json groups = json::array();
            json existing = json::array();
            if (auto it = hooks.find(spec.event); it != hooks.end() && it->is_array()) existing = *it;

            for (const auto& group : existing) {
                const json* entries = hooksArray(group);
                if (!entries || group.empty()) {
                    groups.push_back(group);
                    continue;
                }
                size_t ownCount = 0;
                for (const auto& entry : *entries) ownCount += isOwn(entry) ? 1 : 0;
                const bool onlyOwn = ownCount == entries->size();

                bool removeOwn = !wanted || placed || !onlyOwn;
                bool replaced = false;
                json kept = json::array();
                for (const auto& entry : *entries) {
                    if (!isOwn(entry)) {
                        kept.push_back(entry);
                    } else if (!removeOwn) {
                        kept.push_back(freshEntry(spec));
                        placed = true;
                        replaced = true;
                        removeOwn = true;
                    }
                }
                if (kept.empty()) continue;
                json copy = group;
                copy["hooks"] = std::move(kept);
                if (onlyOwn && replaced) {
                    if (spec.matcher) {
                        copy["matcher"] = *spec.matcher;
                    } else {
                        copy.erase("matcher");
                    }
                }
                groups.push_back(std::move(copy));
            }

            if (wanted && !placed) {
                json group = {{"hooks", json::array({freshEntry(spec)})}};
                if (spec.matcher) group["matcher"] = *spec.matcher;
                groups.push_back(std::move(group));
            }

            if (groups.empty()) {
                hooks.erase(spec.event);
            } else {
                hooks[spec.event] = std::move(groups);
            }
        }

        if (hooks.empty()) {
            object.erase("hooks");
        } else {
            object["hooks"] = std::move(hooks);
        }
        // Taking nothing out of a file that is not there must not create one.
        if (!current && object.empty()) return std::nullopt;
        return object;
    });
}

}  // namespace gavelink
