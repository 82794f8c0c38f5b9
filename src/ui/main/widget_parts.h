#pragma once

// Small widget helpers the window's pages share.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <QStringList>
#include <optional>

namespace gavelink {

// Empties a layout, nested layouts included; its widgets are hidden now and deleted later (one of
// them may be the button whose click is being handled).
void clearLayout(QLayout* layout);

// What a block of widgets was last built from. A block is built again only when this changes, so a
// change elsewhere leaves its focus, hover and the user's place in it alone.
class BuiltFrom {
public:
    // True, remembering `key`, the first time and whenever `key` differs from the last one.
    bool changes(QStringList key) {
        if (key_ && *key_ == key) return false;
        key_ = std::move(key);
        return true;
    }

private:
    std::optional<QStringList> key_;
};

// A colour as a style-sheet value.
QString rgbaText(const QColor& colour);

// A decorative symbol (no accessible name of its own).
QLabel* symbolLabel(const char* symbol, int size, const QColor& colour);

// A notice's details (a file's path, what an action costs): plain text shown whole, wrapped, and
// selectable so that a path can be copied.
QLabel* noticeDetailsLabel(const QString& text, const QString& objectName);

// The size below which no text goes: the desktop's smallest readable font where its theme names
// one (KDE does), else its general font (GNOME names none smaller).
qreal smallestReadablePointSize();

// The font at a point size, but never smaller than the desktop's smallest readable text.
QFont withReadableSize(QFont font, qreal pointSize);

// Plain text that wraps onto as many lines as its width needs; never read as markup.
QLabel* wrappingLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace gavelink
