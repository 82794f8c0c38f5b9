// The approval database with a history journal of 100,000 versions (12,500 approvals of four
// versions each and 50,000 completions, spread over the last six days, so that retention finds
// nothing due, as in steady use): start-up preparation, appends (each its own transaction, with
// the file synced at commit), the journal's bounds, pages (each runs a retention transaction
// first) and the recent set.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <random>

#include "core/approvals/approval_store.h"
#include "phone/history_cursor.h"
#include "phone/history_store.h"
#include "support/history_reference.h"

using namespace gavelink;
namespace fs = std::filesystem;

namespace {

constexpr double kNow = 1'750'000'000;
constexpr double kSpan = 6 * 86400;
constexpr int kApprovals = 12'500;

fs::path makeTempDir() {
    std::string templ = (fs::temp_directory_path() / "gavelink-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    return templ;
}

Clock fixedClock(const double* now) {
    return [now] { return Date::fromSecondsSince1970(*now); };
}

Approval makeApproval(int n, Date createdAt) {
    Approval a;
    a.id = "appr_" + std::to_string(n);
    a.sessionId = "session-" + std::to_string(n % 40);
    a.agent = "claude";
    a.cwd = "/home/user/project";
    a.title = "Bash";
    a.detail = "git status && make -j8 test 2>&1 | tail -n 50";
    a.risk = "medium";
    a.options = {{"allow", "Allow"}, {"deny", "Deny"}};
    a.createdAt = createdAt;
    a.projectRoot = "/home/user/project";
    return a;
}

AttentionDetail makeCompletion(const std::string& id, Date createdAt) {
    AttentionDetail d;
    d.id = id;
    d.kind = AttentionDetail::kTaskCompleted;
    d.title = "Codex finished";
    d.detail = std::string(300, 'r');
    d.cwd = "/home/user/project";
    d.agent = "codex";
    d.sessionId = "session";
    d.createdAt = createdAt;
    d.projectRoot = "/home/user/project";
    return d;
}

// Built once per run, then copied for each benchmark that changes it.
struct TemplateDatabase {
    fs::path path;
    ~TemplateDatabase() { fs::remove_all(path.parent_path()); }
};

const fs::path& templateDatabase() {
    static const TemplateDatabase database{[] {
        fs::path dir = makeTempDir();
        double now = kNow - kSpan;
        ApprovalStore store(dir, fixedClock(&now));
        const double step = kSpan / kApprovals;
        store.db().transaction([&] {
            for (int n = 0; n < kApprovals; ++n) {
                now = kNow - kSpan + n * step;
                Approval a = makeApproval(n, Date::fromSecondsSince1970(now));
                store.upsert(a);
                a.state = ApprovalState::delivered;
                store.upsert(a);
                store.upsert(a);
                a.state = ApprovalState::resolved;
                a.decision = "allow";
                a.reason = ApprovalResolutionReason::user;
                a.resolvedAt = Date::fromSecondsSince1970(now + 10);
                store.upsert(a);
                for (int k = 0; k < 4; ++k)
                    store.history().append(makeCompletion("cmpl_" + std::to_string(n) + "_" + std::to_string(k),
                                                          Date::fromSecondsSince1970(now)));
            }
        });
        return dir / ApprovalStore::kFileName;
    }()};
    return database.path;
}

struct Copy {
    Copy() : dir(makeTempDir()) { fs::copy_file(templateDatabase(), dir / ApprovalStore::kFileName); }
    ~Copy() { fs::remove_all(dir); }
    fs::path dir;
};

void BM_StartupPreparation(benchmark::State& state) {
    Copy copy;
    double now = kNow;
    for (auto _ : state) {
        ApprovalStore store(copy.dir, fixedClock(&now));
        benchmark::DoNotOptimize(&store);
    }
}
BENCHMARK(BM_StartupPreparation)->Unit(benchmark::kMillisecond);

void BM_AppendApproval(benchmark::State& state) {
    Copy copy;
    double now = kNow;
    ApprovalStore store(copy.dir, fixedClock(&now));
    int n = kApprovals;
    for (auto _ : state) {
        Approval a = makeApproval(++n, Date::fromSecondsSince1970(now));
        store.db().transaction([&] { store.upsert(a); });
    }
}
BENCHMARK(BM_AppendApproval)->Unit(benchmark::kMicrosecond);

void BM_AppendCompletion(benchmark::State& state) {
    Copy copy;
    double now = kNow;
    ApprovalStore store(copy.dir, fixedClock(&now));
    int n = 0;
    for (auto _ : state) {
        store.db().transaction(
            [&] { store.history().append(makeCompletion("cmpl_new_" + std::to_string(++n), Date::fromSecondsSince1970(now))); });
    }
}
BENCHMARK(BM_AppendCompletion)->Unit(benchmark::kMicrosecond);

void BM_Boundary(benchmark::State& state) {
    Copy copy;
    double now = kNow;
    ApprovalStore store(copy.dir, fixedClock(&now));
    for (auto _ : state) benchmark::DoNotOptimize(store.history().boundary());
}
BENCHMARK(BM_Boundary)->Unit(benchmark::kMillisecond);

// One page of 100 from a cursor at a random place, as a phone catching up asks for it.
void BM_Page(benchmark::State& state) {
    Copy copy;
    double now = kNow;
    ApprovalStore store(copy.dir, fixedClock(&now));
    const auto b = store.history().boundary();
    std::mt19937 random(42);
    std::uniform_int_distribution<int64_t> position(0, b.upperBound - 100);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string after = HistoryCursor{b.generation, position(random), std::nullopt}.text();
        state.ResumeTiming();
        auto page = store.history().page(after, std::nullopt, 100);
        if (page.changes.size() != 100) state.SkipWithError("short page");
    }
}
BENCHMARK(BM_Page)->Unit(benchmark::kMillisecond);

// A whole rebuild: every page from no cursor to the end (1,000 pages).
void BM_PageWalk(benchmark::State& state) {
    Copy copy;
    double now = kNow;
    ApprovalStore store(copy.dir, fixedClock(&now));
    for (auto _ : state) {
        std::optional<std::string> cursor;
        int pages = 0;
        for (;;) {
            auto page = store.history().page(cursor, std::nullopt, 100);
            ++pages;
            cursor = page.nextCursor;
            if (!page.hasMore) break;
        }
        state.counters["pages"] = pages;
    }
}
BENCHMARK(BM_PageWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

// The hourly clean-up after a busy day: a day's worth of events (about 10,400 of them, with
// their approval rows) is due at once, in one transaction.
void BM_PurgeADayOfEvents(benchmark::State& state) {
    double now = kNow + 2 * 86400;  // the journal's oldest day is now more than seven days old
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<Copy>();
        double opening = kNow;
        auto store = std::make_unique<ApprovalStore>(copy->dir, fixedClock(&opening));
        opening = now;
        state.ResumeTiming();
        store->db().transaction([&] { store->history().purgeExpired(); });
        state.PauseTiming();
        state.counters["minimumCursor"] = static_cast<double>(store->history().readCounter("SELECT floor FROM history_meta"));
        store.reset();
        copy.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PurgeADayOfEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Recent(benchmark::State& state) {
    Copy copy;
    double now = kNow;
    ApprovalStore store(copy.dir, fixedClock(&now));
    const auto b = store.history().boundary();
    const std::string through = HistoryCursor{b.generation, b.upperBound, std::nullopt}.text();
    for (auto _ : state) benchmark::DoNotOptimize(store.history().recent(through, 10));
}
BENCHMARK(BM_Recent)->Unit(benchmark::kMillisecond);

// The same answer from decoding every retained version, as the reference for BM_Recent.
void BM_RecentByFullScan(benchmark::State& state) {
    Copy copy;
    double now = kNow;
    ApprovalStore store(copy.dir, fixedClock(&now));
    for (auto _ : state) {
        const auto b = store.history().boundary();
        benchmark::DoNotOptimize(gavelink::testing::recentByFullScan(store.db(), b.upperBound, 10, b.retentionStart));
    }
}
BENCHMARK(BM_RecentByFullScan)->Unit(benchmark::kMillisecond);

}  // namespace


