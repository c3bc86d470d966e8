// The viewer's window on real files: a CSV file and an SQLite file opened,
// rows ticked by real input, the status bar's figures, copy, export and
// deletion written back, and the faults a user meets.
#include "CheckGrid.h"
#include "Connection.h"
#include "CsvFile.h"
#include "CsvOptionsDialog.h"
#include "EventLog.h"
#include "FieldStatistics.h"
#include "GuiHelpers.h"
#include "SqlDataSet.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Vcl;
using Ticksheet::TTicksheet;
using Ticksheet::ViewerWindow;

namespace {

// Each test gets a new temporary folder and a new window shown at 800 by 500; the folder and every
// file written into it go when the fixture is destroyed.
class Viewer : public testing::Test {
protected:
    void SetUp() override
    {
        // The CSV quotes "Crème, fraîche" because it holds the separator, and leaves Brioche's
        // Count empty, which the figures below treat as Null. SetUp only writes the file: each
        // test opens what it needs.
        QFile csv(Path("stock.csv"));
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("Item,Count,Price\nApple,3,1.5\nBrioche,,2\n\"Crème, fraîche\",5,4.25\nDamson,8,0.5\n");
        csv.close();
        Window.resize(800, 500);
        Window.show();
    }
    // Every file a test makes lives in Dir, so runs never share files.
    QString Path(const char* Name) const { return QDir(Dir.path()).filePath(Name); }
    QWidget* GridWidget() const { return Window.grid()->ticksheet()->Widget(); }
    // Column 0 of the grid holds the tick boxes and row 0 the titles, so data row Row is clicked
    // at grid row Row + 1.
    void TickBox(int Row) { Click(GridWidget(), CellCenter(*Window.grid()->ticksheet(), 0, Row + 1)); }
    // Runs Statements on a connection of the test's own to Database (a
    // file, or a PostgreSQL connection string), closed after them.
    static void RunSql(const QString& Driver, const QString& Database, const QStringList& Statements)
    {
        {
            // The connection has a fixed name of its own, so it never touches Qt's default
            // connection; the block around it ends db and q before removeDatabase, which Qt
            // expects of a connection it removes.
            QSqlDatabase db = QSqlDatabase::addDatabase(Driver, "viewer-setup");
            if (Driver == "QPSQL")
                Ticksheet::ApplyConnectionString(db, Database);
            else
                db.setDatabaseName(Database);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // An ASSERT here returns from RunSql only, so callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop the test too.
            for (const QString& statement : Statements)
                ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
        }
        QSqlDatabase::removeDatabase("viewer-setup");
    }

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
    // Only values that are not Null count: Apple's 3 and Crème's 5 give sum 8 and mean 8 / 2 = 4.
    EXPECT_EQ(Window.statusText(), "3 of 4 ticked    Count: sum 8, mean 4, min 3, max 5"); // Brioche's is Null
    Key(GridWidget(), Qt::Key_Tab); // to Price, decimals of 2 digits after the point
    // 1.5 + 2 + 4.25 = 7.75 over three rows gives mean 2.583333; min and max show two decimals, as
    // 4.25 has.
    EXPECT_EQ(Window.statusText(), "3 of 4 ticked    Price: sum 7.75, mean 2.583333, min 1.50, max 4.25");

    // copyTicked puts the title line and the ticked rows on the clipboard as tab-separated text
    // and as HTML; the text needs no quotes around "Crème, fraîche" since tabs separate it, and
    // Brioche's Null is an empty cell.
    Window.copyTicked();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), "Item\tCount\tPrice\nApple\t3\t1.5\nBrioche\t\t2\nCrème, fraîche\t5\t4.25\n");
    EXPECT_TRUE(copied->html().contains("<td>Crème, fraîche</td><td>5</td>"));

    // Reading the export back with LoadCsv shows the quoted comma survived: three records, the
    // last one Crème, fraîche.
    Window.exportTicked(Path("ticked.csv"));
    TClientDataSet back(nullptr);
    Ticksheet::LoadCsv(back, Path("ticked.csv").toStdString());
    EXPECT_EQ(back.RecordCount(), 3);
    back.Last();
    EXPECT_EQ(back.FieldByName("Item")->AsString(), "Crème, fraîche");
}

