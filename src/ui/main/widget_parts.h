#pragma once

// Small widget helpers the window's pages share.
#include <QColor>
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

// A notice's details (a file's path, what an action costs): plain text shown whole, wrapped, and
// selectable so that a path can be copied.
QLabel* noticeDetailsLabel(const QString& text, const QString& objectName);

// One line of plain text, cut at the end, with the whole text as its tooltip and accessible name.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text);
    const QString& fullText() const { return full_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString full_;
};

}  // namespace gavelink
