// One full repaint of a 1920 x 1080 check-box grid, one left press on a
// data row (with the repaint it causes), or a screen reader's typical burst
// of questions, with every record selected. Run under callgrind by
// grid_cost.sh, which counts the instructions of MeasuredWork alone.
//
//   GridCost paint|press|a11y|paint-a11y N
//
// paint-a11y paints with the grid's accessible interface made and no
// assistive technology active.
#include "GridForm.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QMouseEvent>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The table's row count, the focused cell, its row's box and the header
// box's count, as a screen reader asks when the grid gets the focus.
__attribute__((noinline)) int AccessibleBurst(QAccessibleInterface& Table)
{
    const int rows = Table.tableInterface()->rowCount();
    QAccessibleInterface* focused = Table.focusChild();
    const bool checked = focused->tableCellInterface()->rowHeaderCells().value(0)->state().checked;
    const QString count = Table.child(0)->text(QAccessible::Description);
    return rows + int(checked) + int(count.size());
}

__attribute__((noinline)) void MeasuredWork(const std::string& Work, Ticksheet::TTicksheet& Grid)
{
    QWidget* w = Grid.Widget();
    if (Work == "a11y") {
        std::printf("burst %d\n", AccessibleBurst(*QAccessible::queryAccessibleInterface(w)));
        return;
    }
    if (Work == "press") {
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
    const std::string work = argv[1];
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
    if (work == "a11y" || work == "paint-a11y")
        QAccessible::queryAccessibleInterface(grid->Widget())->child(0); // made before measuring
    MeasuredWork(work, *grid);
    std::printf("%d selected, %d rows shown\n", grid->SelectedRows()->Count(), grid->RowCount() - 1);
    return 0;
}
