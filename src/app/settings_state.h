#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include "app/app_language.h"
#include "app/state_changes.h"
#include "bridge/bridge.h"
#include "platform/user_defaults.h"

namespace gavelink {

// The person's settings: the interface language, the project list and the last setting that could
// not be saved. The language is kept in the user defaults, the project list in the bridge; the
// application state feeds it the list from its reads and owns it; the settings and projects pages
// read and act through it. Main thread only.
class SettingsState final : public QObject {
    Q_OBJECT
public:
    // What the settings need of the state that owns them.
    struct Owner {
        std::function<bool()> live;
        // Numbers a read; shared with the full reads, so that whichever was taken last is shown.
        std::function<uint64_t()> nextRead;
        // Reads everything again once the project list has changed.
        std::function<void()> refresh;
    };

    static constexpr const char* kSettingNotSavedText = "The setting could not be saved.";

    SettingsState(std::shared_ptr<Bridge> bridge, std::shared_ptr<UserDefaults> languageDefaults,
                  StateChanges& changes, Owner owner, QObject* parent = nullptr);

    AppLanguage language() const { return language_; }
    // Saves the choice; when it cannot be saved the stored choice stays and `settingsError` says why.
    void setLanguage(AppLanguage language);
    QString localized(std::string_view key) const;
    // The last damaged preferences file that was moved aside, for the person to be told.
    std::optional<UserDefaults::SetAside> preferencesSetAside() const;

    const std::vector<std::string>& allowlist() const { return allowlist_; }
    // Takes over the project list of a read numbered `sequence`.
    void applyAllowlist(uint64_t sequence, std::vector<std::string> allowlist);
    // Project list changes from the projects page; false (with `settingsError`) when not saved.
    // The list shown is read back before they return.
    bool addProject(const std::string& path);
    bool removeProject(const std::string& path);

    // A setting (language, Codex options, a project) that could not be saved, with the reason.
    const std::optional<std::string>& settingsError() const { return settingsError_; }
    void clearSettingsError();
    // Shows why a setting was not saved; nothing when it was.
    void reportUnsaved(const std::optional<std::string>& failure);

signals:
    void changed();          // language, project list, settings error
    void languageChanged();  // the language alone, just before `changed`

private:
    bool projectsChanged(const std::optional<std::string>& failure);

    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<UserDefaults> languageDefaults_;
    StateChanges& changes_;
    Owner owner_;

    AppLanguage language_ = AppLanguage::system;
    // The read whose project list is shown: the list read back after a change and a full read
    // taken before it can cross.
    uint64_t shownRead_ = 0;
    std::vector<std::string> allowlist_;
    std::optional<std::string> settingsError_;
};

}  // namespace gavelink
