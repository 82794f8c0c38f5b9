#pragma once

#include <QTest>
#include <QWidget>

namespace gavelink::testing {

// Gives `widget` the keyboard focus inside its window, shown and made active first. True when it
// has the focus afterwards.
inline bool giveFocus(QWidget* widget) {
    QWidget* window = widget->window();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return false;
    widget->setFocus(Qt::TabFocusReason);
    return widget->hasFocus();
}

}  // namespace gavelink::testing
