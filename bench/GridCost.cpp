// One full repaint of a 1920 x 1080 check-box grid, or one left press on a
// data row (with the repaint it causes), with every record selected. Run
// under callgrind by grid_cost.sh, which counts the instructions of
// MeasuredWork alone.
//
//   GridCost paint|press N
#include "GridForm.h"

#include <QApplication>
#include <QMouseEvent>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

__attribute__((noinline)) void MeasuredWork(bool Press, Ticksheet::TTicksheet& Grid)
{
    QWidget* w = Grid.Widget();
    if (Press) {
        const TRect r = Grid.CellRect(2, 5);
        const QPointF p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    } else {
        Grid.Invalidate();
    }
    w->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    const bool press = std::string(argv[1]) == "press";
    const int n = std::atoi(argv[2]);

    TGridForm window(n, 1920, 1080);
    TClientDataSet* ds = window.DataSet;
    Ticksheet::TTicksheet* grid = window.Grid;
    {
        TDisableControlsGuard disabled(*ds);
        for (ds->First(); !ds->Eof(); ds->Next())
            grid->SelectedRows()->SetCurrentRowSelected(true);
    }
    ds->First();
    grid->Widget()->repaint();
    MeasuredWork(press, *grid);
    std::printf("%d selected, %d rows shown\n", grid->SelectedRows()->Count(), grid->RowCount() - 1);
    return 0;
}
