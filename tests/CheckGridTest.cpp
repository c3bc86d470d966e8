// The Qt widget: its signals once per gesture, ticking and reading rows
// without moving the cursor, what it repaints, its palette and its font.
#include "CheckGrid.h"
#include "BoxReader.h"
#include "GuiHelpers.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <functional>
#include <numeric>

using namespace Vcl;
using Ticksheet::CheckGrid;

namespace {

// A shown grid over a model of Rows rows.
struct TShownGrid {
    // Builds the model from Numbers(Rows), then sizes the grid, attaches the model and shows it.
    // The inner widget is repainted at once, so every test starts from a grid that has already
    // been drawn once.
    explicit TShownGrid(int Rows = 40) : Model(Numbers(Rows))
    {
        Grid.resize(400, 300);
        Grid.setModel(Model.get());
        Grid.show();
        Grid.ticksheet()->Widget()->repaint();
    }
    // W is the widget that gets input and paint events. Cell gives the CellCenter point of a grid
    // column and grid row. Grid row 0 is the title row, so Cell(0, 3) is the box of model row 2.
    QWidget* W() const { return Grid.ticksheet()->Widget(); }
    QPoint Cell(int Col, int Row) const { return CellCenter(*Grid.ticksheet(), Col, Row); }

    // Model is declared before Grid. Members are destroyed in reverse order, so the grid goes
    // first and never outlives the model it shows.
    std::unique_ptr<QStandardItemModel> Model;
    CheckGrid Grid;
};

// Collects what a widget is asked to paint.
class TPaintWatch : public QObject {
public:
    // Watches the widget through an event filter, so a test sees every paint the widget is asked
    // for without changing how the widget handles it.
    explicit TPaintWatch(QWidget* W) { W->installEventFilter(this); }
    QRegion Painted;
    int Paints = 0;

protected:
    // Adds each paint event's region to Painted and counts the event. It returns false, so the
    // widget still handles the event and paints as usual.
    bool eventFilter(QObject*, QEvent* E) override
    {
        if (E->type() == QEvent::Paint) {
            Painted += static_cast<QPaintEvent*>(E)->region();
            ++Paints;
        }
        return false;
    }
};

// Indices 0 to 39, one for each row of the default 40-row TShownGrid.
std::vector<int> AllRows()
{
    std::vector<int> all(40);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// The same rows as a QList, the type that checkedRows returns, so cases can compare against it
// directly.
QList<int> AllRowsList()
{
    const std::vector<int> all = AllRows();
    return QList<int>(all.begin(), all.end());
}

// One gesture case. Before is ticked before the spy is attached, so those ticks are not counted.
// Act is the gesture under test. After is the expected checkedRows. Announced is how many
// checkedRowsChanged signals Act must emit.
struct SignalCase {
    const char* Name;
    std::vector<int> Before;              // ticked rows
    std::function<void(TShownGrid&)> Act; // code or real input
    QList<int> After;
    int Announced; // checkedRowsChanged
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const SignalCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

} // namespace

class CheckGridSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(CheckGridSignals, AnnounceEachChangeOnce)
{
    // The spy is created after the Before rows are ticked, so it counts only what Act emits.
    // checkedCount must agree with the length of checkedRows.
    const SignalCase& c = GetParam();
    TShownGrid g;
    for (int row : c.Before)
        g.Grid.setRowChecked(row, true);
    QSignalSpy ticks(&g.Grid, &CheckGrid::checkedRowsChanged);
    c.Act(g);
    EXPECT_EQ(g.Grid.checkedRows(), c.After);
    EXPECT_EQ(ticks.count(), c.Announced);
    EXPECT_EQ(g.Grid.checkedCount(), c.After.size());
}

// Each gesture emits at most one signal, even one that ticks all 40 rows. The header press with
// row 4 already ticked still emits one signal, not 39. Setting a row to the state it already has,
// clearing with nothing ticked, and ticking all when all are ticked (by call or by Ctrl+A) emit
// none. Pressing a text cell of the only ticked row leaves it ticked.
INSTANTIATE_TEST_SUITE_P(
    Gestures, CheckGridSignals,
    testing::Values(
        SignalCase{"RowBoxPress", {}, [](TShownGrid& g) { Click(g.W(), g.Cell(0, 3)); }, {2}, 1},
        SignalCase{"HeaderBoxTicksAll", {4}, [](TShownGrid& g) { Click(g.W(), g.Cell(0, 0)); }, AllRowsList(), 1},
        SignalCase{"SpaceOnTheCurrentRow", {}, [](TShownGrid& g) { Key(g.W(), Qt::Key_Space); }, {0}, 1},
        SignalCase{"SetRowChecked", {1}, [](TShownGrid& g) { g.Grid.setRowChecked(30, true); }, {1, 30}, 1},
        SignalCase{"SetRowCheckedAsItIs", {1}, [](TShownGrid& g) { g.Grid.setRowChecked(1, true); }, {1}, 0},
        SignalCase{"Unticking", {1, 5}, [](TShownGrid& g) { g.Grid.setRowChecked(5, false); }, {1}, 1},
        SignalCase{"ClearChecks", {1, 5, 7}, [](TShownGrid& g) { g.Grid.clearChecks(); }, {}, 1},
        SignalCase{"ClearChecksWithNoneTicked", {}, [](TShownGrid& g) { g.Grid.clearChecks(); }, {}, 0},
        SignalCase{"CheckAllThenReadingThem",
                   {},
                   [](TShownGrid& g) {
                       // Reading the ticks right after checkAll must not emit a second signal.
                       g.Grid.checkAll();
                       (void)g.Grid.checkedRows();
                       (void)g.Grid.isRowChecked(3);
                   },
                   AllRowsList(),
                   1},
        SignalCase{"CheckAllWithEveryRowTicked", AllRows(), [](TShownGrid& g) { g.Grid.checkAll(); }, AllRowsList(), 0},
        SignalCase{"CtrlAWithEveryRowTicked", AllRows(),
                   [](TShownGrid& g) { Key(g.W(), Qt::Key_A, Qt::ControlModifier); }, AllRowsList(), 0},
        SignalCase{"PressOnTheOnlyTickedRowsCell", {2}, [](TShownGrid& g) { Click(g.W(), g.Cell(1, 3)); }, {2}, 0},
        SignalCase{"ANewModelClearsThem",
                   {2, 3},
                   [](TShownGrid& g) {
                       // The release hands the model to the grid through setParent, so it is
                       // deleted with the grid. Switching models drops both ticks and announces
                       // that once.
                       QStandardItemModel* other = Numbers(3).release();
                       other->setParent(&g.Grid);
                       g.Grid.setModel(other);
                   },
                   {},
                   1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CheckGrid, TicksFromCodeWithoutMovingTheCursorAndRepaintsOnlyWhatShows)
{
    // A model of 1000 rows in a 300-pixel grid, so row 700 lies far outside the shown window.
    TShownGrid g(1000);
    g.Grid.setCurrentRow(2);
    QApplication::processEvents();
    // The first record in the shown window. Ticking from code must not scroll it.
    const int top = g.Grid.ticksheet()->DataLink()->FirstRecord();
    QSignalSpy moved(&g.Grid, &CheckGrid::currentRowChanged);
    TPaintWatch watch(g.W());

    g.Grid.setRowChecked(700, true); // far below the rows shown
    QApplication::processEvents();
    g.Grid.setRowChecked(5, true); // shown: grid row 6
    QApplication::processEvents();

    EXPECT_EQ(g.Grid.currentRow(), 2);
    EXPECT_EQ(g.Grid.ticksheet()->DataLink()->FirstRecord(), top);
    EXPECT_EQ(moved.count(), 0);
    // Model row 5 sits at grid row 6 below the title row. The allowed region is that row across
    // the full widget width, widened by one pixel above and below, plus the header box, whose
    // state changes.
    const Vcl::TRect row = g.Grid.ticksheet()->CellRect(0, 6);
    const Vcl::TRect header = g.Grid.ticksheet()->CellRect(0, 0);
    const QRegion allowed = QRegion(0, row.Top - 1, g.W()->width(), row.Height() + 2) +
                            QRegion(header.Left, header.Top, header.Width(), header.Height());
    EXPECT_GT(watch.Paints, 0);
    // Painted minus allowed must be empty, meaning nothing outside those areas was repainted. The
    // message gives the vertical extent of what was painted.
    EXPECT_TRUE((watch.Painted - allowed).isEmpty())
        << "painted " << watch.Painted.boundingRect().y() << "+" << watch.Painted.boundingRect().height();
    EXPECT_EQ(RowBox(*g.Grid.ticksheet(), 6), Checked);
    // Some rows are ticked but not all, so the header box shows the mixed state.
    EXPECT_EQ(HeaderBox(*g.Grid.ticksheet()), Grayed);
    EXPECT_TRUE(g.Grid.isRowChecked(700));
    EXPECT_FALSE(g.Grid.isRowChecked(701));
    // Row 1000 is one past the last row of the model and reads as unticked.
    EXPECT_FALSE(g.Grid.isRowChecked(1000));
}

TEST(CheckGrid, RowsStayTheModelsThroughASortAndAFilter)
{
    TShownGrid g(12);
    EXPECT_FALSE(g.Grid.isSortingEnabled());
    // A press on a title cell while sorting is off leaves SortField at -1, which means no sort.
    Click(g.W(), g.Cell(1, 0));
    EXPECT_EQ(g.Grid.dataSet()->SortField(), -1) << "a title click sorts only when enabled";
    g.Grid.setSortingEnabled(true);
    for (int row : {2, 9, 10})
        g.Grid.setRowChecked(row, true);
    g.Grid.setCurrentRow(10);
    QSignalSpy moved(&g.Grid, &CheckGrid::currentRowChanged);

    // Sorting descending by column 0 reorders only the display. checkedRows still lists model row
    // numbers, in the order they now show. The current row stays model row 10, and no move is
    // announced.
    g.Grid.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(g.Grid.checkedRows(), (QList<int>{10, 9, 2})) << "the model's rows, in display order";
    EXPECT_EQ(g.Grid.currentRow(), 10);
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_TRUE(g.Grid.isRowChecked(9));
    EXPECT_EQ(g.Model->rowCount(), 12);
    EXPECT_EQ(g.Model->data(g.Model->index(0, 0)).toInt(), 1) << "the model keeps its order";

    // Text sorts as collated: "Item 10" before "Item 2".
    Click(g.W(), g.Cell(2, 0));
    // Pressing the title of grid column 2 sorts by text with collation, and the ticked rows come
    // out as 9, 10, 2.
    EXPECT_EQ(g.Grid.checkedRows(), (QList<int>{9, 10, 2}));

    QSignalSpy ticks(&g.Grid, &CheckGrid::checkedRowsChanged);
    // The filter leaves 4 records and hides row 2. Its tick is dropped, which is one change and
    // one signal.
    g.Grid.setFilterText("item 1"); // Item 1, 10, 11, 12
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(g.Grid.checkedRows(), (QList<int>{9, 10}));
    EXPECT_EQ(g.Grid.dataSet()->RecordCount(), 4);
    g.Grid.setRowChecked(2, true); // a hidden row cannot be ticked: a warning
    g.Grid.setCurrentRow(2);
    EXPECT_FALSE(g.Grid.isRowChecked(2));
    // A hidden row cannot become current either, so the cursor stays elsewhere.
    EXPECT_NE(g.Grid.currentRow(), 2);
    g.Grid.setRowChecked(2, false); // nothing to do
    EXPECT_EQ(ticks.count(), 1);
    g.Grid.setFilterText("item 1"); // unchanged
    // The same filter text, and a filter differing only in case, leave the ticks unchanged. The
    // count stays at 1.
    g.Grid.setFilterText("ITEM 1");
    EXPECT_EQ(ticks.count(), 1) << "never told for nothing";
    // checkAll ticks only the shown rows: 0, 9, 10 and 11. Rows 9 and 10 were already ticked.
    g.Grid.checkAll();
    EXPECT_EQ(g.Grid.checkedRows(), (QList<int>{0, 9, 10, 11}));
    // An empty filter shows all 12 rows again. The ticks are kept, and filterText reads back as an
    // empty string.
    g.Grid.setFilterText({});
    EXPECT_EQ(g.Grid.checkedRows(), (QList<int>{0, 9, 10, 11})) << "showing more unticks nothing";
    EXPECT_EQ(g.Grid.filterText(), "");
}

TEST(CheckGrid, TellsWhereTheCursorWentOncePerMove)
{
    TShownGrid g;
    QSignalSpy moved(&g.Grid, &CheckGrid::currentRowChanged);
    // Two Down presses move the cursor from row 0 to 1 and then to 2, one signal each.
    // setCurrentRow(10) and checkAll's jump to row 0 add one each, for exactly four. Reading the
    // ticks afterwards adds none.
    Key(g.W(), Qt::Key_Down);
    Key(g.W(), Qt::Key_Down);
    g.Grid.setCurrentRow(10);
    g.Grid.checkAll(); // the cursor goes to the first row
    (void)g.Grid.checkedRows();
    ASSERT_EQ(moved.count(), 4);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 1);
    EXPECT_EQ(moved.at(1).at(0).toInt(), 2);
    EXPECT_EQ(moved.at(2).at(0).toInt(), 10);
    EXPECT_EQ(moved.at(3).at(0).toInt(), 0);
    // With no model there is no current row. The change to -1 is announced like any other move.
    g.Grid.setModel(nullptr);
    EXPECT_EQ(g.Grid.currentRow(), -1);
    EXPECT_EQ(moved.last().at(0).toInt(), -1);
}

TEST(CheckGrid, ShowsTheCurrentRowWhereItIsAfterGrowing)
{
    TShownGrid g;
    // At 120 pixels tall, making row 30 current must scroll, so the window starts past record 0.
    g.Grid.resize(400, 120);
    g.Grid.setCurrentRow(30);
    ASSERT_GT(g.Grid.ticksheet()->DataLink()->FirstRecord(), 0);
    g.Grid.resize(400, 1200); // room for every row: the window scrolls back to the first
    QApplication::processEvents();
    EXPECT_EQ(g.Grid.ticksheet()->DataLink()->FirstRecord(), 0);
    // Once all 40 rows fit, the cursor is at grid row 31: model row 30 plus the title row.
    EXPECT_EQ(g.Grid.ticksheet()->Row(), 31);
}

// A change of one row's values repaints that row where it shows, and
// nothing while it is out of view.
TEST(CheckGrid, AChangedRowIsRepaintedAloneWhereItShows)
{
    TShownGrid g;
    TPaintWatch watch(g.W());
    // Flushes pending paints first and clears Painted, so only the paint caused by this one
    // setData is caught. Then it changes model column 1 of Row and flushes again.
    const auto painted = [&](int Row, const char* Text) {
        QApplication::processEvents(); // what was still to be painted
        watch.Painted = QRegion();
        g.Model->setData(g.Model->index(Row, 1), Text);
        QApplication::processEvents();
        return watch.Painted;
    };
    // Row 35 lies below the 300-pixel window, so its change paints nothing.
    EXPECT_TRUE(painted(35, "far").isEmpty());
    const QRegion near = painted(3, "near");
    // Model row 3 shows at grid row 4. The changed cell must be inside the painted region, and the
    // region must be no taller than one row plus a pixel.
    const Vcl::TRect cell = g.Grid.ticksheet()->CellRect(2, 4);
    EXPECT_TRUE(near.contains(QPoint(cell.Left + 1, cell.Top + 1)));
    EXPECT_LE(near.boundingRect().height(), cell.Height() + 1);
    // CellText reads both values back, whether or not the row is shown.
    EXPECT_EQ(g.Grid.ticksheet()->CellText(3, 1), "near");
    EXPECT_EQ(g.Grid.ticksheet()->CellText(35, 1), "far");
}

// Rows that come or go repaint no row that still shows the record it did
// but the current one (rows prepended above the window no other), and the
// grid then shows what a whole repaint shows. Ticks stay on their records.
TEST(CheckGrid, RowsThatComeOrGoRepaintOnlyTheRowsShowingOtherRecords)
{
    // One insert or remove case. Current is made current first, which decides where the window
    // sits. Row is the model row that is inserted or removed.
    struct TCase {
        const char* Name;
        int Current; // the row made current first, which places the window
        int Row;     // the row inserted or removed
        bool Removed;
    };
    // With Current 30 the window is scrolled, so rows 0 and 2 lie above it. With Current 0, rows
    // 0, 4 and 5 are in view.
    for (const TCase c : {TCase{"prepended above the window", 30, 0, false}, TCase{"prepended in view", 0, 0, false},
                          TCase{"inserted in view", 0, 5, false}, TCase{"removed above the window", 30, 2, true},
                          TCase{"removed in view", 0, 4, true}}) {
        TShownGrid g;
        Ticksheet::TTicksheet& t = *g.Grid.ticksheet();
        g.Grid.setCurrentRow(c.Current);
        // Ticks the current row and the row two below it. Both ticks must survive the change.
        g.Grid.setRowChecked(c.Current, true);
        g.Grid.setRowChecked(c.Current + 2, true);
        // The column 1 text of the second ticked row. After the insert or remove shifts row
        // numbers, this text finds that record's new model row.
        const QString ticked = g.Model->index(c.Current + 2, 1).data().toString();
        // Column 1 texts of the buffered records, from the window's first record on. This compares
        // what each slot shows before and after the change.
        const auto shown = [&] {
            std::vector<std::string> texts;
            for (int r = 0; r < t.DataLink()->BufferCount(); ++r)
                texts.push_back(t.CellText(t.DataLink()->FirstRecord() + r, 1));
            return texts;
        };
        QApplication::processEvents();
        const std::vector<std::string> before = shown();
        TPaintWatch watch(g.W());
        if (c.Removed)
            g.Model->removeRow(c.Row);
        else
            g.Model->insertRow(c.Row, {new QStandardItem("0"), new QStandardItem("New")});
        QApplication::processEvents();
        const std::vector<std::string> after = shown();
        ASSERT_EQ(after.size(), before.size()) << c.Name;
        int same = 0;
        // A slot whose text is unchanged still shows the same record, so it must not be repainted
        // unless it is the cursor's row. The probe point is one pixel in from the left edge of
        // grid column 2, at mid height.
        for (std::size_t r = 0; r < after.size(); ++r) {
            if (after[r] != before[r])
                continue;
            ++same;
            if (t.Row() == t.TitleOffset() + int(r))
                continue; // the current row is painted again as the cursor is told
            const TRect cell = t.CellRect(2, t.TitleOffset() + int(r));
            EXPECT_FALSE(watch.Painted.contains(QPoint(cell.Left + 1, cell.Top + cell.Height() / 2)))
                << c.Name << ", row " << r << ": " << after[r];
        }
        // Inserting above a scrolled window shifts it by one record, so every slot keeps its
        // record.
        if (c.Current > 0 && !c.Removed) {
            EXPECT_EQ(same, int(after.size())) << c.Name << ": the window keeps its records";
        }
        // What was painted, and moved, is what a whole repaint paints.
        const QImage shownNow = t.Buffer().copy();
        t.Invalidate();
        g.W()->repaint();
        EXPECT_TRUE(shownNow == t.Buffer()) << c.Name;
        EXPECT_EQ(g.Grid.checkedCount(), 2) << c.Name;
        // The ticked record is found by its text, and its model row after the shift must be among
        // the ticked rows.
        EXPECT_TRUE(g.Grid.checkedRows().contains(g.Model->findItems(ticked, Qt::MatchExactly, 1).value(0)->row()))
            << c.Name;
    }

    // Alternating colours go by the row's place: a row prepended above the
    // window repaints every row in the colour of its new place.
    TShownGrid g;
    Ticksheet::TTicksheet& t = *g.Grid.ticksheet();
    g.Grid.setAlternatingRowColors(true);
    g.Grid.setCurrentRow(30);
    QApplication::processEvents();
    g.Model->insertRow(0, {new QStandardItem("0"), new QStandardItem("New")});
    QApplication::processEvents();
    const QPalette palette = g.W()->palette();
    // Samples a pixel near the right edge of grid column 2, away from any text. The expected
    // colour follows the parity of the record's absolute index, so record 31 is AlternateBase and
    // record 32 is Base.
    for (int r = 0; r < t.DataLink()->BufferCount(); ++r) {
        // RecNo counts from 1, so RecNo() - 1 is the index of the current record.
        if (t.DataLink()->FirstRecord() + r == t.DataLink()->DataSet()->RecNo() - 1)
            continue; // the current row shows the selection's colours
        const TRect cell = t.CellRect(2, t.TitleOffset() + r);
        EXPECT_EQ(QColor(t.Buffer().pixel(cell.Right - 2, cell.Top + 1)),
                  palette.color((t.DataLink()->FirstRecord() + r) % 2 ? QPalette::AlternateBase : QPalette::Base))
            << "row " << r;
    }
}

TEST(CheckGrid, FollowsItsPaletteAndTheApplications)
{
    TShownGrid g;
    // Repaints, then samples a pixel two in from the right edge of grid column 2, grid row 3,
    // where only the background shows.
    const auto cellColour = [&] {
        g.Grid.ticksheet()->Widget()->repaint();
        const Vcl::TRect r = g.Grid.ticksheet()->CellRect(2, 3);
        return QColor(g.Grid.ticksheet()->Buffer().pixel(r.Right - 2, r.Top + 1));
    };
    const QColor light = cellColour();
    // With no palette of its own, the grid paints with the application's Base colour.
    EXPECT_EQ(light, QApplication::palette().color(QPalette::Base));

    QPalette dark = g.Grid.palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    // A palette set on the grid reaches the inner widget and changes the painted background.
    g.Grid.setPalette(dark);
    QApplication::processEvents();
    EXPECT_EQ(cellColour(), QColor(30, 30, 30));

    g.Grid.setPalette(QPalette());
    // After the palette is reset, the style sheet's background becomes the inner widget's Base
    // colour, and that colour is painted.
    g.Grid.setStyleSheet("background-color: rgb(40, 50, 60); color: white;");
    QApplication::processEvents();
    EXPECT_EQ(QColor(g.Grid.ticksheet()->Widget()->palette().color(QPalette::Base)), QColor(40, 50, 60));
    EXPECT_EQ(cellColour(), QColor(40, 50, 60));
}

TEST(CheckGrid, ShowsWhatEachCellHolds)
{
    QStandardItemModel model(5, 2);
    model.setHorizontalHeaderLabels({"Text", "When"});
    // Covers an invalid variant, an empty string, the literal text "NULL", a line break, and an
    // embedded NUL. The NUL's length of 3 is given explicitly so the NUL is kept.
    const QVariant texts[] = {QVariant(), QString(""), QString("NULL"), QString("two\nlines"),
                              QString::fromUtf8("a\0b", 3)};
    const QVariant times[] = {QDate(1993, 8, 16), QDateTime(QDate(2024, 3, 5), QTime(12, 14, 30, 250)),
                              QDateTime(QDate(2024, 3, 5), QTime(12, 14)), QDate(2024, 2, 29), QVariant()};
    for (int r = 0; r < 5; ++r) {
        model.setData(model.index(r, 0), texts[r]);
        model.setData(model.index(r, 1), times[r]);
    }
    CheckGrid grid;
    grid.resize(500, 300);
    grid.setModel(&model);
    grid.show();
    Ticksheet::TTicksheet& t = *grid.ticksheet();
    std::vector<std::string> shown;
    for (int r = 0; r < 5; ++r)
        shown.push_back(t.CellText(r, 0) + " | " + t.CellText(r, 1));
    // An invalid value shows as NULL and an empty string as nothing. A line break and a NUL each
    // show as a visible symbol. A date-time shows milliseconds when present, and :00 when it has
    // no seconds.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"NULL | 1993-08-16", " | 2024-03-05 12:14:30.250", "NULL | 2024-03-05 12:14:00",
                                        "two\u23CElines | 2024-02-29", "a\u2400b | NULL"}));

