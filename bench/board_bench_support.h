#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/board/work_status_scheduler.h"

namespace gavelink {

// Timers that never fire: the board's benchmarks measure publishing, not the hold or receipts.
class NoTimers final : public WorkStatusScheduler {
public:
    std::unique_ptr<ScheduledWork> schedule(std::chrono::milliseconds, std::function<void()>) override {
        struct Nothing final : ScheduledWork {
            void cancel() override {}
        };
        return std::make_unique<Nothing>();
    }
};

}  // namespace gavelink
