#pragma once

// Small widget helpers the window's pages share.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QString>

namespace gavelink {

// Empties a layout, nested layouts included; its widgets are hidden now and deleted later (one of
// them may be the button whose click is being handled).
void clearLayout(QLayout* layout);

// A colour as a style-sheet value.
QString rgbaText(const QColor& colour);

// A decorative symbol (no accessible name of its own).
QLabel* symbolLabel(const char* symbol, int size, const QColor& colour);

// The size below which no text goes: the desktop's smallest readable font where its theme names
// one (KDE does), else its general font (GNOME names none smaller).
qreal smallestReadablePointSize();

// The font at a point size, but never smaller than the desktop's smallest readable text.
QFont withReadableSize(QFont font, qreal pointSize);

// Plain text that wraps onto as many lines as its width needs; never read as markup.
QLabel* wrappingLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace gavelink