    // A Null is painted apart from the text "NULL", and an empty text not at all.
    QApplication::processEvents();
    t.Widget()->repaint();
    // The image of grid column 1 for model row Row, one below it in grid rows because of the title
    // row.
    const auto cell = [&](int Row) {
        const TRect r = t.CellRect(1, Row + 1);
        return t.Buffer().copy(r.Left, r.Top, r.Width(), r.Height());
    };
    // A Null is painted differently from the text "NULL".
    EXPECT_NE(cell(0), cell(2));
    QImage blank = cell(1);
    // A copy filled with its corner pixel is a single-colour cell. The empty text's cell must
    // equal it, while the Null's cell must not.
    blank.fill(blank.pixel(0, 0));
    EXPECT_EQ(cell(1), blank);
    EXPECT_NE(cell(0), blank);

    // A line break is copied as it is, in quotes as a spreadsheet reads it.
    grid.setCurrentRow(3);
    // With no ticks, the current row is copied under the title line. Its line break makes the text
    // field quoted, and in HTML the break becomes <br>.
    t.CopyToClipboard();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), "Text\tWhen\n\"two\nlines\"\t2024-02-29\n");
    EXPECT_TRUE(copied->html().contains("<td>two<br>lines</td>")) << copied->html().toStdString();
}

