// Reading a table in the viewer's window by real input: ticks that stay
// while the cursor moves, going to a row, finding in the cells, filtering
// by a column, a column's summary and its table of values, and a first
// column that stays in view.
#include "CheckGrid.h"
#include "ColumnSummary.h"
#include "EventLog.h"
#include "FindBar.h"
#include "FrequencyTable.h"
#include "GuiHelpers.h"
#include "ReadingTools.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Vcl;
using Ticksheet::ViewerWindow;

namespace {

class Reading : public testing::Test {
protected:
    void SetUp() override
    {
        QFile csv(QDir(Dir.path()).filePath("towns.csv"));
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("Name,City,Amount\nAnn,Bath,10\nBob,Annecy,20\nCleo,Bath,\nDan,Cannes,30.5\nEve,Bath,20\n");
        csv.close();
        Window.resize(800, 500);
        Window.show();
        Window.openFile(csv.fileName());
        // The menus' keys reach an active window.
        Window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }
    Ticksheet::TTicksheet& Grid() const { return *Window.grid()->ticksheet(); }
    QWidget* GridWidget() const { return Grid().Widget(); }
    void TickBox(int Row) { Click(GridWidget(), CellCenter(Grid(), 0, Row + 1)); }
    QList<int> Ticked() const { return Window.grid()->checkedRows(); }
    int CurrentRecord() const { return Grid().CurrentCell().Y; }
    // Runs Action, which opens an input dialog, types Text into it and
    // presses Enter; the window is active again after it.
    void Answer(const std::function<void()>& Action, const QString& Text)
    {
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!ask)
                return;
            timer.stop();
            auto* field = ask->findChild<QLineEdit*>();
            field->selectAll();
            QTest::keyClicks(field, Text);
            Key(field, Qt::Key_Return);
        });
        timer.start();
        Action();
        Window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }

    QTemporaryDir Dir;
    ViewerWindow Window;
};

} // namespace

