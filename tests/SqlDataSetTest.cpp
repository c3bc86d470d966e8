// Database tables and queries in the grid, on real databases: SQLite in a
// file and in memory, and PostgreSQL when TICKSHEET_PGSQL names a server
// ("host=127.0.0.1 port=5432 dbname=test user=test"; .ci/run starts one).
#include "SqlDataSet.h"
#include "CheckGrid.h"
#include "Clipbrd.h"
#include "Connection.h"
#include "GuiHelpers.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Vcl;
using Ticksheet::CheckGrid;
using Ticksheet::TSqlDataSet;
using Ticksheet::TTicksheet;

namespace {

// These are the backends every SqlBackends test runs on; Postgres is skipped in SetUp unless
// TICKSHEET_PGSQL is set.
enum TBackend { SqliteFile, SqliteMemory, Postgres };

// A connection of its own to a fresh database of the backend, with the
// tables the tests use. On the one PostgreSQL server each is a database
// made for it (and dropped after it), so that tests running at once in
// other processes do not meet.
class TDatabase {
public:
    // The name joins the process id to a counter bumped for each instance, so it differs within a
    // process and across processes. It serves as the Qt connection name and, on PostgreSQL, as the
    // database name.
    explicit TDatabase(TBackend Backend)
        : FBackend(Backend), FName(QString("sqltest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++FCount))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(Backend == Postgres ? "QPSQL" : "QSQLITE", FName);
        if (Backend == Postgres) {
            // The database must exist before this connection can open it, so it is made first
            // through a separate server connection.
            ServerExec("CREATE DATABASE " + FName);
            Ticksheet::ApplyConnectionString(db, qEnvironmentVariable("TICKSHEET_PGSQL"));
            db.setDatabaseName(FName);
        } else {
            // The SQLite file sits in FDir, a temporary directory removed with the object; an
            // in-memory database lasts only as long as its connection.
            db.setDatabaseName(Backend == SqliteFile ? FDir.filePath("test.sqlite") : ":memory:");
            // A busy timeout of 0 makes a locked file fail at once instead of waiting, which the
            // locked-database test expects.
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        // SQLite leaves foreign keys off on each new connection; turning them on makes the orders
        // row guard item 4 against deletion, as PostgreSQL always does.
        if (Backend != Postgres)
            Exec("PRAGMA foreign_keys = ON");
        // items has a key, orders references items.id, and notes has no primary key at all.
        Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price DOUBLE PRECISION, big BIGINT)");
        Exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, item INTEGER REFERENCES items (id))");
        Exec("CREATE TABLE notes (text TEXT)");
        const char* names[] = {"Apple", "Brioche", "Crème fraîche", "Damson jam", "Emmental"};
        for (int i = 0; i < 5; ++i) {
            QSqlQuery q(Database());
            q.prepare("INSERT INTO items VALUES (?, ?, ?, ?)");
            q.addBindValue(i + 1);
            q.addBindValue(QString(names[i]));
            // Prices come to 1.25, 2.5, Null, 5 and 6.25 for ids 1 to 5; the Null is bound with a
            // Double type.
            q.addBindValue(i == 2 ? QVariant(QMetaType(QMetaType::Double)) : QVariant(1.25 * (i + 1)));
            // big holds 0 to 3 for ids 1 to 4 and 3,000,000,000 for id 5, past the 32-bit maximum
            // of 2,147,483,647.
            q.addBindValue(i == 4 ? qlonglong(3'000'000'000) : qlonglong(i));
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        Exec("INSERT INTO orders VALUES (1, 4)"); // Damson jam is ordered
        Exec("INSERT INTO notes VALUES ('no key')");
    }
    ~TDatabase()
    {
        // The connection is closed and removed before the database is dropped, since PostgreSQL
        // refuses to drop a database that still has open connections.
        QSqlDatabase::database(FName).close();
        QSqlDatabase::removeDatabase(FName);
        if (FBackend == Postgres)
            ServerExec("DROP DATABASE " + FName);
    }
    QSqlDatabase Database() const { return QSqlDatabase::database(FName); }
    const QString& Name() const { return FName; }
    TBackend Backend() const { return FBackend; }
    QString Path() const { return FDir.filePath("test.sqlite"); }
    // A failure is recorded as a non-fatal expectation carrying the SQL and the driver's error,
    // and the test goes on.
    void Exec(const QString& Sql) const
    {
        QSqlQuery q(Database());
        EXPECT_TRUE(q.exec(Sql)) << Sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Runs Sql on the server's own database, through a connection of its own.
    void ServerExec(const QString& Sql) const
    {
        // This connection has a name of its own, so it never replaces the test's connection. It
        // reaches the database the connection string names rather than FName, which may not exist
        // yet or is about to be dropped.
        const QString name = FName + "_server";
        {
            QSqlDatabase server = QSqlDatabase::addDatabase("QPSQL", name);
            Ticksheet::ApplyConnectionString(server, qEnvironmentVariable("TICKSHEET_PGSQL"));
            EXPECT_TRUE(server.open()) << server.lastError().text().toStdString();
            QSqlQuery q(server);
            EXPECT_TRUE(q.exec(Sql)) << Sql.toStdString() << ": " << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The first column of every row Sql gives, as text.
    std::vector<std::string> Strings(const QString& Sql) const
    {
        std::vector<std::string> values;
        QSqlQuery q(Database());
        EXPECT_TRUE(q.exec(Sql)) << Sql.toStdString() << ": " << q.lastError().text().toStdString();
        while (q.next())
            values.push_back(q.value(0).toString().toStdString());
        return values;
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        // Ordered by id so that comparisons do not depend on the order the backend returns rows
        // in.
        QSqlQuery q("SELECT id FROM items ORDER BY id", Database());
        while (q.next())
            ids.push_back(q.value(0).toInt());
        return ids;
    }

private:
    // The counter is shared by all instances and never reset, so each database made in one process
    // gets a new number.
    static inline int FCount = 0;
    TBackend FBackend;
    QTemporaryDir FDir;
    QString FName;
};

// Ticks the records of Grid whose field Field reads Value.
void TickWhere(CheckGrid& Grid, const char* Field, const std::string& Value)
{
    // Moves the cursor to each record by position and ticks grid row r, so it takes grid row r to
    // show record r; the cursor ends on the last record.
    TDataSet& ds = *Grid.dataSet();
    for (int r = 0; r < ds.RecordCount(); ++r) {
        ds.GotoBookmark(ds.BookmarkAt(r));
        if (ds.FieldByName(Field)->AsString() == Value)
            Grid.setRowChecked(r, true);
    }
}

struct BackendCase {
    const char* Name;
    TBackend Backend;
};

// googletest finds this through argument-dependent lookup and prints the case's name for a
// parameter in failure messages.
void PrintTo(const BackendCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

} // namespace

class SqlBackends : public testing::TestWithParam<BackendCase> {
protected:
    // The skip comes before anything is built, so a run without a server creates no database.
    void SetUp() override
    {
        if (GetParam().Backend == Postgres && qEnvironmentVariableIsEmpty("TICKSHEET_PGSQL"))
            GTEST_SKIP() << "TICKSHEET_PGSQL names no PostgreSQL server";
        Db = std::make_unique<TDatabase>(GetParam().Backend);
        // Members are destroyed in reverse order of declaration, so Grid goes before Owner, which
        // Items was made with, and Db's connection is removed last.
        Items = new TSqlDataSet(&Owner);
        Items->SetConnectionName(Db->Name());
        Items->SetTableName("items");
        Items->Open();
        Grid.setDataSet(Items);
        // Deleting must be enabled for the Ctrl+Delete test, and the grid is shown so that clicks
        // and keys reach it.
        Grid.setDeletionEnabled(true);
        Grid.resize(400, 300);
        Grid.show();
    }

    std::unique_ptr<TDatabase> Db;
    TComponent Owner{nullptr};
    TSqlDataSet* Items = nullptr;
    CheckGrid Grid;
};

TEST_P(SqlBackends, ReadEveryRowWithTheDatabasesTypes)
{
    // There are five rows and four columns, typed from the database: id integer, name wide string,
    // price float, big 64-bit.
    ASSERT_EQ(Items->RecordCount(), 5);
    ASSERT_EQ(Items->FieldCount(), 4);
    EXPECT_EQ(Items->Fields(0)->DataType(), ftInteger);
    EXPECT_EQ(Items->Fields(1)->DataType(), ftWideString);
    EXPECT_EQ(Items->Fields(2)->DataType(), ftFloat);
    EXPECT_EQ(Items->Fields(3)->DataType(), ftLargeint); // 3,000,000,000 does not fit 32 bits
    // Position 2 is the third record, id 3, whose name has accents and whose price was stored as
    // Null.
    Items->GotoBookmark(Items->BookmarkAt(2));
    EXPECT_EQ(Items->FieldByName("name")->AsString(), "Crème fraîche");
    EXPECT_TRUE(Items->FieldByName("price")->IsNull());
    Items->Last();
    EXPECT_EQ(Items->FieldByName("big")->AsLargeInt(), 3'000'000'000);
    EXPECT_TRUE(Items->CanModify());
    // A table with a primary key on a writable connection gives an empty reason.
    EXPECT_EQ(Items->ReadOnlyReason(), "");
}

// A column of the backend's type holding the values of SQL literals, one
// a row, and the type and texts they come back as.
struct ColumnCase {
    const char* Name;
    std::vector<TBackend> Backends;
    QString Type;
    std::vector<QString> Literals;
    TFieldType Expected;
    // This is the scale the field must report: 2 for NUMERIC(12, 2), 6 for NUMERIC(18, 6), 0
    // elsewhere.
    int Scale;
    std::vector<std::string> Texts; // AsString; for a date-time its ISO 8601 text
};

// 50,000 ASCII characters are followed by one accented character, so a text cut short or mangled
// would lose or alter the last one.
const QString LongText = QString(50'000, 'x') + QString::fromUtf8("é");
// Each case runs only on the backends it lists. NUMERIC(12, 2) gives 7 back as 7.00. A NUMERIC(30,
// 4), too wide for 64 bits, comes back as text with four decimals. A blob of 1234 random bytes
// reads as BLOB, 1.2 kB, and an empty one reads as empty.
const std::vector<ColumnCase> ColumnCases = {
    {"IntegersPast32Bits",
     {SqliteFile, Postgres},
     "BIGINT",
     {"108387226798598941", "-9223372036854775808", "7"},
     ftLargeint,
     0,
     {"108387226798598941", "-9223372036854775808", "7"}},
    // SQLite's INTEGER is 32 bits to Qt until a value says otherwise.
    {"SqliteIntegerPast32Bits",
     {SqliteMemory},
     "INTEGER",
     {"7", "108387226798598941"},
     ftLargeint,
     0,
     {"7", "108387226798598941"}},
    {"TextOfFiftyThousandCharacters",
     {SqliteFile, Postgres},
     "TEXT",
     {"'" + LongText + "'", "'short'"},
     ftWideString,
     0,
     {LongText.toStdString(), "short"}},
    {"Decimals",
     {Postgres},
     "NUMERIC(12, 2)",
     {"986798871.91", "-0.05", "7"},
     ftFMTBcd,
     2,
     {"986798871.91", "-0.05", "7.00"}},
    {"EighteenDigitDecimals",
     {Postgres},
     "NUMERIC(18, 6)",
     {"-999999999999.999999"},
     ftFMTBcd,
     6,
     {"-999999999999.999999"}},
    {"WholeDecimals", {Postgres}, "NUMERIC(12, 0)", {"12345678901", "-1"}, ftFMTBcd, 0, {"12345678901", "-1"}},
    // Without a scale: a float, as ever.
    {"NumericWithoutAScale", {Postgres}, "NUMERIC", {"2.5", "-1"}, ftFloat, 0, {"2.5", "-1"}},
    // Wider than 64 bits: text, every digit kept.
    {"DecimalsPast64Bits",
     {Postgres},
     "NUMERIC(30, 4)",
     {"1.5", "123456789012345678901.5"},
     ftWideString,
     0,
     {"1.5000", "123456789012345678901.5000"}},
    {"DatesAsIsoText",
     {SqliteFile, SqliteMemory},
     "DATE",
     {"'2024-01-31'", "'1999-12-31 23:59:59.250'", "NULL"},
     ftDateTime,
     0,
     {"2024-01-31T00:00:00.000", "1999-12-31T23:59:59.250", ""}},
    {"IsoTextThatIsNotAllDates",
     {SqliteFile},
     "TEXT",
     {"'2024-01-31'", "'soon'"},
     ftWideString,
     0,
     {"2024-01-31", "soon"}},
    {"IsoTextFinerThanMilliseconds",
     {SqliteMemory},
     "TEXT",
     {"'2024-01-31 08:30:15.123456'"},
     ftWideString,
     0,
     {"2024-01-31 08:30:15.123456"}},
    {"SqliteBlobs",
     {SqliteFile, SqliteMemory},
     "BLOB",
     {"X'68C3A96C6C6F'", "X'FF00FE'", "randomblob(1234)", "zeroblob(0)"},
     ftWideString,
     0,
     {"héllo", "BLOB, 3 bytes", "BLOB, 1.2 kB", ""}},
    {"PostgresBlobs",
     {Postgres},
     "BYTEA",
     {"'\\x68c3a96c6c6f'", "'\\xff00fe'"},
     ftWideString,
     0,
     {"héllo", "BLOB, 3 bytes"}},
};

TEST_P(SqlBackends, ValuesComeBackExactlyAsStored)
{
    for (const ColumnCase& c : ColumnCases) {
        if (std::find(c.Backends.begin(), c.Backends.end(), GetParam().Backend) == c.Backends.end())
            continue;
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh vals table, and the key n keeps the literals' order through ORDER
        // BY n.
        Db->Exec("DROP TABLE IF EXISTS vals");
        Db->Exec("CREATE TABLE vals (n INTEGER PRIMARY KEY, v " + c.Type + ")");
        for (std::size_t i = 0; i < c.Literals.size(); ++i)
            Db->Exec(QString("INSERT INTO vals VALUES (%1, %2)").arg(i).arg(c.Literals[i]));
        TSqlDataSet vals(nullptr);
        vals.SetConnectionName(Db->Name());
        // The column is read through SQL rather than a table name, so the types come from the
        // query's result.
        vals.SetSql("SELECT v FROM vals ORDER BY n");
        ASSERT_NO_THROW(vals.Open());
        const TField& v = *vals.Fields(0);
        EXPECT_EQ(v.DataType(), c.Expected);
        EXPECT_EQ(v.Scale(), c.Scale);
        ASSERT_EQ(vals.RecordCount(), int(c.Texts.size()));
        for (int r = 0; r < vals.RecordCount(); ++r) {
            vals.GotoBookmark(vals.BookmarkAt(r));
            // A date-time is turned back into text: its days since 30 December 1899 times
            // MSecsPerDay, rounded to whole milliseconds. For example, 1.5 gives
            // 1899-12-31T12:00:00.000. Nulls and every other type use AsString, so the Null date
            // reads as empty.
            const std::string text = c.Expected != ftDateTime || v.IsNull()
                                         ? v.AsString()
                                         : QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                               .addMSecs(std::llround(v.AsDateTime() * MSecsPerDay))
                                               .toString(Qt::ISODateWithMs)
                                               .toStdString();
            EXPECT_EQ(text, c.Texts[std::size_t(r)]) << "row " << r;
        }
    }
}

// A 64-bit integer shows, sorts and is copied with every digit.
TEST_P(SqlBackends, IntegersPast2To53AreShownAndCopiedWhole)
{
    // The two bigs differ by 1 and lie above 2^53, where a double cannot hold every integer, so
    // read as doubles they could look alike.
    Db->Exec("INSERT INTO items VALUES (6, 'Fig', 1, 108387226798598941)");
    Db->Exec("INSERT INTO items VALUES (7, 'Grape', 1, 108387226798598940)");
    Items->Close();
    // Reopening reads the two rows inserted behind the dataset's back.
    Items->Open();
    // Sorted on big descending, Fig has the largest value, so the first record shows it.
    Items->SetSort(3, true);
    Items->First();
    EXPECT_EQ(Items->Fields(3)->DisplayText(), "108387226798598941");
    Grid.setRowChecked(5, true);
    Grid.ticksheet()->CopyToClipboard();
    // The copy is tab-separated: a header of the column names, then the ticked row with its big
    // value in full.
    EXPECT_EQ(Clipboard()->AsText(), "id\tname\tprice\tbig\n6\tFig\t1\t108387226798598941\n");
}

TEST_P(SqlBackends, CtrlDeleteDeletesTheTickedRowsFromTheTable)
{
    Grid.setRowChecked(0, true);
    Grid.setRowChecked(4, true);
    QWidget* w = Grid.ticksheet()->Widget();
    // AnswerBoxes answers the message boxes the key press raises and returns them; exactly one,
    // the confirmation, is expected.
    const auto boxes = AnswerBoxes([&] { Key(w, Qt::Key_Delete, Qt::ControlModifier); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Confirm");
    EXPECT_EQ(Db->Ids(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Items->RecordCount(), 3);
    // The ticks of the deleted rows go with them.
    EXPECT_EQ(Grid.checkedCount(), 0);
}

TEST_P(SqlBackends, ARefusalTakesBackEveryDeletionAndKeepsTheTicks)
{
    // Brioche, id 2, is referenced by nothing, yet its deletion must be taken back along with the
    // other.
    Grid.setRowChecked(1, true);
    Grid.setRowChecked(3, true); // Damson jam has an order: its key is referenced
    try {
        Grid.ticksheet()->SelectedRows()->Delete();
        FAIL() << "the database took the deletion";
    } catch (const EDatabaseError& e) {
        // The match ignores case, since SQLite and PostgreSQL word the foreign-key error
        // differently.
        EXPECT_NE(QString(e.what()).indexOf("foreign key", 0, Qt::CaseInsensitive), -1) << e.what();
    }
    // Nothing was deleted, Brioche included, and both ticks are still set.
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Items->RecordCount(), 5);
    EXPECT_EQ(Grid.checkedRows(), (QList<int>{1, 3}));
    Items->GotoBookmark(Items->BookmarkAt(1));
    EXPECT_EQ(Items->FieldByName("name")->AsString(), "Brioche");

    // Once the order goes, the same deletion is taken whole.
    Db->Exec("DELETE FROM orders");
    // With orders empty, nothing references id 4 any more, so ids 2 and 4 both go.
    Grid.ticksheet()->SelectedRows()->Delete();
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 3, 5}));
}

TEST_P(SqlBackends, ATableModelDeletesItsTickedRowsInOneTransaction)
{
    // A QSqlTableModel on the same connection is shown through the grid's model path instead of
    // TSqlDataSet.
    QSqlTableModel model(nullptr, Db->Database());
    model.setTable("items");
    ASSERT_TRUE(model.select());
    CheckGrid grid;
    grid.setModel(&model);
    grid.resize(400, 300);
    grid.show();
    for (int row : {1, 3, 4}) // deleted last first: Emmental goes before Damson jam, whose key is referenced
        grid.setRowChecked(row, true);
    // The whole deletion fails on Damson jam's reference, even though Emmental's row, deleted
    // first, had nothing against it.
    EXPECT_THROW(grid.ticksheet()->SelectedRows()->Delete(), EDatabaseError);
    // All five ids stay: the part that had already succeeded was rolled back with the rest.
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(grid.checkedRows(), (QList<int>{1, 3, 4}));

    Db->Exec("DELETE FROM orders");
    grid.ticksheet()->SelectedRows()->Delete();
    // Rows 1, 3 and 4 are ids 2, 4 and 5, which leaves 1 and 3 in the table, in the model and in
    // the grid's dataset.
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 3}));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(grid.dataSet()->RecordCount(), 2);
    EXPECT_EQ(grid.checkedCount(), 0);

    // A table without a primary key cannot be told which row to delete.
    QSqlTableModel notes(nullptr, Db->Database());
    notes.setTable("notes");
    ASSERT_TRUE(notes.select());
    grid.setModel(&notes);
    // The grid's dataset over the keyless notes table must refuse modification.
    EXPECT_FALSE(grid.dataSet()->CanModify());
}

// Opens the grid's editor on a data cell by a press and the key typed,
// types the rest of Text and Return.
void TypeInto(TTicksheet& Grid, int Col, int Row, const QString& Text)
{
    // The click selects the cell and the first character typed opens the editor with it. The rest
    // goes to the editor's focus proxy when there is one, the widget that takes its keys.
    Click(Grid.Widget(), CellCenter(Grid, Col, Row));
    QTest::keyClicks(Grid.Widget(), Text.left(1));
    ASSERT_TRUE(Grid.EditorMode());
    QWidget* editor = Grid.InplaceEditor()->focusProxy() ? Grid.InplaceEditor()->focusProxy() : Grid.InplaceEditor();
    QTest::keyClicks(editor, Text.mid(1));
    // Return ends the edit and writes the value.
    QTest::keyClick(editor, Qt::Key_Return);
}

TEST_P(SqlBackends, AnEditUpdatesTheRowByItsKeyAndOneGoneSinceReadingChangesNothing)
{
    TTicksheet& t = *Grid.ticksheet();
    TypeInto(t, 2, 2, "Bun");  // name of id 2
    TypeInto(t, 3, 1, "7.5");  // price of id 1
    // Column 1 is id, so this changes the key of the row with id 5 to 50.
    TypeInto(t, 1, 5, "50");   // the key of id 5
    // Row 5 is still that record, and its update must find it by the new key 50, not the 5 it was
    // read with.
    TypeInto(t, 2, 5, "Edam"); // found by its new key
    EXPECT_EQ(Db->Strings("SELECT name FROM items ORDER BY id"),
              (std::vector<std::string>{"Apple", "Bun", "Crème fraîche", "Damson jam", "Edam"}));
    EXPECT_EQ(Db->Strings("SELECT price FROM items WHERE id = 1"), std::vector<std::string>{"7.5"});
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 2, 3, 4, 50}));

    // Id 3 is deleted behind the dataset's back, so the next edit's update finds no row.
    Db->Exec("DELETE FROM items WHERE id = 3");
    std::vector<std::string> errors;
    // The handler collects errors raised while the grid handles events. TFinally puts the previous
    // handler back when the test leaves, even after a failed assertion.
    const TFinally restored([previous = SetEventExceptionHandler([&](const std::exception& E) {
                                 errors.push_back(E.what());
                             })] { SetEventExceptionHandler(previous); });
    TypeInto(t, 2, 3, "Crumble");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The row of items with id = 3 was not found again: another program changed or deleted it "
                         "since it was read, and nothing was changed");
    // The editor stays open after the refusal, and the record keeps the value it was read with.
    EXPECT_TRUE(t.EditorMode());
    Items->GotoBookmark(Items->BookmarkAt(2));
    EXPECT_EQ(Items->FieldByName("name")->AsString(), "Crème fraîche");
    // The dataset is back in browse state, not left in the middle of an edit.
    EXPECT_EQ(Items->State(), dsBrowse);
}

TEST_P(SqlBackends, ATableModelEditedInTheGridWritesItsTable)
{
    QSqlTableModel model(nullptr, Db->Database());
    model.setTable("items");
    // Sorting by id puts the model's rows in key order, so row 2 is id 2.
    model.setSort(0, Qt::AscendingOrder);
    ASSERT_TRUE(model.select());
    CheckGrid grid;
    grid.setModel(&model);
    grid.resize(400, 300);
    grid.show();
    TypeInto(*grid.ticksheet(), 2, 2, "Pear");
    EXPECT_EQ(Db->Strings("SELECT name FROM items WHERE id = 2"), std::vector<std::string>{"Pear"});
    // Not dirty means the edit reached the table and no change is left pending in the model.
    EXPECT_FALSE(model.isDirty());
}

TEST_P(SqlBackends, QueriesAndTablesWithoutKeysAreReadOnlyAndSayWhy)
{
    // A second 'no key' row makes two identical rows in notes.
    Db->Exec("INSERT INTO notes VALUES ('no key')");
    TSqlDataSet notes(nullptr);
    notes.SetConnectionName(Db->Name());
    // The name given in capitals must be found among the database's tables and used as the
    // database spells it, as 'notes' in the reason below.
    notes.SetTableName("NOTES"); // as the database names it, whatever the case
    notes.Open();
    if (Db->Backend() == Postgres) {
        EXPECT_FALSE(notes.CanModify());
        EXPECT_EQ(notes.ReadOnlyReason(),
                  "Table 'notes' has no primary key, so its rows cannot be found again to delete");
        // Without a key, deleting is refused outright.
        EXPECT_THROW(notes.Delete(), EDatabaseError);
    } else {
        // SQLite finds the row by its rowid: one of two alike goes.
        EXPECT_EQ(notes.ReadOnlyReason(), "");
        // The current record is the first; the other identical row stays, which leaves a count of
        // 1.
        notes.Delete();
        EXPECT_EQ(Db->Strings("SELECT count(*) FROM notes"), std::vector<std::string>{"1"});
        // A column that takes the name rowid leaves the rowid its other names.
        Db->Exec("CREATE TABLE shadow (rowid TEXT, oid TEXT)");
        Db->Exec("INSERT INTO shadow VALUES ('same', 'a'), ('same', 'b')");
        TSqlDataSet shadow(nullptr);
        shadow.SetConnectionName(Db->Name());
        shadow.SetTableName("shadow");
        shadow.Open();
        shadow.Delete();
        // Only the first row, with oid 'a', is gone.
        EXPECT_EQ(Db->Strings("SELECT oid FROM shadow"), std::vector<std::string>{"b"});
    }

    TSqlDataSet query(nullptr);
    query.SetConnectionName(Db->Name());
    query.SetSql("SELECT name FROM items WHERE price > 2");
    query.Open();
    // The prices above 2 are 2.5, 5 and 6.25; id 3's Null price does not compare greater, so there
    // are 3 rows.
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_FALSE(query.CanModify());
    EXPECT_EQ(query.ReadOnlyReason(), "The rows of a query cannot be deleted: show a table to delete its rows");

    // A table name is looked up, never pasted into SQL as given.
    TSqlDataSet sly(nullptr);
    sly.SetConnectionName(Db->Name());
    // A name carrying SQL is only a name: Open finds no such table and throws, and orders is still
    // there afterwards.
    sly.SetTableName("items; DROP TABLE orders");
    try {
        sly.Open();
        FAIL() << "opened a table that does not exist";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "The database has no table 'items; DROP TABLE orders'");
    }
    EXPECT_TRUE(Db->Database().tables().contains("orders"));
    // Appending to the table dataset must throw EDatabaseError.
    EXPECT_THROW(Items->AppendRecord({6, std::string("Fig"), 1.0, 1}), EDatabaseError);
}

