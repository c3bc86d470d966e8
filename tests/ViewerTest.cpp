// The viewer's window on real files: a CSV file and an SQLite file opened,
// rows ticked by real input, the status bar's figures, copy, export and
// deletion written back, and the faults a user meets.
#include "CheckGrid.h"
#include "CsvFile.h"
#include "EventLog.h"
#include "GuiHelpers.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Vcl;
using Ticksheet::ViewerWindow;

namespace {

class Viewer : public testing::Test {
protected:
    void SetUp() override
    {
        QFile csv(Path("stock.csv"));
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("Item,Count,Price\nApple,3,1.5\nBrioche,,2\n\"Crème, fraîche\",5,4.25\nDamson,8,0.5\n");
        csv.close();
        Window.resize(800, 500);
        Window.show();
    }
    QString Path(const char* Name) const { return QDir(Dir.path()).filePath(Name); }
    QWidget* GridWidget() const { return Window.grid()->ticksheet()->Widget(); }
    void TickBox(int Row) { Click(GridWidget(), CellCenter(*Window.grid()->ticksheet(), 0, Row + 1)); }

    QTemporaryDir Dir;
    ViewerWindow Window;
};

} // namespace

TEST_F(Viewer, SumsTheTickedValuesOfTheCurrentColumn)
{
    Window.openFile(Path("stock.csv"));
    EXPECT_EQ(Window.statusText(), "0 of 4 ticked");
    TickBox(0);
    TickBox(1);
    TickBox(2);
    Key(GridWidget(), Qt::Key_Tab);                                                        // to Count
    EXPECT_EQ(Window.statusText(), "3 of 4 ticked    Count: sum 8, mean 4, min 3, max 5"); // Brioche's is Null
    Key(GridWidget(), Qt::Key_Tab);                                                        // to Price
    EXPECT_EQ(Window.statusText(), "3 of 4 ticked    Price: sum 7.75, mean 2.58333333333333, min 1.5, max 4.25");

    Window.copyTicked();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), "Item\tCount\tPrice\nApple\t3\t1.5\nBrioche\t\t2\nCrème, fraîche\t5\t4.25\n");
    EXPECT_TRUE(copied->html().contains("<td>Crème, fraîche</td><td>5</td>"));

    Window.exportTicked(Path("ticked.csv"));
    TClientDataSet back(nullptr);
    Ticksheet::LoadCsv(back, Path("ticked.csv").toStdString());
    EXPECT_EQ(back.RecordCount(), 3);
    back.Last();
    EXPECT_EQ(back.FieldByName("Item")->AsString(), "Crème, fraîche");
}

