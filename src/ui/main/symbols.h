#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <functional>

class QPainter;
class QWidget;

namespace gavelink {

// The desktop icon name drawn for a symbol name of the interface; empty for an unknown symbol.
QString themeIconName(const QString& symbol);

// Makes the desktop's icon theme find the symbols: where the desktop names no theme, the one the
// setup installs, and that one as the fallback of any other it names (which may be missing or lack
// some). Every look-up of a theme icon comes after it; cheap once it has run.
void useSymbolTheme();

// Keeps the theme's symbol shapes, as drawn, in `folder` between runs (a start then reads small
// images instead of loading the theme); an empty folder keeps nothing. The shapes of themes that
// have since changed are removed. Also forgets the shapes held in memory.
void setSymbolShapeFolder(const QString& folder);

// The symbol at `size` pixels, drawn in one colour so it follows the palette (and the attention
// colour) in light and dark alike. `ratio` is the device pixel ratio of where it is shown: the
// pixmap has size * ratio device pixels, drawn from the theme at that resolution.
QPixmap symbolPixmap(const QString& symbol, int size, const QColor& colour, qreal ratio = 1.0);

// The pixel ratio of what a painter draws into: for a widget drawn into a picture of another
// ratio (QWidget::render) that picture's, not the widget's own.
qreal paintedPixelRatio(const QPainter& painter);

// An icon drawn anew at each pixel ratio it is shown at, so that it is sharp on every screen and
// again when its window moves to a screen of another ratio; `draw` gives the icon's pixmaps at a
// ratio (one for each mode it has its own look in).
QIcon iconDrawnPerRatio(std::function<QIcon(qreal ratio)> draw);

// The symbol as such an icon; `selected`, when valid, is its colour in a selected row.
QIcon symbolIcon(const QString& symbol, int size, const QColor& colour, const QColor& selected = QColor());

}  // namespace gavelink
