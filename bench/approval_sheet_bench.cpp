// Opening the full request of one approval whose text is long: a command of spaced words, a working
// folder whose last name is one word of the same length, and the same folder name broken by
// spaces. The folder is shown whole and wraps inside a word only where the line is full; a long
// word must cost about what the same length of words does, not a multiple of it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>

#include "app/app_localization.h"
#include "core/approvals/approval.h"
#include "ui/main/approval_sheet.h"

namespace gavelink {
namespace {

enum Shape { spacedCommand = 0, longFolderName = 1, spacedFolderName = 2 };

std::string filled(size_t bytes, const std::string& unit) {
    std::string text;
    while (text.size() < bytes) text += unit;
    text.resize(bytes);
    return text;
}

Approval approvalOf(Shape shape, size_t bytes) {
    Approval a;
    a.id = "appr_1";
    a.agent = "claude";
    a.title = "Bash";
    a.state = ApprovalState::pending;
    a.cwd = "/home/someone/work/project";
    a.detail = "make";
    switch (shape) {
    case spacedCommand: a.detail = filled(bytes, "ctest --preset test -j 4 --output-on-failure -R 'board|model' "); break;
    case longFolderName: a.cwd += "/" + filled(bytes, "a1b2c3d4e5f6"); break;
    case spacedFolderName: a.cwd += "/" + filled(bytes, "a1b2c3 d4e5f6 "); break;
    }
    return a;
}

// From the approval to a sheet laid out on screen, as "Show full request" opens it.
void approval_sheet_open(benchmark::State& state) {
    const Approval approval = approvalOf(static_cast<Shape>(state.range(0)), static_cast<size_t>(state.range(1)));
    const AppLocalization localization("en");
    for (auto _ : state) {
        ApprovalSheet sheet(approval, localization);
        sheet.show();
        QCoreApplication::processEvents();
        sheet.hide();
    }
}
BENCHMARK(approval_sheet_open)
    ->ArgNames({"shape", "chars"})
    ->ArgsProduct({{spacedCommand, longFolderName, spacedFolderName}, {128 << 10, 900'000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace gavelink