TEST_F(Viewer, DeletesTickedRowsFromAnSqliteFile)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "viewer-setup");
        db.setDatabaseName(Path("shop.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE stock (id INTEGER PRIMARY KEY, item TEXT, count INTEGER)"));
        ASSERT_TRUE(q.exec("INSERT INTO stock VALUES (1, 'Apple', 3), (2, 'Brioche', 4), (3, 'Damson', 8)"));
    }
    QSqlDatabase::removeDatabase("viewer-setup");
    Window.openFile(Path("shop.sqlite"));
    EXPECT_EQ(Window.windowTitle(), "stock - shop.sqlite - Ticksheet View");
    TickBox(0);
    TickBox(2);
    const auto boxes = AnswerBoxes([&] { Window.deleteTicked(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Delete all selected records?");
    EXPECT_EQ(Window.statusText(), "0 of 1 ticked");
    Window.openFile(Path("stock.csv")); // the database is let go, its file read again below
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "viewer-check");
    db.setDatabaseName(Path("shop.sqlite"));
    ASSERT_TRUE(db.open());
    QSqlQuery q("SELECT item FROM stock", db);
    std::vector<std::string> left;
    while (q.next())
        left.push_back(q.value(0).toString().toStdString());
    EXPECT_EQ(left, std::vector<std::string>{"Brioche"});
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("viewer-check");
}

TEST_F(Viewer, AFaultLeavesTheTableShownAndSaysWhat)
{
    Window.openFile(Path("stock.csv"));
    QFile bad(Path("bad.csv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("a,b\n1,\"open\n");
    bad.close();
    const struct {
        std::function<void()> Open;
        std::string Message;
    } cases[] = {
        {[&] { Window.openFile(Path("bad.csv")); },
         Path("bad.csv").toStdString() + ": Line 2, column 2: a quote opened on this line is never closed"},
        {[&] { Window.openFile(Path("none.csv")); },
         "Cannot open '" + Path("none.csv").toStdString() + "': there is no such file"},
        {[&] { Window.openFile(Path("stock.csv") + ".sqlite"); },
         "Cannot open '" + Path("stock.csv").toStdString() + ".sqlite': there is no such file"},
        {[&] { Window.openDatabase("QNOPE", "x", "t"); }, ""},
    };
    for (const auto& c : cases) {
        try {
            c.Open();
            ADD_FAILURE() << "opened";
        } catch (const EDatabaseError& e) {
            if (!c.Message.empty())
                EXPECT_EQ(e.Message(), c.Message);
            else
                EXPECT_NE(e.Message().find("There is no Qt SQL driver 'QNOPE'"), std::string::npos) << e.Message();
        }
        EXPECT_EQ(Window.statusText(), "0 of 4 ticked");
        EXPECT_EQ(Window.windowTitle(), "stock.csv - Ticksheet View");
    }
}

TEST_F(Viewer, TheFilterFieldFiltersAsTypingPausesAndEscapeClearsIt)
{
    Window.openFile(Path("stock.csv"));
    TickBox(0); // Apple
    TickBox(3); // Damson
    Key(Window.grid(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit* filter = Window.filterField();
    ASSERT_TRUE(filter->hasFocus());
    QTest::keyClicks(filter, "CREME");
    EXPECT_EQ(Window.grid()->dataSet()->RecordCount(), 4) << "not while typing";
    QTRY_COMPARE(Window.grid()->dataSet()->RecordCount(), 1);
    EXPECT_EQ(Window.statusText(), "0 of 1 ticked (3 rows hidden by the filter)");
    Key(filter, Qt::Key_Escape);
    EXPECT_EQ(filter->text(), "");
    EXPECT_EQ(Window.grid()->dataSet()->RecordCount(), 4) << "at once";
    EXPECT_EQ(Window.statusText(), "0 of 4 ticked");

    // A title click sorts the viewer's table.
    Click(GridWidget(), CellCenter(*Window.grid()->ticksheet(), 2, 0)); // Count: Null first
    EXPECT_EQ(Window.grid()->ticksheet()->CellText(0, 0), "Brioche");
    EXPECT_EQ(Window.grid()->ticksheet()->CellText(3, 0), "Damson");
}

// Space typed into the filter field would hide every row: the keyboard
// starts in the table.
TEST_F(Viewer, StartsWithTheKeyboardInTheTable)
{
    Window.openFile(Path("stock.csv"));
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    ASSERT_EQ(QApplication::focusWidget(), GridWidget());
    Key(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(Window.statusText(), "1 of 4 ticked");
    EXPECT_EQ(Window.filterField()->text(), "");
}

// A screen reader hears what a sort and a filter did, also while the
// focus is in the filter field.
TEST_F(Viewer, AccessibleNewsOfSortsAndFilters)
{
    Window.openFile(Path("stock.csv"));
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    EventLog log;
    if (!EventLog::Available())
        GTEST_SKIP() << "no accessibility bridge is active: run under tools/a11y_tests.sh";
    TickBox(0); // Apple
    QApplication::processEvents();
    const auto heard = [&](auto Gesture) {
        log.Events.clear();
        Gesture();
        QApplication::processEvents();
        return log.Notifications();
    };
    using Heard = std::vector<QString>;
    EXPECT_EQ(heard([&] { Key(GridWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); }),
              Heard{"sorted by Item, ascending"});
    EXPECT_EQ(heard([&] { Key(GridWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); }),
              Heard{"sorted by Item, descending"});
    Key(GridWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Window.filterField()->hasFocus());
    EXPECT_EQ(heard([&] {
                  QTest::keyClicks(Window.filterField(), "CREME");
                  QTRY_COMPARE(Window.grid()->dataSet()->RecordCount(), 1);
              }),
              Heard{"1 row matches, 1 tick dropped, all unticked"});
    EXPECT_EQ(heard([&] { Key(Window.filterField(), Qt::Key_Escape); }), Heard{"all 4 rows shown"});
}
