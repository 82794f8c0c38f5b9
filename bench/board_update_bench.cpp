// The work status board is fed every stored approval (in every state) and the session snapshot on
// each refresh while it is on screen; this measures one such refresh on a well-used store, next to
// the plain copy of the same list that any consumer of it pays, and the cost of a hidden board.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/board/work_status_board.h"
#include "board_bench_support.h"
#include "app/board/work_status_model.h"

namespace gavelink {
namespace {

constexpr int kApprovals = 10'000;
constexpr int kPending = 500;
constexpr int kSessions = 200;

std::string hex(int n, std::size_t width) {
    static const char digits[] = "0123456789abcdef";
    std::string out(width, '0');
    for (std::size_t i = width; i-- > 0 && n > 0; n /= 16) out[i] = digits[n % 16];
    return out;
}

std::vector<Approval> storedApprovals() {
    std::vector<Approval> list;
    list.reserve(kApprovals);
    const Date start = Date::fromSecondsSince1970(1'750'000'000);
    for (int i = 0; i < kApprovals; ++i) {
        Approval a;
        a.id = "appr_" + hex(i, 8) + "-4a1b-4c2d-8e3f-" + hex(i * 7, 12);
        a.sessionId = hex(i / 40, 8) + "-0000-4000-8000-" + hex(i / 40, 12);
        a.agent = i % 3 ? "claude" : "codex";
        a.cwd = "/home/someone/work/project-" + std::to_string(i % 17) + "/src/module";
        a.title = "Bash: run the test suite of module " + std::to_string(i % 97);
        a.detail = "cd /home/someone/work/project-" + std::to_string(i % 17) +
                   " && ctest --preset test -j 4 --output-on-failure -R 'board|model|presenter' 2>&1 | tail -n 200";
        a.risk = "medium";
        a.options = {{"allow", "Allow once"}, {"deny", "Deny"}};
        a.createdAt = start + i;
        a.projectRoot = "/home/someone/work/project-" + std::to_string(i % 17);
        if (i >= kApprovals - kPending) {
            a.state = ApprovalState::pending;
        } else {
            a.state = ApprovalState::resolved;
            a.decision = i % 2 ? "allow" : "deny";
            a.reason = ApprovalResolutionReason::user;
            a.resolvedAt = start + i + 30;
        }
        list.push_back(std::move(a));
    }
    return list;
}

ActiveSessionsSnapshot liveSessions() {
    ActiveSessionsSnapshot snapshot;
    const Date start = Date::fromSecondsSince1970(1'750'000'000);
    for (int i = 0; i < kSessions; ++i) {
        ActiveSession s;
        s.agent = i % 3 ? "claude" : "codex";
        s.sessionId = hex(i, 8) + "-0000-4000-8000-" + hex(i, 12);
        s.cwd = "/home/someone/work/project-" + std::to_string(i % 17);
        s.title = "Session " + std::to_string(i);
        s.state = i % 10 == 0 ? ActiveSessionState::unconfirmed : ActiveSessionState::active;
        s.startedAt = start + i * 5;
        s.lastEvidenceAt = start + i * 9;
        snapshot.sessions.push_back(std::move(s));
    }
    snapshot.coverage["claude"].tracking = true;
    snapshot.coverage["codex"].tracking = true;
    return snapshot;
}

// One refresh reaching a visible board: the stored approvals and snapshot folded in and laid out.
void board_update(benchmark::State& state) {
    const std::optional<std::vector<Approval>> approvals = storedApprovals();
    const std::optional<ActiveSessionsSnapshot> sessions = liveSessions();
    WorkStatusBoard board;
    board.columns = 3;
    board.update(approvals, sessions);
    for (auto _ : state) {
        board.update(approvals, sessions);
        benchmark::DoNotOptimize(board.orderedIDs.data());
    }
    state.counters["cards"] = static_cast<double>(board.orderedIDs.size());
}
BENCHMARK(board_update)->Unit(benchmark::kMillisecond);

// Reference: copying the same approvals list once, the least any holder of it pays.
void board_update_reference_copy(benchmark::State& state) {
    const std::vector<Approval> approvals = storedApprovals();
    for (auto _ : state) {
        std::vector<Approval> copy = approvals;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(board_update_reference_copy)->Unit(benchmark::kMillisecond);

// The model's refresh as the application state makes it, shown and hidden. Both let go of the
// list they held before, which a hidden model does too.
void board_update_model(benchmark::State& state) {
    const bool visible = state.range(0) != 0;
    const std::vector<Approval> approvals = storedApprovals();
    const ActiveSessionsSnapshot sessions = liveSessions();
    NoTimers timers;
    WorkStatusModel model(timers);
    model.setColumns(3);
    model.setVisible(visible);
    model.update(approvals, sessions);
    for (auto _ : state) {
        // The application state hands over a list it has just read; making it is not ours.
        state.PauseTiming();
        std::vector<Approval> fresh = approvals;
        ActiveSessionsSnapshot snapshot = sessions;
        state.ResumeTiming();
        model.update(std::move(fresh), std::move(snapshot));
        benchmark::DoNotOptimize(&model.board());
    }
    state.SetLabel(visible ? "visible" : "hidden");
}
BENCHMARK(board_update_model)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gavelink
