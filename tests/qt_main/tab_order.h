#pragma once

// Walking the keyboard's way through a window, as Tab takes it, and what reading order asks of it.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <vector>

namespace gavelink::testing {

// The stops Tab visits in `top`'s window, from the first one in it until Tab comes round again.
inline std::vector<QWidget*> tabStops(QWidget* top) {
    auto takesTab = [top](const QWidget* w) {
        return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled() &&
               w->isVisibleTo(top) && !w->isWindow();
    };
    QWidget* first = nullptr;
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain())
        if (top->isAncestorOf(w) && takesTab(w)) {
            first = w;
            break;
        }
    if (!first) return {};
    first->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops{first};
    for (int i = 0; i < 500; ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(top->focusWidget(), &tab);
        QWidget* now = top->focusWidget();
        if (!now || now == first) break;
        stops.push_back(now);
    }
    return stops;
}

// Whether `next` is read after `previous`: below it, or on the same row and further along the
// line. Blocks are read whole: the two are compared as the blocks that hold them where they part
// (the sidebar before the page, a card before the card beside it, whatever their buttons' heights).
inline bool readAfter(QWidget* previous, QWidget* next) {
    QWidget* common = previous->parentWidget();
    while (!common->isAncestorOf(next)) common = common->parentWidget();
    auto blockIn = [common](QWidget* w) {
        while (w->parentWidget() != common) w = w->parentWidget();
        return w;
    };
    const QRect a = blockIn(previous)->geometry();
    const QRect b = blockIn(next)->geometry();
    if (b.top() >= a.bottom()) return true;
    const bool sameRow = b.top() <= a.bottom() && a.top() <= b.bottom();
    const bool along = common->layoutDirection() == Qt::RightToLeft ? b.right() <= a.left() : b.left() >= a.right();
    return sameRow && along;
}

}  // namespace gavelink::testing
