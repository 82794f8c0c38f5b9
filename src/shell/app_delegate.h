#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/pages/main_window_app_state.h"
#include "app/app_state.h"
#include "ui/main/window_placement.h"

class QMessageBox;
class QSystemTrayIcon;
class QWidget;

namespace gavelink {

class AppWindowContent;
class MainWindow;
class MenuPanel;

// The real windows as the state asks about them; the delegate fills them in as it makes them.
class QtAppWindows final : public AppWindows {
public:
    bool applicationHidden() const override { return false; }  // the desktop has no hidden application
    bool hasVisibleMainWindow() const override;
    std::optional<bool> menuPanelVisible() const override;

    QPointer<QWidget> mainWindow;
    QPointer<QWidget> menuPanel;
};

// The quit alert with "Keep Running" as the default and Escape answer.
std::unique_ptr<QMessageBox> makeQuitAlert(const AppLocalization& localization);

// The least size of the main window: the usual least, or wider when the sidebar and the shown
// page need more at the desktop's font and the language; and the size it opens at, never below that.
QSize leastWindowSize(const MainWindow& window);
QSize openingWindowSize(const MainWindow& window);

// Owns the main window, the tray icon and its panel, and turns their events into the state's window
// facts. Main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<QtAppWindows> windows;
        std::shared_ptr<UserDefaults> defaults;  // where the window frame is kept
        // Asked when requests wait; true to quit. The quit alert when empty.
        std::function<bool()> askUserToQuit;
        std::function<void()> quit;  // the application's event loop ends; QCoreApplication::quit when empty
        std::optional<QUrl> siteRoot;
        bool tray = true;  // false: no tray icon is made (a test)
        // Whether the desktop has a tray to hold the icon; the system's answer when empty.
        std::function<bool()> trayHostAvailable;
    };

    static constexpr const char* kFrameKey = "GavelinkMainWindow";
    static constexpr int kMinimumWidth = 920;
    static constexpr int kMinimumHeight = 600;
    static constexpr QSize kDefaultSize{1020, 740};

    AppDelegate(AppState& state, Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // What a launch shows: the main window unless started by the desktop's autostart entry; always
    // when no tray can reopen it. The tray icon comes with it, after the window when both show.
    void launch(bool autostart);
    void showMainWindow(std::optional<AppSection> section = std::nullopt);
    // Asks first while requests wait; true when the application is quitting.
    bool requestQuit();
    // Puts a fresh diagnostics report on the clipboard; true only when the clipboard holds it.
    bool copyDiagnostics();
    void showMenuPanel();

    MainWindow* mainWindow() const;
    MenuPanel* menuPanel() const { return panel_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTrayIcon();
    void setWindowHidden(bool hidden);
    void renderTray();
    void renderPanel();
    void saveFrame();
    // What the window opens with: the default or saved size, and where the saved window stood
    // (its top-left corner inside the frame).
    struct OpeningFrame {
        QSize size;
        std::optional<QPoint> position;
    };
    // With `minimumOnly`, only the least size is set (bounded by the screen), the window left as it is.
    void placeMainWindow(const OpeningFrame& opening, const QMargins& frame, bool minimumOnly = false);
    void followLeastWidth();
    void placeInRealFrame();

    AppState& state_;
    Options options_;
    AppMainWindowState uiState_;
    // Declared before the window: the pages it makes read the state through it until the window goes.
    std::unique_ptr<AppWindowContent> content_;
    std::unique_ptr<MainWindow> window_;
    // Until the window manager has framed the new window: placed with a guess at the frame, it is
    // placed once more in the real one.
    std::optional<OpeningFrame> framePending_;
    std::unique_ptr<MenuPanel> panel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace gavelink
