#include "shell/qt_main_queue.h"

#include <QMetaObject>
#include <QThread>

namespace gavelink {

QtMainQueue::QtMainQueue() : context_(new QObject) {}

QtMainQueue::~QtMainQueue() { delete context_.data(); }

void QtMainQueue::post(std::function<void()> work) {
    // invokeMethod with a functor and a queued connection is thread-safe and keeps posting order.
    QMetaObject::invokeMethod(context_.data(), std::move(work), Qt::QueuedConnection);
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace gavelink
