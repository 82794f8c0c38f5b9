#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace gavelink::testing {

// Runs the event loop until `done` holds or 20 seconds have passed; whether it holds.
template <typename Predicate>
bool pumpUntil(Predicate done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs the event loop until the layouts of `widget`'s window have settled after a change: every
// widget in it stands still over a turn of the loop (a change can take several turns to travel up
// and down the layouts, and a window that follows its content takes its size after that). Whether
// it settled within 20 seconds.
inline bool settled(QWidget* widget) {
    QWidget* window = widget->window();
    const auto geometries = [window] {
        std::vector<QRect> all{window->geometry()};
        for (const QWidget* child : window->findChildren<QWidget*>()) all.push_back(child->geometry());
        return all;
    };
    std::vector<QRect> before = geometries();
    return pumpUntil([&] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::vector<QRect> now = geometries();
        const bool still = now == before;
        before = std::move(now);
        return still;
    });
}

// Shows `widget`'s window and waits until what a test reads of it is there: the window system has
// exposed it (on X11 that comes after a round trip to the server, later on a loaded machine than
// any fixed number of turns of the event loop), and its layouts have settled.
inline bool showSettled(QWidget* widget) {
    QWidget* window = widget->window();
    window->show();
    const bool drawnAway = window->testAttribute(Qt::WA_DontShowOnScreen);
    if (!drawnAway && !pumpUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }))
        return false;
    return settled(window);
}

}  // namespace gavelink::testing
