// Database tables and queries in the grid, on real databases: SQLite in a
// file and in memory, and PostgreSQL when TICKSHEET_PGSQL names a server
// ("host=127.0.0.1 port=5432 dbname=test user=test"; .ci/run starts one).
#include "SqlDataSet.h"
#include "CheckGrid.h"
#include "Clipbrd.h"
#include "GuiHelpers.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>

#include <memory>

using namespace Vcl;
using Ticksheet::CheckGrid;
using Ticksheet::TSqlDataSet;

namespace {

enum TBackend { SqliteFile, SqliteMemory, Postgres };

// A connection of its own to a fresh database of the backend, with the
// tables the tests use. On the one PostgreSQL server each is a database
// made for it (and dropped after it), so that tests running at once in
// other processes do not meet.
class TDatabase {
public:
    explicit TDatabase(TBackend Backend)
        : FBackend(Backend), FName(QString("sqltest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++FCount))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(Backend == Postgres ? "QPSQL" : "QSQLITE", FName);
        if (Backend == Postgres) {
            ServerExec("CREATE DATABASE " + FName);
            Ticksheet::ApplyConnectionString(db, qEnvironmentVariable("TICKSHEET_PGSQL"));
            db.setDatabaseName(FName);
        } else {
            db.setDatabaseName(Backend == SqliteFile ? FDir.filePath("test.sqlite") : ":memory:");
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        if (Backend != Postgres)
            Exec("PRAGMA foreign_keys = ON");
        Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price DOUBLE PRECISION, big BIGINT)");
        Exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, item INTEGER REFERENCES items (id))");
        Exec("CREATE TABLE notes (text TEXT)");
        const char* names[] = {"Apple", "Brioche", "Crème fraîche", "Damson jam", "Emmental"};
        for (int i = 0; i < 5; ++i) {
            QSqlQuery q(Database());
            q.prepare("INSERT INTO items VALUES (?, ?, ?, ?)");
            q.addBindValue(i + 1);
            q.addBindValue(QString(names[i]));
            q.addBindValue(i == 2 ? QVariant(QMetaType(QMetaType::Double)) : QVariant(1.25 * (i + 1)));
            q.addBindValue(i == 4 ? qlonglong(3'000'000'000) : qlonglong(i));
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        Exec("INSERT INTO orders VALUES (1, 4)"); // Damson jam is ordered
        Exec("INSERT INTO notes VALUES ('no key')");
    }
    ~TDatabase()
    {
        QSqlDatabase::database(FName).close();
        QSqlDatabase::removeDatabase(FName);
        if (FBackend == Postgres)
            ServerExec("DROP DATABASE " + FName);
    }
    QSqlDatabase Database() const { return QSqlDatabase::database(FName); }
    const QString& Name() const { return FName; }
    TBackend Backend() const { return FBackend; }
    QString Path() const { return FDir.filePath("test.sqlite"); }
    void Exec(const QString& Sql) const
    {
        QSqlQuery q(Database());
        EXPECT_TRUE(q.exec(Sql)) << Sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Runs Sql on the server's own database, through a connection of its own.
    void ServerExec(const QString& Sql) const
    {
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
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        QSqlQuery q("SELECT id FROM items ORDER BY id", Database());
        while (q.next())
            ids.push_back(q.value(0).toInt());
        return ids;
    }

private:
    static inline int FCount = 0;
    TBackend FBackend;
    QTemporaryDir FDir;
    QString FName;
};

struct BackendCase {
    const char* Name;
    TBackend Backend;
};

void PrintTo(const BackendCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

} // namespace

class SqlBackends : public testing::TestWithParam<BackendCase> {
protected:
    void SetUp() override
    {
        if (GetParam().Backend == Postgres && qEnvironmentVariableIsEmpty("TICKSHEET_PGSQL"))
            GTEST_SKIP() << "TICKSHEET_PGSQL names no PostgreSQL server";
        Db = std::make_unique<TDatabase>(GetParam().Backend);
        Items = new TSqlDataSet(&Owner);
        Items->SetConnectionName(Db->Name());
        Items->SetTableName("items");
        Items->Open();
        Grid.setDataSet(Items);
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
    ASSERT_EQ(Items->RecordCount(), 5);
    ASSERT_EQ(Items->FieldCount(), 4);
    EXPECT_EQ(Items->Fields(0)->DataType(), ftInteger);
    EXPECT_EQ(Items->Fields(1)->DataType(), ftWideString);
    EXPECT_EQ(Items->Fields(2)->DataType(), ftFloat);
    EXPECT_EQ(Items->Fields(3)->DataType(), ftLargeint); // 3,000,000,000 does not fit 32 bits
    Items->GotoBookmark(Items->BookmarkAt(2));
    EXPECT_EQ(Items->FieldByName("name")->AsString(), "Crème fraîche");
    EXPECT_TRUE(Items->FieldByName("price")->IsNull());
    Items->Last();
    EXPECT_EQ(Items->FieldByName("big")->AsLargeInt(), 3'000'000'000);
    EXPECT_TRUE(Items->CanModify());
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
    int Scale;
    std::vector<std::string> Texts; // AsString; for a date-time its ISO 8601 text
};

const QString LongText = QString(50'000, 'x') + QString::fromUtf8("é");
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
        Db->Exec("DROP TABLE IF EXISTS vals");
        Db->Exec("CREATE TABLE vals (n INTEGER PRIMARY KEY, v " + c.Type + ")");
        for (std::size_t i = 0; i < c.Literals.size(); ++i)
            Db->Exec(QString("INSERT INTO vals VALUES (%1, %2)").arg(i).arg(c.Literals[i]));
        TSqlDataSet vals(nullptr);
        vals.SetConnectionName(Db->Name());
        vals.SetSql("SELECT v FROM vals ORDER BY n");
        ASSERT_NO_THROW(vals.Open());
        const TField& v = *vals.Fields(0);
        EXPECT_EQ(v.DataType(), c.Expected);
        EXPECT_EQ(v.Scale(), c.Scale);
        ASSERT_EQ(vals.RecordCount(), int(c.Texts.size()));
        for (int r = 0; r < vals.RecordCount(); ++r) {
            vals.GotoBookmark(vals.BookmarkAt(r));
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
    Db->Exec("INSERT INTO items VALUES (6, 'Fig', 1, 108387226798598941)");
    Db->Exec("INSERT INTO items VALUES (7, 'Grape', 1, 108387226798598940)");
    Items->Close();
    Items->Open();
    Items->SetSort(3, true);
    Items->First();
    EXPECT_EQ(Items->Fields(3)->DisplayText(), "108387226798598941");
    Grid.setRowChecked(5, true);
    Grid.ticksheet()->CopyToClipboard();
    EXPECT_EQ(Clipboard()->AsText(), "id\tname\tprice\tbig\n6\tFig\t1\t108387226798598941\n");
}

TEST_P(SqlBackends, CtrlDeleteDeletesTheTickedRowsFromTheTable)
{
    Grid.setRowChecked(0, true);
    Grid.setRowChecked(4, true);
    QWidget* w = Grid.ticksheet()->Widget();
    const auto boxes = AnswerBoxes([&] { Key(w, Qt::Key_Delete, Qt::ControlModifier); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Confirm");
    EXPECT_EQ(Db->Ids(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Items->RecordCount(), 3);
    EXPECT_EQ(Grid.checkedCount(), 0);
}

TEST_P(SqlBackends, ARefusalTakesBackEveryDeletionAndKeepsTheTicks)
{
    Grid.setRowChecked(1, true);
    Grid.setRowChecked(3, true); // Damson jam has an order: its key is referenced
    try {
        Grid.ticksheet()->SelectedRows()->Delete();
        FAIL() << "the database took the deletion";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(QString(e.what()).indexOf("foreign key", 0, Qt::CaseInsensitive), -1) << e.what();
    }
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Items->RecordCount(), 5);
    EXPECT_EQ(Grid.checkedRows(), (QList<int>{1, 3}));
    Items->GotoBookmark(Items->BookmarkAt(1));
    EXPECT_EQ(Items->FieldByName("name")->AsString(), "Brioche");

    // Once the order goes, the same deletion is taken whole.
    Db->Exec("DELETE FROM orders");
    Grid.ticksheet()->SelectedRows()->Delete();
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 3, 5}));
}

TEST_P(SqlBackends, ATableModelDeletesItsTickedRowsInOneTransaction)
{
    QSqlTableModel model(nullptr, Db->Database());
    model.setTable("items");
    ASSERT_TRUE(model.select());
    CheckGrid grid;
    grid.setModel(&model);
    grid.resize(400, 300);
    grid.show();
    for (int row : {1, 3, 4}) // deleted last first: Emmental goes before Damson jam, whose key is referenced
        grid.setRowChecked(row, true);
    EXPECT_THROW(grid.ticksheet()->SelectedRows()->Delete(), EDatabaseError);
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(grid.checkedRows(), (QList<int>{1, 3, 4}));

    Db->Exec("DELETE FROM orders");
    const auto boxes = AnswerBoxes([&] { Key(grid.ticksheet()->Widget(), Qt::Key_Delete, Qt::ControlModifier); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Confirm");
    EXPECT_EQ(Db->Ids(), (std::vector<int>{1, 3}));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(grid.dataSet()->RecordCount(), 2);
    EXPECT_EQ(grid.checkedCount(), 0);

    // A table without a primary key cannot be told which row to delete.
    QSqlTableModel notes(nullptr, Db->Database());
    notes.setTable("notes");
    ASSERT_TRUE(notes.select());
    grid.setModel(&notes);
    EXPECT_FALSE(grid.dataSet()->CanModify());
}

TEST_P(SqlBackends, QueriesAndTablesWithoutKeysAreReadOnlyAndSayWhy)
{
    TSqlDataSet notes(nullptr);
    notes.SetConnectionName(Db->Name());
    notes.SetTableName("NOTES"); // as the database names it, whatever the case
    notes.Open();
    EXPECT_FALSE(notes.CanModify());
    EXPECT_EQ(notes.ReadOnlyReason(), "Table 'notes' has no primary key, so its rows cannot be found again to delete");
    EXPECT_THROW(notes.Delete(), EDatabaseError);

    TSqlDataSet query(nullptr);
    query.SetConnectionName(Db->Name());
    query.SetSql("SELECT name FROM items WHERE price > 2");
    query.Open();
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_FALSE(query.CanModify());
    EXPECT_EQ(query.ReadOnlyReason(), "The rows of a query cannot be deleted: show a table to delete its rows");

    // A table name is looked up, never pasted into SQL as given.
    TSqlDataSet sly(nullptr);
    sly.SetConnectionName(Db->Name());
    sly.SetTableName("items; DROP TABLE orders");
    try {
        sly.Open();
        FAIL() << "opened a table that does not exist";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "The database has no table 'items; DROP TABLE orders'");
    }
    EXPECT_TRUE(Db->Database().tables().contains("orders"));
    EXPECT_THROW(Items->AppendRecord({6, std::string("Fig"), 1.0, 1}), EDatabaseError);
}

TEST_P(SqlBackends, OpeningStopsWhenCancelled)
{
    TSqlDataSet items(nullptr);
    items.SetConnectionName(Db->Name());
    items.SetTableName("items");
    int told = 0;
    items.SetOnProgress([&](double Done) {
        EXPECT_EQ(Done, -1);
        return ++told < 1;
    });
    EXPECT_THROW(items.Open(), Ticksheet::ECancelled);
    EXPECT_FALSE(items.Active());
    EXPECT_EQ(told, 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, SqlBackends,
                         testing::Values(BackendCase{"SqliteFile", SqliteFile},
                                         BackendCase{"SqliteMemory", SqliteMemory}, BackendCase{"Postgres", Postgres}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SqlDataSet, ALockedDatabaseFileRefusesTheDeletionWhole)
{
    TDatabase db(SqliteFile);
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
        ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE")) << lock.lastError().text().toStdString();
        EXPECT_THROW(grid.ticksheet()->SelectedRows()->Delete(), EDatabaseError);
        ASSERT_TRUE(lock.exec("ROLLBACK"));
        EXPECT_EQ(db.Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(grid.checkedRows(), (QList<int>{0, 1}));
        EXPECT_EQ(items->RecordCount(), 5);
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");
}
