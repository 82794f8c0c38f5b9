/*
 * Declares the settings page's adapter over the application state; AppState is only
 * forward-declared, so this header does not pull in the whole state.
 */
#pragma once

#include "app/pages/settings_ui_state.h"

namespace gavelink {

class AppState;

// The settings page's view of the application state.
class AppStateSettings final : public SettingsUiState {
    Q_OBJECT
public:
    explicit AppStateSettings(AppState& state, QObject* parent = nullptr);

    AppLanguage language() const override;
    void setLanguage(AppLanguage language) override;
    std::optional<std::string> settingsError() const override;
    AppLocalization localization() const override;
    SettingsFacts facts() const override;
    std::string diagnosticsReport() const override;
    void refresh() override;
    void refreshIntegrations() override;

private:
    // Held by reference: the state must outlive this adapter.
    AppState& state_;
};

}  // namespace gavelink
