#include "ui/main/widget_parts.h"

#include <QPainter>

#include "ui/main/symbols.h"

namespace gavelink {

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

QString rgbaText(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel* symbolLabel(const char* symbol, int size, const QColor& colour) {
    auto* label = new QLabel;
    label->setPixmap(symbolPixmap(QString::fromLatin1(symbol), size, colour));
    label->setAccessibleName(QString());  // decorative
    return label;
}

QLabel* noticeDetailsLabel(const QString& text, const QString& objectName) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

ElidedLabel::ElidedLabel(const QString& text) : full_(text) {
    setTextFormat(Qt::PlainText);
    setToolTip(text.toHtmlEscaped());
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(text);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width()));
}

}  // namespace gavelink
