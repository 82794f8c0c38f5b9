#include "shell/desktop_style.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPushButton>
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

// The item view that `widget` is, or whose viewport it is.
const QWidget* itemView(const QWidget* widget) {
    if (!widget) return nullptr;
    if (qobject_cast<const QAbstractItemView*>(widget)) return widget;
    const QWidget* parent = widget->parentWidget();
    return qobject_cast<const QAbstractItemView*>(parent) ? parent : nullptr;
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
    // Styles mark keyboard focus in a faint shade of the accent (Fusion's is translucent); the
    // kit's ring is drawn instead, the same on every control.
    if (element == PE_FrameFocusRect && option && painter) {
        if (!(option->state & State_KeyboardFocusChange)) return;
        // Item views mark their current item as if the keyboard always moved the focus there, so
        // a list would wear the ring from the start and after a click; they follow the window.
        if (const QWidget* view = itemView(widget); view && !showsFocusMark(*view)) return;
        // A button styled as a link asks for the ring around its text; it goes around the button,
        // whose padding keeps it off the letters.
        const bool button = qobject_cast<const QPushButton*>(widget);
        drawFocusMark(*painter, QRectF(button ? widget->rect() : option->rect), 3, option->palette);
        return;
    }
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
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !button || !(option->state & State_HasFocus) ||
        !(option->state & State_KeyboardFocusChange))
        return QProxyStyle::drawControl(element, option, painter, widget);
    // The button is drawn as without focus, and the ring is laid around it: on its edge, and on a
    // button with a face, with a line of the window between the ring and the face.
    QStyleOptionButton unfocused = *button;
    unfocused.state &= ~State_HasFocus;
    QProxyStyle::drawControl(element, &unfocused, painter, widget);
    const bool flat = button->features & QStyleOptionButton::Flat;
    drawFocusMark(*painter, QRectF(option->rect), flat ? 3 : 4, option->palette, !flat);
}

}  // namespace gavelink
