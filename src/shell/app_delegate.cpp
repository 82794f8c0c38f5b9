#include "shell/app_delegate.h"

#include "shell/app_window_content.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

#include "app/state_readiness.h"
#include "ui/main/main_window.h"
#include "ui/menu/copy_text.h"
#include "ui/menu/menu_panel.h"

namespace gavelink {

bool QtAppWindows::hasVisibleMainWindow() const {
    return mainWindow && mainWindow->isVisible() && !mainWindow->isMinimized();
}

std::optional<bool> QtAppWindows::menuPanelVisible() const {
    if (!menuPanel) return std::nullopt;
    return menuPanel->isVisible();
}

std::unique_ptr<QMessageBox> makeQuitAlert(const AppLocalization& l) {
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Gavelink"));
    alert->setText(l.text("Quit with requests waiting?"));
    alert->setInformativeText(l.text(
        "Quitting stops the computer service and interrupts pending approvals. Close the window to keep Gavelink running in the background."));
    QPushButton* keep = alert->addButton(l.text("Keep Running"), QMessageBox::RejectRole);
    QPushButton* quit = alert->addButton(l.text("Quit Gavelink"), QMessageBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("quit"));
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    return alert;
}

AppDelegate::AppDelegate(AppState& state, Options options, QObject* parent)
    : QObject(parent), state_(state), options_(std::move(options)), uiState_(state) {
    if (!options_.windows) options_.windows = std::make_shared<QtAppWindows>();
    if (!options_.quit) options_.quit = [] { QCoreApplication::quit(); };
    if (!options_.trayHostAvailable) options_.trayHostAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!options_.askUserToQuit) options_.askUserToQuit = [this] {
        auto alert = makeQuitAlert(AppLocalization::current(state_.settings().language()));
        alert->exec();
        return alert->clickedButton() && alert->clickedButton()->objectName() == QLatin1String("quit");
    };

    MenuPanelActions actions;
    actions.openMainWindow = [this](std::optional<AppSection> section) { showMainWindow(section); };
    actions.reveal = [this](const std::string& id) { state_.approvals().setApprovalToReveal(id); };
    actions.copyDiagnostics = [this] { return copyDiagnostics(); };
    actions.quit = [this] { requestQuit(); };
    panel_ = std::make_unique<MenuPanel>(std::move(actions));
    options_.windows->menuPanel = panel_.get();
    connect(panel_.get(), &MenuPanel::shown, this, [this] {
        state_.refreshIntegrations();
        state_.board().setMenuPanelShownAt(systemNow());
        state_.refresh();
        state_.board().update();
    });
    connect(panel_.get(), &MenuPanel::hidden, this, [this] {
        state_.board().setMenuPanelShownAt(std::nullopt);
        state_.board().update();
    });

    const auto render = [this] {
        renderTray();
        // A closed panel is brought up to date as it opens.
        if (panel_->isVisible()) renderPanel();
    };
    connect(&state_.approvals(), &ApprovalsState::changed, this, render);
    connect(&state_, &AppState::localeChanged, this, render);
    connect(&state_.settings(), &SettingsState::languageChanged, this, render);
}

AppDelegate::~AppDelegate() {
    if (window_) {
        saveFrame();
        // The window hides as it goes; that is no visibility change to report, and the board must
        // not redraw into a window that is being torn down.
        window_->removeEventFilter(this);
    }
    options_.windows->mainWindow = nullptr;
    options_.windows->menuPanel = nullptr;
}

MainWindow* AppDelegate::mainWindow() const { return window_.get(); }

void AppDelegate::launch(bool autostart) {
    // Started by the desktop's autostart, the window stays closed when a tray icon can reopen it,
    // so the icon comes first. Otherwise the window is what the user waits for: the icon follows
    // once it is up.
    if (autostart) {
        showTrayIcon();
        if (!tray_) showMainWindow();
        return;
    }
    showMainWindow();
    QTimer::singleShot(0, this, &AppDelegate::showTrayIcon);
}

void AppDelegate::showTrayIcon() {
    if (tray_ || !options_.tray) return;
    if (!options_.trayHostAvailable()) {
        std::fputs("gavelink: no system tray; the window opens at every start\n", stderr);
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>();
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) showMenuPanel();
    });
    renderTray();
    tray_->show();
}

void AppDelegate::showMainWindow(std::optional<AppSection> section) {
    if (section) state_.setSelectedSection(*section);
    if (!window_) {
        MainWindowCommands commands;
        commands.openMainWindow = [this](std::optional<AppSection> s) { showMainWindow(s); };
        commands.quit = [this] { requestQuit(); };
        commands.siteRoot = options_.siteRoot;
        commands.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        window_ = std::make_unique<MainWindow>(uiState_, std::move(commands));
        content_ = std::make_unique<AppWindowContent>(state_, options_.siteRoot);
        content_->install(*window_);
        window_->setWindowTitle(QStringLiteral("Gavelink"));
        window_->setMinimumSize(leastWindowSize(*window_));
        window_->resize(openingWindowSize(*window_));
        OpeningFrame opening{window_->size(), std::nullopt};
        if (options_.defaults) {
            if (auto saved = options_.defaults->stringValue(kFrameKey);
                saved && window_->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved))))
                opening = {window_->size(), window_->geometry().topLeft()};
        }
        // Placed with a guess at the frame until the window manager frames it.
        placeMainWindow(opening, guessedWindowFrame(window_->fontMetrics().height()));
        framePending_ = opening;
        // A larger font or a longer translation can make the page need more room than the window
        // has: the least size follows it, and a narrower window widens where the screen allows.
        connect(window_.get(), &MainWindow::leastWidthChanged, this, &AppDelegate::followLeastWidth);
        window_->installEventFilter(this);
        options_.windows->mainWindow = window_.get();
    }
    state_.refresh();
    state_.refreshIntegrations();
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
    setWindowHidden(false);
}

