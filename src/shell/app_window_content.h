#pragma once

#include <QObject>
#include <QUrl>
#include <optional>

#include "app/app_localization.h"
#include "app/app_state.h"
#include "app/pages/devices_ui_state.h"
#include "app/pages/pages_ui_state.h"
#include "app/pages/settings_app_state.h"

namespace gavelink {

class MainWindow;

// What the main window shows over the application state: the work status board on the overview and
// the devices, projects, integrations and settings pages. Each page is made anew when its section is
// shown and reads the state through its own small view of it. Lives as long as the window.
class AppWindowContent final : public QObject {
    Q_OBJECT
public:
    AppWindowContent(AppState& state, std::optional<QUrl> siteRoot, QObject* parent = nullptr);

    void install(MainWindow& window);

private:
    AppState& state_;
    std::optional<QUrl> siteRoot_;
    AppStateDevices devices_;
    AppStatePages pages_;
    AppStateSettings settings_;
    // The board's texts; the board keeps a reference, so a language change replaces the value in place.
    AppLocalization boardLocalization_;
};

}  // namespace gavelink