TEST_P(SqlBackends, AFileOrAUserThatMayNotWriteIsReadOnlyFromTheStart)
{
    if (Db->Backend() == SqliteMemory)
        GTEST_SKIP() << "a database in memory is always written";
    // The same database through a connection that may not delete: SQLite's
    // file made read-only by its header (a write version past 2, which no
    // user, root too, may write), PostgreSQL's user granted reading alone.
    const QString reader = Db->Name() + "_reader";
    QSqlDatabase db = QSqlDatabase::addDatabase(Db->Backend() == Postgres ? "QPSQL" : "QSQLITE", reader);
    std::string reason;
    if (Db->Backend() == Postgres) {
        // A login role granted SELECT on items alone.
        Db->Exec("CREATE ROLE " + reader + " LOGIN");
        Db->Exec("GRANT SELECT ON items TO " + reader);
        Ticksheet::ApplyConnectionString(db, qEnvironmentVariable("TICKSHEET_PGSQL"));
        db.setDatabaseName(Db->Name());
        db.setUserName(reader);
        reason = "The user '" + reader.toStdString() + "' may not delete rows of 'items'";
    } else {
        // The fixture's connection is closed before the header is rewritten.
        Db->Database().close();
        QFile file(Db->Path());
        // Open, seek and write are chained, so a failure at any step stops the test before the
        // read-only connection is tried.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(18) && file.putChar(3));
        file.close();
        db.setDatabaseName(Db->Path());
        reason = "The database file is read-only, so rows of 'items' cannot be deleted";
    }
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    {
        TSqlDataSet items(nullptr);
        items.SetConnectionName(reader);
        items.SetTableName("items");
        items.Open();
        EXPECT_EQ(items.RecordCount(), 5);
        EXPECT_FALSE(items.CanModify());
        EXPECT_EQ(items.ReadOnlyReason(), reason);
    }
    db.close();
    // Dropping this copy of the handle leaves none in use when removeDatabase runs.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(reader);
    if (Db->Backend() == Postgres) {
        // The privilege is revoked first, since PostgreSQL refuses to drop a role that still holds
        // privileges.
        Db->Exec("REVOKE ALL ON items FROM " + reader);
        Db->Exec("DROP ROLE " + reader);
    }
}

