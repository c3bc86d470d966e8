// The dataset engine beside plain memory operations on the same amount of
// data: opening a packet, selecting every record, summing the selection,
// and what it all keeps resident. Prints one RATIO line per case.
#include "DBClient.h"
#include "Fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

namespace {

const std::string& Data(int N)
{
    static std::map<int, std::string> cache;
    auto& d = cache[N];
    if (d.empty())
        d = GeneratedEmployees(N);
    return d;
}

// An open dataset with a selection list over it.
struct TOpen {
    TComponent Owner{nullptr};
    TClientDataSet* DataSet = new TClientDataSet(&Owner);
    TDataSource* Source = new TDataSource(&Owner);
    TNoGrid Grid;
    TBookmarkList Selection{Grid};

    explicit TOpen(int N)
    {
        DataSet->SetData(Data(N));
        DataSet->Open();
        Source->SetDataSet(DataSet);
        Grid.Link.SetDataSource(Source);
    }

    // As the header box's select-all does it.
    void SelectAll()
    {
        Selection.Clear();
        TDisableControlsGuard disabled(*DataSet);
        for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
            Selection.SetCurrentRowSelected(true);
    }

    double SumSelected()
    {
        TDisableControlsGuard disabled(*DataSet);
        double sum = 0;
        const int count = Selection.Count();
        for (int i = 0; i < count; ++i) {
            DataSet->GotoBookmark(Selection.Items(i));
            sum += DataSet->FieldByName("Salary")->AsFloat();
        }
        return sum;
    }
};

void BM_Open(benchmark::State& State)
{
    const std::string& data = Data(int(State.range(0)));
    for (auto _ : State) {
        TClientDataSet ds(nullptr);
        ds.SetData(data);
        ds.Open();
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}

// The same records as Data(N), built in code.
void BM_Append(benchmark::State& State)
{
    const int n = int(State.range(0));
    for (auto _ : State) {
        TClientDataSet ds(nullptr);
        ds.FieldDefs().Add("EmpNo", ftInteger);
        ds.FieldDefs().Add("LastName", ftString, 20);
        ds.FieldDefs().Add("FirstName", ftString, 15);
        ds.FieldDefs().Add("PhoneExt", ftString, 4);
        ds.FieldDefs().Add("HireDate", ftDateTime);
        ds.FieldDefs().Add("Salary", ftFloat);
        ds.CreateDataSet();
        for (int i = 1; i <= n; ++i)
            ds.AppendRecord({i, "Last" + std::to_string(i), "First" + std::to_string(i),
                             i % 7 == 0 ? TFieldValue() : TFieldValue(std::to_string(i % 1000)),
                             PacketToDateTime(PacketDateTime(1990, 1 + i % 12, 1)), 1000.0 * i + 0.25});
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}

void BM_OpenBaseline(benchmark::State& State)
{
    const std::string& data = Data(int(State.range(0)));
    for (auto _ : State) {
        std::unique_ptr<char[]> copy(new char[data.size()]);
        std::memcpy(copy.get(), data.data(), data.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
}

void BM_SelectAll(benchmark::State& State)
{
    TOpen open(int(State.range(0)));
    for (auto _ : State) {
        open.SelectAll();
        benchmark::DoNotOptimize(open.Selection.Count());
    }
}

void BM_SelectAllBaseline(benchmark::State& State)
{
    const auto n = std::size_t(State.range(0));
    for (auto _ : State) {
        std::vector<std::uint64_t> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_SumSelected(benchmark::State& State)
{
    TOpen open(int(State.range(0)));
    open.SelectAll();
    for (auto _ : State)
        benchmark::DoNotOptimize(open.SumSelected());
}

void BM_SumSelectedBaseline(benchmark::State& State)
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

constexpr int Small = 1'000;
constexpr int Large = 1'000'000;

BENCHMARK(BM_Open)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllBaseline)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumSelected)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumSelectedBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);

// Keeps every run's time per iteration, by name, beside the console output.
class TCollector : public benchmark::ConsoleReporter {
public:
    TCollector() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> Seconds;
    // The best repetition of each: the machine's noise only ever adds time.
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.run_name.str();
            const double seconds = r.GetAdjustedRealTime() / 1e3; // reported in milliseconds
            if (!Seconds.count(name) || seconds < Seconds[name])
                Seconds[name] = seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

void Ratio(const char* Case, double Measured, double Bound)
{
    std::printf("RATIO %s %.3f %g\n", Case, Measured, Bound);
}

} // namespace

int main(int argc, char** argv)
{
    // Five repetitions unless told otherwise; the best of them counts.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char quiet[] = "--benchmark_report_aggregates_only=false";
    args.insert(args.begin() + 1, {repetitions, quiet});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    TCollector collector; // plain text: the RATIO lines follow it
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto& s = collector.Seconds;
    const auto at = [&](const char* Name, int N) { return s[std::string(Name) + "/" + std::to_string(N)]; };

    Ratio("open", at("BM_Open", Large) / at("BM_OpenBaseline", Large), 10);
    Ratio("append_1m_vs_packet_open", at("BM_Append", Large) / at("BM_Open", Large), 3);
    const double smallRatio = at("BM_SelectAll", Small) / at("BM_SelectAllBaseline", Small);
    const double largeRatio = at("BM_SelectAll", Large) / at("BM_SelectAllBaseline", Large);
    Ratio("select_all_1k", smallRatio, 25);
    Ratio("select_all_1m", largeRatio, 25);
    // Growth from 1,000 to 1,000,000 records beside N log N (3,000 here).
    const double growth = at("BM_SelectAll", Large) / at("BM_SelectAll", Small);
    Ratio("select_all_growth_vs_nlogn", growth / (1000.0 * std::log(double(Large)) / std::log(double(Small))), 1);
    Ratio("sum_selected", at("BM_SumSelected", Large) / at("BM_SumSelectedBaseline", Large), 25);

    // Memory: what opening and selecting keep resident.
    const std::string& data = Data(Large);
    const long before = ResidentBytes();
    auto open = std::make_unique<TOpen>(Large);
    const long opened = ResidentBytes();
    open->SelectAll();
    const long selected = ResidentBytes();
    Ratio("memory_open_vs_packet", double(opened - before) / double(data.size()), 1.5);
    Ratio("memory_bytes_per_selected", double(selected - opened) / Large, 8);
    return 0;
}
