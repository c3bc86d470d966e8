// The dataset engine beside plain memory operations on the same amount of
// data: opening a packet of 1,000,000 and of 10,000,000 records, building
// the same records in code, and what an open dataset keeps resident.
// Prints one RATIO line per case.
#include "DBClient.h"
#include "Fixtures.h"
#include "Report.h"
#include "SampleData.h"

#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>

using namespace Vcl;

namespace {

constexpr int Large = 1'000'000;
constexpr int Huge = 10'000'000;

const std::string& Data(int N)
{
    static std::map<int, std::string> cache;
    auto& d = cache[N];
    if (d.empty())
        d = GeneratedEmployees(N);
    return d;
}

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

BENCHMARK(BM_Open)->Arg(Large)->Arg(Huge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBaseline)->Arg(Large)->Arg(Huge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append)->Arg(Large)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Both sides of each comparison in the same state of the allocator: at
    // 1,000,000 records reusing memory it holds, at 10,000,000 (above the
    // threshold) fresh pages for both.
    ReuseFreedMemory();
    TCollector collector;
    RunBenchmarks(argc, argv, collector);
    Ratio("open", collector.At("BM_Open", Large) / collector.At("BM_OpenBaseline", Large), 10);
    Ratio("open_10m", collector.At("BM_Open", Huge) / collector.At("BM_OpenBaseline", Huge), 10);
    Ratio("append_1m_vs_packet_open", collector.At("BM_Append", Large) / collector.At("BM_Open", Large), 3);

    // What an open dataset of 10,000,000 records keeps resident, in memory
    // not resident before.
    const std::string& data = Data(Huge);
    malloc_trim(0);
    const long before = ResidentBytes();
    auto ds = std::make_unique<TClientDataSet>(nullptr);
    ds->SetData(data);
    ds->Open();
    Ratio("memory_open_vs_packet", double(ResidentBytes() - before) / double(data.size()), 1.5);
    return 0;
}
