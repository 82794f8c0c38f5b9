/*
 * Keeps the interface language in the user defaults and the project list in the bridge's
 * allowlist, and turns any failed save into a localized settings error. Each change runs inside a
 * StateChanges scope, so language, list and error edits reach listeners as one emit. The language
 * group is marked on its own only when the shown language really moves. Project edits save through
 * the allowlist, reapply project roots on success, read the list back under a fresh read number,
 * then ask the owner to refresh.
 */
#include "app/settings_state.h"

#include "app/app_localization.h"

namespace gavelink {

SettingsState::SettingsState(std::shared_ptr<Bridge> bridge, std::shared_ptr<UserDefaults> languageDefaults,
                             StateChanges& changes, Owner owner, QObject* parent)
    : QObject(parent),
      bridge_(std::move(bridge)),
      languageDefaults_(std::move(languageDefaults)),
      changes_(changes),
      owner_(std::move(owner)),
      language_(loadAppLanguage(*languageDefaults_)) {}

void SettingsState::setLanguage(AppLanguage language) {
    StateChanges::Scope scope(changes_);
    // Every choice is written, also one that changes nothing; the automatic choice is the absence
    // of a stored one.
    const auto failure = language == AppLanguage::system
                             ? languageDefaults_->remove(kLanguageDefaultsKey)
                             : languageDefaults_->set(kLanguageDefaultsKey, std::string(rawValue(language)));
    reportUnsaved(failure);
    const AppLanguage before = language_;
    // After a failed write the language is reloaded from the defaults instead of taking the
    // request, so the shown choice matches what is stored; picking a language that cannot be saved
    // leaves the previous stored one on show.
    changes_.assign(language_, failure ? loadAppLanguage(*languageDefaults_) : language, kSettingsGroup);
    // Choosing the current language again still writes, but marks nothing, so no languageChanged
    // follows.
    if (language_ != before) changes_.mark(kLanguageGroup);
}

QString SettingsState::localized(std::string_view key) const { return AppLocalization::current(language_).text(key); }

std::optional<UserDefaults::SetAside> SettingsState::preferencesSetAside() const { return languageDefaults_->setAside(); }

void SettingsState::applyAllowlist(uint64_t sequence, std::vector<std::string> allowlist) {
    // An equal number is accepted, an older one dropped: with the read-back numbered 7 on show, a
    // full read numbered 6 landing late is ignored.
    if (sequence < shownRead_) return;
    shownRead_ = sequence;
    StateChanges::Scope scope(changes_);
    changes_.assign(allowlist_, std::move(allowlist), kSettingsGroup);
}

bool SettingsState::addProject(const std::string& path) {
    // Once the owner is no longer live nothing is written, and the call reports the list as not
    // saved.
    if (!owner_.live()) return false;
    return projectsChanged(bridge_->allowlist().add(path));
}

bool SettingsState::removeProject(const std::string& path) {
    if (!owner_.live()) return false;
    return projectsChanged(bridge_->allowlist().remove(path));
}

bool SettingsState::projectsChanged(const std::optional<std::string>& failure) {
    StateChanges::Scope scope(changes_);
    reportUnsaved(failure);
    // Project roots are reapplied only when the list was saved.
    if (!failure) bridge_->reapplyProjectRoots();
    // The list is read back from the store at once; the sessions it moved come with the refresh.
    applyAllowlist(owner_.nextRead(), bridge_->allowlist().projects());
    // The refresh runs on failure too, after the list has been read back.
    owner_.refresh();
    return !failure;
}

void SettingsState::clearSettingsError() {
    StateChanges::Scope scope(changes_);
    changes_.assign(settingsError_, std::optional<std::string>(), kSettingsGroup);
}

void SettingsState::reportUnsaved(const std::optional<std::string>& failure) {
    // A success leaves any earlier error in place; only clearSettingsError removes it.
    if (!failure) return;
    const QString shown = joinedSentences({localized(kSettingNotSavedText), QString::fromStdString(*failure)});
    changes_.assign(settingsError_, std::optional<std::string>(shown.toStdString()), kSettingsGroup);
}

}  // namespace gavelink
