#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QObject>
#include <QPointer>

namespace gavelink {

// A pending one-shot timer. Cancelling, or letting the handle go, stops it; after that its work
// never runs. Cancelling from inside the work, or after it ran, does nothing.
class ScheduledWork {
public:
    virtual ~ScheduledWork() = default;
    virtual void cancel() = 0;
};

// Where the work status model gets its timers from, so that tests can move time by hand.
class WorkStatusScheduler {
public:
    virtual ~WorkStatusScheduler() = default;
    // Runs `work` once on the scheduler's thread after `delay`, unless cancelled first.
    virtual std::unique_ptr<ScheduledWork> schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// Timers of the Qt event loop of the thread the scheduler lives on.
class QtWorkStatusScheduler final : public QObject, public WorkStatusScheduler {
    Q_OBJECT
public:
    explicit QtWorkStatusScheduler(QObject* parent = nullptr);
    ~QtWorkStatusScheduler() override;

    std::unique_ptr<ScheduledWork> schedule(std::chrono::milliseconds delay, std::function<void()> work) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    class Handle;
    void cancelWork(std::uint64_t ticket);

    struct Pending {
        int timerId;
        std::function<void()> work;
    };
    // Keyed by a ticket of our own: Qt reuses timer ids, and a handle kept after its work ran must
    // not stop a later timer that got the same id.
    std::map<std::uint64_t, Pending> pending_;
    std::map<int, std::uint64_t> tickets_;
    std::uint64_t nextTicket_ = 1;
};

}  // namespace gavelink
