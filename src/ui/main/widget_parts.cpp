#include "ui/main/widget_parts.h"

#include <QFontDatabase>
#include <algorithm>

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

qreal smallestReadablePointSize() {
    const qreal general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    // A theme without a small font of its own answers with the font database's default, which
    // can be larger than the general font.
    const qreal smallest = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF();
    if (smallest > 0 && (general <= 0 || smallest < general)) return smallest;
    return general;
}

QFont withReadableSize(QFont font, qreal pointSize) {
    if (font.pointSizeF() > 0) font.setPointSizeF(std::max(pointSize, smallestReadablePointSize()));
    return font;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

}  // namespace gavelink
