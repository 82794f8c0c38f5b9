// Scenes of the running application: the tray's panel, the tray icon with its count and the quit alert.
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "shell/app_delegate.h"
#include "screens/scene.h"
#include "ui/menu/menu_panel.h"

namespace gavelink::screens {

namespace {

Approval request(const std::string& id, const std::string& cwd, const std::string& title, const std::string& detail) {
    Approval a;
    a.id = id;
    a.cwd = cwd;
    a.title = title;
    a.detail = detail;
    return a;
}

std::vector<Approval> requests(size_t count) {
    const std::vector<Approval> all = {
        request("a1", "/home/me/work/payments-gateway-for-the-quarterly-reporting-pipeline", "Bash",
                "npm run test -- --watch=false --reporter=dot --coverage --runInBand --testTimeout=120000 "
                "--maxWorkers=2 src/payments/gateway"),
        request("a2", "/home/me/work/R&D <2026>", "Edit", "src/components/Header.tsx"),
        request("a3", "/home/me/work/api", "Bash", "git push origin main"),
        request("a4", "/home/me/work/tools", "Write", "scripts/release.sh"),
        request("a5", "/home/me/work/site", "Bash", "rm -rf build"),
        request("a6", "/home/me/work/api", "Bash", "make migrate"),
        request("a7", "/home/me/work/docs", "Edit", "README.md"),
    };
    return {all.begin(), all.begin() + std::min(count, all.size())};
}

ActiveSessionsSnapshot sessions() {
    ActiveSessionsSnapshot snapshot;
    for (auto state : {ActiveSessionState::active, ActiveSessionState::background, ActiveSessionState::unconfirmed}) {
        ActiveSession s;
        s.state = state;
        snapshot.sessions.push_back(s);
    }
    return snapshot;
}

// Opened as the tray opens it: with what the panel last held, then the refresh that opening
// runs brings the requests and sessions while it is open.
std::unique_ptr<QWidget> panel(const SceneContext& context, std::optional<int> count, size_t pending,
                               bool withSessions) {
    auto made = std::make_unique<MenuPanel>(MenuPanelActions{});
    made->setContent(menuPanelContent(0, {}, std::nullopt, context.localization), context.localization);
    made->popUp(QRect());
    made->setContent(menuPanelContent(count, requests(pending),
                                      withSessions ? std::optional(sessions()) : std::nullopt, context.localization),
                     context.localization);
    return made;
}

SceneRegistration none("menu.panel-none", QSize(),
                       [](const SceneContext& c) { return panel(c, 0, 0, false); });
SceneRegistration unavailable("menu.panel-unavailable", QSize(),
                              [](const SceneContext& c) { return panel(c, std::nullopt, 0, false); });
SceneRegistration two("menu.panel-two-requests", QSize(), [](const SceneContext& c) { return panel(c, 2, 2, false); });
SceneRegistration seven("menu.panel-seven-requests-sessions", QSize(),
                        [](const SceneContext& c) { return panel(c, 7, 7, true); });

// The icon at the tray's own size and enlarged, on a dark and a light panel.
SceneRegistration trayIcons("tray.icons", QSize(), [](const SceneContext& c) {
    auto strip = std::make_unique<QWidget>();
    auto* rows = new QVBoxLayout(strip.get());
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const char* background : {"#2b2d31", "#e9e9ec"}) {
        auto* row = new QWidget;
        row->setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(background)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(18);
        for (std::optional<int> count : {std::optional<int>(), std::optional<int>(0), std::optional<int>(12)}) {
            const QString text = trayLabel(count, c.localization).count;
            for (int size : {22, 64}) {
                auto* icon = new QLabel;
                icon->setPixmap(QPixmap::fromImage(trayIconImage(text, size)));
                line->addWidget(icon, 0, Qt::AlignBottom);
            }
            line->addSpacing(12);
        }
        line->addStretch(1);
        rows->addWidget(row);
    }
    return strip;
});

SceneRegistration quitAlert("app.quit-alert", QSize(), [](const SceneContext& c) -> std::unique_ptr<QWidget> {
    return makeQuitAlert(c.localization);
});

}  // namespace

}  // namespace gavelink::screens
