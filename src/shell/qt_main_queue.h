#pragma once

#include <QObject>
#include <QPointer>

#include "platform/main_queue.h"

namespace gavelink {

// The main queue of the application: work posted from any thread runs on the thread that owns the
// Qt event loop (the thread `QtMainQueue` was created on), in the order it was posted.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(std::function<void()> work) override;
    bool isCurrent() const override;

private:
    // Lives on the main thread; posted work is a queued call on it, so it is dropped, not run, once
    // the queue is gone.
    QPointer<QObject> context_;
};

}  // namespace gavelink
