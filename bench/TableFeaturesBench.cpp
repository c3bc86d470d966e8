// What people do with a big table, on the demo's window over a million
// generated records: sorting by a text column, a text filter, fitting a
// column, and a repaint with tooltips on; each beside the least work that
// gives the same answer, in the same run. Prints one RATIO line per case.
#include "DemoForm.h"
#include "Report.h"

#include <QCollator>
#include <QFontMetrics>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <unordered_set>

using namespace Vcl;

namespace {

constexpr int Large = 1'000'000;
constexpr int LastName = 1; // its texts are all distinct: "Last1", "Last2", ...
const char* const Sought = "st12";

TDemo& Demo()
{
    static TDemo* demo = nullptr;
    if (!demo)
        demo = new TDemo(Large, 1280, 800); // lives as long as the application
    return *demo;
}

TClientDataSet& Data()
{
    return *Demo().Form().ClientDataSet1;
}

Ticksheet::TTicksheet& Grid()
{
    return *Demo().Form().DBGrid1;
}

// The column's texts as the grid shows them, in the dataset's order.
std::vector<std::string> ColumnTexts(int Column)
{
    std::vector<std::string> texts(Large);
    for (int r = 0; r < Large; ++r)
        texts[std::size_t(r)] = Grid().CellText(r, Column);
    return texts;
}

void BM_Sort(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        Data().SetSort(-1);
        State.ResumeTiming();
        Data().SetSort(LastName);
    }
    if (Grid().CellText(0, LastName) != "Last1" || Grid().CellText(1, LastName) != "Last10")
        State.SkipWithError("the sort came out wrong");
    Data().SetSort(-1);
}

// The same texts' collation keys, made beforehand, sorted stably by the
// same comparison.
void BM_SortBaseline(benchmark::State& State)
{
    const QCollator collator;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(Large);
    for (const std::string& text : ColumnTexts(LastName))
        keys.push_back(collator.sortKey(QString::fromStdString(text)));
    std::vector<int> order(Large);
    for (auto _ : State) {
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int A, int B) { return keys[A].compare(keys[B]) < 0; });
        benchmark::DoNotOptimize(order.data());
    }
}

// Select-all by the header box over the records sorted by a text column:
// the bookmarks come in the sort's order, not the storage's.
void BM_SelectAllSorted(benchmark::State& State)
{
    Data().SetSort(LastName, true);
    for (auto _ : State) {
        State.PauseTiming();
        Demo().Unselect();
        State.ResumeTiming();
        Demo().ReleaseOverHeader();
    }
    if (Grid().SelectedRows()->Count() != Large)
        State.SkipWithError("not every record was ticked");
    Demo().Unselect();
    Data().SetSort(-1);
}

void BM_Filter(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        Grid().SetFilterText({});
        State.ResumeTiming();
        Grid().SetFilterText(Sought);
    }
    if (Data().RecordCount() != 11111) // 12, 120 to 129, 1200 to 1299, ...
        State.SkipWithError("the filter came out wrong");
    Grid().SetFilterText({});
}

// The same test on every shown cell's text, made beforehand.
void BM_FilterBaseline(benchmark::State& State)
{
    std::vector<std::vector<std::string>> columns;
    for (int c = 0; c < Grid().ColumnCount(); ++c)
        columns.push_back(ColumnTexts(c));
    const TTextSearch search(Sought);
    for (auto _ : State) {
        int kept = 0;
        for (std::size_t r = 0; r < Large; ++r) {
            bool found = false;
            for (std::size_t c = 0; c < columns.size() && !found; ++c)
                found = search.FoundIn(columns[c][r]);
            kept += found;
        }
        benchmark::DoNotOptimize(kept);
    }
}

void BM_Autofit(benchmark::State& State)
{
    for (auto _ : State)
        Grid().FitColumn(LastName);
}

// Each distinct text of the column measured once.
void BM_AutofitBaseline(benchmark::State& State)
{
    std::vector<std::string> texts = ColumnTexts(LastName);
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::vector<QString> distinct;
    for (const std::string& text : texts)
        distinct.push_back(QString::fromStdString(text));
    const QFontMetrics metrics(Grid().Font()->ToQFont());
    for (auto _ : State) {
        int widest = 0;
        for (const QString& text : distinct)
            widest = std::max(widest, metrics.horizontalAdvance(text));
        benchmark::DoNotOptimize(widest);
    }
}

// Full repaints of the grid with tooltips on and off, taken in turns so
// that the machine's changes of speed fall on both alike: the median of
// each, in seconds.
std::pair<double, double> RepaintsWithAndWithoutHints()
{
    Ticksheet::TTicksheet& grid = Grid();
    const TDBGridOptions options = grid.Options();
    std::vector<double> with, without;
    for (int i = 0; i < 600; ++i) {
        const bool hints = i % 2 == 0;
        grid.SetOptions(hints ? options | dgCellHints : options & ~TDBGridOptions(dgCellHints));
        grid.Invalidate();
        const auto start = std::chrono::steady_clock::now();
        grid.Widget()->repaint();
        (hints ? with : without)
            .push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    grid.SetOptions(options);
    const auto median = [](std::vector<double>& Times) {
        std::nth_element(Times.begin(), Times.begin() + Times.size() / 2, Times.end());
        return Times[Times.size() / 2];
    };
    return {median(with), median(without)};
}

BENCHMARK(BM_Sort)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllSorted)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autofit)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutofitBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ReuseFreedMemory();
    QApplication app(argc, argv);
    TCollector collector;
    RunBenchmarks(argc, argv, collector);
    RatioOf(collector, "sort_1m_vs_std_stable_sort", "BM_Sort", "BM_SortBaseline", Large, 2.5);
    RatioOf(collector, "filter_1m_vs_loop", "BM_Filter", "BM_FilterBaseline", Large, 3);
    RatioOf(collector, "autofit_1m_vs_distinct_measure", "BM_Autofit", "BM_AutofitBaseline", Large, 2);
    const auto [with, without] = RepaintsWithAndWithoutHints();
    std::printf("full repaint, median of 300 each: %.3f ms with tooltips, %.3f ms without\n", with * 1e3,
                without * 1e3);
    Ratio("paint_with_tooltips_vs_without", with / without, 1.01);
    return 0;
}
