#include "ui/pages/page_parts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink::page_parts {

QLabel* label(const QString& text, QWidget* parent) { return wrappingLabel(text, parent); }

namespace {
// Disabled text keeps the palette's own dimmed colour, so a disabled card looks disabled throughout.
void setEnabledColour(QPalette& p, const QColor& c) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) p.setColor(group, role, c);
}
}  // namespace

void secondary(QWidget* widget, double opacity) {
    QPalette p = widget->palette();
    QColor c = secondaryColour(*widget);
    c.setAlphaF(float(c.alphaF() * opacity));
    setEnabledColour(p, c);
    widget->setPalette(p);
}

void warning(QWidget* widget) {
    QPalette p = widget->palette();
    QColor c = attentionColour(*widget);
    setEnabledColour(p, c);
    c.setAlphaF(0.45f);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, c);
    widget->setPalette(p);
}

QFont headline(QFont base) {
    base.setWeight(QFont::DemiBold);
    return base;
}

QFont title2(QFont base) {
    base.setPointSizeF(base.pointSizeF() * 1.45);
    base.setWeight(QFont::DemiBold);
    return base;
}

QFont callout(QFont base) { return withReadableSize(base, base.pointSizeF() * 0.94); }

QFont caption(QFont base) { return withReadableSize(base, base.pointSizeF() * 0.85); }

QFont monospaceCaption(QFont base) {
    return withReadableSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), base.pointSizeF() * 0.85);
}

QFont monospaceCallout(QFont base) {
    return withReadableSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), base.pointSizeF() * 0.94);
}

QVBoxLayout* column(QWidget* widget, int spacing, int leading) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(leading, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void prominent(QWidget* button) {
    QPalette p = button->palette();
    p.setColor(QPalette::Button, p.color(QPalette::Highlight));
    p.setColor(QPalette::ButtonText, p.color(QPalette::HighlightedText));
    button->setPalette(p);
}

namespace {

// "</>": no installed theme draws source code.
QPixmap codeSymbol(int size, const QColor& colour) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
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

QPixmap symbol(const QString& name, int size, const QColor& colour) {
    if (name == QLatin1String("chevron.left.forwardslash.chevron.right")) return codeSymbol(size, colour);
    // Symbols only these pages draw; the shared table knows the rest.
    static const QHash<QString, QString> own = {
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new-symbolic")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal-symbolic")},
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("drive-removable-media-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
    };
    // Drawing a shared symbol first also points the icon lookup at the installed theme.
    QPixmap shared = symbolPixmap(name, size, colour);
    if (!own.contains(name)) return shared;
    const QPixmap shape = QIcon::fromTheme(own.value(name)).pixmap(size, size);
    if (shape.isNull()) return shared;
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, shape.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), colour);
    return out;
}

QWidget* symbolLabel(const QString& symbolName, const QString& text, const QFont& font, bool warn, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(row);
    auto* words = label(text, row);
    words->setFont(font);
    if (warn) warning(words);
    const int size = QFontMetrics(font).height();
    icon->setPixmap(symbol(symbolName, size, words->palette().color(QPalette::WindowText)));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(words, 1);
    return row;
}

RoundedPanel::RoundedPanel(QWidget* parent) : QWidget(parent) {}

void RoundedPanel::setWarning(bool warning) {
    warning_ = warning;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = attentionColour(*this);
    fill.setAlphaF(0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(warning_ ? fill : tintColour(*this, 0.03));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace gavelink::page_parts
