#include "ui/main/symbols.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QIcon>
#include <QIconEngine>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <QStandardPaths>
#include <QWidget>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"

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
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new-symbolic")},
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("drive-removable-media-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
    };
    return names.value(symbol);
}

namespace {

// A transparent canvas for a symbol of `size` pixels at `ratio`.
QPixmap symbolCanvas(int size, qreal ratio) {
    QPixmap out(QSize(size, size) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    return out;
}

// "</>": no installed theme draws source code.
QPixmap codeSymbol(int size, const QColor& colour, qreal ratio) {
    QPixmap out = symbolCanvas(size, ratio);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = size, m = s * 0.5;
    painter.drawPolyline(QPolygonF({{s * 0.30, s * 0.25}, {s * 0.06, m}, {s * 0.30, s * 0.75}}));
    painter.drawPolyline(QPolygonF({{s * 0.70, s * 0.25}, {s * 0.94, m}, {s * 0.70, s * 0.75}}));
    painter.drawLine(QPointF(s * 0.58, s * 0.16), QPointF(s * 0.42, s * 0.84));
    return out;
}

}  // namespace

namespace {

// The theme's shapes as drawn, between runs. Reading a small image is a fraction of what the first
// look-up in a theme costs (its index, the vector image engine, each image parsed and drawn), and
// a window shows a score of symbols at once.
struct ShapeCache {
    QString folder;      // empty: nothing kept between runs
    QString stampFolder;  // the folder for the themes as they are now
    QHash<QString, QImage> shapes;
};

ShapeCache& shapeCache() {
    static ShapeCache cache;
    return cache;
}

// What the drawn shapes depend on: the themes, and when each was last installed or changed.
QString themeStamp() {
    QStringList parts{QStringLiteral(QT_VERSION_STR), QIcon::themeName(), QIcon::fallbackThemeName()};
    for (const QString& path : QIcon::themeSearchPaths()) {
        for (const QString& theme : {QIcon::themeName(), QIcon::fallbackThemeName(), QStringLiteral("hicolor")}) {
            const QFileInfo folder(path + QLatin1Char('/') + theme);
            if (!folder.isDir()) continue;
            const QFileInfo index(folder.filePath() + QStringLiteral("/index.theme"));
            parts << folder.filePath() << QString::number(folder.lastModified().toMSecsSinceEpoch())
                  << QString::number(index.lastModified().toMSecsSinceEpoch()) << QString::number(index.size());
        }
    }
    // The layout of the files comes first: earlier builds kept other drawings under the same
    // names (a ratio's file held the 16 px drawing), so their folders are never read.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return QStringLiteral("v2-") + hash;
}

QString shapeFile(const QString& key) {
    ShapeCache& cache = shapeCache();
    if (cache.folder.isEmpty()) return {};
    if (cache.stampFolder.isEmpty()) {
        cache.stampFolder = cache.folder + QLatin1Char('/') + themeStamp();
        if (!QFileInfo(cache.stampFolder).isDir()) {
            // Shapes of themes as they were before are never asked for again.
            QDir folder(cache.folder);
            for (const QString& old : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) QDir(folder.filePath(old)).removeRecursively();
            QDir().mkpath(cache.stampFolder);
        }
    }
    return cache.stampFolder + QLatin1Char('/') + key + QStringLiteral(".png");
}

// The shape kept in `file` for `pixels` device pixels: nullopt when there is none to trust (no
// file, not a whole image, or one drawn for other pixels), a null image for a symbol the theme
// does not have (an empty file).
std::optional<QImage> keptShape(const QString& file, QSize pixels) {
    const QFileInfo kept(file);
    if (file.isEmpty() || !kept.exists()) return std::nullopt;
    if (kept.size() == 0) return QImage();
    QImage shape;
    if (!shape.load(file, "PNG")) return std::nullopt;
    // The theme's drawing is fitted to the pixels when it is kept; any other size is of another screen.
    if (shape.size().scaled(pixels, Qt::KeepAspectRatio) != shape.size()) return std::nullopt;
    return shape;
}

// Keeps `shape` (an empty file for none) in `file` whole or not at all: a write that fails
// on a full disk must not leave an empty file, which would read as "no such symbol" on every
// later start, nor an older picture that the next start would have to judge again.
void keepShape(const QString& file, const QImage& shape) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    bool kept = false;
    if (shape.isNull() || (buffer.open(QIODevice::WriteOnly) && shape.save(&buffer, "PNG"))) {
        try {
            writeFileAtomically(QFile::encodeName(file).toStdString(),
                                std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
            kept = true;
        } catch (const std::system_error&) {
            // Not kept; drawn from the theme again next time.
        }
    }
    if (!kept) QFile::remove(file);
}

// The theme's shape for `iconName` at `size` pixels at `ratio`; null when the theme has none.
QImage themeShape(const QString& iconName, int size, qreal ratio) {
    useSymbolTheme();
    const QString key = QStringLiteral("%1-%2-%3").arg(iconName).arg(size).arg(ratio);
    ShapeCache& cache = shapeCache();
    if (auto it = cache.shapes.constFind(key); it != cache.shapes.constEnd()) return *it;
    const QString file = shapeFile(key);
    const QSize pixels = QSize(size, size) * ratio;
    if (std::optional<QImage> kept = keptShape(file, pixels)) {
        if (!kept->isNull()) kept->setDevicePixelRatio(ratio);  // an image file has no ratio of its own
        cache.shapes.insert(key, *kept);
        return *kept;
    }
    // The theme's own drawing for the device pixels (its larger image or its vector one), not
    // the `size` pixel one stretched.
    QImage shape;
    const QPixmap drawn = QIcon::fromTheme(iconName).pixmap(QSize(size, size), ratio);
    if (!drawn.isNull()) {
        shape = drawn.toImage().scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(ratio);
    }
    cache.shapes.insert(key, shape);
    if (!file.isEmpty()) keepShape(file, shape);
    return shape;
}

void forgetShapes() {
    ShapeCache& cache = shapeCache();
    cache.stampFolder.clear();
    cache.shapes.clear();
}

}  // namespace

void useSymbolTheme() {
    static const QString kStandIn = QStringLiteral("Adwaita");
    static const bool done = [] {
        // A desktop that names no icon theme of its own leaves Qt on the bare "hicolor", which has
        // none of these symbols; the theme the setup installs has them all and inherits hicolor.
        // Making it the theme rather than the fallback also spares the first look-up a fruitless
        // search of hicolor (a few milliseconds of every start).
        const QString theme = QIcon::themeName();
        if (theme.isEmpty() || theme == QLatin1String("hicolor")) QIcon::setThemeName(kStandIn);
        // Platforms without a desktop theme (offscreen, minimal) search only the resources.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory))
            if (!paths.contains(folder)) paths << folder;
        QIcon::setThemeSearchPaths(paths);
        return true;
    }();
    (void)done;
    // The theme a desktop names may not be installed (KDE names "breeze", and again as its
    // fallback, also where Breeze is missing) or may lack a symbol; Qt then asks the one fallback
    // theme, and without Adwaita there every symbol would be the dot drawn for a missing one.
    // Asked on each look-up, as the desktop's theme can change while the program runs.
    if (QIcon::themeName() == kStandIn || QIcon::fallbackThemeName() == kStandIn) return;
    QIcon::setFallbackThemeName(kStandIn);
    // Qt keeps what it found under the old fallback until its search paths are set again; the
    // shapes drawn under it are of another theme state.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
    forgetShapes();
}

void setSymbolShapeFolder(const QString& folder) {
    shapeCache().folder = folder;
    forgetShapes();
}

QPixmap symbolPixmap(const QString& symbol, int size, const QColor& colour, qreal ratio) {
    if (symbol == QLatin1String("chevron.left.forwardslash.chevron.right")) return codeSymbol(size, colour, ratio);
    const QImage shape = themeShape(themeIconName(symbol), size, ratio);
    QPixmap out = symbolCanvas(size, ratio);
    QPainter painter(&out);
    if (shape.isNull()) {
        // No theme: a plain dot keeps rows aligned.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(size * 0.3, size * 0.3, size * 0.4, size * 0.4));
        return out;
    }
    painter.drawImage(QPointF(0, 0), shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), colour);
    return out;
}

