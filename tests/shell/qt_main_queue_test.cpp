/*
 * Checks that QtMainQueue runs closures posted from another thread on the thread that created it,
 * in posting order, and that closures still queued when the queue is destroyed never run.
 * pumpUntil drives the Qt event loop, through which posted work arrives.
 */
#include "shell/qt_main_queue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace gavelink {
namespace {

// Pumps the event loop until `done` or a generous deadline (a failure, not a timing assertion).
template <typename Pred>
bool pumpUntil(Pred done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks done() once more, so the caller learns whether the condition was met or the deadline
    // ran out.
    return done();
}

TEST(QtMainQueue, RunsWorkFromOtherThreadsOnTheMainThreadInPostingOrder) {
    QtMainQueue queue;
    EXPECT_TRUE(queue.isCurrent());
    std::vector<int> seen;
    std::atomic<bool> offMain{false};
    std::thread worker([&] {
        // Recorded on the worker to show the posts really come from off the creating thread.
        offMain = !queue.isCurrent();
        for (int i = 0; i < 100; ++i) queue.post([&, i] {
            EXPECT_TRUE(queue.isCurrent());
            seen.push_back(i);
        });
    });
    worker.join();
    EXPECT_TRUE(offMain);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(QtMainQueue, WorkPostedBeforeTheQueueGoesIsDropped) {
    bool ran = false;
    {
        QtMainQueue queue;
        queue.post([&] { ran = true; });
    }
    // The event loop runs only after the queue is gone, so the pending closure must have been
    // dropped.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace gavelink
