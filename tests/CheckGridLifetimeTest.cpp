// The Qt widget when things happen at awkward moments: the grid destroyed
// with a filter set or from its own signal's handler, a table model that
// resets itself inside a deletion, models that change while they are read,
// handlers that raise or clear themselves, and proxies that split one change
// into several signals.
#include "CheckGrid.h"
#include "GuiHelpers.h"
#include "ModelDataSet.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStandardItemModel>

#include <memory>

using namespace Vcl;
using Ticksheet::CheckGrid;

namespace {

// The model's first column, in the grid's display order.
QList<int> Shown(const CheckGrid& Grid)
{
    QList<int> values;
    TDataSet& ds = *Grid.dataSet();
    for (int i = 0; i < ds.RecordCount(); ++i)
        values.append(Grid.model()->data(Grid.model()->index(ds.StorageIndex(i), 0)).toInt());
    return values;
}

QPoint CellOf(const CheckGrid& Grid, int Col, int Row)
{
    return CellCenter(*Grid.ticksheet(), Col, Row);
}

} // namespace

TEST(CheckGridLifetime, DestroyedWithAFilterSetAfterOrBeforeItsModel)
{
    for (const bool modelFirst : {false, true}) {
        auto model = Numbers(20);
        auto grid = std::make_unique<CheckGrid>();
        grid->setModel(model.get());
        grid->setFilterText("1");
        ASSERT_EQ(grid->dataSet()->RecordCount(), 11);
        if (modelFirst)
            model.reset();
        grid.reset(); // the grid's own model dataset goes before the grid
    }
}

TEST(CheckGridLifetime, ADeletionFromAFilteredTableModelKeepsTheSort)
{
    const QString name = "lifetime_items";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(":memory:");
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)"));
        for (const char* row : {"(1, 'pear')", "(2, 'apple')", "(3, 'fig')", "(4, 'plum')", "(5, 'peach')"})
            ASSERT_TRUE(q.exec(QString("INSERT INTO items VALUES ") + row));
        QSqlTableModel model(nullptr, db);
        model.setTable("items");
        ASSERT_TRUE(model.select());
        CheckGrid grid;
        grid.resize(400, 300);
        grid.show();
        grid.setModel(&model);
        grid.setDeletionEnabled(true);
        grid.sortByColumn(1, Qt::DescendingOrder);
        grid.setFilterText("p"); // plum, pear, peach, apple
        ASSERT_EQ(Shown(grid), (QList<int>{4, 1, 5, 2}));
        grid.setCurrentRow(0); // pear
        QWidget* w = grid.ticksheet()->Widget();

        // Nothing ticked: Ctrl+Delete deletes the current record. The model
        // keeps blank rows for deleted ones until it selects again.
        const auto deleteAndSelect = [&] {
            AnswerBoxes([&] { Key(w, Qt::Key_Delete, Qt::ControlModifier); });
            ASSERT_TRUE(model.select());
        };
        deleteAndSelect();
        EXPECT_EQ(model.rowCount(), 4);
        EXPECT_EQ(Shown(grid), (QList<int>{4, 5, 2})) << "sorted and filtered as before";
        EXPECT_EQ(grid.dataSet()->SortField(), 1);
        EXPECT_TRUE(grid.dataSet()->SortDescending());

        // The last one the filter shows.
        grid.setFilterText("fig");
        ASSERT_EQ(grid.dataSet()->RecordCount(), 1);
        deleteAndSelect();
        EXPECT_EQ(model.rowCount(), 3);
        EXPECT_EQ(grid.dataSet()->RecordCount(), 0);
        EXPECT_EQ(grid.currentRow(), -1);

        grid.setFilterText({});
        grid.setRowChecked(0, true);
        grid.setRowChecked(2, true);
        deleteAndSelect();
        EXPECT_EQ(Shown(grid), (QList<int>{4})) << "plum";
        EXPECT_EQ(grid.dataSet()->SortField(), 1);
    }
    QSqlDatabase::removeDatabase(name);
}

// A model that adds rows at its end the first times its last row is read,
// as a model that loads more as it is shown might.
class TGrowingModel : public QStandardItemModel {
public:
    explicit TGrowingModel(int Rows, int Growths) : QStandardItemModel(Rows, 1), FGrowths(Growths)
    {
        for (int r = 0; r < Rows; ++r)
            setData(index(r, 0), Rows - r);
    }
    QVariant data(const QModelIndex& Index, int Role) const override
    {
        if (Index.row() == rowCount() - 1 && FGrowths > 0) {
            --FGrowths;
            auto* self = const_cast<TGrowingModel*>(this);
            const int rows = rowCount();
            self->insertRows(rows, 3);
            for (int r = rows; r < rows + 3; ++r)
                self->setData(self->index(r, 0), 100 + r);
        }
        return QStandardItemModel::data(Index, Role);
    }

private:
    mutable int FGrowths;
};