TEST_P(SqlBackends, OpeningAndDeletingStopWhenCancelled)
{
    TSqlDataSet items(nullptr);
    items.SetConnectionName(Db->Name());
    items.SetTableName("items");
    int told = 0;
    // Opening reports -1 rather than a fraction. The handler returns false on its first call
    // (++told makes told 1, and 1 < 1 is false), which cancels.
    items.SetOnProgress([&](double Done) {
        EXPECT_EQ(Done, -1);
        return ++told < 1;
    });
    EXPECT_THROW(items.Open(), Ticksheet::ECancelled);
    // A cancelled Open leaves the dataset inactive, and the handler ran exactly once.
    EXPECT_FALSE(items.Active());
    EXPECT_EQ(told, 1);

    // Deleting tells the part done from 0 to 1; cancelled, it deletes nothing.
    std::vector<double> parts;
    // The handler lets the deletion go on after the first report and cancels at the second: it
    // returns true when parts holds one value and false when it holds two.
    Items->SetOnProgress([&](double Done) {
        parts.push_back(Done);
        return parts.size() < 2;
    });
    Grid.setRowChecked(0, true);
    Grid.setRowChecked(4, true);
    // Though cancelled only after reporting 1, the deletion must throw ECancelled with nothing
    // deleted and both ticks kept.
    EXPECT_THROW(Grid.ticksheet()->SelectedRows()->Delete(), Ticksheet::ECancelled);
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Grid.checkedRows(), (QList<int>{0, 4}));
    EXPECT_EQ(parts, (std::vector<double>{0, 1}));
}

