// CheckGrid as a Qt item view: bad calls warn instead of raising, deletion
// through the model, the item view's signals and geometry, the columns'
// state, and the model's roles painted and bound.
#include "CheckGrid.h"
#include "Connection.h"
#include "GuiHelpers.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStandardItemModel>

#include <functional>

using Ticksheet::CheckGrid;
using Ticksheet::TTicksheet;

namespace {

// The warnings Qt's message handler gets while it lives.
class TWarnings {
public:
    // Installs Handle and keeps the handler it replaced, so the destructor can put it back.
    // Current points at this object because a Qt message handler is a plain function pointer with
    // no context argument, and the static Handle needs to know where to store messages. Only the
    // latest instance is reachable through Current.
    TWarnings() : FPrevious(qInstallMessageHandler(&TWarnings::Handle)) { Current = this; }
    ~TWarnings()
    {
        // Restores the previous handler before clearing Current, so no message can reach Handle
        // once Current is null.
        qInstallMessageHandler(FPrevious);
        Current = nullptr;
    }
    QStringList Messages;

private:
    // Only warnings are kept. Every other message type is dropped here and is not passed on to the
    // previous handler, so while a TWarnings lives nothing reaches the usual output.
    static void Handle(QtMsgType Type, const QMessageLogContext&, const QString& Message)
    {
        if (Type == QtWarningMsg && Current)
            Current->Messages.push_back(Message);
    }
    // Static, so the function-pointer handler can reach the live instance. It is null while no
    // TWarnings exists.
    static inline TWarnings* Current = nullptr;
    QtMessageHandler FPrevious;
};

// A shown grid over a model of Rows rows of "No" and "Name".
struct TFace {
    // Model is declared before Grid, so it is built first and destroyed last. The grid therefore
    // never outlives the model it shows.
    explicit TFace(int Rows = 40) : Model(Numbers(Rows))
    {
        // A fixed size gives the view a known viewport, which later geometry checks and scrolling
        // expectations depend on.
        Grid.resize(400, 300);
        Grid.setModel(Model.get());
        Grid.show();
        // Paints at once, so geometry queries and grabs in the tests come after a full layout.
        Grid.ticksheet()->Widget()->repaint();
    }
    QWidget* W() const { return Grid.ticksheet()->Widget(); }
    // The centre of the model's cell (row in view), in the inner widget's coordinates.
    QPoint At(int Row, int Column) const
    {
        // visualRect is in the grid's own coordinates. Mouse events are sent to the inner widget,
        // so the centre is mapped into that widget.
        return W()->mapFrom(&Grid, Grid.visualRect(Model->index(Row, Column)).center());
    }

    std::unique_ptr<QStandardItemModel> Model;
    CheckGrid Grid;
};

// What a bad call must leave as it was.
struct TSeen {
    QList<int> Ticked;
    // The current row, as currentRow() returns it.
    int Current;
    // The column of the sort indicator, as sortIndicatorSection() returns it.
    int Sorted;
    // The widths of the model's two columns.
    std::vector<int> Widths;
    // The defaulted equality compares all four fields, so a single check catches a change to any
    // of them.
    friend bool operator==(const TSeen&, const TSeen&) = default;
};

TSeen Seen(const CheckGrid& G)
{
    // Only columns 0 and 1 are measured, because the TFace models have two columns ("No" and
    // "Name").
    TSeen s{G.checkedRows(), G.currentRow(), G.sortIndicatorSection(), {}};
    for (int c = 0; c < 2; ++c)
        s.Widths.push_back(G.columnWidth(c));
    return s;
}

} // namespace