TEST(CheckGridLifetime, AModelThatGrowsWhileItIsReadIsShownWhole)
{
    TGrowingModel model(5, 4);
    CheckGrid grid;
    grid.resize(400, 300);
    grid.show();
    grid.setModel(&model);
    grid.sortByColumn(0, Qt::AscendingOrder);
    grid.setFilterText("1");
    grid.setFilterText({});
    model.insertRow(model.rowCount()); // at the end of what the grid saw, and of what it did not
    model.setData(model.index(model.rowCount() - 1, 0), 0);
    grid.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(grid.dataSet()->RecordCount(), model.rowCount());
    QList<int> values = Shown(grid);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    grid.checkAll();
    EXPECT_EQ(grid.checkedCount(), model.rowCount());
}

TEST(CheckGridLifetime, ItsOwnHandlerMayDestroyIt)
{
    auto model = Numbers(10);
    const std::function<void(CheckGrid*)> acts[] = {
        [](CheckGrid* g) { Click(g->ticksheet()->Widget(), CellOf(*g, 0, 3)); },
        [](CheckGrid* g) { Key(g->ticksheet()->Widget(), Qt::Key_Space); },
        [](CheckGrid* g) { g->setRowChecked(4, true); },
        [](CheckGrid* g) { g->checkAll(); },
    };
    for (const auto& act : acts) {
        QPointer<CheckGrid> grid = new CheckGrid;
        grid->resize(400, 300);
        grid->show();
        grid->setModel(model.get());
        QObject::connect(grid, &CheckGrid::checkedRowsChanged, grid, [&] { delete grid; });
        act(grid);
        EXPECT_TRUE(grid.isNull());
        QApplication::processEvents();
    }
    model->removeRow(0);
}

TEST(CheckGridLifetime, AHandlerThatRaisesDuringAModelsRemovalIsReported)
{
    auto model = Numbers(10);
    CheckGrid grid;
    grid.setModel(model.get());
    grid.setRowChecked(2, true);
    QObject::connect(&grid, &CheckGrid::checkedRowsChanged, [] { throw EDatabaseError("the handler failed"); });
    std::vector<std::string> reported;
    const TFinally restored([previous = SetEventExceptionHandler([&](const std::exception& E) {
                                 reported.push_back(E.what());
                             })] { SetEventExceptionHandler(previous); });
    model->removeRow(2);
    EXPECT_EQ(reported, (std::vector<std::string>{"the handler failed"}));
    EXPECT_EQ(grid.checkedCount(), 0);
    EXPECT_EQ(grid.dataSet()->RecordCount(), 9);
}

TEST(CheckGridLifetime, ARemovalThroughASortedProxyIsToldOnce)
{
    auto model = Numbers(10);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.sort(0, Qt::DescendingOrder);
    CheckGrid grid;
    grid.setModel(&proxy);
    // The source's rows 2 to 6 are the proxy's 3 to 7; with 5 moved to the top
    // the removal reaches the proxy as two.
    model->setData(model->index(4, 0), 100);
    for (int row = 0; row < proxy.rowCount(); ++row)
        grid.setRowChecked(row, true);
    QSignalSpy ticks(&grid, &CheckGrid::checkedRowsChanged);
    QSignalSpy removals(&proxy, &QAbstractItemModel::rowsRemoved);
    model->removeRows(2, 5);
    ASSERT_EQ(removals.count(), 2);
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(grid.checkedCount(), 5);
}

// A model that resets itself as it removes rows.
class TResettingModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    bool removeRows(int Row, int Count, const QModelIndex& Parent) override
    {
        beginResetModel();
        bool removed;
        {
            const QSignalBlocker quiet(this);
            removed = QStandardItemModel::removeRows(Row, Count, Parent);
        }
        endResetModel();
        return removed;
    }
};

TEST(CheckGridLifetime, AModelThatResetsAsItRemovesARowIsShownAnew)
{
    TResettingModel model(0, 1);
    for (int n = 1; n <= 6; ++n)
        model.appendRow(new QStandardItem(QString::number(7 * n)));
    CheckGrid grid;
    grid.resize(400, 300);
    grid.show();
    grid.setModel(&model);
    grid.setDeletionEnabled(true);
    grid.setFilterText("2"); // 42, 28, 21
    grid.sortByColumn(0, Qt::DescendingOrder);
    grid.setRowChecked(2, true);
    grid.setRowChecked(5, true);
    std::vector<std::string> reported;
    const TFinally restored([previous = SetEventExceptionHandler([&](const std::exception& E) {
                                 reported.push_back(E.what());
                             })] { SetEventExceptionHandler(previous); });
    AnswerBoxes([&] { Key(grid.ticksheet()->Widget(), Qt::Key_Delete, Qt::ControlModifier); });
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(model.rowCount(), 4) << "rows 5 and 2, each with a reset";
    EXPECT_EQ(Shown(grid), (QList<int>{28})) << "filtered and sorted as before";
    EXPECT_EQ(grid.checkedCount(), 0);
}
