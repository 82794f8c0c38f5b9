#include "ui/pages/page_parts.h"

#include <QPainter>

#include "ui/main/widget_parts.h"

namespace gavelink::page_parts {

QFont title2(QFont base) {
    base.setPointSizeF(base.pointSizeF() * 1.45);
    base.setWeight(QFont::DemiBold);
    return base;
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

RoundedPanel::RoundedPanel(QWidget* parent) : QWidget(parent) {}

void RoundedPanel::setWarning(bool warning) {
    warning_ = warning;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(warning_ ? attentionTint(palette()) : tintColour(*this, 0.03));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace gavelink::page_parts
