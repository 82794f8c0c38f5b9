#include "platform/serial_queue.h"

#include <cstdio>
#include <cstdlib>

#include "platform/log.h"

namespace gavelink {

namespace {
thread_local SerialQueue* tCurrent = nullptr;
}

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), guard_(asio::make_work_guard(context_)) {
    thread_ = std::thread([this] {
        tCurrent = this;
        for (;;) {
            try {
                context_.run();
                break;
            } catch (const std::exception& e) {
                // A handler that throws must not take the whole queue down with it.
                logError(std::string("[Queue] ") + label_ + ": uncaught exception: " + e.what());
            }
        }
        tCurrent = nullptr;
    });
}

SerialQueue::~SerialQueue() { stop(); }

bool SerialQueue::isCurrent() const { return tCurrent == this; }

SerialQueue* SerialQueue::current() { return tCurrent; }

void SerialQueue::post(std::function<void()> work) { asio::post(context_, std::move(work)); }

void SerialQueue::requireNotCurrent() const {
    if (isCurrent()) {
        std::fprintf(stderr, "SerialQueue %s: synchronous hop onto the queue from itself\n", label_.c_str());
        std::abort();
    }
}

void SerialQueue::stop() {
    if (!thread_.joinable()) return;
    guard_.reset();
    context_.stop();
    if (isCurrent()) {
        thread_.detach();
    } else {
        thread_.join();
    }
    // Work still queued will never run: release whoever waits for it.
    {
        std::lock_guard lock(syncMutex_);
        stopped_ = true;
    }
    syncDone_.notify_all();
}

}  // namespace gavelink
