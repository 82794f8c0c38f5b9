#pragma once

// Small pieces the pages draw alike: plain-text labels in the
// secondary and warning styles, and the type sizes the pages use.
#include <QFont>
#include <QFrame>
#include <QVBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace gavelink::page_parts {

// A wrapping label that never interprets its text as markup.
QLabel* label(const QString& text, QWidget* parent = nullptr);
// The label's text in the secondary or the warning (orange) colour, for the palette in use.
void secondary(QWidget* widget, double opacity = 1.0);
void warning(QWidget* widget);

// A symbol of the interface, also those only these pages use, tinted in `colour`.
QPixmap symbol(const QString& name, int size, const QColor& colour);
// A label holding a symbol followed by a text, as the pages' headings and notices show them.
QWidget* symbolLabel(const QString& symbolName, const QString& text, const QFont& font, bool warning,
                     QWidget* parent = nullptr);

QFont headline(QFont base);
QFont title2(QFont base);
QFont callout(QFont base);
QFont caption(QFont base);
QFont monospaceCaption(QFont base);
QFont monospaceCallout(QFont base);

// The accent-filled look of a page's main action.
void prominent(QWidget* button);

// A column laid out in `widget` with no margins but `leading` on its leading side.
QVBoxLayout* column(QWidget* widget, int spacing, int leading = 0);
// A thin horizontal rule between groups and rows.
QFrame* divider(QWidget* parent);

// A label stays selectable for copying (paths, commands, error texts).
void selectable(QLabel* label);

// A panel drawn as a rounded rectangle faintly filled with `fill` (alpha applied by the caller).
class RoundedPanel : public QWidget {
public:
    explicit RoundedPanel(QWidget* parent = nullptr);
    // The fill: the text colour at 3 % or the warning colour at 8 %.
    void setWarning(bool warning);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool warning_ = false;
};

}  // namespace gavelink::page_parts