TEST_F(Viewer, MissingValuesAreNullToTheFiguresAndTheSortAndWrittenBackAsTheyWere)
{
    // CRLF line ends and NA for missing values; the export below must give back these exact bytes.
    const QByteArray penguins = "species,bill_length_mm,year\r\nAdelie,39.1,2007\r\nAdelie,NA,2007\r\n"
                                "Gentoo,46.5,2008\r\nChinstrap,NA,2009\r\n";
    QFile file(Path("penguins.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(penguins);
    file.close();
    Window.openFile(Path("penguins.csv"));
    // checkAll ticks every row, so the export writes the whole file.
    Window.grid()->checkAll();
    Key(GridWidget(), Qt::Key_Tab); // to bill_length_mm
    // NA is Null to the figures: 39.1 + 46.5 = 85.6 over two values, mean 42.8.
    EXPECT_EQ(Window.statusText(), "4 of 4 ticked    bill_length_mm: sum 85.6, mean 42.8, min 39.1, max 46.5");
    Window.exportTicked(Path("ticked.csv"));
    QFile ticked(Path("ticked.csv"));
    ASSERT_TRUE(ticked.open(QIODevice::ReadOnly));
    EXPECT_EQ(ticked.readAll(), penguins);

    // Sorting ascending puts the Null values first, still shown as NA, and the copy afterwards
    // follows the sorted order.
    Window.grid()->sortByColumn(1, Qt::AscendingOrder);
    const Ticksheet::TTicksheet& t = *Window.grid()->ticksheet();
    std::vector<std::string> sorted;
    for (int r = 0; r < 4; ++r)
        sorted.push_back(t.CellText(r, 1));
    EXPECT_EQ(sorted, (std::vector<std::string>{"NA", "NA", "39.1", "46.5"}));
    Window.copyTicked();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->text(),
              "species\tbill_length_mm\tyear\nAdelie\tNA\t2007\nChinstrap\tNA\t2009\nAdelie\t39.1\t2007\n"
              "Gentoo\t46.5\t2008\n");
}

// The figures of numeric fields, summed exactly where the values are
// integers or decimals.
struct FiguresCase {
    // Name labels the case in test names and failure messages; Scale is the field's number of
    // decimals, handed to FieldDefs().Add with Type.
    const char* Name;
    TFieldType Type;
    int Scale;
    std::vector<TFieldValue> Values;
    // The expected figures are compared as text, so they fix the digits shown as well as the
    // value.
    const char *Sum, *Mean, *Min, *Max;
};

// gtest calls PrintTo to show a parameter; printing only Name keeps failure messages short.
void PrintTo(const FiguresCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// Runs AreExactForIntegersAndDecimals once for each FiguresCase of the instantiation below.
class Figures : public testing::TestWithParam<FiguresCase> {};

TEST_P(Figures, AreExactForIntegersAndDecimals)
{
    const FiguresCase& c = GetParam();
    TClientDataSet ds(nullptr);
    // A data set with one field, Value, of the case's type and scale; each value becomes a record
    // of its own, Null included.
    ds.FieldDefs().Add("Value", c.Type, c.Scale);
    ds.CreateDataSet();
    for (const TFieldValue& v : c.Values)
        ds.AppendRecord({v});
    // Add is given no value: the loop moves the data set onto each record in turn and calls it
    // once there, so every record reaches the statistics.
    Ticksheet::TFieldStatistics figures(*ds.Fields(0));
    for (ds.First(); !ds.Eof(); ds.Next())
        figures.Add();
    EXPECT_EQ(figures.Sum(), c.Sum);
    EXPECT_EQ(figures.Mean(), c.Mean);
    EXPECT_EQ(figures.Min(), c.Min);
    EXPECT_EQ(figures.Max(), c.Max);
}

// 20,000 amounts of cents, some below zero.
std::vector<TFieldValue> Amounts()
{
    std::vector<TFieldValue> amounts;
    for (std::int64_t i = 0; i < 20'000; ++i) {
        // A worked case: i = 0 gives cents = 13 - 2,000,000 = -1,999,987 and whole = 1,999,987.
        const std::int64_t cents = (i * 7919 + 13) % 9'999'991 - 2'000'000, whole = std::abs(cents);
        // Adding 100 and dropping the first digit pads the cents to two digits: 87 gives "187"
        // then "87", so i = 0 yields "-19999.87", the expected Min; 5 cents would give "05".
        amounts.push_back((cents < 0 ? "-" : "") + std::to_string(whole / 100) + "." +
                          std::to_string(100 + whole % 100).substr(1));
    }
    return amounts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Figures,
    testing::Values(FiguresCase{"IntegersPastTheirRange",
                                ftInteger,
                                0,
                                {INT32_MAX, INT32_MAX, Null, INT32_MAX},
                                "6442450941",
                                "2147483647",
                                "2147483647",
                                "2147483647"},
                    FiguresCase{"LargeintsPast64Bits",
                                ftLargeint,
                                0,
                                {INT64_MAX, Null, INT64_MAX, std::int64_t(-3)},
                                "18446744073709551611",
                                "6148914691236517203.6667",
                                "-3",
                                "9223372036854775807"},
                    FiguresCase{"TwentyThousandAmounts", ftFMTBcd, 2, Amounts(), "591324061.31", "29566.203066",
                                "-19999.87", "79995.20"},
                    FiguresCase{"AMeanAtTheScale",
                                ftFMTBcd,
                                2,
                                {std::string("10.25"), std::string("10.75")},
                                "21.00",
                                "10.50",
                                "10.25",
                                "10.75"},
                    FiguresCase{"AMeanHalfAwayFromZero",
                                ftFMTBcd,
                                0,
                                {std::string("-1"), std::string("-1"), std::string("-1"), std::string("-1"),
                                 std::string("-1"), std::string("-1"), std::string("-1"), std::string("0")},
                                "-7",
                                "-0.875",
                                "-1",
                                "0"},
                    FiguresCase{"FloatsAsBefore", ftFloat, 0, {0.1, 0.2}, "0.3", "0.15", "0.1", "0.2"}),
    [](const testing::TestParamInfo<FiguresCase>& info) { return std::string(info.param.Name); });

// The status bar sums 64-bit integers of an SQLite file, and the decimals
// of a PostgreSQL table when TICKSHEET_PGSQL names a server, exactly.
TEST_F(Viewer, SumsIntegersAndDecimalsExactly)
{
    // 9223372036854775807 + 108387226798598941 + 1 = 9331759263653374749, past INT64_MAX, and the
    // mean over three, 3110586421217791583, is exact.
    ASSERT_NO_FATAL_FAILURE(
        RunSql("QSQLITE", Path("big.sqlite"),
               {"CREATE TABLE ids (id INTEGER PRIMARY KEY, big INTEGER)",
                "INSERT INTO ids VALUES (1, 9223372036854775807), (2, 108387226798598941), (3, 1)"}));
    Window.openFile(Path("big.sqlite"));
    Window.grid()->checkAll();
    // Tab moves from id to big, the column the status bar sums.
    Key(GridWidget(), Qt::Key_Tab);
    EXPECT_EQ(Window.statusText(), "3 of 3 ticked    big: sum 9331759263653374749, mean 3110586421217791583, min 1, "
                                   "max 9223372036854775807");

    // Without TICKSHEET_PGSQL only the SQLite half runs.
    if (qEnvironmentVariableIsEmpty("TICKSHEET_PGSQL"))
        return;
    // The process id in the table's name keeps runs against the same server apart.
    const QString table = QString("amounts_%1").arg(QCoreApplication::applicationPid());
    const QString server = qEnvironmentVariable("TICKSHEET_PGSQL");
    // The SELECT applies Amounts()'s formula to the same i from 0 to 19999, so the expected
    // figures are those of the TwentyThousandAmounts case, here read from NUMERIC(12, 2).
    ASSERT_NO_FATAL_FAILURE(RunSql("QPSQL", server,
                                   {"CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, amount NUMERIC(12, 2))",
                                    "INSERT INTO " + table +
                                        " SELECT i, ((i::bigint * 7919 + 13) % 9999991 - 2000000) / 100.0 "
                                        "FROM generate_series(0, 19999) AS i"}));
    Window.openDatabase("QPSQL", server, table);
    Window.grid()->checkAll(); // the second column is still current
    EXPECT_EQ(Window.statusText(),
              "20000 of 20000 ticked    amount: sum 591324061.31, mean 29566.203066, min -19999.87, "
              "max 79995.20");
    Window.openFile(Path("stock.csv")); // lets the server's connection go
    // EXPECT failures above do not stop the test, so the table is dropped after them too.
    RunSql("QPSQL", server, {"DROP TABLE " + table});
}

TEST_F(Viewer, SavesEditsAsideInTheFilesOrderAndAsksBeforeDroppingThem)
{
    QFile file(Path("semi.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Semicolons, CRLF, "1.50", "NA" and "1E1": after the save only Brioche's Count may change, so
    // every other cell must come back as written.
    file.write("Item;Count;Price\r\nApple;3;1.50\r\nBrioche;NA;2\r\nDamson;8;1E1\r\n");
    file.close();
    Window.openFile(Path("semi.csv"));
    Window.grid()->sortByColumn(0, Qt::DescendingOrder); // Damson, Brioche, Apple
    TTicksheet& t = *Window.grid()->ticksheet();
    // CellCenter takes column then row: column 2 is Count, and row 2 is Brioche in the descending
    // order.
    Click(GridWidget(), CellCenter(t, 2, 2)); // Brioche's Count
    // Typing on a cell starts the in-place editor, and Return in it commits the value, which marks
    // the window modified.
    QTest::keyClicks(GridWidget(), "4");
    QTest::keyClick(t.InplaceEditor(), Qt::Key_Return);
    EXPECT_TRUE(Window.isModified());

    // Opening another file asks first; Cancel keeps the edited one.
    auto boxes = AnswerBoxes([&] { EXPECT_THROW(Window.openFile(Path("stock.csv")), Ticksheet::ECancelled); },
                             QMessageBox::Cancel);
    // Cancel makes openFile throw ECancelled, and the window keeps semi.csv.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "The changes to semi.csv are not saved.");
    EXPECT_EQ(Window.windowTitle(), "semi.csv - Ticksheet View");

    const auto contents = [this](const char* Name) {
        QFile saved(Path(Name));
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
        return saved.readAll();
    };
    // The save writes the rows in the file's order, not the sort shown, with only NA replaced by
    // 4.
    Window.saveFile();
    EXPECT_EQ(contents("semi.csv"), "Item;Count;Price\r\nApple;3;1.50\r\nBrioche;4;2\r\nDamson;8;1E1\r\n");
    EXPECT_FALSE(Window.isModified());
    // The pattern catches any file named semi.csv followed by at least one more character.
    EXPECT_TRUE(QDir(Dir.path()).entryList({"semi.csv?*"}).isEmpty()); // nothing left aside

    Click(GridWidget(), CellCenter(t, 3, 1)); // Damson's Price
    QTest::keyClicks(GridWidget(), "9");
    QTest::keyClick(t.InplaceEditor(), Qt::Key_Return);
    // Saving under a new name makes copy.csv the window's file, as the title and the reload show.
    Window.saveFile(Path("copy.csv"));
    EXPECT_EQ(contents("copy.csv"), "Item;Count;Price\r\nApple;3;1.50\r\nBrioche;4;2\r\nDamson;8;9\r\n");
    EXPECT_EQ(Window.windowTitle(), "copy.csv - Ticksheet View");
    // Reload reads the file saved as, not the one it came from.
    Window.reload();
    EXPECT_EQ(Window.windowTitle(), "copy.csv - Ticksheet View");
    // After the save nothing is unsaved, so opening stock.csv asks nothing.
    EXPECT_TRUE(AnswerBoxes([&] { Window.openFile(Path("stock.csv")); }).empty());

    // Discarding drops the edit.
    Click(GridWidget(), CellCenter(t, 1, 1));
    // Typing a name into the first row's Item and committing it leaves stock.csv with an unsaved
    // edit.
    QTest::keyClicks(GridWidget(), "Zucchini");
    QTest::keyClick(t.InplaceEditor(), Qt::Key_Return);
    // Discard lets copy.csv open without saving, so stock.csv on disk has no Zucchini.
    boxes = AnswerBoxes([&] { Window.openFile(Path("copy.csv")); }, QMessageBox::Discard);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Window.windowTitle(), "copy.csv - Ticksheet View");
    EXPECT_EQ(contents("stock.csv").count("Zucchini"), 0);
}

TEST_F(Viewer, DeletesTickedRowsFromAnSqliteFile)
{
    // Three rows: ticking rows 0 and 2 marks Apple and Damson.
    ASSERT_NO_FATAL_FAILURE(RunSql("QSQLITE", Path("shop.sqlite"),
                                   {"CREATE TABLE stock (id INTEGER PRIMARY KEY, item TEXT, count INTEGER)",
                                    "INSERT INTO stock VALUES (1, 'Apple', 3), (2, 'Brioche', 4), (3, 'Damson', 8)"}));
    Window.openFile(Path("shop.sqlite"));
    EXPECT_EQ(Window.windowTitle(), "stock - shop.sqlite - Ticksheet View");
    TickBox(0);
    TickBox(2);
    const auto boxes = AnswerBoxes([&] { Window.deleteTicked(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Delete 2 ticked rows from stock?");
    // After the delete only Brioche is shown, so the status counts one row.
    EXPECT_EQ(Window.statusText(), "0 of 1 ticked");
    Window.openFile(Path("stock.csv")); // the database is let go, its file read again below
    // A connection of the test's own, named apart from RunSql's, reads the file after the viewer
    // has let it go.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "viewer-check");
    db.setDatabaseName(Path("shop.sqlite"));
    ASSERT_TRUE(db.open());
    QSqlQuery q("SELECT item FROM stock", db);
    std::vector<std::string> left;
    while (q.next())
        left.push_back(q.value(0).toString().toStdString());
    EXPECT_EQ(left, std::vector<std::string>{"Brioche"});
    db.close();
    // Assigning an empty QSqlDatabase drops this handle before removeDatabase removes the
    // connection.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("viewer-check");
}

TEST_F(Viewer, AnSqliteFileRefusesAsItsSchemaSaysAndSaysWhenItIsLocked)
{
    // This connection stays open through the test: it builds the tables and later holds the lock
    // with BEGIN EXCLUSIVE.
    QSqlDatabase setup = QSqlDatabase::addDatabase("QSQLITE", "viewer-setup");
    setup.setDatabaseName(Path("shop.sqlite"));
    ASSERT_TRUE(setup.open());
    QSqlQuery q(setup);
    ASSERT_TRUE(q.exec("CREATE TABLE stock (id INTEGER PRIMARY KEY, item TEXT)"));
    // Order 1 points at stock row 1, Apple, so deleting Apple breaks the REFERENCES rule.
    ASSERT_TRUE(q.exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, item INTEGER REFERENCES stock (id))"));
    ASSERT_TRUE(q.exec("INSERT INTO stock VALUES (1, 'Apple'), (2, 'Brioche')"));
    ASSERT_TRUE(q.exec("INSERT INTO orders VALUES (1, 1)"));
    Window.openFile(Path("shop.sqlite"));
    TickBox(0); // Apple, which is ordered
    const auto boxes = AnswerBoxes([&] { Window.deleteTicked(); });
    // Two boxes: the confirmation, then the fault, whose text carries the FOREIGN KEY message;
    // Apple stays, still ticked, one of 2 rows.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].Text.indexOf("FOREIGN KEY"), -1) << boxes[1].Text.toStdString();
    EXPECT_TRUE(Window.statusText().startsWith("1 of 2 ticked")) << Window.statusText().toStdString();

    // Switching to stock.csv first makes the openFile below open shop.sqlite anew while the lock
    // is held.
    Window.openFile(Path("stock.csv"));
    // The exclusive transaction locks the file against other connections until the ROLLBACK below.
    ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
    try {
        Window.openFile(Path("shop.sqlite"));
        // openFile must throw; reaching this line is a failure.
        ADD_FAILURE() << "opened a locked file";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  "The database is locked by another program: try again once it is done with it (database is locked)");
    }
    ASSERT_TRUE(q.exec("ROLLBACK"));
    // The query and the handle are cleared before removeDatabase so nothing still uses the
    // connection.
    q = QSqlQuery();
    setup.close();
    setup = QSqlDatabase();
    QSqlDatabase::removeDatabase("viewer-setup");
}

TEST_F(Viewer, AFaultLeavesTheTableShownAndSaysWhat)
{
    // stock.csv is the table every case must leave shown: four rows, none ticked, under its title.
    Window.openFile(Path("stock.csv"));
    QFile bad(Path("bad.csv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The second line opens a quote at column 2 that never closes before the end of the file.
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
            // An empty Message means only the part naming the driver is checked, wherever it
            // stands in the message.
            if (!c.Message.empty())
                EXPECT_EQ(e.Message(), c.Message);
            else
                EXPECT_NE(e.Message().find("There is no Qt SQL driver 'QNOPE'"), std::string::npos) << e.Message();
        }
        // After each failed open the window still shows stock.csv, with its count and its title.
        EXPECT_EQ(Window.statusText(), "0 of 4 ticked");
        EXPECT_EQ(Window.windowTitle(), "stock.csv - Ticksheet View");
    }
}

TEST_F(Viewer, ATextFileIsToldByItsBytesAndReadAsFoundOrAsGiven)
{
    // Tab-separated Windows-1252 without a title line, with a decimal comma, named as no CSV file is.
    QFile tab(Path("zone.tab"));
    ASSERT_TRUE(tab.open(QIODevice::WriteOnly));
    // The lone byte \xE9 is not valid UTF-8 on its own, so the encoding is found as Windows-1252
    // and read into the UTF-8 bytes \xC3\xA9; the lines have tabs, no titles, and "2,5".
    tab.write("1\tcaf\xE9\t2,5\n2\tth\xE9\t3\n");
    tab.close();
    Window.openFile(Path("zone.tab"));
    EXPECT_EQ(Window.windowTitle(), "zone.tab - Ticksheet View");
    // readNote tells what was found in the bytes: encoding, separator, title line and decimal
    // comma.
    EXPECT_EQ(Window.readNote(), "Windows-1252, separated by tabs, no title line, a decimal comma");
    TDataSet& ds = *Window.grid()->ticksheet()->DataSource()->DataSet();
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.First();
    EXPECT_EQ(ds.Fields(1)->AsString(), "caf\xC3\xA9");
    // With no title line the columns get names such as "Column 3", and the decimal comma makes
    // "2,5" the value 2.5.
    EXPECT_EQ(ds.Fields(2)->FieldName() + "=" + ds.Fields(2)->AsString(), "Column 3=2.5");

    // Options given override what is found: Titles Yes makes the first line the titles, leaving
    // one record, while the encoding and decimal comma are still found, as the note shows.
    Ticksheet::TCsvOptions given;
    given.Titles = Ticksheet::TCsvChoice::Yes;
    given.TextColumns = {"1"};
    Window.openFile(Path("zone.tab"), {}, given);
    EXPECT_EQ(Window.readNote(), "Windows-1252, separated by tabs, titles in the first line, a decimal comma");
    EXPECT_EQ(Window.statusText(), "0 of 1 ticked");
    // A UTF-8 file with commas and a title line gives a note with no decimal comma.
    Window.openFile(Path("stock.csv"));
    EXPECT_EQ(Window.readNote(), "UTF-8, separated by commas, titles in the first line");
}

TEST(CsvOptionsDialog, GivesTheChoicesMadeInIt)
{
    // Encoding and DecimalComma, left alone in the dialog, come back as Detect.
    Ticksheet::CsvOptionsDialog dialog("zone.tab");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* titles = dialog.findChild<QComboBox*>("titles");
    auto* separator = dialog.findChild<QComboBox*>("separator");
    auto* text = dialog.findChild<QLineEdit*>("textColumns");
    ASSERT_TRUE(titles && separator && text);
    // Each Down moves the combo box one item on from where it starts.
    QTest::keyClick(titles, Qt::Key_Down);
    QTest::keyClick(titles, Qt::Key_Down); // no title line
    QTest::keyClick(separator, Qt::Key_Down);
    QTest::keyClick(separator, Qt::Key_Down); // a semicolon
    // The list is split at commas, spaces trimmed and the empty last item dropped, so "id, 3,"
    // gives {"id", "3"}.
    QTest::keyClicks(text, "id, 3,");
    // Return in the field accepts the dialog.
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const Ticksheet::TCsvOptions options = dialog.options();
    EXPECT_EQ(options.Titles, Ticksheet::TCsvChoice::No);
    EXPECT_EQ(options.Separator, ';');
    EXPECT_EQ(options.Encoding, Ticksheet::TCsvEncoding::Detect);
    EXPECT_EQ(options.DecimalComma, Ticksheet::TCsvChoice::Detect);
    EXPECT_EQ(options.TextColumns, (std::vector<std::string>{"id", "3"}));
}

TEST_F(Viewer, TheFilterFieldFiltersAsTypingPausesAndEscapeClearsIt)
{
    Window.openFile(Path("stock.csv"));
    // The menu's key reaches an active window (opening a file spins no events).
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    TickBox(0); // Apple
    TickBox(3); // Damson
    // Ctrl+F puts the keyboard in the filter field.
    Key(Window.grid(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit* filter = Window.filterField();
    ASSERT_TRUE(filter->hasFocus());
    // Upper case "CREME" still matches "Crème, fraîche": the match ignores case and this accent.
    QTest::keyClicks(filter, "CREME");
    EXPECT_EQ(Window.grid()->dataSet()->RecordCount(), 4) << "not while typing";
    // QTRY_COMPARE processes events and retries until the pause ends and the filter applies.
    QTRY_COMPARE(Window.grid()->dataSet()->RecordCount(), 1);
    // Apple's and Damson's ticks went with their hidden rows, and clearing the filter below does
    // not bring them back.
    EXPECT_EQ(Window.statusText(), "0 of 1 ticked (3 rows hidden by the filter)");
    Key(filter, Qt::Key_Escape);
    EXPECT_EQ(filter->text(), "");
    EXPECT_EQ(Window.grid()->dataSet()->RecordCount(), 4) << "at once";
    EXPECT_EQ(Window.statusText(), "0 of 4 ticked");

    // A title click sorts the viewer's table.
    Click(GridWidget(), CellCenter(*Window.grid()->ticksheet(), 2, 0)); // Count: Null first
    // An ascending sort by Count: Brioche's Null first, Damson's 8 last.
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
    // Space in the table ticks the current row; in the filter field it would have typed a space.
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
    // EventLog hears notifications only through an accessibility bridge, so without one the test
    // is skipped.
    if (!EventLog::Available())
        GTEST_SKIP() << "no accessibility bridge is active: run under tools/a11y_tests.sh";
    TickBox(0); // Apple
    QApplication::processEvents();
    // Each call clears the log, runs one gesture, lets its events through and returns only what
    // that gesture made heard.
    const auto heard = [&](auto Gesture) {
        log.Events.clear();
        Gesture();
        QApplication::processEvents();
        return log.Notifications();
    };
    using Heard = std::vector<QString>;
    // Ctrl+Shift+S sorts by the current column, Item, and a second press turns the order.
    EXPECT_EQ(heard([&] { Key(GridWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); }),
              Heard{"sorted by Item, ascending"});
    EXPECT_EQ(heard([&] { Key(GridWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); }),
              Heard{"sorted by Item, descending"});
    Key(GridWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Window.filterField()->hasFocus());
    // Apple's tick goes with its hidden row, hence one tick dropped.
    EXPECT_EQ(heard([&] {
                  QTest::keyClicks(Window.filterField(), "CREME");
                  QTRY_COMPARE(Window.grid()->dataSet()->RecordCount(), 1);
              }),
              Heard{"1 row matches, 1 tick dropped, all unticked"});
    // Escape clears the filter, and the news is heard with the focus still in the filter field.
    EXPECT_EQ(heard([&] { Key(Window.filterField(), Qt::Key_Escape); }), Heard{"all 4 rows shown"});
}
