#pragma once

// What the tray icon and the menu panel show, decided without a display.
#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_localization.h"
#include "core/approvals/approval.h"
#include "sessions/active_session.h"

namespace gavelink {

// The tray icon's count and its tooltip (what a screen reader would read).
struct TrayLabel {
    QString count;    // "—" while the count is unknown, empty for no request, else the digits
    QString tooltip;  // "Gavelink" and the count's sentence, one per line
    bool operator==(const TrayLabel&) const = default;
};
TrayLabel trayLabel(std::optional<int> pendingCount, const AppLocalization& localization);
// The tray icon: the brand mark with the count on a badge at its lower right when there is one.
QImage trayIconImage(const QString& count, int size);

struct MenuRequestRow {
    std::string approvalId;
    QString project;  // the last path component of the working folder
    QString detail;
    QString accessibleValue;  // title · folder · detail
    bool operator==(const MenuRequestRow&) const = default;
};

struct MenuPanelContent {
    enum class Requests { unavailable, none, waiting };
    Requests requests = Requests::unavailable;
    QString header;  // "Waiting for your decision: N" when requests wait
    std::vector<MenuRequestRow> rows;  // at most two
    bool viewAll = false;              // three or more wait
    std::optional<QString> sessions;   // the sessions row's title when sessions are known
    bool operator==(const MenuPanelContent&) const = default;
};
MenuPanelContent menuPanelContent(std::optional<int> pendingCount, const std::vector<Approval>& pending,
                                  const std::optional<ActiveSessionsSnapshot>& sessions,
                                  const AppLocalization& localization);

// The last component of a folder path ("api" for "/home/me/work/api/"); the path itself when it
// has no named component.
QString projectName(const std::string& cwd);

// Whether quitting goes ahead: at once with nothing waiting, otherwise only when the asked user
// chooses to quit.
bool confirmQuit(size_t pendingCount, const std::function<bool()>& askUserToQuit);

}  // namespace gavelink
