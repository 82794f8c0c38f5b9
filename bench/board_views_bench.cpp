// The board's widgets with 500 pending approvals shown expanded: one published change to one card
// must cost in proportion to the changed cards, not the shown ones, and so must the pointer or the
// keyboard moving onto the next card (either holds the board and redraws it). Measured next to a
// refresh of the same approvals reaching the model alone, and to building every card afresh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>

#include <memory>
#include <string>
#include <vector>

#include "app/app_localization.h"
#include "board_bench_support.h"
#include "app/board/work_status_model.h"
#include "app/board/work_status_ui_state.h"
#include "ui/board/work_status_view.h"

namespace gavelink {
namespace {

class ShownBoard final : public WorkStatusUiState {
public:
    explicit ShownBoard(WorkStatusModel& model) : model_(model) {}
    WorkStatusModel& workStatus() override { return model_; }
    bool decide(const std::string&, const std::string&, ResultCompletion) override { return true; }
    void queryApprovalStatus(const std::string&, ResultCompletion) override {}
    std::optional<std::string> approvalReadIssue() const override { return std::nullopt; }
    std::optional<Date> approvalReceivedAt() const override { return std::nullopt; }
    std::set<std::string> approvalCommandsInFlight() const override { return {}; }
    std::optional<std::string> approvalToReveal() const override { return std::nullopt; }
    void setApprovalToReveal(std::optional<std::string>) override {}
    std::optional<Approval> presentedApproval() const override { return std::nullopt; }
    void setPresentedApproval(std::optional<Approval>) override {}
    void syncBoardReading() override {}
    void updateBoardVisibility() override { model_.setVisible(true); }

private:
    WorkStatusModel& model_;
};

std::vector<Approval> pending(int count) {
    std::vector<Approval> list;
    const Date start = Date::fromSecondsSince1970(1'750'000'000);
    for (int i = 0; i < count; ++i) {
        Approval a;
        a.id = "appr_" + std::to_string(100000 + i);
        a.agent = i % 3 ? "claude" : "codex";
        a.cwd = "/home/someone/work/project-" + std::to_string(i % 17) + "/src/module";
        a.projectRoot = "/home/someone/work/project-" + std::to_string(i % 17);
        a.title = "Bash: run the test suite of module " + std::to_string(i);
        a.detail = "ctest --preset test -j 4 --output-on-failure -R 'board|model|presenter' 2>&1 | tail -n 200";
        a.state = ApprovalState::pending;
        a.createdAt = start + i;
        list.push_back(std::move(a));
    }
    return list;
}

struct Fixture {
    explicit Fixture(int cards, bool withView) : model(timers), ui(model) {
        model.setColumns(3);
        if (withView) {
            WorkStatusView::Options options;
            options.clock = [] { return Date::fromSecondsSince1970(1'750'000'600); };
            view = std::make_unique<WorkStatusView>(ui, localization, options);
            view->resize(900, 800);
            view->show();
        } else {
            model.setVisible(true);
        }
        model.update(pending(cards), ActiveSessionsSnapshot{});
        model.editBoard([](WorkStatusBoard& b) {
            b.expanded = true;
            b.layout(true);
        });
    }
    NoTimers timers;
    WorkStatusModel model;
    ShownBoard ui;
    AppLocalization localization{"en"};
    std::unique_ptr<WorkStatusView> view;
};

// An approval in the middle of the grid, or the one after it.
std::string middleId(int cards, int offset = 0) { return "appr_" + std::to_string(100000 + cards / 2 + offset); }

// One publish that changes one card: its decision goes out, then comes back undone.
void board_views_publish_one_change(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    Fixture f(cards, true);
    const std::string id = middleId(cards);
    bool sending = false;
    for (auto _ : state) {
        sending = !sending;
        f.model.editBoard([&](WorkStatusBoard& b) {
            if (sending) b.progress.insert_or_assign(id, WorkStatusBoard::Progress::sending(ApprovalDecision::allow));
            else b.progress.erase(id);
        });
    }
    state.counters["built"] = f.view->cardConstructions();
}
BENCHMARK(board_views_publish_one_change)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// The pointer goes from one card onto the next, along a row of the grid and back.
void board_views_hover_next_card(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    Fixture f(cards, true);
    QWidget* pair[] = {f.view->cardWidget(WorkStatusBoard::CardID::approval(middleId(cards))),
                       f.view->cardWidget(WorkStatusBoard::CardID::approval(middleId(cards, 1)))};
    if (!pair[0] || !pair[1]) return state.SkipWithError("no card to hover");
    std::size_t on = 0;
    for (auto _ : state) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(pair[on], &leave);
        on = 1 - on;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(pair[on], &enter);
    }
}
BENCHMARK(board_views_hover_next_card)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// Tab carries the focus from a card's last control onto the next card, then Shift+Tab back.
void board_views_tab_onto_next_card(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    Fixture f(cards, true);
    QWidget* from = f.view->cardWidget(WorkStatusBoard::CardID::approval(middleId(cards)));
    QWidget* onto = f.view->cardWidget(WorkStatusBoard::CardID::approval(middleId(cards, 1)));
    if (!from || !onto) return state.SkipWithError("no card to reach");
    QApplication::setActiveWindow(f.view.get());
    auto press = [&](bool forward) {
        QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                      forward ? Qt::NoModifier : Qt::ShiftModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &key);
    };
    QWidget* start = from->findChild<QWidget*>(QStringLiteral("allow"));
    if (!start) return state.SkipWithError("no control to start from");
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20 && QApplication::focusWidget() && !onto->isAncestorOf(QApplication::focusWidget()); ++i)
        press(true);
    if (!QApplication::focusWidget() || !onto->isAncestorOf(QApplication::focusWidget()))
        return state.SkipWithError("Tab does not reach the next card");
    bool forward = false;
    for (auto _ : state) {
        press(forward);
        forward = !forward;
    }
    if (!onto->isAncestorOf(QApplication::focusWidget()) && !from->isAncestorOf(QApplication::focusWidget()))
        state.SkipWithError("the focus left the two cards");
}
BENCHMARK(board_views_tab_onto_next_card)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// Reference: one refresh of the same approvals reaching the model with no view, which the board
// takes every time the application state reads the store.
void board_views_reference_model_refresh(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)), false);
    const std::vector<Approval> list = pending(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Approval> fresh = list;
        state.ResumeTiming();
        f.model.update(std::move(fresh), ActiveSessionsSnapshot{});
    }
}
BENCHMARK(board_views_reference_model_refresh)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// Reference: what a redraw would cost if it built every card again.
void board_views_reference_build_all(benchmark::State& state) {
    for (auto _ : state) {
        Fixture f(static_cast<int>(state.range(0)), true);
        benchmark::DoNotOptimize(f.view.get());
    }
}
BENCHMARK(board_views_reference_build_all)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gavelink
