#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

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
// colour) in light and dark alike.
QPixmap symbolPixmap(const QString& symbol, int size, const QColor& colour);

}  // namespace gavelink