TEST(CheckGridFace, BadCallsWarnAndChangeNothing)
{
    // A second model whose indexes belong to no grid. It feeds the cases that pass a foreign
    // index.
    QStandardItemModel other(3, 2);
    // Each call is out of range for a three-row, two-column model. Rows run 0 to 2 and columns 0
    // to 1, so row 3, columns 2, 5 and 9, and negative values are all invalid.
    const std::pair<const char*, std::function<void(CheckGrid&)>> cases[] = {
        {"tick a row past the end", [](CheckGrid& G) { G.setRowChecked(7, true); }},
        {"tick row -1", [](CheckGrid& G) { G.setRowChecked(-1, true); }},
        {"make row 3 current", [](CheckGrid& G) { G.setCurrentRow(3); }},
        {"currentRow property, as a .ui file sets it", [](CheckGrid& G) { G.setProperty("currentRow", 3); }},
        {"sort by column 5", [](CheckGrid& G) { G.sortByColumn(5, Qt::AscendingOrder); }},
        {"sort indicator on column -2", [](CheckGrid& G) { G.setSortIndicator(-2, Qt::DescendingOrder); }},
        {"hide column 9", [](CheckGrid& G) { G.setColumnHidden(9, true); }},
        {"width of column -1", [](CheckGrid& G) { G.setColumnWidth(-1, 50); }},
        {"fit column 2", [](CheckGrid& G) { G.resizeColumnToContents(2); }},
        {"current index of another model", [&](CheckGrid& G) { G.setCurrentIndex(other.index(1, 1)); }},
        {"invalid current index", [](CheckGrid& G) { G.setCurrentIndex({}); }},
        {"scroll to another model's index", [&](CheckGrid& G) { G.scrollTo(other.index(2, 0)); }},
        {"bind ticks to column 4", [](CheckGrid& G) { G.setCheckStateColumn(4); }},
        {"restore a state that is not one", [](CheckGrid& G) { G.restoreState("no state"); }},
    };
    // A fresh three-row face for each case, so a call that did change state cannot leak into the
    // next one.
    for (const auto& [name, call] : cases) {
        TFace f(3);
        // Ticks and the current row are set away from their starting values, so a bad call that
        // reset them would show up in TSeen.
        f.Grid.setRowChecked(1, true);
        f.Grid.setCurrentRow(2);
        const TSeen before = Seen(f.Grid);
        // Created after the setup, so only warnings raised by the bad call itself are counted.
        // Exactly one is expected.
        TWarnings warnings;
        EXPECT_NO_THROW(call(f.Grid)) << name;
        EXPECT_EQ(warnings.Messages.size(), 1) << name << ": " << warnings.Messages.join(" / ").toStdString();
        EXPECT_TRUE(Seen(f.Grid) == before) << name;
    }
    // Without a model: the same calls warn too.
    CheckGrid empty;
    // With no model every row and column is out of range: three calls give three warnings.
    TWarnings warnings;
    EXPECT_NO_THROW(empty.setRowChecked(0, true));
    EXPECT_NO_THROW(empty.setCurrentRow(0));
    EXPECT_NO_THROW(empty.sortByColumn(0, Qt::AscendingOrder));
    EXPECT_EQ(warnings.Messages.size(), 3);
}

