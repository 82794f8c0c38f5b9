#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "app/app_language.h"
#include "app/app_localization.h"
#include "app/pages/settings_facts.h"

namespace gavelink {

// What the settings page reads and changes of the application state. The application answers with
// an adapter over its state; tests with a small fake.
class SettingsUiState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual AppLanguage language() const = 0;
    // Stores the choice; when it cannot be stored the language stays as it was and
    // `settingsError` says why.
    virtual void setLanguage(AppLanguage language) = 0;
    virtual std::optional<std::string> settingsError() const = 0;
    // The localisation of the chosen language.
    virtual AppLocalization localization() const = 0;
    virtual SettingsFacts facts() const = 0;
    // The plain-text report the copy button puts on the clipboard, of the state as it is now.
    virtual std::string diagnosticsReport() const = 0;

    virtual void refresh() = 0;
    virtual void refreshIntegrations() = 0;

signals:
    void changed();  // language, settings error or any fact
};

}  // namespace gavelink
