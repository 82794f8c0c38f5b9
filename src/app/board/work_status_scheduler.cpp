/*
 * Runs each piece of work once on a Qt timer owned by this object. schedule records two maps,
 * ticket to pending work and timer id to ticket, and returns a handle holding the ticket.
 * timerEvent resolves a firing timer back to its ticket and removes both entries before running
 * the work. Handles cancel through cancelWork by ticket.
 */
#include "app/board/work_status_scheduler.h"

#include <QTimerEvent>

namespace gavelink {

class QtWorkStatusScheduler::Handle final : public ScheduledWork {
public:
    Handle(QtWorkStatusScheduler* owner, std::uint64_t ticket) : owner_(owner), ticket_(ticket) {}
    ~Handle() override { cancel(); }
    void cancel() override {
        // The QPointer is null once the scheduler is destroyed, so a handle outliving it stops
        // nothing.
        if (owner_) owner_->cancelWork(ticket_);
        // Cleared so that a second cancel, including the one from the destructor, does nothing.
        owner_ = nullptr;
    }

private:
    QPointer<QtWorkStatusScheduler> owner_;
    std::uint64_t ticket_;
};

QtWorkStatusScheduler::QtWorkStatusScheduler(QObject* parent) : QObject(parent) {}

QtWorkStatusScheduler::~QtWorkStatusScheduler() {
    for (const auto& entry : tickets_) killTimer(entry.first);
}

std::unique_ptr<ScheduledWork> QtWorkStatusScheduler::schedule(std::chrono::milliseconds delay,
                                                               std::function<void()> work) {
    const int timerId = startTimer(delay, Qt::PreciseTimer);
    if (timerId == 0) return std::make_unique<Handle>(nullptr, 0);  // no event loop here: never runs
    const std::uint64_t ticket = nextTicket_++;
    pending_.emplace(ticket, Pending{timerId, std::move(work)});
    tickets_.emplace(timerId, ticket);
    return std::make_unique<Handle>(this, ticket);
}

void QtWorkStatusScheduler::timerEvent(QTimerEvent* event) {
    const auto ticket = tickets_.find(event->timerId());
    if (ticket == tickets_.end()) return;
    const auto it = pending_.find(ticket->second);
    // Taken out first: the work may drop its own handle or schedule more.
    std::function<void()> work = std::move(it->second.work);
    pending_.erase(it);
    tickets_.erase(ticket);
    // Qt timers repeat until killed; killing it here keeps the work one-shot.
    killTimer(event->timerId());
    work();
}

void QtWorkStatusScheduler::cancelWork(std::uint64_t ticket) {
    const auto it = pending_.find(ticket);
    // The ticket's work already ran or was cancelled, so a stale handle cannot kill a reused timer
    // id.
    if (it == pending_.end()) return;
    killTimer(it->second.timerId);
    tickets_.erase(it->second.timerId);
    pending_.erase(it);
}

}  // namespace gavelink