TEST(CheckGridFace, CtrlDeleteRemovesModelRowsOnlyWhenEnabledAndNotVetoed)
{
    // Ten rows. Column 1 holds "Item 1" to "Item 10", so model row r reads "Item r+1".
    TFace f(10);
    for (int r : {2, 3, 4, 7})
        f.Grid.setRowChecked(r, true);
    QSignalSpy asked(&f.Grid, &CheckGrid::deletionRequested);
    // Deletion is off, so Ctrl+Delete must neither remove rows nor emit deletionRequested.
    Key(f.W(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(f.Model->rowCount(), 10) << "off by default";
    EXPECT_TRUE(asked.isEmpty());

    f.Grid.setDeletionEnabled(true);
    bool veto = true;
    QList<int> offered;
    // The slot records the offered rows and answers through the Accepted pointer. While veto is
    // true the rows must stay.
    QObject::connect(&f.Grid, &CheckGrid::deletionRequested, [&](const QList<int>& Rows, bool* Accepted) {
        offered = Rows;
        *Accepted = !veto;
    });
    Key(f.W(), Qt::Key_Delete, Qt::ControlModifier);
    // The ticked rows are offered in ascending order.
    EXPECT_EQ(offered, (QList<int>{2, 3, 4, 7}));
    EXPECT_EQ(f.Model->rowCount(), 10) << "vetoed";

    veto = false;
    // Spies are attached before the accepted deletion, so only its signals are counted.
    QSignalSpy removals(f.Model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy ticks(&f.Grid, &CheckGrid::checkedRowsChanged);
    // Any message box shown during the key press is captured. None is expected.
    const auto boxes = AnswerBoxes([&] { Key(f.W(), Qt::Key_Delete, Qt::ControlModifier); });
    EXPECT_TRUE(boxes.empty()) << "the program's handler confirms, not the grid";
    // Rows 2, 3 and 4 are adjacent, so they go in one removal, and row 7 in a second. That makes
    // two rowsRemoved signals. Rows 0, 1, 5, 6, 8 and 9 remain.
    EXPECT_EQ(removals.count(), 2) << "the run 2-4 at once, then 7";
    // One checkedRowsChanged for the whole deletion, not one per removal.
    EXPECT_EQ(ticks.count(), 1);
    QStringList left;
    for (int r = 0; r < f.Model->rowCount(); ++r)
        left << f.Model->index(r, 1).data().toString();
    EXPECT_EQ(left, (QStringList{"Item 1", "Item 2", "Item 6", "Item 7", "Item 9", "Item 10"}));
    EXPECT_EQ(f.Grid.checkedCount(), 0);
    // Index 2 now holds what was row 5 ("Item 6"), the row that followed the first deleted run.
    EXPECT_EQ(f.Grid.currentRow(), 2) << "where the first deleted row was";
}

TEST(CheckGridFace, DeletionFollowsTheTableModelsEditStrategy)
{
    // SQLite always runs. PostgreSQL is added only when TICKSHEET_PGSQL is set, and its value is
    // used as the connection string.
    std::vector<QString> drivers{"QSQLITE"};
    if (!qEnvironmentVariableIsEmpty("TICKSHEET_PGSQL"))
        drivers.push_back("QPSQL");
    for (const QString& driver : drivers) {
        // Each driver gets its own connection name.
        const QString name = "face_" + driver;
        {
            // The enclosing block ends before removeDatabase, so db and every query are destroyed
            // first. Qt warns about removing a connection that is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
            if (driver == "QPSQL")
                Ticksheet::ApplyConnectionString(db, qEnvironmentVariable("TICKSHEET_PGSQL"));
            else
                db.setDatabaseName(":memory:");
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            // Dropping first clears a table a previous run may have left on a persistent server.
            // The result is ignored because the table may not exist.
            q.exec("DROP TABLE IF EXISTS face_items");
            ASSERT_TRUE(q.exec("CREATE TABLE face_items (id INTEGER PRIMARY KEY, name TEXT)"));
            for (int id = 1; id <= 5; ++id)
                ASSERT_TRUE(q.exec(QString("INSERT INTO face_items VALUES (%1, 'n%1')").arg(id)));
            // Counts rows in the database rather than the model, so it shows what was actually
            // written.
            const auto stored = [&] {
                QSqlQuery count("SELECT COUNT(*) FROM face_items", db);
                return count.next() ? count.value(0).toInt() : -1;
            };
            // With OnManualSubmit, QSqlTableModel keeps removed rows in its cache until submitAll.
            // With OnRowChange, removeRows deletes from the table at once.
            for (const auto strategy : {QSqlTableModel::OnManualSubmit, QSqlTableModel::OnRowChange}) {
                QSqlTableModel model(nullptr, db);
                model.setTable("face_items");
                model.setEditStrategy(strategy);
                // Sorting by id makes model rows 0 and 2 the rows with ids 1 and 3.
                model.setSort(0, Qt::AscendingOrder);
                ASSERT_TRUE(model.select());
                CheckGrid grid;
                grid.resize(400, 300);
                grid.show();
                // The model is set after show, unlike TFace, which sets it before.
                grid.setModel(&model);
                grid.setDeletionEnabled(true);
                grid.setRowChecked(0, true);
                grid.setRowChecked(2, true);
                // The first pass starts with 5 stored rows and ends with 3. The second starts with
                // 3 and ends with 1.
                const int before = stored();
                Key(grid.ticksheet()->Widget(), Qt::Key_Delete, Qt::ControlModifier);
                if (strategy == QSqlTableModel::OnManualSubmit) {
                    EXPECT_EQ(stored(), before) << driver.toStdString() << ": nothing written before submitAll()";
                    EXPECT_TRUE(model.isDirty());
                    ASSERT_TRUE(model.submitAll()) << model.lastError().text().toStdString();
                }
                // Both strategies must reach the same count once the deletion is written.
                EXPECT_EQ(stored(), before - 2) << driver.toStdString() << " strategy " << strategy;
                // The model keeps a blank row for each deleted one until it selects again.
                EXPECT_EQ(grid.dataSet()->RecordCount(), model.rowCount());
                ASSERT_TRUE(model.select());
                // After the new select both counts equal the stored rows.
                EXPECT_EQ(grid.dataSet()->RecordCount(), before - 2);
            }
            q.exec("DROP TABLE face_items");
        }
        QSqlDatabase::removeDatabase(name);
    }
}

TEST(CheckGridFace, MouseAndKeysGiveTheItemViewsSignalsWithTheModelsIndexes)
{
    TFace f;
    f.Grid.setColumnHidden(0, true); // the one column shown is the model's 1
    const QModelIndex cell = f.Model->index(3, 1);
    QSignalSpy pressed(&f.Grid, &CheckGrid::pressed), clicked(&f.Grid, &CheckGrid::clicked),
        doubled(&f.Grid, &CheckGrid::doubleClicked), activated(&f.Grid, &CheckGrid::activated),
        entered(&f.Grid, &CheckGrid::entered);
    ASSERT_FALSE(f.Grid.visualRect(cell).isEmpty());
    EXPECT_EQ(f.Grid.indexAt(f.Grid.visualRect(cell).center()), cell);
    EXPECT_EQ(f.Grid.rowAt(f.Grid.visualRect(cell).center().y()), 3);
    EXPECT_EQ(f.Grid.columnAt(f.Grid.visualRect(cell).center().x()), 1);
    EXPECT_EQ(f.Grid.columnAt(2), -1) << "the boxes are no column of the model";

    Move(f.W(), f.At(3, 1), Qt::NoButton);
    Click(f.W(), f.At(3, 1));
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered[0][0].value<QModelIndex>(), cell);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed[0][0].value<QModelIndex>(), cell);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(f.Grid.currentIndex(), cell);

    Press(f.W(), f.At(3, 1));
    Release(f.W(), f.At(5, 1));
    EXPECT_EQ(clicked.count(), 1) << "released over another cell";

    DoubleClick(f.W(), f.At(5, 1));
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled[0][0].value<QModelIndex>(), f.Model->index(5, 1));
    Key(f.W(), Qt::Key_Return);
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated[1][0].value<QModelIndex>(), f.Model->index(5, 1));

    // Scrolling leaves the current row where it is.
    f.Grid.scrollTo(f.Model->index(35, 1));
    EXPECT_FALSE(f.Grid.visualRect(f.Model->index(35, 1)).isEmpty());
    EXPECT_TRUE(f.Grid.visualRect(f.Model->index(5, 1)).isEmpty());
    EXPECT_EQ(f.Grid.currentRow(), 5);
    f.Grid.setCurrentIndex(f.Model->index(20, 1));
    EXPECT_EQ(f.Grid.currentIndex(), f.Model->index(20, 1));
}

