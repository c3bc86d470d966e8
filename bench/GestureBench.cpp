// The demo's own gestures on its own window over generated records: a
// release over the header box (select-all), the "Get Salary Sum" button's
// handler with its message box answered at once, and both in a row, beside
// plain memory work on as many values in the same run. Prints one RATIO
// line per case.
#include "DemoForm.h"
#include "Fixtures.h"
#include "Report.h"

#include "Clipbrd.h"

#include <charconv>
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

// Ctrl+C's work with every record ticked: the text and the HTML table
// made and put on the clipboard.
void BM_CopyTicked(benchmark::State& State)
{
    TDemo& demo = DemoOf(int(State.range(0)));
    demo.Unselect();
    demo.ReleaseOverHeader();
    for (auto _ : State)
        demo.Form().DBGrid1->CopyToClipboard();
}

// The copy's text formatted from the generated values into one buffer: the
// numbers by std::to_chars, the dates' twelve texts as the grid shows them.
// Checked once against what the copy put on the clipboard.
void BM_FormatBaseline(benchmark::State& State)
{
    const int n = int(State.range(0));
    TDemo& demo = DemoOf(n);
    std::vector<std::string> dates;
    for (int r = 0; r < 12; ++r)
        dates.push_back(demo.Form().DBGrid1->CellText(r, 4));
    std::string text;
    for (auto _ : State) {
        text = "EmpNo\tLastName\tFirstName\tPhoneExt\tHireDate\tSalary\n";
        char number[32];
        const auto put = [&](auto Value) { text.append(number, std::to_chars(number, number + 32, Value).ptr); };
        for (int i = 1; i <= n; ++i) {
            put(i);
            text += "\tLast";
            put(i);
            text += "\tFirst";
            put(i);
            text += '\t';
            if (i % 7 != 0)
                put(i % 1000);
            text += '\t';
            text += dates[std::size_t(i - 1) % 12];
            text += '\t';
            put(1000.0 * i + 0.25);
            text += '\n';
        }
        benchmark::DoNotOptimize(text.data());
    }
    demo.Unselect();
    demo.ReleaseOverHeader();
    demo.Form().DBGrid1->CopyToClipboard();
    if (Clipboard()->AsText() != text)
        State.SkipWithError("the formatted text is not the copy's");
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
BENCHMARK(BM_CopyTicked)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatBaseline)->Arg(Large)->Unit(benchmark::kMillisecond);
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
    Ratio("select_all_sum_1m_vs_memory", collector.At("BM_SelectAllSum", Large) / (push + indexedSum), 2.5);
    Ratio("select_all_1m", collector.At("BM_SelectAll", Large) / push, 1);
    Ratio("sum_selected", collector.At("BM_Sum", Large) / indexedSum, 4);
    Ratio("copy_ticked_1m_vs_format", collector.At("BM_CopyTicked", Large) / collector.At("BM_FormatBaseline", Large),
          2);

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
