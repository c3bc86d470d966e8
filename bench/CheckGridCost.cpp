// 1,000 setRowChecked calls on a shown 1280 x 800 CheckGrid over a table
// model of N rows, run under callgrind by check_grid_cost.sh, which counts
// the instructions of MeasuredWork:
//
//   CheckGridCost N
//
// The forty rows on screen are ticked first, then 960 rows scattered over
// the rest; the events each call posts are processed after it, so its
// repaints are counted. Exits with 1 when a paint covered as much as half
// the grid.
#include "CheckGrid.h"
#include "TableModel.h"
#include "Ticksheet.h"

#include <QApplication>
#include <QPaintEvent>

#include <cstdio>
#include <cstdlib>

namespace {

// The paints of a widget that covered as much as half of it.
class TFullPaints : public QObject {
public:
    explicit TFullPaints(QWidget* W) : FWidget(W) { W->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* E) override
    {
        if (E->type() != QEvent::Paint)
            return false;
        long area = 0;
        for (const QRect& r : static_cast<QPaintEvent*>(E)->region())
            area += long(r.width()) * r.height();
        if (2 * area >= long(FWidget->width()) * FWidget->height())
            ++Count;
        return false;
    }

private:
    QWidget* FWidget;
};

__attribute__((noinline)) void MeasuredWork(Ticksheet::CheckGrid& Grid, int Rows)
{
    for (int i = 0; i < 40; ++i) {
        Grid.setRowChecked(i, true);
        QApplication::processEvents();
    }
    // 7919 is prime to Rows - 40 at both sizes, so no row comes twice.
    for (int i = 0; i < 960; ++i) {
        Grid.setRowChecked(40 + int(std::int64_t(i) * 7919 % (Rows - 40)), true);
        QApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QApplication app(argc, argv);
    const int rows = std::atoi(argv[1]);
    TTableModel model(rows);
    Ticksheet::CheckGrid grid;
    grid.resize(1280, 800);
    grid.setModel(&model);
    grid.show();
    grid.ticksheet()->Widget()->repaint();
    QApplication::processEvents();
    TFullPaints full(grid.ticksheet()->Widget());
    MeasuredWork(grid, rows);
    std::printf("%d ticked of %d, %d full repaints\n", grid.checkedCount(), rows, full.Count);
    return grid.checkedCount() == 1000 && full.Count == 0 ? 0 : 1;
}
