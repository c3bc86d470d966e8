// The demo's own gestures on its own window over generated records: a
// release over the header box (select-all), the "Get Salary Sum" button's
// handler with its message box answered at once, and both in a row, beside
// plain memory work on as many values in the same run. Prints one RATIO
// line per case.
#include "DemoForm.h"
#include "Fixtures.h"
#include "Report.h"

#include <map>
#include <memory>
#include <numeric>

using namespace Vcl;

namespace {

constexpr int Large = 1'000'000;

std::map<int, std::unique_ptr<TDemo>> Shown; // by record count; emptied before the application goes

TDemo& DemoOf(int Count)
{
    auto& demo = Shown[Count];
    if (!demo)
        demo = std::make_unique<TDemo>(Count);
    return *demo;
}

void Check(benchmark::State& State, const TDemo& Demo)
{
    if (!Demo.AllSelectedAndSummed())
        State.SkipWithError("the selection or the sum came out wrong");
}

// Select-all from nothing selected, timed with the sum after it when Sum
// says so; the sum is checked either way.
void SelectAll(benchmark::State& State, bool Sum)
{
    TDemo& demo = DemoOf(int(State.range(0)));
    for (auto _ : State) {
        State.PauseTiming();
        demo.Unselect();
        State.ResumeTiming();
        demo.ReleaseOverHeader();
        if (Sum)
            demo.ClickSum();
    }
    if (!Sum)
        demo.ClickSum();
    Check(State, demo);
}

void BM_SelectAll(benchmark::State& State)
{
    SelectAll(State, false);
}

void BM_SelectAllSum(benchmark::State& State)
{
    SelectAll(State, true);
}

void BM_Sum(benchmark::State& State)
{
    TDemo& demo = DemoOf(int(State.range(0)));
    demo.Unselect();
    demo.ReleaseOverHeader();
    for (auto _ : State)
        demo.ClickSum();
    Check(State, demo);
}

// Writing N 8-byte values into a fresh vector.
void BM_PushBaseline(benchmark::State& State)
{
    const auto n = std::size_t(State.range(0));
    for (auto _ : State) {
        std::vector<std::uint64_t> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}

// Reading N doubles through an index vector.
void BM_IndexedSumBaseline(benchmark::State& State)
{
    const auto n = std::size_t(State.range(0));
    std::vector<double> values(n);
    std::iota(values.begin(), values.end(), 1.0);
    std::vector<std::uint32_t> index(n);
    std::iota(index.begin(), index.end(), 0u);
    for (auto _ : State) {
        double sum = 0;
        for (std::uint32_t i : index)
            sum += values[i];
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_SelectAll)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sum)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllSum)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexedSumBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ReuseFreedMemory();
    QApplication app(argc, argv);
    TDemo::AnswerMessageBoxes();
    TCollector collector;
    RunBenchmarks(argc, argv, collector);

    const double push = collector.At("BM_PushBaseline", Large);
    const double indexedSum = collector.At("BM_IndexedSumBaseline", Large);
    Ratio("select_all_sum_1m_vs_memory", collector.At("BM_SelectAllSum", Large) / (push + indexedSum), 3);
    Ratio("select_all_1m", collector.At("BM_SelectAll", Large) / push, 10);
    Ratio("sum_selected", collector.At("BM_Sum", Large) / indexedSum, 10);

    // What the selection keeps resident: of every record (select-all), a
    // run; of every other record, a bookmark each.
    TDemo& demo = DemoOf(Large);
    demo.Unselect();
    long before = ResidentBytes();
    demo.ReleaseOverHeader();
    const long all = ResidentBytes() - before;
    demo.Unselect();
    TClientDataSet& ds = *demo.Form().ClientDataSet1;
    TBookmarkList& list = *demo.Form().DBGrid1->SelectedRows();
    before = ResidentBytes();
    for (int r = 0; r < Large; r += 2)
        list.SetSelected(ds.BookmarkAt(r), true);
    const long scattered = ResidentBytes() - before;
    std::printf("selection of %d: %ld bytes resident; of every other record: %ld\n", Large, all, scattered);
    Ratio("memory_bytes_per_selected_all", double(all) / Large, 0.01);
    Ratio("memory_bytes_per_selected", double(scattered) / (Large / 2), 8.1);
    Shown.clear();
    return 0;
}
