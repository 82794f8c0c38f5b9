#include "integrations/claude_settings_installer.h"

#include <algorithm>
#include <system_error>

#include "integrations/agent_config_backups.h"
#include "platform/paths.h"

namespace gavelink {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const ClaudeSettingsInstaller::Spec kStop{"Stop", "*", std::nullopt};
const ClaudeSettingsInstaller::Spec kNotification{"Notification", "permission_prompt|idle_prompt", std::nullopt};
const ClaudeSettingsInstaller::Spec kQuestions{"PreToolUse", "^(AskUserQuestion|ExitPlanMode)$", std::nullopt};
// Claude Code's own limit must outlast the hook command's wait for a decision.
const ClaudeSettingsInstaller::Spec kPermission{"PermissionRequest", "*", 600};
const ClaudeSettingsInstaller::Spec kSubagentStop{"SubagentStop", "*", std::nullopt};
const ClaudeSettingsInstaller::Spec kPromptSubmit{"UserPromptSubmit", "*", std::nullopt};
const ClaudeSettingsInstaller::Spec kSessionEnd{"SessionEnd", "*", std::nullopt};

std::string key(const ClaudeSettingsInstaller::Spec& spec) { return spec.event + "|" + spec.matcher; }

json makeGroup(const ClaudeSettingsInstaller::Spec& spec, const std::string& executablePath) {
    json entry = {
        {"type", "command"},
        {"command", executablePath},
        {"args", json::array({"hook", "claude", spec.event})},
    };
    if (spec.timeout) entry["timeout"] = *spec.timeout;
    return json{{"matcher", spec.matcher}, {"hooks", json::array({std::move(entry)})}};
}

InstallReport reportWithState(InstallState state) {
    return InstallReport{std::move(state), ApprovalConfiguration::absent, {}, {}};
}

}  // namespace

ClaudeSettingsInstaller::ClaudeSettingsInstaller(fs::path configDir, std::string executablePath,
                                                 std::optional<fs::path> backupsRoot)
    : configDir_(std::move(configDir)),
      configPath_(configDir_ / "settings.json"),
      executablePath_(std::move(executablePath)),
      file_(configPath_, AgentConfigBackups(std::move(backupsRoot)).directoryFor("claude")) {}

std::vector<ClaudeSettingsInstaller::Spec> ClaudeSettingsInstaller::expectedSpecs(const HookSelection& s) {
    std::vector<Spec> specs;
    if (s.connected) specs.push_back(kStop);
    if (s.waiting) specs.push_back(kNotification);
    if (s.questions) specs.push_back(kQuestions);
    if (s.approvals) {
        specs.push_back(kPermission);
        specs.push_back(kSubagentStop);
    }
    if (s.activity) {
        specs.push_back(kPromptSubmit);
        specs.push_back(kSessionEnd);
    }
    return specs;
}

HookSelection ClaudeSettingsInstaller::selectionFor(const std::set<std::string>& keys) {
    auto has = [&](const Spec& spec) { return keys.contains(key(spec)); };
    HookSelection s;
    s.connected = has(kStop);
    s.waiting = has(kNotification);
    s.questions = has(kQuestions);
    s.approvals = has(kPermission);
    s.activity = has(kPromptSubmit) && has(kSessionEnd);
    return s;
}

bool ClaudeSettingsInstaller::isOwnCommand(const std::string& command) const { return command == executablePath_; }

bool ClaudeSettingsInstaller::isOtherCopyCommand(const std::string& command) const {
    if (command == executablePath_) return false;
    std::string name = lastPathComponent(executablePath_);
    return !name.empty() && name != "/" && lastPathComponent(command) == name;
}