namespace {

// A primary key on each backend (nullptr: not there), and the SQL values of
// two keys that the dataset's own field types could take for one another:
// the first row is deleted, the second must stay. The second is inserted
// first, so that a column typed from its first value sees it first.
struct TKeyCase {
    const char* What;
    const char* SqliteKey;
    const char* SqliteDeleted;
    const char* SqliteKept;
    const char* PostgresKey;
    const char* PostgresDeleted;
    const char* PostgresKept;
};

// Each pair differs in a way a lossy reading would hide: integers or decimals that round to the
// same double, microseconds against milliseconds, a doubled quote against none, and on SQLite an
// untyped 7 against the text '7' and Null against the text 'NULL'. Cases with a null PostgresKey
// run on SQLite only.
const TKeyCase KeyCases[] = {
    {"a 64-bit integer past 2^53", "k INTEGER PRIMARY KEY", "9007199254740993", "9007199254740992",
     "k bigint PRIMARY KEY", "9007199254740993", "9007199254740992"},
    {"the largest 64-bit integer", "k INTEGER PRIMARY KEY", "9223372036854775807", "9223372036854775806",
     "k bigint PRIMARY KEY", "9223372036854775807", "9223372036854775806"},
    {"a decimal of 30 digits", "k NUMERIC(30,10) PRIMARY KEY", "9007199254740993", "9007199254740992",
     "k numeric(30,10) PRIMARY KEY", "12345678901234567890.1234567891", "12345678901234567890.1234567890"},
    {"a timestamp with microseconds", "k TIMESTAMP PRIMARY KEY", "'2024-03-05 12:14:00.123456'",
     "'2024-03-05 12:14:00.123'", "k timestamp PRIMARY KEY", "'2024-03-05 12:14:00.123456'",
     "'2024-03-05 12:14:00.123'"},
    {"text with a quote", "k TEXT PRIMARY KEY", "'it''s'", "'its'", "k text PRIMARY KEY", "'it''s'", "'its'"},
    {"an integer among text, untyped", "k PRIMARY KEY", "7", "'7'", nullptr, nullptr, nullptr},
    {"a Null, which SQLite lets a text key hold", "k TEXT PRIMARY KEY", "NULL", "'NULL'", nullptr, nullptr, nullptr},
    {"a composite key", "a TEXT, b INTEGER, PRIMARY KEY (a, b)", "'x', 9007199254740993", "'x', 9007199254740992",
     "a timestamp, b bigint, PRIMARY KEY (a, b)", "'2024-03-05 12:14:00.123456', 9007199254740993",
     "'2024-03-05 12:14:00.123456', 9007199254740992"},
};

} // namespace