// Each character that changes a value's form in the copy: in the text a
// tab, a line break or a leading quote puts the value in quotes, its own
// doubled; in the HTML &<>" are escaped and each line break, CR LF as one,
// is a <br>.
TEST(CheckGrid, CopiesTheCharactersThatChangeAValuesForm)
{
    // A leading quote is quoted and doubled, giving """lead". A quote in the middle of a value
    // leaves it unquoted. CR LF and a lone CR each become a single <br> in the HTML, and a tab
    // stays a tab there.
    const char* const values[] = {"a&b<c>\"d\"", "\"lead", "mid\"dle", "tab\there", "cr\r\nlf", "lone\rcr", "plain"};
    QStandardItemModel model(int(std::size(values)), 1);
    // The title holds HTML characters too, so the escaping of the th cell is checked as well.
    model.setHorizontalHeaderLabels({"V<&>"});
    for (int r = 0; r < model.rowCount(); ++r)
        model.setData(model.index(r, 0), QString(values[r]));
    CheckGrid grid;
    grid.resize(500, 300);
    grid.setModel(&model);
    // Ticks every row so the copy holds all seven values.
    grid.checkAll();
    grid.ticksheet()->CopyToClipboard();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->data("text/plain").toStdString(),
              "V<&>\na&b<c>\"d\"\n\"\"\"lead\"\nmid\"dle\n\"tab\there\"\n\"cr\r\nlf\"\n\"lone\rcr\"\nplain\n");
    EXPECT_EQ(copied->data("text/html").toStdString(),
              "<table>\n<tr><th>V&lt;&amp;&gt;</th></tr>\n"
              "<tr><td>a&amp;b&lt;c&gt;&quot;d&quot;</td></tr>\n<tr><td>&quot;lead</td></tr>\n"
              "<tr><td>mid&quot;dle</td></tr>\n<tr><td>tab\there</td></tr>\n<tr><td>cr<br>lf</td></tr>\n"
              "<tr><td>lone<br>cr</td></tr>\n<tr><td>plain</td></tr>\n</table>\n");
}

