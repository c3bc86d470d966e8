// CheckGrid over a program's own table model of 1,000,000 rows: ticking
// every row and summing a column of the ticked rows the way a Qt program
// does, beside the plain loop over the model that sums the same rows;
// reading every ticked row's number, beside copying as many ints; fitting
// a column to its texts at 1,000,000 rows, beside the same at 10,000; the
// CPU a change of an off-screen row's value costs, beside a QTableView's;
// and rows prepended at 1,000 a second, beside a QTableView. Prints RATIO
// lines.
#include "CheckGrid.h"
#include "Report.h"
#include "TableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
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

// resizeColumnToContents() on the text column of a grid of Rows rows.
void BM_FitColumn(benchmark::State& State)
{
    TTableModel model(int(State.range(0)));
    Ticksheet::CheckGrid grid;
    grid.resize(1280, 800);
    grid.setModel(&model);
    grid.show();
    QApplication::processEvents();
    for (auto _ : State) {
        State.PauseTiming();
        grid.setColumnWidth(2, 10);
        State.ResumeTiming();
        grid.resizeColumnToContents(2);
    }
    if (grid.columnWidth(2) <= 10)
        State.SkipWithError("the column was not fitted");
}

// The least CPU seconds, of five rounds, that a change of the amount of a
// row far below the shown ones costs, with the events it causes handled.
double ChangeCost(TTableModel& M)
{
    constexpr int Changes = 2000;
    double least = 1e9;
    for (int round = 0; round < 5; ++round) {
        const std::clock_t start = std::clock();
        for (int i = 0; i < Changes; ++i) {
            M.SetAmount(Large / 2, i + 0.5);
            QApplication::processEvents();
        }
        least = std::min(least, double(std::clock() - start) / CLOCKS_PER_SEC / Changes);
    }
    return least;
}

// Rows prepended to M for two seconds by a timer asking for one every
// millisecond, the view repainting as it goes: prepends a second. Without
// M, the timer's own ticks a second, with nothing to do.
double PrependRate(TTableModel* M)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int prepended = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (M)
            M->Prepend();
        ++prepended;
    });
    QElapsedTimer clock;
    clock.start();
    timer.start(1);
    while (clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return prepended / (double(clock.elapsed()) / 1000);
}

BENCHMARK(BM_CheckAllSum)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoop)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckedRows)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyInts)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitColumn)->Arg(10'000)->Arg(Large)->Unit(benchmark::kMillisecond);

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
    Ratio("fit_column_1m_vs_10k", collector.At("BM_FitColumn", Large) / collector.At("BM_FitColumn", 10'000), 1.5);

    TTableModel qtModel(Large);
    QTableView view;
    view.resize(1280, 800);
    view.setModel(&qtModel);
    view.show();
    QApplication::processEvents();
    const double ours = ChangeCost(model), qt = ChangeCost(qtModel);
    std::printf("a change of an off-screen row: ours %.2f us of CPU, QTableView %.2f us\n", ours * 1e6, qt * 1e6);
    Ratio("set_row_data_changed_offscreen_vs_qtableview", ours / qt, 2);

    // Prepends to a table of 10,000 rows, each side on its own.
    TTableModel oursPrepended(10'000), qtPrepended(10'000);
    grid.setModel(&oursPrepended);
    view.setModel(&qtPrepended);
    QApplication::processEvents();
    const double oursRate = PrependRate(&oursPrepended), qtRate = PrependRate(&qtPrepended);
    const double ticks = PrependRate(nullptr);
    std::printf("rows prepended at 1,000 a second asked: ours %.0f a second, QTableView %.0f, the timer alone %.0f\n",
                oursRate, qtRate, ticks);
    std::printf("RATIO prepend_rate_ours_vs_qtableview %.3f -\n", oursRate / qtRate);
    // Kept up with: the timer ticks with nothing to do at most a twentieth
    // more often than it prepends a row to the grid's model.
    Ratio("prepend_timer_alone_vs_ours", ticks / oursRate, 1.05);
    return 0;
}
