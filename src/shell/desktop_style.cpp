#include "shell/desktop_style.h"

#include <QPainter>
#include <QStyleOption>
#include <algorithm>

#include "ui/main/widget_parts.h"

namespace gavelink {

namespace {

// GNOME's and KDE's buttons at 96 dpi with their default fonts, whose line is about 17 px high.
constexpr int kReferenceFontHeight = 17;
constexpr int kReferencePadding = 12;
constexpr int kReferenceHeight = 30;

int scaled(int reference, int fontHeight) {
    return std::max(reference, (reference * fontHeight + kReferenceFontHeight / 2) / kReferenceFontHeight);
}

bool isFusion(const QStyle* style) {
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

}  // namespace

DesktopStyle::DesktopStyle(const QString& key) : QProxyStyle(key) {}

int DesktopStyle::buttonPadding(int fontHeight) { return scaled(kReferencePadding, fontHeight); }

int DesktopStyle::buttonHeight(int fontHeight) { return scaled(kReferenceHeight, fontHeight); }

QSize DesktopStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                     const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type != CT_PushButton || !option) return size;
    const int fontHeight = option->fontMetrics.height();
    size.setWidth(std::max(size.width(), contents.width() + 2 * buttonPadding(fontHeight)));
    size.setHeight(std::max(size.height(), buttonHeight(fontHeight)));
    return size;
}

void DesktopStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Fusion outlines the box with a shade of the window colour, which all but vanishes on a dark
    // window. The outline is drawn again, over the same square, in a shade that stands out; a
    // keyboard focus keeps Fusion's highlighted outline.
    if (element != PE_IndicatorCheckBox || !option || !isFusion(baseStyle())) return;
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) return;
    const QColor window = option->palette.color(QPalette::Window);
    const QColor outline = readableOn(window.darker(140), {window}, kLargeContrast);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(outline));
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void DesktopStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // A flat button (the pages' links among them) has no panel to carry the style's focus
    // outline, so a keyboard user would not see that Tab has reached it: it gets one of its own.
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !button || !(button->features & QStyleOptionButton::Flat)) return;
    if (!(option->state & State_HasFocus) || !(option->state & State_KeyboardFocusChange)) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 1.5));
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
    painter->restore();
}

}  // namespace gavelink