TEST(CheckGrid, IsATableCalledWhatTheWidgetIsCalled)
{
    TShownGrid g;
    // A name set on the grid is the name the inner widget reports. The table reports all 40 model
    // rows.
    g.Grid.setAccessibleName("Products");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(g.W());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), "Products");
    EXPECT_EQ(table->tableInterface()->rowCount(), 40);
    // A name given to the inner widget itself takes over from the grid's.
    g.W()->setAccessibleName("Own name");
    EXPECT_EQ(table->text(QAccessible::Name), "Own name");
}

TEST(CheckGrid, RefitsItsColumnsToANewFont)
{
    TShownGrid g;
    const int width = g.Grid.ticksheet()->ColWidths(2);
    const int height = g.Grid.ticksheet()->RowHeights(1);
    QFont big = g.Grid.font();
    // Going to 30 pixels must more than double grid column 2's width. It must also grow both the
    // title row (0) and a data row (1) by more than 10 pixels.
    big.setPixelSize(30);
    g.Grid.setFont(big);
    EXPECT_GT(g.Grid.ticksheet()->ColWidths(2), width * 2);
    EXPECT_GT(g.Grid.ticksheet()->RowHeights(1), height + 10);
    EXPECT_GT(g.Grid.ticksheet()->RowHeights(0), height + 10);
}

