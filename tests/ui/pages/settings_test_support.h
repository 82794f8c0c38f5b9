/*
 * A hand-driven settings state for page tests that logs each call the page makes in calls, plus a
 * factory for facts describing a fully set-up installation. Tests set saveFailure or
 * portAfterRefresh before driving the page, then check calls and the resulting state.
 */
#pragma once

#include <string>
#include <vector>

#include "app/pages/settings_ui_state.h"

namespace gavelink::testing {

// A settings state the tests drive by hand; it records the calls the page makes.
class FakeSettingsState : public SettingsUiState {
public:
    AppLanguage chosen = AppLanguage::system;
    // Set to refuse every language choice with this reason.
    std::optional<std::string> saveFailure;
    std::optional<std::string> error;
    SettingsFacts settingsFacts;
    std::vector<std::string> calls;
    // What the bridge holds that the page has not been told: a refresh brings it in.
    std::optional<uint16_t> portAfterRefresh;

    AppLanguage language() const override { return chosen; }
    // Logs the call first. A refused save sets error and keeps the old language. changed is
    // emitted either way, so the page re-reads even after a failure.
    void setLanguage(AppLanguage language) override {
        calls.push_back("setLanguage:" + std::string(rawValue(language)));
        if (saveFailure) {
            error = saveFailure;
        } else {
            chosen = language;
        }
        emit changed();
    }
    std::optional<std::string> settingsError() const override { return error; }
    AppLocalization localization() const override { return AppLocalization::current(chosen); }
    SettingsFacts facts() const override { return settingsFacts; }
    std::string diagnosticsReport() const override {
        return "report: port=" + std::to_string(settingsFacts.readiness.port);
    }
    // portAfterRefresh stays set, so every later refresh applies it again. No changed is emitted.
    void refresh() override {
        calls.push_back("refresh");
        if (portAfterRefresh) settingsFacts.readiness.port = *portAfterRefresh;
    }
    void refreshIntegrations() override { calls.push_back("refreshIntegrations"); }

    // Announces edits a test made straight to the fields.
    void update() { emit changed(); }
};

inline SettingsFacts healthySettingsFacts() {
    SettingsFacts f;
    f.lanAddress = "192.168.1.24";
    HookSelection all = HookSelection::all();
    f.claude.state = InstallState::installed(all);
    f.claude.approvalConfiguration = ApprovalConfiguration::complete;
    // Copied after Claude is filled, so Codex also shows every hook installed and approval
    // complete.
    f.codex = f.claude;
    f.codexHookTrust = CodexHookTrustStatus::trusted;
    f.installationPath = "/usr/bin/gavelink";
    f.inApplicationsFolder = true;
    f.readiness.port = kDefaultHookPort;
    f.readiness.relay = RelayEndpoint::configured("https://relay.example.org", RelayEndpoint::Source::bundle);
    f.readiness.pairedDevices = 1;
    f.readiness.pushRegistrations = 1;
    f.readiness.claude = f.claude;
    f.readiness.codex = f.codex;
    return f;
}

}  // namespace gavelink::testing