bool AppDelegate::requestQuit() {
    if (!confirmQuit(state_.approvals().pending().size(), options_.askUserToQuit)) return false;
    options_.quit();
    return true;
}

bool AppDelegate::copyDiagnostics() {
    // The report is of the bridge as it is now, not as the panel last drew it.
    state_.readNow();
    return copyText(systemClipboard(), QString::fromStdString(DiagnosticsReport::textNow(diagnosticsSnapshotOf(state_))));
}

void AppDelegate::showMenuPanel() {
    renderPanel();
    panel_->popUp(tray_ ? tray_->geometry() : QRect());
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        const QEvent::Type type = event->type();
        if (framePending_ &&
            (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::WindowActivate))
            placeInRealFrame();
        switch (type) {
            case QEvent::Close:
                saveFrame();
                setWindowHidden(true);
                break;
            case QEvent::Hide:
                setWindowHidden(true);
                break;
            case QEvent::WindowStateChange:
                setWindowHidden(window_->isMinimized() || !window_->isVisible());
                break;
            case QEvent::Show:
                // What the page needs may have changed while the window was closed (the language).
                followLeastWidth();
                state_.board().update();
                break;
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                // Coming forward or going behind another window changes what can be seen.
                state_.board().update();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::setWindowHidden(bool hidden) {
    state_.board().setOverviewWindowHidden(hidden);
    state_.board().update();
}

void AppDelegate::saveFrame() {
    if (options_.defaults && window_)
        options_.defaults->set(kFrameKey, window_->saveGeometry().toBase64().toStdString());
}

void AppDelegate::placeMainWindow(const OpeningFrame& opening, const QMargins& frame, bool minimumOnly) {
    const bool shown = window_->isVisible();
    QScreen* screen = shown ? window_->screen() : nullptr;
    if (!screen && opening.position)
        screen = QGuiApplication::screenAt(QRect(*opening.position, opening.size).center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = roomForWindows(*screen);
    const QPoint corner(frame.left(), frame.top());
    const std::optional<QPoint> framePosition =
        opening.position ? std::optional(*opening.position - corner) : std::nullopt;
    const WindowPlacement place =
        placeWindow(available, frame, leastWindowSize(*window_), opening.size, framePosition);
    window_->setMinimumSize(place.minimumSize);
    if (minimumOnly || (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    if (!shown) {
        // Before the window is up, the window manager places the frame around a saved window where
        // it stood, and a new window's frame where the window is moved, whatever that frame turns
        // out to be.
        if (opening.position) {
            window_->setGeometry(place.geometry);
        } else {
            window_->resize(place.geometry.size());
            window_->move(place.geometry.topLeft() - corner);
        }
    } else if (window_->geometry() != place.geometry) {
        window_->setGeometry(place.geometry);
    }
}

void AppDelegate::placeInRealFrame() {
    if (!window_->isVisible()) return;
    const std::optional<QMargins> frame = frameAround(window_->geometry(), window_->frameGeometry());
    if (!frame) return;  // not framed yet
    const OpeningFrame opening = *framePending_;
    framePending_.reset();
    placeMainWindow(opening, *frame);
}

void AppDelegate::followLeastWidth() {
    // Until the window is up and framed, its placement is still to come and takes the new least size.
    if (!window_->isVisible() || framePending_) return;
    const QRect inner = window_->geometry();
    // A window wide enough stays where the user put it; a narrower one widens and moves as far as
    // it must to stay on the screen's free area.
    const bool minimumOnly = inner.width() >= leastWindowSize(*window_).width();
    placeMainWindow(OpeningFrame{inner.size(), inner.topLeft()},
                    frameAround(inner, window_->frameGeometry()).value_or(QMargins()), minimumOnly);
}

QSize leastWindowSize(const MainWindow& window) {
    return QSize(std::max(AppDelegate::kMinimumWidth, window.leastWidth()), AppDelegate::kMinimumHeight);
}

QSize openingWindowSize(const MainWindow& window) { return AppDelegate::kDefaultSize.expandedTo(leastWindowSize(window)); }

void AppDelegate::renderTray() {
    if (!tray_) return;
    const TrayLabel label = trayLabel(state_.approvals().menuPendingCount(), AppLocalization::current(state_.settings().language()));
    tray_->setIcon(QIcon(QPixmap::fromImage(trayIconImage(label.count, 64))));
    tray_->setToolTip(label.tooltip);
}

void AppDelegate::renderPanel() {
    const AppLocalization localization = AppLocalization::current(state_.settings().language());
    panel_->setContent(
        menuPanelContent(state_.approvals().menuPendingCount(), state_.approvals().pending(), state_.approvals().activeSessions(), localization),
        localization);
}

}  // namespace gavelink
