#include "app/board/work_status_scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace gavelink {
namespace {

using namespace std::chrono_literals;

TEST(QtWorkStatusScheduler, RunsWorkOnceUnlessCancelled) {
    QtWorkStatusScheduler scheduler;
    int ran = 0;
    bool cancelledRan = false;
    std::unique_ptr<ScheduledWork> self;
    self = scheduler.schedule(1ms, [&] {
        ++ran;
        self.reset();  // dropping its own handle from inside the work
    });
    auto cancelled = scheduler.schedule(1ms, [&] { cancelledRan = true; });
    cancelled->cancel();
    auto kept = scheduler.schedule(5ms, [&] { ++ran; });
    QElapsedTimer deadline;
    deadline.start();
    while (ran < 2 && deadline.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(cancelledRan);
    kept->cancel();  // after it ran: nothing to stop, and no later timer is touched
    auto later = scheduler.schedule(1ms, [&] { ++ran; });
    kept->cancel();
    while (ran < 3 && deadline.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace gavelink
