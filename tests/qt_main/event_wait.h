#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace gavelink::testing {

// Runs the event loop until `done` holds or 20 seconds have passed; whether it holds.
template <typename Predicate>
bool pumpUntil(Predicate done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace gavelink::testing