TEST_P(SqlBackends, KeysOfEveryKindDeleteTheirOwnRowOnly)
{
    const bool postgres = GetParam().Backend == Postgres;
    for (const TKeyCase& c : KeyCases) {
        const char* key = postgres ? c.PostgresKey : c.SqliteKey;
        if (!key)
            continue;
        SCOPED_TRACE(c.What);
        Db->Exec("DROP TABLE IF EXISTS keyed");
        // tag comes first, so each INSERT gives the tag and then the key values.
        Db->Exec(QString("CREATE TABLE keyed (tag TEXT, %1)").arg(key));
        Db->Exec(QString("INSERT INTO keyed VALUES ('kept', %1)").arg(postgres ? c.PostgresKept : c.SqliteKept));
        Db->Exec(
            QString("INSERT INTO keyed VALUES ('deleted', %1)").arg(postgres ? c.PostgresDeleted : c.SqliteDeleted));
        TComponent owner(nullptr);
        auto* keyed = new TSqlDataSet(&owner);
        keyed->SetConnectionName(Db->Name());
        keyed->SetTableName("keyed");
        keyed->Open();
        // On failure, the dataset's reason says why the table is read-only.
        ASSERT_TRUE(keyed->CanModify()) << keyed->ReadOnlyReason();
        CheckGrid grid;
        grid.setDataSet(keyed);
        // Exactly one row, the one tagged 'deleted', is ticked.
        TickWhere(grid, "tag", "deleted");
        ASSERT_EQ(grid.checkedCount(), 1);
        grid.ticksheet()->SelectedRows()->Delete();
        // Only the kept row survives, and the dataset drops the deleted record as well.
        EXPECT_EQ(Db->Strings("SELECT tag FROM keyed"), std::vector<std::string>{"kept"});
        EXPECT_EQ(keyed->RecordCount(), 1);
        // The grid lets go of keyed before this iteration's owner, which keyed was made with,
        // leaves scope.
        grid.setDataSet(nullptr);
    }
}