TEST(CheckGridFace, ColumnsStateRoundTripsAndOutlivesASelect)
{
    // The handle is declared outside the block, so the model and grid in the block are destroyed
    // before close and removeDatabase.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "face_state");
    {
        db.setDatabaseName(":memory:");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price DOUBLE)"));
        for (int id = 1; id <= 30; ++id)
            ASSERT_TRUE(q.exec(QString("INSERT INTO t VALUES (%1, 'name %1', %1.5)").arg(id)));
        QSqlTableModel model(nullptr, db);
        model.setTable("t");
        ASSERT_TRUE(model.select());
        CheckGrid grid;
        grid.resize(500, 300);
        grid.show();
        grid.setModel(&model);
        grid.setColumnWidth(1, 123);
        grid.setColumnHidden(0, true);
        // In descending price order, model row 29 (id 30, price 30.5) comes first.
        grid.sortByColumn(2, Qt::DescendingOrder);
        grid.setCurrentRow(29); // the first shown
        // The user drags price's title before name's.
        TTicksheet& t = *grid.ticksheet();
        // The titles of price and name, so the drag below moves price's column in front of name's.
        const QPoint price = CellCenter(t, 2, 0), name = CellCenter(t, 1, 0);
        Press(t.Widget(), price);
        Move(t.Widget(), name);
        Release(t.Widget(), name);
        // After the drag, price's cell starts left of name's.
        EXPECT_LT(grid.visualRect(model.index(29, 2)).x(), grid.visualRect(model.index(29, 1)).x());
        const QByteArray state = grid.saveState();

        // The tick and the select below make sure the column state outlives a model reset.
        grid.setRowChecked(4, true);
        ASSERT_TRUE(model.select());
        EXPECT_EQ(grid.columnWidth(1), 123) << "kept through the model's reset";
        EXPECT_TRUE(grid.isColumnHidden(0));
        // A hidden column reports width 0, while column 1 keeps its 123.
        EXPECT_EQ(grid.columnWidth(0), 0);
        EXPECT_LT(grid.visualRect(model.index(29, 2)).x(), grid.visualRect(model.index(29, 1)).x());

        // The state is restored once before the model is set and once after. Both orders must give
        // the same widths, hiding, sort and an identical saved state.
        for (const bool before : {true, false}) {
            CheckGrid other;
            other.resize(500, 300);
            other.show();
            if (before) {
                EXPECT_TRUE(other.restoreState(state));
            }
            other.setModel(&model);
            if (!before) {
                EXPECT_TRUE(other.restoreState(state));
            }
            EXPECT_EQ(other.columnWidth(1), 123) << before;
            EXPECT_TRUE(other.isColumnHidden(0)) << before;
            EXPECT_EQ(other.sortIndicatorSection(), 2) << before;
            EXPECT_EQ(other.sortIndicatorOrder(), Qt::DescendingOrder) << before;
            EXPECT_EQ(other.saveState(), state) << before;
        }
        // Five untitled columns do not match the saved titles, so restoreState must fail.
        // TWarnings keeps its warning out of the output.
        QStandardItemModel unlike(2, 5);
        CheckGrid third;
        third.setModel(&unlike);
        TWarnings warnings;
        EXPECT_FALSE(third.restoreState(state)) << "other titles";
    }
    db.close();
    // Drops the last copy of the handle, so removeDatabase finds no connection in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("face_state");
}