qreal paintedPixelRatio(const QPainter& painter) {
    // A widget's painter names the widget as its device even when its pixels go elsewhere.
    if (const QPaintEngine* engine = painter.paintEngine(); engine && engine->paintDevice())
        return engine->paintDevice()->devicePixelRatioF();
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

namespace {

// Hands each question to the icon as drawn at the ratio it is asked for, so that the modes, sizes
// and alignment behave as Qt's own icon of those pixmaps does.
class DrawnPerRatioEngine final : public QIconEngine {
public:
    explicit DrawnPerRatioEngine(std::function<QIcon(qreal)> draw) : draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = paintedPixelRatio(*painter);
        painter->drawPixmap(rect, at(ratio).pixmap(rect.size(), ratio, mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return at(1.0).actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return at(1.0).pixmap(size, 1.0, mode, state);
    }
    // Asked with the size in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return at(scale).pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return at(1.0).availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new DrawnPerRatioEngine(*this); }

private:
    const QIcon& at(qreal ratio) {
        for (const auto& [drawnRatio, icon] : drawn_)
            if (drawnRatio == ratio) return icon;
        if (drawn_.size() >= 4) drawn_.clear();  // a computer has a few screen ratios at most
        return drawn_.emplace_back(ratio, draw_(ratio)).second;
    }

    std::function<QIcon(qreal)> draw_;
    std::vector<std::pair<qreal, QIcon>> drawn_;
};

}  // namespace

QIcon iconDrawnPerRatio(std::function<QIcon(qreal ratio)> draw) {
    return QIcon(new DrawnPerRatioEngine(std::move(draw)));
}

QIcon symbolIcon(const QString& symbol, int size, const QColor& colour, const QColor& selected) {
    return iconDrawnPerRatio([symbol, size, colour, selected](qreal ratio) {
        QIcon icon(symbolPixmap(symbol, size, colour, ratio));
        if (selected.isValid()) icon.addPixmap(symbolPixmap(symbol, size, selected, ratio), QIcon::Selected);
        return icon;
    });
}

}  // namespace gavelink
