// Reading a big table in the viewer's ways, on the demo's window over a
// million generated records: a find that meets no cell, a column's filter,
// and a column's summary; each beside the least work that gives the same
// answer, in the same run. Prints one RATIO line per case.
#include "ColumnSummary.h"
#include "DemoForm.h"
#include "FindBar.h"
#include "Report.h"

#include <unordered_map>

using namespace Vcl;

namespace {

constexpr int Large = 1'000'000;
constexpr int LastName = 1; // its texts are all distinct: "Last1", "Last2", ...
constexpr int Salary = 5;
const char* const Sought = "st12";
const char* const Missing = "nowhere";

TDemo& Demo()
{
    static TDemo* demo = nullptr;
    if (!demo)
        demo = new TDemo(Large, 1280, 800); // lives as long as the application
    return *demo;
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

// Every cell looked at: the text is in none.
void BM_FindMissing(benchmark::State& State)
{
    Grid(); // the demo's window made before the timing
    for (auto _ : State)
        if (Ticksheet::FindCell(Grid(), Missing, false).Record >= 0)
            State.SkipWithError("found what no cell holds");
}

// The same test on every cell's text, made beforehand.
void BM_FindMissingBaseline(benchmark::State& State)
{
    std::vector<std::vector<std::string>> columns;
    for (int c = 0; c < Grid().ColumnCount(); ++c)
        columns.push_back(ColumnTexts(c));
    const TTextSearch search(Missing);
    for (auto _ : State) {
        bool found = false;
        for (std::size_t r = 0; r < Large && !found; ++r)
            for (std::size_t c = 0; c < columns.size() && !found; ++c)
                found = search.FoundIn(columns[c][r]);
        benchmark::DoNotOptimize(found);
    }
}

void BM_ColumnFilter(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        Grid().ClearColumnFilters();
        State.ResumeTiming();
        Grid().SetColumnFilter(LastName, Sought);
    }
    if (Grid().AccessibleRecordCount() != 11111) // 12, 120 to 129, 1200 to 1299, ...
        State.SkipWithError("the filter came out wrong");
    Grid().ClearColumnFilters();
}

// The same test on the column's texts, made beforehand.
void BM_ColumnFilterBaseline(benchmark::State& State)
{
    const std::vector<std::string> texts = ColumnTexts(LastName);
    const TTextSearch search(Sought);
    for (auto _ : State) {
        int kept = 0;
        for (const std::string& text : texts)
            kept += search.FoundIn(text);
        benchmark::DoNotOptimize(kept);
    }
}

void BM_Summary(benchmark::State& State)
{
    for (auto _ : State) {
        const Ticksheet::TColumnSummary summary = Ticksheet::SummarizeColumn(Grid(), Salary);
        if (summary.Rows != Large || summary.Sum.empty())
            State.SkipWithError("the summary came out wrong");
        benchmark::DoNotOptimize(summary.Values.data());
    }
}

// The column's texts, made beforehand, counted in a hash map with their
// rows, and its values summed.
void BM_SummaryBaseline(benchmark::State& State)
{
    const std::vector<std::string> texts = ColumnTexts(Salary);
    TDataSet& ds = *Grid().DataLink()->DataSet();
    std::vector<double> values;
    values.reserve(Large);
    for (ds.First(); !ds.Eof(); ds.Next())
        values.push_back(ds.FieldByName("Salary")->AsFloat());
    ds.First();
    for (auto _ : State) {
        std::unordered_map<std::string_view, std::vector<int>> rows;
        double sum = 0;
        for (int r = 0; r < Large; ++r) {
            rows[texts[std::size_t(r)]].push_back(r);
            sum += values[std::size_t(r)];
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(rows.size());
    }
}

BENCHMARK(BM_FindMissing)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMissingBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnFilter)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnFilterBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ReuseFreedMemory();
    QApplication app(argc, argv);
    TCollector collector;
    RunBenchmarks(argc, argv, collector);
    RatioOf(collector, "find_missing_1m_vs_loop", "BM_FindMissing", "BM_FindMissingBaseline", Large, 3);
    RatioOf(collector, "column_filter_1m_vs_loop", "BM_ColumnFilter", "BM_ColumnFilterBaseline", Large, 3);
    RatioOf(collector, "column_summary_1m_vs_hash_count", "BM_Summary", "BM_SummaryBaseline", Large, 3);
    return 0;
}