// The viewer keeps the ticks while the cursor moves; only the ticking
// gestures and Escape change them. A plain CheckGrid keeps the rules of a
// multi-selecting grid unless told otherwise.
TEST_F(Reading, TicksStayWhileTheCursorMoves)
{
    TickBox(0);
    TickBox(2);
    const auto moves = {std::pair<int, Qt::KeyboardModifiers>{Qt::Key_Down, {}},
                        {Qt::Key_PageDown, {}},
                        {Qt::Key_Up, {}},
                        {Qt::Key_Home, Qt::ControlModifier},
                        {Qt::Key_End, Qt::ControlModifier},
                        {Qt::Key_Up, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : moves) {
        Key(GridWidget(), key, modifiers);
        EXPECT_EQ(Ticked(), (QList<int>{0, 2})) << "key " << key;
    }
    Click(GridWidget(), CellCenter(Grid(), 2, 4)); // a plain press on Dan's City
    EXPECT_EQ(CurrentRecord(), 3);
    EXPECT_EQ(Grid().Col(), 2);
    for (int i = 0; i < 3; ++i)
        Key(GridWidget(), Qt::Key_Tab); // on past the last column to Eve
    EXPECT_EQ(CurrentRecord(), 4);
    EXPECT_EQ(Ticked(), (QList<int>{0, 2}));

    // The ticking gestures still tick: Ctrl+press, Space, and a Shift range
    // that starts where the cursor went.
    Click(GridWidget(), CellCenter(Grid(), 1, 2), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Ticked(), (QList<int>{0, 1, 2}));
    Key(GridWidget(), Qt::Key_Down);
    Key(GridWidget(), Qt::Key_Down);
    Key(GridWidget(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Ticked(), (QList<int>{0, 1, 2, 3, 4}));
    Key(GridWidget(), Qt::Key_Up, Qt::ShiftModifier); // back toward the range's start
    EXPECT_EQ(Ticked(), (QList<int>{0, 1, 2, 3}));

    Key(GridWidget(), Qt::Key_Escape);
    EXPECT_EQ(Ticked(), QList<int>{});
    EXPECT_EQ(Window.statusText(), "0 of 5 ticked (Escape unticked 4)");
    Key(GridWidget(), Qt::Key_Space);
    EXPECT_EQ(Window.statusText(), "1 of 5 ticked");

    // The same gestures on a CheckGrid without the option untick all.
    Ticksheet::CheckGrid plain;
    const auto model = Numbers(5);
    plain.setModel(model.get());
    plain.resize(300, 200);
    plain.show();
    ASSERT_FALSE(plain.keepChecksOnMove());
    QWidget* w = plain.ticksheet()->Widget();
    Click(w, CellCenter(*plain.ticksheet(), 0, 1));
    Click(w, CellCenter(*plain.ticksheet(), 0, 3));
    Key(w, Qt::Key_Down);
    EXPECT_EQ(plain.checkedRows(), QList<int>{});
    plain.setKeepChecksOnMove(true);
    Click(w, CellCenter(*plain.ticksheet(), 0, 1));
    Key(w, Qt::Key_Down);
    Click(w, CellCenter(*plain.ticksheet(), 1, 4));
    EXPECT_EQ(plain.checkedRows(), QList<int>{0});
}

// What a screen reader hears of a move that keeps the ticks: the row, not
// that they went.
TEST_F(Reading, AMoveThatKeepsTheTicksIsNotToldAsUnticking)
{
    EventLog log;
    if (!EventLog::Available())
        GTEST_SKIP() << "no accessibility bridge is active: run under tools/a11y_tests.sh";
    TickBox(0);
    QApplication::processEvents();
    const auto heard = [&](int K) {
        log.Events.clear();
        Key(GridWidget(), K);
        QApplication::processEvents();
        return log.Notifications();
    };
    EXPECT_EQ(heard(Qt::Key_Down), std::vector<QString>{});
    EXPECT_EQ(heard(Qt::Key_Escape), std::vector<QString>{"all unticked"});
}

TEST_F(Reading, GoToRowAndFindInTheCellsMoveTheCursorOnly)
{
    TickBox(2);
    Answer([&] { Key(GridWidget(), Qt::Key_G, Qt::ControlModifier); }, "4");
    EXPECT_EQ(CurrentRecord(), 3);
    EXPECT_EQ(Ticked(), QList<int>{2});

    Ticksheet::FindBar& bar = *Window.reading()->findBar();
    Key(GridWidget(), Qt::Key_Home, Qt::ControlModifier); // Ann's Name
    Key(GridWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(bar.isVisible());
    ASSERT_TRUE(bar.field()->hasFocus());
    QTest::keyClicks(bar.field(), "AN"); // Ann, Annecy, Dan, Cannes, whatever the case
    const auto found = [&] { return std::pair{CurrentRecord(), Grid().Col() - 1}; };
    const std::vector<std::tuple<int, Qt::KeyboardModifiers, std::pair<int, int>, QString>> steps = {
        {Qt::Key_Return, {}, {1, 1}, "City, row 2 of 5"},
        {Qt::Key_F3, {}, {3, 0}, "Name, row 4 of 5"},
        {Qt::Key_F3, {}, {3, 1}, "City, row 4 of 5"},
        {Qt::Key_F3, {}, {0, 0}, "wrapped to the top: Name, row 1 of 5"},
        {Qt::Key_F3, Qt::ShiftModifier, {3, 1}, "wrapped to the bottom: City, row 4 of 5"},
        {Qt::Key_Return, Qt::ShiftModifier, {3, 0}, "Name, row 4 of 5"},
    };
    for (const auto& [key, modifiers, cell, told] : steps) {
        Key(bar.field(), key, modifiers);
        EXPECT_EQ(found(), cell) << told.toStdString();
        EXPECT_EQ(bar.result(), told);
    }
    EXPECT_EQ(Ticked(), QList<int>{2});
    QTest::keyClicks(bar.field(), "x");
    Key(bar.field(), Qt::Key_F3);
    EXPECT_EQ(bar.result(), "Not found");
    EXPECT_EQ(found(), (std::pair{3, 0}));
    Key(bar.field(), Qt::Key_Escape);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_TRUE(GridWidget()->hasFocus());
}

// Filters of several columns hold together with the filter field's, and the
// status bar names them.
TEST_F(Reading, ColumnFiltersFromTheMenuAndFromAColumnsOwnMenu)
{
    TickBox(1);                       // Bob, which the filters hide
    TickBox(4);                       // Eve
    Key(GridWidget(), Qt::Key_Right); // City
    Answer([&] { Key(GridWidget(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier); }, "bath");
    EXPECT_EQ(Grid().AccessibleRecordCount(), 3);
    EXPECT_EQ(Ticked(), QList<int>{4});
    EXPECT_EQ(Window.statusText(), "1 of 3 ticked (2 rows hidden by the filter)    City contains \"bath\"");

    // The Amount title's own menu filters Amount.
    const QPoint title = CellCenter(Grid(), 3, 0);
    QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, title, GridWidget()->mapToGlobal(title));
    QApplication::sendEvent(GridWidget(), &menuAsked);
    const QPointer menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* filter = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Filter Amount...")
            filter = a;
    ASSERT_NE(filter, nullptr);
    Answer([&] { filter->trigger(); }, "20");
    EXPECT_TRUE(!menu || menu->isHidden()) << "the dialog closed the menu";
    EXPECT_EQ(Grid().AccessibleRecordCount(), 1);
    EXPECT_EQ(Grid().CellText(0, 0), "Eve");
    EXPECT_EQ(Window.statusText(), "1 of 1 ticked (4 rows hidden by the filter)    City contains \"bath\", Amount "
                                   "contains \"20\"    Amount: sum 20.0, mean 20.0, min 20.0, max 20.0");

    Window.grid()->setFilterText("cleo"); // the field's filter with the columns'
    EXPECT_EQ(Grid().AccessibleRecordCount(), 0);
    Window.grid()->setFilterText({});
    Window.reading()->filterColumn(2, {}); // Amount's off
    EXPECT_EQ(Grid().AccessibleRecordCount(), 3);
    Window.openFile(QDir(Dir.path()).filePath("towns.csv")); // a table shown again starts without
    EXPECT_EQ(Grid().AccessibleRecordCount(), 5);
    EXPECT_EQ(Window.statusText(), "0 of 5 ticked");
}

TEST_F(Reading, TheSummaryOfAColumnCountsEveryRowShown)
{
    Key(GridWidget(), Qt::Key_End); // Amount
    // A capital typed on a cell edits it, as typing does; the summary has a key of its own.
    Key(GridWidget(), Qt::Key_I, Qt::ShiftModifier);
    EXPECT_TRUE(Grid().EditorMode());
    EXPECT_EQ(Window.findChild<QDialog*>("columnSummary"), nullptr);
    Key(Grid().InplaceEditor(), Qt::Key_Escape);
    Key(GridWidget(), Qt::Key_I, Qt::ControlModifier);
    auto* box = Window.findChild<QDialog*>("columnSummary");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->findChild<QLabel*>("summaryText")->text(),
              "Amount over 5 rows shown\n"
              "values: 4, distinct: 3, null: 1\n"
              "sum 80.5, mean 20.125, min 10.0, max 30.5\n"
              "most frequent:\n20: 2 (40.0 %)\n10: 1 (20.0 %)\n30.5: 1 (20.0 %)");
    box->close();
    EXPECT_EQ(Ticked(), QList<int>{}) << "nothing ticked for it";

    // Text has no figures; the filter's hidden rows are left out.
    Window.grid()->setFilterText("b"); // Bob, and the three in Bath
    const Ticksheet::TColumnSummary city = Ticksheet::SummarizeColumn(Grid(), 1);
    EXPECT_EQ(Ticksheet::SummaryText(city, 1),
              "City over 4 rows shown\nvalues: 4, distinct: 2, null: 0\nmost frequent:\nBath: 3 (75.0 %)");
    EXPECT_THROW(Ticksheet::SummarizeColumn(Grid(), 3), EDatabaseError);
}

// Ticking a value in the table of a column's values ticks every row that
// holds it; unticking it unticks them.
TEST_F(Reading, TickingAValueTicksItsRows)
{
    TickBox(1);                       // Bob: Annecy's only row
    Key(GridWidget(), Qt::Key_Right); // City
    Key(GridWidget(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    auto* table = Window.findChild<Ticksheet::FrequencyTable*>("frequencyTable");
    ASSERT_NE(table, nullptr);
    Ticksheet::CheckGrid& values = *table->values();
    const Ticksheet::TTicksheet& v = *values.ticksheet();
    ASSERT_EQ(v.AccessibleRecordCount(), 3);
    EXPECT_EQ((std::vector{v.CellText(0, 0), v.CellText(0, 1), v.CellText(0, 2)}),
              (std::vector<std::string>{"Bath", "3", "60"}));
    EXPECT_EQ(values.checkedRows(), QList<int>{1}) << "Annecy: all its rows are ticked";

    Click(v.Widget(), CellCenter(v, 0, 1)); // Bath's box
    EXPECT_EQ(Ticked(), (QList<int>{0, 1, 2, 4}));
    Click(v.Widget(), CellCenter(v, 0, 2)); // Annecy's box
    EXPECT_EQ(Ticked(), (QList<int>{0, 2, 4}));
    Key(v.Widget(), Qt::Key_Down);          // the table of values keeps its ticks too
    Click(v.Widget(), CellCenter(v, 0, 1)); // Bath's box again
    EXPECT_EQ(Ticked(), QList<int>{});
    EXPECT_EQ(Window.statusText(), "0 of 5 ticked");

    // Nulls are a value of their own.
    table->close();
    Key(GridWidget(), Qt::Key_End); // Amount
    Ticksheet::FrequencyTable* amounts = Window.reading()->showFrequencies();
    ASSERT_NE(amounts, nullptr);
    const Ticksheet::TTicksheet& a = *amounts->values()->ticksheet();
    ASSERT_EQ(a.AccessibleRecordCount(), 4);
    EXPECT_EQ(a.CellText(2, 0), "NULL");
    Click(a.Widget(), CellCenter(a, 0, 3));
    EXPECT_EQ(Ticked(), QList<int>{2});
}

// With the first column frozen, the key stays in view when the cursor goes
// to the last column, and its cells are ordinary ones.
TEST_F(Reading, AFrozenFirstColumnStaysInView)
{
    Window.resize(240, 300); // room for about two columns
    QApplication::processEvents();
    Key(GridWidget(), Qt::Key_End);
    ASSERT_TRUE(Grid().CellRect(1, 1).IsEmpty()) << "scrolled away without freezing";
    Window.reading()->setFirstColumnFrozen(true);
    Key(GridWidget(), Qt::Key_Home);
    Key(GridWidget(), Qt::Key_End);
    EXPECT_EQ(Grid().Col(), 3);
    EXPECT_FALSE(Grid().CellRect(3, 1).IsEmpty());
    const TRect name = Grid().CellRect(1, 2);
    ASSERT_FALSE(name.IsEmpty());
    EXPECT_EQ(name.Left, Grid().ColWidths(0) + 1);
    // Painted as data on the window's colour, and current when pressed.
    const QImage shot = GridWidget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(name.Right - 2, name.Bottom - 2), GridWidget()->palette().color(QPalette::Base));
    Click(GridWidget(), CellCenter(Grid(), 1, 2));
    EXPECT_EQ(Grid().Col(), 1);
    EXPECT_EQ(CurrentRecord(), 1);
    Window.reading()->setFirstColumnFrozen(false);
    Key(GridWidget(), Qt::Key_End);
    EXPECT_TRUE(Grid().CellRect(1, 1).IsEmpty());
}