TEST_P(SqlBackends, ARowChangedOrGoneSinceReadingTakesBackTheWholeDeletion)
{
    // Rows enough for several statements, the one gone in a later one than the first.
    Db->Exec("DELETE FROM orders");
    // The recursive query inserts ids 6 to 1500, which makes 1500 rows with the first five.
    Db->Exec("INSERT INTO items (id, name) WITH RECURSIVE n(i) AS (SELECT 6 UNION ALL SELECT i + 1 FROM n WHERE i < "
             "1500) SELECT i, 'Row' FROM n");
    // Each change makes the row read with id 1000 impossible to find again: deleted, leaving 1499
    // rows, or given id 5000, leaving 1500.
    const struct {
        const char* Change;
        const char* Undo;
        int Left;
    } changes[] = {
        {"DELETE FROM items WHERE id = 1000", "INSERT INTO items (id, name) VALUES (1000, 'Row')", 1499},
        {"UPDATE items SET id = 5000 WHERE id = 1000", "UPDATE items SET id = 1000 WHERE id = 5000", 1500},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.Change);
        // The dataset is reopened so that each case starts from the table as it stands after the
        // previous undo.
        Items->Close();
        Items->Open();
        Grid.checkAll();
        ASSERT_EQ(Grid.checkedCount(), 1500);
        Db->Exec(c.Change);
        int told = 0;
        // The handler never cancels and counts the reports; more than one shows the deletion was
        // under way when the missing row was met.
        Items->SetOnProgress([&](double Done) {
            EXPECT_GE(Done, 0);
            ++told;
            return true;
        });
        try {
            Grid.ticksheet()->SelectedRows()->Delete();
            ADD_FAILURE() << "deleted rows that the table no longer had as read";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), "The record whose id is 1000 could not be found again in the table 'items': "
                                   "another program may have changed or deleted it since it was read. Nothing was "
                                   "deleted.");
        }
        EXPECT_GT(told, 1);
        Items->SetOnProgress({});
        // The count differs from 1500 only by the change itself, because every deletion made
        // before the failure was taken back.
        EXPECT_EQ(Db->Strings("SELECT COUNT(*) FROM items"), std::vector<std::string>{std::to_string(c.Left)});
        EXPECT_EQ(Items->RecordCount(), 1500);
        EXPECT_EQ(Grid.checkedCount(), 1500);
        // Undoing the change restores id 1000 for the next case.
        Db->Exec(c.Undo);
    }

    // The current record alone, and a table model's ticked rows, likewise.
    Db->Exec("DELETE FROM items WHERE id = 3");
    Grid.checkAll();
    Grid.setRowChecked(2, false);
    Items->GotoBookmark(Items->BookmarkAt(2));
    EXPECT_THROW(Items->Delete(), EDatabaseError);
    EXPECT_EQ(Items->RecordCount(), 1500);
    // The model is selected after id 3 is gone, so it holds 1499 rows, all ticked, before id 1500
    // is deleted behind it.
    QSqlTableModel model(nullptr, Db->Database());
    model.setTable("items");
    ASSERT_TRUE(model.select());
    CheckGrid grid;
    grid.setModel(&model);
    grid.checkAll();
    Db->Exec("DELETE FROM items WHERE id = 1500");
    try {
        grid.ticksheet()->SelectedRows()->Delete();
        ADD_FAILURE() << "deleted rows that the table no longer had as read";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("The record whose id is 1500 could not be found again"), std::string::npos)
            << e.what();
    }
    // 1498 is 1499 less the id 1500 deleted directly; the model's deletion took nothing, and its
    // 1499 ticks stay.
    EXPECT_EQ(Db->Strings("SELECT COUNT(*) FROM items"), std::vector<std::string>{"1498"});
    EXPECT_EQ(grid.checkedCount(), 1499);
}

