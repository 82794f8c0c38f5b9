#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QWidget;

namespace gavelink {

// The desktop icon name drawn for a symbol name of the interface; empty for an unknown symbol.
QString themeIconName(const QString& symbol);

// The symbol at `size` pixels, drawn in one colour so it follows the palette (and the attention
// colour) in light and dark alike.
QPixmap symbolPixmap(const QString& symbol, int size, const QColor& colour);

// The interface's colours, from the widget's palette.
QColor attentionColour(const QWidget& widget);
QColor secondaryColour(const QWidget& widget);
QColor tertiaryColour(const QWidget& widget);
QColor doneColour(const QWidget& widget);
// The page background: the window colour of the palette.
QColor appBackgroundColour(const QWidget& widget);
QColor sidebarBackgroundColour(const QWidget& widget);
// The text colour at a small opacity, for cards drawn over the page background.
QColor tintColour(const QWidget& widget, double opacity);

}  // namespace gavelink
