// Work on a 1920 x 1080 check-box grid of N records, run under callgrind by
// grid_cost.sh, which counts the instructions of MeasuredWork (or of the
// grid's select-all alone):
//
//   GridCost paint|press|scroll|a11y|paint-a11y|press-a11y|select-all N
//
// With every record selected: paint is one full repaint; press a left press
// and release on a visible row's box, with the repaint they cause; scroll
// the cursor's step from the last row shown to the next record, which
// scrolls the grid a row, with its repaint; a11y a
// screen reader's typical burst of questions; paint-a11y a full repaint with
// the grid's accessible interface made and no assistive technology active;
// press-a11y the press with the grid focused and its accessible interface
// made and read as a screen reader reads it (the current cell's and the
// header box's descriptions), to be run with Qt's accessibility bridge
// active and without it (grid_cost.sh does both).
// With none selected: select-all a release over the header box.
#include "GridForm.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QMouseEvent>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Vcl;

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
    if (Work == "scroll") {
        Grid.DataLink()->DataSet()->Next(); // from the last row shown: one row on
        QApplication::processEvents();
        return;
    }
    if (Work == "press" || Work == "press-a11y" || Work == "select-all") {
        const TRect r = Work == "press" ? Grid.CellRect(0, 5) : Grid.CellRect(0, 0);
        const QPointF p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        }
        QApplication::processEvents(); // the repaint they asked for
        return;
    }
    Grid.Invalidate();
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
    if (work != "select-all") {
        TDisableControlsGuard disabled(*ds);
        for (ds->First(); !ds->Eof(); ds->Next())
            grid->SelectedRows()->SetCurrentRowSelected(true);
    }
    ds->First();
    if (work == "scroll")
        ds->MoveBy(grid->VisibleRowCount() - 1);
    grid->Widget()->repaint();
    QApplication::processEvents();
    if (work == "a11y" || work == "paint-a11y")
        QAccessible::queryAccessibleInterface(grid->Widget())->child(0); // made before measuring
    if (work == "press-a11y") {
        grid->SetFocus();
        QApplication::processEvents();
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid->Widget());
        (void)table->focusChild()->text(QAccessible::Description);
        (void)table->child(0)->text(QAccessible::Description);
        std::printf("accessibility %s\n", QAccessible::isActive() ? "active" : "inactive");
    }
    MeasuredWork(work, *grid);
    std::printf("%d selected, %d rows shown\n", grid->SelectedRows()->Count(), grid->RowCount() - 1);
    return 0;
}
