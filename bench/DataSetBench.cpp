// The dataset engine beside plain memory operations on the same amount of
// data: opening a packet of 1,000,000 and of 10,000,000 records, building
// the same records in code from values made beforehand, deleting a tenth
// of 1,000,000 records, and what an open dataset keeps resident. Prints one
// RATIO line per case.
#include "BookmarkList.h"
#include "DBClient.h"
#include "Fixtures.h"
#include "Report.h"
#include "SampleData.h"

#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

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

// The values of the records of Data(N), one vector a record, made once:
// the timing is of the library's work alone.
const std::vector<std::vector<TFieldValue>>& Values(int N)
{
    static std::map<int, std::vector<std::vector<TFieldValue>>> cache;
    auto& rows = cache[N];
    if (rows.empty()) {
        rows.reserve(std::size_t(N));
        for (int i = 1; i <= N; ++i)
            rows.push_back({i, "Last" + std::to_string(i), "First" + std::to_string(i),
                            i % 7 == 0 ? TFieldValue() : TFieldValue(std::to_string(i % 1000)),
                            PacketToDateTime(PacketDateTime(1990, 1 + i % 12, 1)), 1000.0 * i + 0.25});
    }
    return rows;
}

// The same records as Data(N), built in code from their values.
void BM_Append(benchmark::State& State)
{
    const auto& rows = Values(int(State.range(0)));
    for (auto _ : State) {
        TClientDataSet ds(nullptr);
        ds.FieldDefs().Add("EmpNo", ftInteger);
        ds.FieldDefs().Add("LastName", ftString, 20);
        ds.FieldDefs().Add("FirstName", ftString, 15);
        ds.FieldDefs().Add("PhoneExt", ftString, 4);
        ds.FieldDefs().Add("HireDate", ftDateTime);
        ds.FieldDefs().Add("Salary", ftFloat);
        ds.CreateDataSet();
        for (const std::vector<TFieldValue>& row : rows)
            ds.AppendRecord(row);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}

// A selection of its own, as a grid's.
struct TQuietOwner : IBookmarkListOwner {
    void InvalidateRecord(int) override {}
    void InvalidateAll() override {}
    void SelectionChanged(int) override {}
};

// The records of Data(N) sorted by salary, highest first, and every Step-th
// of the storage's ticked: scattered over the sorted order.
struct TTickedRecords {
    TTickedRecords(int N, int Step)
    {
        Records.SetData(Data(N));
        Records.Open();
        Records.SetSort(Records.FieldByName("Salary")->Index(), true);
        Source.SetDataSet(&Records);
        Link.SetDataSource(&Source);
        for (int s = 0; s < N; s += Step)
            Ticked.SetSelected(Records.StorageBookmark(s), true);
    }
    ~TTickedRecords() { Link.SetDataSource(nullptr); }

    TClientDataSet Records{nullptr};
    TDataSource Source{nullptr};
    TDataLink Link;
    TQuietOwner Quiet;
    TBookmarkList Ticked{Quiet, Link};
};

// Every tenth record deleted, as a grid's Ctrl+Delete deletes its ticked
// records (after the confirmation).
void BM_DeleteScattered(benchmark::State& State)
{
    const int n = int(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        auto records = std::make_unique<TTickedRecords>(n, 10);
        State.ResumeTiming();
        records->Ticked.Delete();
        State.PauseTiming();
        if (records->Records.RecordCount() != n - n / 10)
            State.SkipWithError("the records were not deleted");
        records.reset();
        State.ResumeTiming();
    }
}

// The same records' indexes erased from a vector of them all.
void BM_DeleteScatteredBaseline(benchmark::State& State)
{
    const int n = int(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        std::vector<int> indexes(static_cast<std::size_t>(n));
        std::iota(indexes.begin(), indexes.end(), 0);
        State.ResumeTiming();
        std::erase_if(indexes, [](int I) { return I % 10 == 0; });
        benchmark::DoNotOptimize(indexes.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Open)->Arg(Large)->Arg(Huge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBaseline)->Arg(Large)->Arg(Huge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteScattered)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteScatteredBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);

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
    Ratio("delete_scattered_100k_of_1m_vs_copy",
          collector.At("BM_DeleteScattered", Large) / collector.At("BM_DeleteScatteredBaseline", Large), 20);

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
