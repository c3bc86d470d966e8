// CheckGrid over a program's own table model of 1,000,000 rows: ticking
// every row and summing a column of the ticked rows the way a Qt program
// does, beside the plain loop over the model that sums the same rows; and
// reading every ticked row's number, beside copying as many ints. Prints
// RATIO lines.
#include "CheckGrid.h"
#include "Report.h"
#include "TableModel.h"

#include <QApplication>
#include <QList>

#include <numeric>

namespace {

constexpr int Large = 1'000'000;

TTableModel* Model = nullptr;
Ticksheet::CheckGrid* Grid = nullptr;

// The sum of the amounts of the ticked rows, as a program reads them.
double TickedSum()
{
    double sum = 0;
    for (int row : Grid->checkedRows())
        sum += Model->data(Model->index(row, 1)).toDouble();
    return sum;
}

double ExpectedSum()
{
    double sum = 0;
    for (int r = 0; r < Large; ++r)
        sum += Model->Amount(r);
    return sum;
}

void BM_CheckAllSum(benchmark::State& State)
{
    const double expected = ExpectedSum();
    double sum = 0;
    for (auto _ : State) {
        State.PauseTiming();
        Grid->clearChecks();
        State.ResumeTiming();
        Grid->checkAll();
        sum = TickedSum();
    }
    if (sum != expected || Grid->checkedCount() != Large)
        State.SkipWithError("the ticks or the sum came out wrong");
}

// The same rows' amounts through the model, with no grid.
void BM_ModelLoop(benchmark::State& State)
{
    for (auto _ : State) {
        double sum = 0;
        for (int r = 0; r < Large; ++r)
            sum += Model->data(Model->index(r, 1)).toDouble();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_CheckedRows(benchmark::State& State)
{
    Grid->checkAll();
    for (auto _ : State) {
        const QList<int> rows = Grid->checkedRows();
        benchmark::DoNotOptimize(rows.constData());
        if (rows.size() != Large || rows.back() != Large - 1)
            State.SkipWithError("not every row came back");
    }
}

void BM_CopyInts(benchmark::State& State)
{
    std::vector<int> source(Large);
    std::iota(source.begin(), source.end(), 0);
    for (auto _ : State) {
        const QList<int> copy(source.begin(), source.end());
        benchmark::DoNotOptimize(copy.constData());
    }
}

BENCHMARK(BM_CheckAllSum)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoop)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckedRows)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyInts)->Arg(Large)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ReuseFreedMemory();
    QApplication app(argc, argv);
    TTableModel model(Large);
    Ticksheet::CheckGrid grid;
    grid.resize(1280, 800);
    grid.setModel(&model);
    grid.show();
    QApplication::processEvents();
    Model = &model;
    Grid = &grid;
    TCollector collector;
    RunBenchmarks(argc, argv, collector);
    Ratio("model_sum_1m_vs_model_loop", collector.At("BM_CheckAllSum", Large) / collector.At("BM_ModelLoop", Large),
          1.1);
    Ratio("checked_rows_1m_vs_copy", collector.At("BM_CheckedRows", Large) / collector.At("BM_CopyInts", Large), 3);
    return 0;
}
