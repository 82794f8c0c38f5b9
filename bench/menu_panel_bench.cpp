// Opening the tray panel with one waiting request: a 100-character command next to a 1 MB one.
// The panel lays its command row out as it opens; the huge command must cost about what the short
// one does, since the panel shows two lines of either.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "app/app_localization.h"
#include "ui/menu/menu_panel.h"
#include "ui/menu/menu_presenters.h"

namespace gavelink {
namespace {

std::vector<Approval> waitingWithCommandOf(size_t bytes) {
    Approval a;
    a.id = "appr_1";
    a.agent = "claude";
    a.cwd = "/home/someone/work/project/src/module";
    a.title = "Bash";
    a.state = ApprovalState::pending;
    const std::string words = "ctest --preset test -j 4 --output-on-failure -R 'board|model|presenter' | tail; ";
    while (a.detail.size() < bytes) a.detail += words;
    a.detail.resize(bytes);
    return {a};
}

// From the state's pending list to a panel laid out on screen, as the tray icon's click does.
void menu_panel_open(benchmark::State& state) {
    const std::vector<Approval> pending = waitingWithCommandOf(static_cast<size_t>(state.range(0)));
    const AppLocalization localization("en");
    for (auto _ : state) {
        MenuPanel panel(MenuPanelActions{});  // nothing is clicked
        panel.setContent(menuPanelContent(1, pending, std::nullopt, localization), localization);
        panel.popUp(QRect());
        QCoreApplication::processEvents();
        panel.hide();
    }
}
BENCHMARK(menu_panel_open)->Arg(100)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gavelink
