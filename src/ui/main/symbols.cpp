#include "ui/main/symbols.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QStandardPaths>
#include <QWidget>

namespace gavelink {

QString themeIconName(const QString& symbol) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("iphone"), QStringLiteral("phone-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("circle.fill"), QStringLiteral("media-record-symbolic")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("chevron.up"), QStringLiteral("pan-up-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("circle"), QStringLiteral("radio-symbolic")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show-symbolic")},
        {QStringLiteral("tray"), QStringLiteral("focus-legacy-systray-symbolic")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal-symbolic")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-symbolic")},
        {QStringLiteral("waveform.path.ecg"), QStringLiteral("system-run-symbolic")},
        {QStringLiteral("macwindow"), QStringLiteral("window-new-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
    };
    return names.value(symbol);
}

QPixmap symbolPixmap(const QString& symbol, int size, const QColor& colour) {
    // A desktop without these symbols in its own theme still finds them in the one the setup installs.
    static const bool fallback = [] {
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        // Platforms without a desktop theme (offscreen, minimal) search only the resources.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory))
            if (!paths.contains(folder)) paths << folder;
        QIcon::setThemeSearchPaths(paths);
        return true;
    }();
    (void)fallback;
    QPixmap shape = QIcon::fromTheme(themeIconName(symbol)).pixmap(size, size);
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    if (shape.isNull()) {
        // No theme: a plain dot keeps rows aligned.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(size * 0.3, size * 0.3, size * 0.4, size * 0.4));
        return out;
    }
    painter.drawPixmap(0, 0, shape.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), colour);
    return out;
}

namespace {
bool isDark(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}
}  // namespace

QColor attentionColour(const QWidget& widget) {
    return isDark(widget) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc9, 0x6a, 0x00);
}
QColor secondaryColour(const QWidget& widget) {
    return withAlpha(widget.palette().color(QPalette::WindowText), 0.62);
}
QColor tertiaryColour(const QWidget& widget) {
    return withAlpha(widget.palette().color(QPalette::WindowText), 0.35);
}
QColor doneColour(const QWidget& widget) {
    return isDark(widget) ? QColor(0x30, 0xd1, 0x58) : QColor(0x1f, 0x9d, 0x3f);
}
QColor appBackgroundColour(const QWidget& widget) { return widget.palette().color(QPalette::Window); }
QColor sidebarBackgroundColour(const QWidget& widget) {
    const QColor window = widget.palette().color(QPalette::Window);
    return isDark(widget) ? window.darker(115) : window.darker(104);
}
QColor tintColour(const QWidget& widget, double opacity) {
    return withAlpha(widget.palette().color(QPalette::WindowText), opacity);
}

}  // namespace gavelink