TEST_P(SqlBackends, NamesFromTheDatabaseAreQuotedExactly)
{
    const bool postgres = GetParam().Backend == Postgres;
    if (postgres) {
        // These schemas let main.t2 and sales.orders name a table in a schema on PostgreSQL.
        Db->Exec("CREATE SCHEMA main");
        Db->Exec("CREATE SCHEMA sales");
    }
    // A table, as SQL names it and as it is opened, with its key column
    // first; a twin that SQL pasted together wrongly would name instead.
    const struct {
        bool Sqlite;
        const char* Table;
        const char* Open;
        const char* Columns;
        // This is the table a wrongly quoted name would reach instead, or nullptr if there is
        // none; the table named "q", quotes included, has the twin q.
        const char* Twin;
    } cases[] = {
        {true, R"("quoted ""t""")", R"(quoted "t")",
         R"(("[rowid] OR [rowid]" INTEGER PRIMARY KEY, id INTEGER, tag TEXT))", nullptr},
        {true, R"("""q""")", R"("q")", R"(("""id""" INTEGER PRIMARY KEY, id INTEGER, tag TEXT))", "q"},
        {true, R"("main.t2")", "main.t2", "(id INTEGER PRIMARY KEY, other INTEGER, tag TEXT)", "main.t2"},
        {false, R"("Stock")", "Stock", R"(("ID" INTEGER PRIMARY KEY, id INTEGER, tag TEXT))", "stock"},
        {false, "sales.orders", "sales.orders", "(id INTEGER PRIMARY KEY, other INTEGER, tag TEXT)", nullptr},
    };
    for (const auto& c : cases) {
        if (!c.Sqlite && !postgres)
            continue;
        SCOPED_TRACE(c.Open);
        Db->Exec(QString("CREATE TABLE %1 %2").arg(c.Table, c.Columns));
        // Keys 1, 2 and 3 are tagged a, b and c, and the twin's are tagged x, y and z, so a
        // deletion from the wrong table would show there.
        Db->Exec(QString("INSERT INTO %1 VALUES (1, 3, 'a'), (2, 2, 'b'), (3, 1, 'c')").arg(c.Table));
        if (c.Twin) {
            Db->Exec(QString("CREATE TABLE %1 %2").arg(c.Twin, c.Columns));
            Db->Exec(QString("INSERT INTO %1 VALUES (1, 3, 'x'), (2, 2, 'y'), (3, 1, 'z')").arg(c.Twin));
        }
        TComponent owner(nullptr);
        auto* table = new TSqlDataSet(&owner);
        table->SetConnectionName(Db->Name());
        table->SetTableName(c.Open);
        table->Open();
        // TableName must give the name back exactly as it was opened.
        EXPECT_EQ(table->TableName(), c.Open);
        ASSERT_EQ(table->RecordCount(), 3);
        CheckGrid grid;
        grid.setDataSet(table);
        TickWhere(grid, "tag", "b");
        ASSERT_EQ(grid.checkedCount(), 1);
        grid.ticksheet()->SelectedRows()->Delete();
        EXPECT_EQ(Db->Strings(QString("SELECT tag FROM %1 ORDER BY tag").arg(c.Table)),
                  (std::vector<std::string>{"a", "c"}));
        // The twin keeps all three of its rows.
        if (c.Twin) {
            EXPECT_EQ(Db->Strings(QString("SELECT tag FROM %1 ORDER BY tag").arg(c.Twin)),
                      (std::vector<std::string>{"x", "y", "z"}));
        }
        grid.setDataSet(nullptr);
        QSqlDatabase db = Db->Database();
        // The name as opened must be among those TableNames lists, so a name picked from that list
        // reaches this table.
        EXPECT_TRUE(Ticksheet::TableNames(db).contains(c.Open)) << Ticksheet::TableNames(db).join(", ").toStdString();
    }
}

// Each case is named by its BackendCase name, and the Postgres cases skip without a server.
INSTANTIATE_TEST_SUITE_P(Databases, SqlBackends,
                         testing::Values(BackendCase{"SqliteFile", SqliteFile},
                                         BackendCase{"SqliteMemory", SqliteMemory}, BackendCase{"Postgres", Postgres}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SqlDataSet, ALockedDatabaseFileSaysSoAndRefusesTheDeletionWhole)
{
    // The same message is expected from a deletion, an Open and a TableNames call.
    const char* const Locked =
        "The database is locked by another program: try again once it is done with it (database is locked)";
    TDatabase db(SqliteFile);
    // A second connection to the same file, which will hold the lock.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "locker");
    other.setDatabaseName(db.Path());
    ASSERT_TRUE(other.open());
    {
        TComponent owner(nullptr);
        auto* items = new TSqlDataSet(&owner);
        items->SetConnectionName(db.Name());
        items->SetTableName("items");
        items->Open();
        CheckGrid grid;
        grid.setDataSet(items);
        grid.setRowChecked(0, true);
        grid.setRowChecked(1, true);
        QSqlQuery lock(other);
        // BEGIN EXCLUSIVE holds the file against other connections until ROLLBACK, and with the
        // busy timeout of 0 the test connection's statements fail at once.
        ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE")) << lock.lastError().text().toStdString();
        try {
            grid.ticksheet()->SelectedRows()->Delete();
            ADD_FAILURE() << "deleted from a locked database";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), Locked);
        }
        // The refused deletion leaves the ticks and the records untouched.
        EXPECT_EQ(grid.checkedRows(), (QList<int>{0, 1}));
        EXPECT_EQ(items->RecordCount(), 5);

        // Opening says so too, and at once.
        TSqlDataSet again(nullptr);
        again.SetConnectionName(db.Name());
        again.SetTableName("items");
        try {
            again.Open();
            ADD_FAILURE() << "opened a locked database";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), Locked);
        }
        // A fresh handle on the test connection, used to list tables both while the file is locked
        // and after.
        QSqlDatabase fresh = db.Database();
        try {
            Ticksheet::TableNames(fresh);
            ADD_FAILURE() << "read the tables of a locked database";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), Locked);
        }
        // Rolling back releases the lock. Nothing was deleted, and the table list then reads in
        // creation order.
        ASSERT_TRUE(lock.exec("ROLLBACK"));
        EXPECT_EQ(db.Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(Ticksheet::TableNames(fresh), (QStringList{"items", "orders", "notes"}));
    }
    // The handle is closed and emptied before removeDatabase, so no copy is left in use.
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");
}

TEST(SqlDataSet, AnSqliteConnectionRefusesADeletionAsTheSchemaSays)
{
    TDatabase db(SqliteFile);
    // A connection as a program opens one, SQLite's foreign keys left off.
    QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "plain");
    plain.setDatabaseName(db.Path());
    ASSERT_TRUE(plain.open());
    {
        TComponent owner(nullptr);
        auto* items = new TSqlDataSet(&owner);
        items->SetConnectionName("plain");
        items->SetTableName("items");
        items->Open();
        CheckGrid grid;
        grid.setDataSet(items);
        grid.setRowChecked(3, true); // Damson jam, which an order refers to
        // The deletion of id 4 must be refused all the same, and its tick kept.
        EXPECT_THROW(grid.ticksheet()->SelectedRows()->Delete(), EDatabaseError);
        EXPECT_EQ(db.Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(grid.checkedRows(), (QList<int>{3}));
    }
    plain.close();
    plain = QSqlDatabase();
    QSqlDatabase::removeDatabase("plain");
}
