#pragma once

// Layout pieces only the pages use; the widget kit (ui/main/widget_parts.h) holds the rest.
#include <QFont>
#include <QFrame>
#include <QVBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace gavelink::page_parts {

QFont title2(QFont base);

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
    // The fill: the text colour at 3 % or the attention tint.
    void setWarning(bool warning);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool warning_ = false;
};

}  // namespace gavelink::page_parts