TEST(CheckGridFace, FittingAColumnMeasuresEveryRow)
{
    // Three hundred rows, far more than a 300-pixel-high grid shows.
    TFace f(300);
    f.Model->setData(f.Model->index(299, 1), QString(60, 'W'));
    const int before = f.Grid.columnWidth(1);
    f.Grid.resizeColumnToContents(1);
    // The column must grow by more than 200 pixels, which only happens if row 299, out of view, is
    // measured too.
    EXPECT_GT(f.Grid.columnWidth(1), before + 200) << "the last row's long text, far out of view";
}

// Hides its source's columns on request.
class TColumnHider : public QSortFilterProxyModel {
public:
    void Hide(int Column)
    {
        // Only one column is hidden at a time. Since no column has index -1, -1 hides none.
        FHidden = Column;
        // Makes the proxy run filterAcceptsColumn again, so it removes or inserts columns to
        // match.
        invalidateColumnsFilter();
    }

protected:
    bool filterAcceptsColumn(int Column, const QModelIndex&) const override { return Column != FHidden; }

private:
    int FHidden = -1;
};

TEST(CheckGridFace, AProxyHidingAColumnKeepsTheTicksAndTheCurrentRow)
{
    auto model = Numbers(20);
    // A third column, so hiding column 0 still leaves two.
    model->insertColumn(2);
    TColumnHider proxy;
    proxy.setSourceModel(model.get());
    CheckGrid grid;
    grid.resize(400, 300);
    grid.show();
    grid.setModel(&proxy);
    for (int r : {1, 3, 12})
        grid.setRowChecked(r, true);
    grid.setCurrentRow(12);
    QSignalSpy ticks(&grid, &CheckGrid::checkedRowsChanged), moved(&grid, &CheckGrid::currentRowChanged);
    // Only columns change, so ticks and the current row must stay and neither signal may fire.
    proxy.Hide(0);
    ASSERT_EQ(proxy.columnCount(), 2);
    EXPECT_EQ(grid.checkedRows(), (QList<int>{1, 3, 12}));
    EXPECT_EQ(grid.currentRow(), 12);
    EXPECT_EQ(ticks.count(), 0);
    EXPECT_EQ(moved.count(), 0);
    proxy.Hide(-1);
    // Showing the column again must also keep the ticks.
    EXPECT_EQ(grid.checkedRows(), (QList<int>{1, 3, 12}));
}

