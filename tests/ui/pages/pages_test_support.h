/*
 * Stands in for the pages' state, so page tests can run without the application behind it: every
 * query returns a public field that the test sets, and every request is only written down.
 * Requests that change projects or dismiss an issue update the fields and emit the matching
 * signal, so pages redraw as they would against a real state. Install and settings requests store
 * their arguments and change no report. A test that wants the pages to see new integration values
 * sets the fields and then calls publish(). The free helpers find named widgets under a page and
 * tell whether they would be drawn.
 */
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <string>
#include <vector>

#include "app/app_localization.h"
#include "app/pages/pages_ui_state.h"

namespace gavelink::testing {

// A pages state whose values the test (or a scene) sets, and that records what it was asked.
// By default it confirms nothing: a test publishes what the state would have stored.
class FakePagesState final : public PagesUiState {
public:
    // Texts come from a real localization in the given language, so pages show the same strings
    // they would in the application.
    explicit FakePagesState(std::string language = "en") : localization(language) {}

    QString localized(std::string_view key) const override { return localization.text(key); }
    std::vector<std::string> allowlist() const override { return projects; }
    std::optional<std::string> settingsError() const override { return error; }
    // The call is logged before anything else, so a failed save still shows up in calls.
    bool addProject(const std::string& path) override {
        calls.push_back("add " + path);
        // A failed save stores the reason where settingsError() reads it, returns false and emits
        // nothing, so the page must show that reason itself.
        if (failSaving) {
            error = "The setting could not be saved. disk full";
            return false;
        }
        // Adding a path already listed leaves the list as it is, yet still emits and returns true;
        // for example, adding "/w/a" twice keeps one "/w/a".
        if (std::find(projects.begin(), projects.end(), path) == projects.end()) projects.push_back(path);
        emit projectsChanged();
        return true;
    }
    // Removing always succeeds and always emits, even for a path that was never listed.
    bool removeProject(const std::string& path) override {
        calls.push_back("remove " + path);
        std::erase(projects, path);
        emit projectsChanged();
        return true;
    }
    InstallReport claude() const override { return claudeReport; }
    InstallReport codex() const override { return codexReport; }
    CodexIntegrationSettings codexSettings() const override { return settings; }
    CodexHookTrustStatus codexHookTrust() const override { return trust; }
    std::optional<AgentInstallIssue> agentInstallIssue() const override { return issue; }
    void dismissAgentInstallIssue(const std::string& id) override {
        calls.push_back("dismiss");
        // Only an issue with the same id is cleared, so an answer to an older issue leaves a newer
        // one showing; the signal is emitted either way.
        if (issue && issue->id == id) issue.reset();
        emit integrationsChanged();
    }
    bool hasConfigurationBackups() const override { return backups; }
    std::optional<std::string> unopenedConfigurationBackups() const override { return unopenedBackups; }
    AppInstallation installation() const override { return install; }
    void refreshIntegrations() override { calls.push_back("refreshIntegrations"); }
    void openConfigurationBackups() override { calls.push_back("openBackups"); }
    // Install requests are only recorded, as selection and repair flag; claudeReport stays
    // unchanged until the test sets it and calls publish().
    void installClaude(const HookSelection& selection, bool repair) override {
        claudeRequests.push_back({selection, repair});
    }
    void repairClaude() override { calls.push_back("repairClaude"); }
    void installCodex(bool enable, bool repair) override { codexRequests.push_back({enable, repair}); }
    void updateCodexSettings(const CodexIntegrationSettings& value) override { settingsRequests.push_back(value); }

    // Emits the integrations signal so pages reread every integration field at once.
    void publish() { emit integrationsChanged(); }

    AppLocalization localization;
    std::vector<std::string> projects;
    std::optional<std::string> error;
    bool failSaving = false;
    InstallReport claudeReport;
    InstallReport codexReport;
    CodexIntegrationSettings settings;
    CodexHookTrustStatus trust = CodexHookTrustStatus::notConnected;
    std::optional<AgentInstallIssue> issue;
    bool backups = false;
    std::optional<std::string> unopenedBackups;
    // By default the program looks installed at a fixed path and not on a disk image.
    AppInstallation install{"/opt/gavelink/bin/gavelink", false};
    std::vector<std::string> calls;
    std::vector<std::pair<HookSelection, bool>> claudeRequests;
    std::vector<std::pair<bool, bool>> codexRequests;
    std::vector<CodexIntegrationSettings> settingsRequests;
};

// Searches the whole widget tree under root by object name, not only direct children; it returns
// null when no widget has the name or it is not a T.
template <typename T = QWidget>
T* child(const QWidget& root, const QString& name) {
    return root.findChild<T*>(name);
}

// Whether a widget would be drawn if its page were on screen.
inline bool shown(const QWidget* w, const QWidget& root) { return w && w->isVisibleTo(&root); }

}  // namespace gavelink::testing
