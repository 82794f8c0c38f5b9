#include "core/approvals/pending_registry.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial_queue.h"

namespace gavelink {
namespace {

using namespace std::chrono_literals;

// A stand-in for a parked hook connection: counts its answers and can be closed.
struct FakeHook {
    std::atomic<int> answers{0};
    std::atomic<bool> closed{false};
    std::optional<ApprovalDecision> lastDecision;

    PendingRegistry::Waiter waiter(std::shared_ptr<asio::steady_timer> timer = nullptr) {
        return {[this](std::optional<ApprovalDecision> d) {
                    lastDecision = d;
                    ++answers;
                },
                std::move(timer), [this] { return !closed.load(); }};
    }
};

// Waits until everything posted to the queue before this call has run.
void drain(SerialQueue& queue) { queue.sync([] {}); }

TEST(PendingRegistry, TakeAnswersOnceAndOnlyTheTakerGetsTheWaiter) {
    auto registry = std::make_shared<PendingRegistry>();
    FakeHook hook;
    registry->registerWaiter("appr_a", hook.waiter());

    EXPECT_FALSE(registry->take("appr_unknown").has_value());
    auto waiter = registry->take("appr_a");
    ASSERT_TRUE(waiter.has_value());
    EXPECT_FALSE(registry->take("appr_a").has_value());
    EXPECT_EQ(registry->count(), 0u);

    waiter->onResolve(ApprovalDecision::deny);
    EXPECT_EQ(hook.answers, 1);
    EXPECT_EQ(hook.lastDecision, ApprovalDecision::deny);
}

TEST(PendingRegistry, LivenessFollowsTheConnection) {
    auto registry = std::make_shared<PendingRegistry>();
    FakeHook hook;
    EXPECT_FALSE(registry->hasLiveWaiter("appr_a"));
    registry->registerWaiter("appr_a", hook.waiter());
    EXPECT_TRUE(registry->hasLiveWaiter("appr_a"));
    hook.closed = true;
    EXPECT_FALSE(registry->hasLiveWaiter("appr_a"));
    // A dead waiter stays filed until someone takes it.
    EXPECT_TRUE(registry->hasWaiter("appr_a"));
    EXPECT_TRUE(registry->take("appr_a").has_value());
}

TEST(PendingRegistry, ReplacingAWaiterCancelsTheOldTimerWithoutAnsweringIt) {
    SerialQueue queue("test.registry");
    auto registry = std::make_shared<PendingRegistry>();
    FakeHook first, second;
    std::atomic<int> fired{0};
    auto timer = PendingRegistry::makeTimer(queue.context(), 50ms);
    registry->registerWaiter("appr_a", first.waiter(timer));
    PendingRegistry::resume(*timer, registry, "appr_a", [&] { ++fired; });
    registry->registerWaiter("appr_a", second.waiter());
    std::this_thread::sleep_for(120ms);
    drain(queue);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(first.answers, 0);
    EXPECT_EQ(registry->count(), 1u);
}

TEST(PendingRegistry, TimerRunsTheActionWhichMayTakeTheWaiter) {
    SerialQueue queue("test.registry");
    auto registry = std::make_shared<PendingRegistry>();
    FakeHook hook, other;
    std::promise<void> done;
    auto timer = PendingRegistry::makeTimer(queue.context(), 10ms);
    auto otherTimer = PendingRegistry::makeTimer(queue.context(), 10ms);
    std::atomic<int> otherFired{0};
    std::promise<void> otherDone;
    registry->registerWaiter("appr_a", hook.waiter(timer));
    registry->registerWaiter("appr_b", other.waiter(otherTimer));
    // Taking an unknown id must leave both armed timers alone.
    EXPECT_FALSE(registry->take("appr_unknown").has_value());

    std::weak_ptr<PendingRegistry> weak = registry;
    PendingRegistry::resume(*timer, weak, "appr_a", [&, weak] {
        // The action runs outside the lock, so it can use the registry freely.
        auto strong = weak.lock();
        EXPECT_TRUE(strong->hasLiveWaiter("appr_a"));
        auto waiter = strong->take("appr_a");
        ASSERT_TRUE(waiter.has_value());
        waiter->onResolve(std::nullopt);
        EXPECT_FALSE(strong->hasWaiter("appr_a"));
        done.set_value();
    });
    PendingRegistry::resume(*otherTimer, weak, "appr_b", [&] {
        if (++otherFired == 1) otherDone.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    drain(queue);
    EXPECT_EQ(hook.answers, 1);
    EXPECT_FALSE(hook.lastDecision.has_value());
    // The other timer fires on its own, once.
    ASSERT_EQ(otherDone.get_future().wait_for(5s), std::future_status::ready);
    drain(queue);
    EXPECT_EQ(otherFired, 1);
}

TEST(PendingRegistry, LateOrOrphanedFiringsDoNothing) {
    SerialQueue queue("test.registry");
    std::atomic<int> fired{0};
    auto count = [&] { ++fired; };

    // Taken before the deadline: the cancelled wait does nothing.
    {
        auto registry = std::make_shared<PendingRegistry>();
        FakeHook hook;
        auto timer = PendingRegistry::makeTimer(queue.context(), 30ms);
        registry->registerWaiter("appr_a", hook.waiter(timer));
        PendingRegistry::resume(*timer, registry, "appr_a", count);
        auto waiter = registry->take("appr_a");
        std::this_thread::sleep_for(60ms);
        drain(queue);
        EXPECT_EQ(fired, 0);
    }
    // A handler already queued when the waiter was taken: the cancel lost, the check holds.
    {
        auto registry = std::make_shared<PendingRegistry>();
        FakeHook hook;
        registry->registerWaiter("appr_a", hook.waiter());
        registry->take("appr_a");
        PendingRegistry::fire(registry, "appr_a", count);
        EXPECT_EQ(fired, 0);
    }
    // The registry is gone by the time the timer expires.
    {
        auto registry = std::make_shared<PendingRegistry>();
        FakeHook hook;
        auto timer = PendingRegistry::makeTimer(queue.context(), 20ms);
        registry->registerWaiter("appr_a", hook.waiter(timer));
        PendingRegistry::resume(*timer, registry, "appr_a", count);
        std::weak_ptr<PendingRegistry> weak = registry;
        registry.reset();
        PendingRegistry::fire(weak, "appr_a", count);
        std::this_thread::sleep_for(50ms);
        drain(queue);
        EXPECT_EQ(fired, 0);
        EXPECT_EQ(hook.answers, 0);
    }
}

// Many threads race to take the same waiters while their timers fire and liveness is polled:
// each waiter is answered by exactly one of them.
TEST(PendingRegistry, ConcurrentTakersAnswerEachWaiterExactlyOnce) {
    SerialQueue queue("test.registry");
    auto registry = std::make_shared<PendingRegistry>();
    constexpr int kWaiters = 200;
    constexpr int kThreads = 8;
    std::vector<std::atomic<int>> answers(kWaiters);
    auto idOf = [](int i) { return "appr_" + std::to_string(i); };

    // Timers are made and started on the queue, the thread that owns them.
    queue.sync([&] {
        for (int i = 0; i < kWaiters; ++i) {
            auto timer = PendingRegistry::makeTimer(queue.context(), std::chrono::microseconds(50 * (i % 40)));
            registry->registerWaiter(idOf(i), {[&answers, i](std::optional<ApprovalDecision>) { ++answers[i]; },
                                               timer, [] { return true; }});
            std::weak_ptr<PendingRegistry> weak = registry;
            PendingRegistry::resume(*timer, weak, idOf(i), [weak, id = idOf(i)] {
                if (auto strong = weak.lock())
                    if (auto w = strong->take(id)) w->onResolve(std::nullopt);
            });
        }
    });

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int n = 0; n < kWaiters; ++n) {
                int i = (n * 7 + t * 13) % kWaiters;
                if (t % 2) (void)registry->hasLiveWaiter(idOf(i));
                if (auto w = registry->take(idOf(i))) w->onResolve(ApprovalDecision::allow);
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    std::this_thread::sleep_for(20ms);
    drain(queue);

    EXPECT_EQ(registry->count(), 0u);
    for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(answers[i], 1) << idOf(i);
}

}  // namespace
}  // namespace gavelink
