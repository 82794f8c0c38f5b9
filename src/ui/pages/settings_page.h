#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/folder_opener.h"
#include "app/pages/settings_ui_state.h"
#include "ui/main/app_page.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/settings_presenters.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace gavelink {

// What the settings page hands to the desktop; the desktop's own services when left empty.
struct SettingsCommands {
    std::optional<QUrl> siteRoot;  // the site links appear only with a site root
    std::function<void(const QUrl&)> openUrl;
    // Opens the folder that holds the executable and answers later whether the desktop opened it.
    OpenFolder openFolder;
    // True only when the clipboard holds the text afterwards.
    std::function<bool(const QString&)> copyText;
};

// The settings page: interface language, version and location, site links and the diagnostics.
// Everything but the open/closed state of the details is read from the state on each change.
class AppSettingsView : public AppPage {
    Q_OBJECT
public:
    AppSettingsView(SettingsUiState& state, SettingsCommands commands, SettingsBuildValues build,
                    QWidget* parent = nullptr);

    void render();

private:
    void chooseLanguage(int index);
    void renderNotices(const SettingsFacts& facts, const AppLocalization& localization);
    void renderDetails(const SettingsFacts& facts, const AppLocalization& localization);
    void copyDiagnostics();

    SettingsUiState& state_;
    SettingsCommands commands_;
    SettingsBuildValues build_;
    bool showDiagnostics_ = false;
    bool showPushConflict_ = false;
    bool copied_ = false;
    // The reason the last language choice on this page was not saved.
    std::optional<QString> languageError_;
    // The folder that the desktop did not open at the last click, named under the button.
    FolderShowing folderShowing_;

    QLabel* generalHeading_;
    QLabel* languageTitle_;
    QComboBox* language_;
    QLabel* languageErrorLabel_;
    QLabel* versionHeading_;
    DetailRow* version_;
    QLabel* updatesNote_;
    QWidget* locationRow_;
    QLabel* locationText_;
    QPushButton* showFolder_;
    QWidget* folderNotice_;
    BuiltFrom folderNoticeBuilt_;
    QWidget* supportSection_;
    QLabel* supportHeading_;
    QWidget* supportDivider_;
    std::vector<std::pair<QPushButton*, const char*>> links_;
    QLabel* diagnosticsHeading_;
    QPushButton* refresh_;
    QPushButton* copy_;
    QWidget* notices_;
    QLabel* storageWarning_;
    RowButton* detailsToggle_;
    SymbolLabel* detailsChevron_;
    QLabel* detailsToggleText_;
    QWidget* details_;
    BuiltFrom noticesBuilt_;
    BuiltFrom detailsBuilt_;
};

}  // namespace gavelink
