#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace gavelink {

// A serial queue: one thread running one io_context. Everything posted runs in order on
// that thread; sockets and timers made on `context()` deliver their handlers there too.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // stops the thread; work still queued is dropped
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    asio::io_context& context() { return context_; }
    bool isCurrent() const;

    void post(std::function<void()> work);

    // What `sync` throws when the queue has stopped, or stops before it ran the work.
    class Stopped : public std::runtime_error {
    public:
        explicit Stopped(const std::string& label) : std::runtime_error("queue " + label + " has stopped") {}
    };

    // Runs `work` on the queue and waits for its result. Never call it from the queue itself
    // (that would wait for ever); it aborts instead. On a stopped queue nothing would ever run
    // the work, so it throws `Stopped` instead of waiting.
    template <typename F>
    auto sync(F&& work) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        requireNotCurrent();
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
        auto future = task->get_future();
        {
            std::lock_guard lock(syncMutex_);
            if (stopped_) throw Stopped(label_);
        }
        asio::post(context_, [this, task] {
            (*task)();
            // Taking the lock orders this wake-up after the waiter's look at the future.
            { std::lock_guard lock(syncMutex_); }
            syncDone_.notify_all();
        });
        {
            std::unique_lock lock(syncMutex_);
            syncDone_.wait(lock, [&] {
                return stopped_ || future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        }
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) throw Stopped(label_);
        return future.get();
    }

    // Stops the thread and waits for it; idempotent.
    void stop();

    // The queue whose thread is running the caller, if any.
    static SerialQueue* current();

private:
    void requireNotCurrent() const;

    std::string label_;
    std::mutex syncMutex_;
    std::condition_variable syncDone_;
    bool stopped_ = false;
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace gavelink