#ifdef TICKSHEET_DESIGNER_PLUGIN
#include <QPluginLoader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

TEST(CheckGrid, QtDesignerMakesOneThroughThePlugin)
{
    // TICKSHEET_DESIGNER_PLUGIN is the plugin's path. The plugin is checked only when the build
    // defines it.
    QPluginLoader loader(TICKSHEET_DESIGNER_PLUGIN);
    auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
    ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();
    EXPECT_EQ(plugin->name(), "Ticksheet::CheckGrid");
    EXPECT_EQ(plugin->includeFile(), "ticksheet/CheckGrid.h");
    EXPECT_TRUE(plugin->domXml().contains("class=\"Ticksheet::CheckGrid\""));
    QWidget parent;
    QWidget* made = plugin->createWidget(&parent);
    ASSERT_NE(made, nullptr);
    // The plugin links the shared library, and this program the static one:
    // two copies of the class, so it is known by name.
    EXPECT_STREQ(made->metaObject()->className(), "Ticksheet::CheckGrid");
    // The widget is made under the given parent. With no model its currentRow property is valid
    // and reads -1.
    EXPECT_EQ(made->parent(), &parent);
    EXPECT_TRUE(made->property("currentRow").isValid());
    EXPECT_EQ(made->property("currentRow").toInt(), -1);
}
#endif
