#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

#include "ui/main/symbols.h"

namespace gavelink::testing {

// Where a symbol covers, and how fully: its shape whatever its colour.
inline QImage symbolCoverage(const QImage& image) { return image.convertToFormat(QImage::Format_Alpha8); }

// The theme's own drawing of a symbol for the device pixels of `size` at `ratio`.
inline QImage themeDrawing(const char* symbol, int size, qreal ratio) {
    useSymbolTheme();
    return QIcon::fromTheme(themeIconName(QString::fromLatin1(symbol))).pixmap(QSize(size, size), ratio).toImage();
}

}  // namespace gavelink::testing
