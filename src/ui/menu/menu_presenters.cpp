/*
 * Works out, with no display, what the tray icon and the menu panel show: the tray count and its
 * tooltip, the icon image with a count badge, a folder's project name, the panel's request rows
 * and sessions line, and whether quitting may go ahead. The count string from trayLabel is what
 * trayIconImage draws, and the dash it uses for an unknown count turns the badge grey.
 * menuPanelContent cuts each visible request with shortenedForCard and names its project with
 * projectName. No function keeps state; they share only the row limit.
 */
#include "ui/menu/menu_presenters.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <filesystem>

#include "ui/board/work_status_presenters.h"

namespace gavelink {

namespace {

// Pending requests beyond this many get no row of their own; the panel offers viewAll instead.
constexpr size_t kVisibleRequestRows = 2;

}  // namespace

TrayLabel trayLabel(std::optional<int> pendingCount, const AppLocalization& localization) {
    TrayLabel label;
    QString sentence;
    // An unknown count shows the dash, which trayIconImage draws on a grey badge.
    if (!pendingCount) {
        label.count = QStringLiteral("\u2014");
        sentence = localization.text("Pending approvals unavailable");
    } else {
        // A count of zero leaves count empty, so no badge is drawn, while the tooltip still states
        // 0.
        if (*pendingCount > 0) label.count = QString::number(*pendingCount);
        sentence = localization.text("Pending approvals: %1", {QString::number(*pendingCount)});
    }
    label.tooltip = QStringLiteral("Gavelink") + QLatin1Char('\n') + sentence;
    return label;
}

QImage trayIconImage(const QString& count, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A gavel head over its strike block, drawn light with a dark rim so it reads on light and dark
    // panels alike; it fills the icon, with the badge over its lower right.
    QPainterPath gavel;
    // The head and its handle are built around the origin and then moved and turned together, so
    // the -40 degree turn is about the head's middle.
    QTransform head;
    head.translate(s * 0.46, s * 0.36);
    head.rotate(-40);
    QPainterPath headPath;
    headPath.addRoundedRect(QRectF(-s * 0.32, -s * 0.14, s * 0.64, s * 0.28), s * 0.06, s * 0.06);
    headPath.addRect(QRectF(-s * 0.06, s * 0.14, s * 0.12, s * 0.42));
    gavel.addPath(head.map(headPath));
    // The strike block lies along the bottom, from 0.04 to 0.74 of the width and 0.82 to 0.96 of
    // the height.
    gavel.addRoundedRect(QRectF(s * 0.04, s * 0.82, s * 0.7, s * 0.14), s * 0.05, s * 0.05);
    // The rim scales with the icon but stays at least one pixel; at 16 px, 16 / 14 gives about
    // 1.14.
    painter.setPen(QPen(QColor(0, 0, 0, 170), std::max(1.0, s / 14)));
    painter.setBrush(QColor(0xf4, 0xf5, 0xf8));
    // simplified() merges the overlapping head, handle and block, so the rim follows only the
    // outer outline.
    painter.drawPath(gavel.simplified());

    if (!count.isEmpty()) {
        // The badge grows to the left with more digits and never leaves the icon.
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(6, int(s * 0.42)));
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        const qreal height = s * 0.5;
        // The badge is at least as wide as it is tall and at most the icon's width; at size 32,
        // height is 16, and a 10 px wide digit gives max(16, 10 + 6.4) = 16.4.
        const qreal width = std::min(s, std::max(height, painter.fontMetrics().horizontalAdvance(count) + s * 0.2));
        const QRectF badge(s - width, s - height, width, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(count == QStringLiteral("\u2014") ? QColor(0x8a, 0x8f, 0x98) : QColor(0xe5, 0x48, 0x3c));
        painter.drawRoundedRect(badge, height / 2, height / 2);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, count);
    }
    return image;
}

// For "/", has_filename is false and the parent of "/" is "/", whose filename is empty, so "/"
// itself is returned.
QString projectName(const std::string& cwd) {
    std::filesystem::path path(cwd);
    if (!path.has_filename()) path = path.parent_path();
    const std::string name = path.filename().string();
    return QString::fromStdString(name.empty() ? cwd : name);
}

MenuPanelContent menuPanelContent(std::optional<int> pendingCount, const std::vector<Approval>& pending,
                                  const std::optional<ActiveSessionsSnapshot>& sessions,
                                  const AppLocalization& localization) {
    MenuPanelContent content;
    // An unknown count wins over the list: even with approvals at hand the panel shows requests as
    // unavailable.
    if (!pendingCount) {
        content.requests = MenuPanelContent::Requests::unavailable;
    } else if (pending.empty()) {
        content.requests = MenuPanelContent::Requests::none;
    } else {
        content.requests = MenuPanelContent::Requests::waiting;
        // The header counts the approvals handed in, not pendingCount.
        content.header = localization.text("Waiting for your decision: %1", {QString::number(pending.size())});
        // With five waiting, two rows are built and viewAll is set; with exactly two, both show
        // and viewAll stays false.
        const size_t shown = pending.size() > kVisibleRequestRows ? kVisibleRequestRows : pending.size();
        for (size_t i = 0; i < shown; ++i) {
            const Approval& a = pending[i];
            // Cut as the board's cards cut them: the panel lays its row out as it opens and at every
            // resize, and a megabyte command would hold it up for seconds. The full request keeps
            // the whole text.
            const QString title = QString::fromStdString(shortenedForCard(a.title));
            const QString cwd = QString::fromStdString(shortenedForCard(a.cwd));
            const QString detail = QString::fromStdString(shortenedForCard(a.detail));
            // The project name comes from the uncut folder path, while the accessible value joins
            // the three cut texts.
            content.rows.push_back({a.id, projectName(a.cwd), detail,
                                    localization.text("%1 · %2 · %3", {title, cwd, detail})});
        }
        content.viewAll = pending.size() > kVisibleRequestRows;
    }
    // With sessions unknown or empty, sessions stays unset and the panel has no sessions line.
    if (sessions && !sessions->sessions.empty()) {
        const auto active = std::count_if(sessions->sessions.begin(), sessions->sessions.end(), [](const auto& s) {
            return s.state != ActiveSessionState::unconfirmed;
        });
        // Any session not unconfirmed is counted as active; only when none is does the line report
        // the total as unconfirmed, e.g. three unconfirmed sessions give "Unconfirmed sessions:
        // 3".
        content.sessions = active > 0 ? localization.text("Active sessions: %1", {QString::number(active)})
                                      : localization.text("Unconfirmed sessions: %1",
                                                          {QString::number(sessions->sessions.size())});
    }
    return content;
}

bool confirmQuit(size_t pendingCount, const std::function<bool()>& askUserToQuit) {
    // The short-circuit means the user is asked only when something waits.
    return pendingCount == 0 || askUserToQuit();
}

}  // namespace gavelink