InstallReport ClaudeSettingsInstaller::inspect() const {
    std::error_code ec;
    if (!fs::is_directory(configDir_, ec)) return reportWithState(InstallState::agentNotFound());

    json object;
    try {
        auto bytes = file_.readBytes();
        if (!bytes) return reportWithState(InstallState::installed({}));
        object = file_.parseObject(*bytes);
    } catch (const std::exception& e) {
        return reportWithState(InstallState::unreadable(e.what()));
    }

    json hooks = json::object();
    if (auto it = object.find("hooks"); it != object.end()) {
        if (!it->is_object()) {
            return reportWithState(
                InstallState::unreadable(configPath_.filename().string() + " has an invalid hooks object"));
        }
        hooks = *it;
    }

    std::set<std::string> ownKeys, foreignKeys;
    std::set<std::string> foreignCommands;
    for (auto event = hooks.begin(); event != hooks.end(); ++event) {
        if (!event->is_array()) continue;
        for (const auto& group : *event) {
            if (!group.is_object()) continue;
            std::string matcher;
            if (auto m = group.find("matcher"); m != group.end() && m->is_string()) matcher = m->get<std::string>();
            auto entries = group.find("hooks");
            if (entries == group.end() || !entries->is_array()) continue;
            const std::string entryKey = event.key() + "|" + matcher;
            for (const auto& entry : *entries) {
                if (!entry.is_object()) continue;
                auto command = entry.find("command");
                if (command == entry.end() || !command->is_string()) continue;
                const auto& text = command->get_ref<const std::string&>();
                if (isOwnCommand(text)) {
                    ownKeys.insert(entryKey);
                } else if (isOtherCopyCommand(text)) {
                    foreignCommands.insert(text);
                    foreignKeys.insert(entryKey);
                }
            }
        }
    }

    InstallReport report;
    report.state = InstallState::installed(selectionFor(ownKeys));
    const bool permission = ownKeys.contains(key(kPermission));
    const bool cleanup = ownKeys.contains(key(kSubagentStop));
    report.approvalConfiguration = permission && cleanup ? ApprovalConfiguration::complete
                                   : permission          ? ApprovalConfiguration::permissionOnly
                                   : cleanup             ? ApprovalConfiguration::cleanupOnly
                                                         : ApprovalConfiguration::absent;
    report.foreignCommands.assign(foreignCommands.begin(), foreignCommands.end());
    report.foreignSelection = selectionFor(foreignKeys);
    return report;
}

ApplyResult ClaudeSettingsInstaller::install(const HookSelection& selection, bool repair) {
    std::error_code ec;
    if (!fs::exists(configDir_, ec)) throw InstallError::agentNotFound(configDir_.string());
    // Claude Code resolves a relative command against its own working folder or PATH, which would
    // run nothing or another program.
    if (executablePath_.empty() || executablePath_.front() != '/') throw InstallError::executableUnknown(executablePath_);

    const std::string fileName = configPath_.filename().string();
    return file_.update([&](const std::optional<json>& current) -> std::optional<json> {
        json object = current.value_or(json::object());

        json hooks = json::object();
        if (auto it = object.find("hooks"); it != object.end()) {
            if (!it->is_object()) throw InstallError::unreadable(fileName + " has an invalid hooks object");
            hooks = *it;
        }

        auto shouldDrop = [&](const json& entry) {
            if (!entry.is_object()) return false;
            auto command = entry.find("command");
            if (command == entry.end() || !command->is_string()) return false;
            const auto& text = command->get_ref<const std::string&>();
            return isOwnCommand(text) || (repair && isOtherCopyCommand(text));
        };

        json cleanedHooks = json::object();
        for (auto event = hooks.begin(); event != hooks.end(); ++event) {
            if (!event->is_array()) {
                cleanedHooks[event.key()] = *event;
                continue;
            }
            json groups = json::array();
            for (const auto& group : *event) {
                auto entries = group.is_object() ? group.find("hooks") : group.end();
                if (!group.is_object() || entries == group.end() || !entries->is_array()) {
                    groups.push_back(group);
                    continue;
                }
                json kept = json::array();
                for (const auto& entry : *entries) {
                    if (!shouldDrop(entry)) kept.push_back(entry);
                }
                if (kept.size() == entries->size()) {
                    groups.push_back(group);
                } else if (!kept.empty()) {
                    json copy = group;
                    copy["hooks"] = std::move(kept);
                    groups.push_back(std::move(copy));
                }
            }
            if (!groups.empty()) cleanedHooks[event.key()] = std::move(groups);
        }

        for (const auto& spec : expectedSpecs(selection)) {
            json& list = cleanedHooks[spec.event];
            if (!list.is_array()) list = json::array();
            list.push_back(makeGroup(spec, executablePath_));
        }

        if (cleanedHooks.empty()) {
            object.erase("hooks");
        } else {
            object["hooks"] = std::move(cleanedHooks);
        }
        // Taking nothing out of a file that is not there must not create one.
        if (!current && object.empty()) return std::nullopt;
        return object;
    });
}

}  // namespace gavelink
