// Repaints of the demo's window at 1,000,000 records, 1280 x 800, beside a
// QTableView showing the same cells in rows as high: a full repaint after
// moving a page on to rows not drawn before, and a full repaint of the
// same rows again. The kinds are taken in turns, so that the machine's
// changes of speed fall on all alike; each figure is a median. Prints
// RATIO lines.
#include "DemoForm.h"
#include "EmployeeTable.h"
#include "Report.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace Vcl;

namespace {

constexpr int Large = 1'000'000;
constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Rounds = 200;

double Seconds(const std::function<void()>& Work)
{
    const auto start = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double>& Times)
{
    std::nth_element(Times.begin(), Times.begin() + std::ptrdiff_t(Times.size() / 2), Times.end());
    return Times[Times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TDemo demo(Large, Width, Height);
    Ticksheet::TTicksheet& grid = *demo.Form().DBGrid1;
    TDataSet& ds = *demo.Form().ClientDataSet1;
    QWidget* ours = grid.Widget();
    TEmployeeTable table(Large, Width, Height);
    QScrollBar& bar = *table.View.verticalScrollBar();
    const int page = grid.VisibleRowCount();
    // Qt's rows as high as ours, their grid line included, so that both
    // sides paint as many rows.
    QHeaderView& rows = *table.View.verticalHeader();
    rows.setMinimumSectionSize(1);
    rows.setDefaultSectionSize(grid.DefaultRowHeight() + 1);
    table.View.viewport()->repaint();
    const int qtPage = table.View.rowAt(table.View.viewport()->height() - 1) - table.View.rowAt(0);
    if (qtPage < page || qtPage > page + 1)
        return 1; // the sides show different numbers of rows

    // Ours moves the cursor a page on, which scrolls the grid to the next
    // page; Qt's view moves its scroll bar as far.
    std::vector<double> oursNew, oursSame, qtNew, qtSame;
    for (int i = 0; i < Rounds; ++i) {
        oursNew.push_back(Seconds([&] {
            ds.MoveBy(page);
            ours->repaint();
        }));
        oursSame.push_back(Seconds([&] {
            grid.Invalidate();
            ours->repaint();
        }));
        qtNew.push_back(Seconds([&] {
            bar.setValue(bar.value() + page);
            table.View.viewport()->repaint();
        }));
        qtSame.push_back(Seconds([&] {
            table.View.viewport()->update();
            table.View.viewport()->repaint();
        }));
    }
    if (ds.RecNo() < Rounds * page || bar.value() < Rounds * page)
        return 1; // a side did not move on
    const double on = Median(oursNew), again = Median(oursSame), qtOn = Median(qtNew), qtAgain = Median(qtSame);
    std::printf("full repaint at %d records, %d x %d, %d rows of %d pixels shown, median of %d: ours %.3f ms on new "
                "rows, %.3f ms on the same; QTableView %.3f ms on new rows, %.3f ms on the same\n",
                Large, Width, Height, page, grid.DefaultRowHeight() + 1, Rounds, on * 1e3, again * 1e3, qtOn * 1e3,
                qtAgain * 1e3);
    Ratio("paint_new_rows_vs_same_rows", on / again, 1.5);
    Ratio("paint_new_rows_ours_vs_qtableview", on / qtOn, 0.25);
    return 0;
}