TEST(CheckGridFace, TheModelsRolesArePainted)
{
    TFace f(6);
    // Rows 1 to 5 each get one role on column 1, while row 0 stays plain to compare left
    // alignment.
    f.Model->setData(f.Model->index(1, 1), QColor(Qt::red), Qt::BackgroundRole);
    f.Model->setData(f.Model->index(2, 1), QColor(Qt::blue), Qt::DecorationRole);
    f.Model->setData(f.Model->index(3, 1), int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
    f.Model->setData(f.Model->index(4, 1), QColor(0, 160, 0), Qt::ForegroundRole);
    f.Model->setData(f.Model->index(5, 1), "the fifth", Qt::ToolTipRole);
    // With alternating colours, odd rows such as row 5 use AlternateBase.
    f.Grid.setAlternatingRowColors(true);
    // A wide column leaves room to tell right-aligned text from left-aligned text.
    f.Grid.setColumnWidth(1, 200);
    const QImage image = f.W()->grab().toImage();
    // Maps a cell into the inner widget's coordinates, which are the coordinates of the grabbed
    // image.
    const auto cell = [&](int Row) {
        QRect r = f.Grid.visualRect(f.Model->index(Row, 1));
        return QRect(f.W()->mapFrom(&f.Grid, r.topLeft()), r.size());
    };
    // Returns the x offset within the cell of every pixel that matches Is.
    const auto ink = [&](int Row, const std::function<bool(QColor)>& Is) {
        std::vector<int> xs;
        const QRect r = cell(Row);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (Is(image.pixelColor(x, y)))
                    xs.push_back(x - r.left());
        return xs;
    };
    // The background is sampled near the right end, away from the text.
    EXPECT_EQ(image.pixelColor(cell(1).right() - 2, cell(1).center().y()), QColor(Qt::red));
    // The decoration is sampled 5 pixels in from the left edge.
    EXPECT_EQ(image.pixelColor(cell(2).left() + 5, cell(2).center().y()), QColor(Qt::blue));
    const auto dark = [](QColor C) { return C.lightness() < 100; };
    const std::vector<int> right = ink(3, dark), left = ink(0, dark);
    ASSERT_FALSE(right.empty());
    ASSERT_FALSE(left.empty());
    // The right-aligned text must start past the middle of the 200-pixel cell. The plain text in
    // row 0 must start within 6 pixels of the left edge.
    EXPECT_GT(*std::min_element(right.begin(), right.end()), cell(3).width() / 2) << "aligned right";
    EXPECT_LT(*std::min_element(left.begin(), left.end()), 6);
    EXPECT_FALSE(ink(4, [](QColor C) { return C.green() > 100 && C.red() < 80 && C.blue() < 80; }).empty());
    // Sampled just below the top at the right end, away from any text.
    EXPECT_EQ(image.pixelColor(cell(5).right() - 2, cell(5).top() + 1), f.Grid.palette().color(QPalette::AlternateBase))
        << "row 5 is an odd one";
    TRect area;
    const QPoint tip = f.At(5, 1);
    TCustomDBGrid& grid = *f.Grid.ticksheet();
    // HintAt takes inner-widget coordinates and must return the model's tooltip.
    EXPECT_EQ(grid.HintAt(tip.x(), tip.y(), area), "the fifth");
}

TEST(CheckGridFace, WordWrapBreaksACellsTextAtWordsIntoTheLinesItsRowHolds)
{
    // Three words in a column too narrow for two of them, in rows two
    // lines high: "alpha" on the first line, "bravo charlie" cut with an
    // ellipsis on the second.
    TFace f(3);
    f.Model->setData(f.Model->index(0, 1), "alpha bravo charlie");
    const QFontMetrics metrics(f.W()->font());
    const int line = metrics.lineSpacing();
    // Four pixels narrower than "alpha bravo", so "alpha" fits on a line but "alpha bravo" does
    // not.
    f.Grid.setColumnWidth(1, metrics.horizontalAdvance("alpha bravo") - 4);
    // Room for two lines plus 5 pixels.
    f.Grid.ticksheet()->SetDefaultRowHeight(2 * line + 5);
    EXPECT_FALSE(f.Grid.wordWrap()) << "off by default";
    struct TCase {
        bool Wrap;
        int SecondLineFrom; // the least right end of the second line's ink; 0: no ink there
    };
    // When wrapped, the second line must reach past "bravo" by 2 pixels, so it shows more than its
    // first word.
    for (const TCase c : {TCase{false, 0}, TCase{true, metrics.horizontalAdvance("bravo") + 2}}) {
        f.Grid.setWordWrap(c.Wrap);
        const QImage image = f.W()->grab().toImage();
        QRect cell = f.Grid.visualRect(f.Model->index(0, 1));
        cell.moveTopLeft(f.W()->mapFrom(&f.Grid, cell.topLeft()));
        // The right end of the dark ink between heights From and To of the cell, -1 for none.
        const auto inkEnd = [&](int From, int To) {
            int end = -1;
            // Scans the band from From to To below the cell's top, stopping at the cell's bottom.
            for (int y = cell.top() + From; y < std::min(cell.top() + To, cell.bottom()); ++y)
                for (int x = cell.left(); x < cell.right(); ++x)
                    if (image.pixelColor(x, y).lightness() < 100)
                        end = std::max(end, x - cell.left());
            return end;
        };
        // The first line is taken to start 2 pixels below the cell's top, and the second one line
        // height further down.
        const int first = inkEnd(2, 2 + line), second = inkEnd(2 + line, 2 + 2 * line);
        if (!c.Wrap) {
            EXPECT_GT(first, metrics.horizontalAdvance("alpha bravo") / 2) << "one line, cut at the cell's end";
            EXPECT_EQ(second, -1) << "nothing on a second line";
            continue;
        }
        ASSERT_GT(first, 0);
        // Up to 3 pixels past "alpha" are allowed for glyph overhang.
        EXPECT_LE(first, metrics.horizontalAdvance("alpha") + 3) << "the first line ends at its word";
        EXPECT_GE(second, c.SecondLineFrom) << "the second line holds more than its first word";
        // The elided line must end before the cell's right edge.
        EXPECT_LT(second, cell.width() - 1) << "and is cut inside the cell";
    }
}

TEST(CheckGridFace, TicksCanFollowAColumnsCheckStateBothWays)
{
    TFace f(8);
    for (int r = 0; r < 8; ++r)
        f.Model->item(r, 0)->setCheckState(r == 2 || r == 5 ? Qt::Checked : Qt::Unchecked);
    EXPECT_EQ(f.Grid.checkedCount(), 0) << "not bound yet";
    QSignalSpy ticks(&f.Grid, &CheckGrid::checkedRowsChanged);
    // Binding reads the existing states into the ticks and emits one change.
    f.Grid.setCheckStateColumn(0);
    EXPECT_EQ(f.Grid.checkedRows(), (QList<int>{2, 5}));
    EXPECT_EQ(ticks.count(), 1);

    // Grid column 0 holds the boxes, and grid row 1 + 1 is model row 1, as the comment says. The
    // click must write Checked into the model.
    Click(f.W(), CellCenter(*f.Grid.ticksheet(), 0, 1 + 1)); // row 1's box
    EXPECT_EQ(f.Model->item(1, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(f.Model->item(2, 0)->checkState(), Qt::Checked);
    // A change made in the model must reach the ticks too.
    f.Model->item(5, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(f.Grid.checkedRows(), (QList<int>{1, 2}));
    // Escape must clear every tick and write Unchecked into every row of the model.
    Key(f.W(), Qt::Key_Escape);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(f.Model->item(r, 0)->checkState(), Qt::Unchecked) << r;
    // Unbinding with -1 stops the grid following the column.
    f.Grid.setCheckStateColumn(-1);
    f.Model->item(3, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(f.Grid.checkedCount(), 0) << "unbound";
}
