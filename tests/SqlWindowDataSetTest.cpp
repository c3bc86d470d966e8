// Database tables read as they are shown, on real databases: SQLite in a
// file, and PostgreSQL when TICKSHEET_PGSQL names a server.
#include "SqlWindowDataSet.h"
#include "CheckGrid.h"
#include "Connection.h"
#include "FieldStatistics.h"
#include "SqlWork.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Vcl;
using Ticksheet::CheckGrid;
using Ticksheet::TSqlWindowDataSet;

namespace {

enum TBackend { Sqlite, Postgres };

// The rows of the table the tests read: keys 1 to Rows but every seventh
// (so that the keys have gaps), a name of few distinct values and some
// Nulls, an amount, and a quantity near 2^62 that SQLite's sum() cannot add.
constexpr int Rows = 12'000;
struct TRowValues {
    std::int64_t Id;
    std::optional<std::string> Name;
    std::optional<double> Amount;
    std::int64_t Qty;
};
std::vector<TRowValues> TableRows(bool Gaps)
{
    std::vector<TRowValues> rows;
    for (int i = 1; i <= Rows; ++i) {
        if (Gaps && i % 7 == 0)
            continue;
        char name[8];
        std::snprintf(name, sizeof name, "N%02d", i % 37);
        rows.push_back({i, i % 11 == 0 ? std::nullopt : std::optional<std::string>(name),
                        i % 13 == 0 ? std::nullopt : std::optional<double>(i * 0.5), (std::int64_t(1) << 62) + i});
    }
    return rows;
}

// A fresh database with the table "t" of TableRows(Gaps), on a connection of its own.
class TDatabase {
public:
    TDatabase(TBackend Backend, bool Gaps)
        : FBackend(Backend), FName(QString("wintest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++FCount))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(Backend == Postgres ? "QPSQL" : "QSQLITE", FName);
        if (Backend == Postgres) {
            ServerExec("CREATE DATABASE " + FName);
            Ticksheet::ApplyConnectionString(db, qEnvironmentVariable("TICKSHEET_PGSQL"));
            db.setDatabaseName(FName);
        } else {
            db.setDatabaseName(FDir.filePath("test.sqlite"));
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        Exec("CREATE TABLE t (id BIGINT PRIMARY KEY, name TEXT, amount DOUBLE PRECISION, qty BIGINT)");
        const QString source =
            Backend == Postgres
                ? "SELECT i FROM generate_series(1, %1) AS s(i)"
                : "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) SELECT i FROM s";
        Exec("INSERT INTO t SELECT i, CASE WHEN i % 11 = 0 THEN NULL ELSE 'N' || " +
             QString(Backend == Postgres ? "lpad((i % 37)::text, 2, '0')" : "substr('0' || (i % 37), -2)") +
             " END, CASE WHEN i % 13 = 0 THEN NULL ELSE i * 0.5 END, 4611686018427387904 + i FROM (" +
             source.arg(Rows) + ") AS s" + (Gaps ? " WHERE i % 7 <> 0" : ""));
    }
    ~TDatabase()
    {
        QSqlDatabase::database(FName).close();
        QSqlDatabase::removeDatabase(FName);
        if (FBackend == Postgres)
            ServerExec("DROP DATABASE " + FName);
    }
    const QString& Name() const { return FName; }
    QString Path() const { return FDir.filePath("test.sqlite"); }
    void Exec(const QString& Sql) const
    {
        QSqlQuery q(QSqlDatabase::database(FName));
        EXPECT_TRUE(q.exec(Sql)) << Sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    std::int64_t Count(const QString& Where = "1 = 1") const
    {
        QSqlQuery q("SELECT count(*) FROM t WHERE " + Where, QSqlDatabase::database(FName));
        return q.next() ? q.value(0).toLongLong() : -1;
    }

private:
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

    static inline int FCount = 0;
    TBackend FBackend;
    QTemporaryDir FDir;
    QString FName;
};

struct TWindowCase {
    const char* Name;
    TBackend Backend;
    bool Gaps;
};

void PrintTo(const TWindowCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// The key of the record at Index, read where it is stored; -1 for none.
std::int64_t IdAt(const TDataSet& Ds, int Index)
{
    const TFieldData id = Ds.FieldDataAt(Index, 0);
    return id.Data ? id.As<std::int64_t>() : -1;
}

} // namespace

class SqlWindows : public testing::TestWithParam<TWindowCase> {
protected:
    void SetUp() override
    {
        if (GetParam().Backend == Postgres && qEnvironmentVariableIsEmpty("TICKSHEET_PGSQL"))
            GTEST_SKIP() << "TICKSHEET_PGSQL names no PostgreSQL server";
        Db = std::make_unique<TDatabase>(GetParam().Backend, GetParam().Gaps);
        Expected = TableRows(GetParam().Gaps);
        Table = new TSqlWindowDataSet(&Owner);
        Table->SetConnectionName(Db->Name());
        Table->SetTableName("t");
        Table->Open();
        Grid.setDataSet(Table);
        Grid.resize(400, 300);
        Grid.show();
    }

    std::unique_ptr<TDatabase> Db;
    std::vector<TRowValues> Expected;
    TComponent Owner{nullptr};
    TSqlWindowDataSet* Table = nullptr;
    CheckGrid Grid;
};

TEST_P(SqlWindows, EveryOrderReadsEveryRowAtItsPlaceKeepingAWindow)
{
    // The database's count comes by itself once the event loop runs; till
    // then the keys' span stands for it, which has gaps here.
    QElapsedTimer waited;
    waited.start();
    while (!Table->CountKnown() && waited.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(Table->CountKnown());
    ASSERT_EQ(Table->RecordCount(), int(Expected.size()));
    EXPECT_EQ(Table->FieldByName("qty")->DataType(), ftLargeint);
    EXPECT_EQ(Table->FieldByName("amount")->DataType(), ftFloat);
    struct TOrder {
        int Field; // -1: the key's order
        bool Descending;
    };
    for (const TOrder order : {TOrder{-1, false}, TOrder{1, false}, TOrder{1, true}, TOrder{2, false}}) {
        SCOPED_TRACE(testing::Message() << "sorted by " << order.Field << (order.Descending ? " descending" : ""));
        std::vector<TRowValues> rows = Expected;
        // Null first ascending and last descending, ties in key order.
        const auto less = [&](const TRowValues& A, const TRowValues& B) {
            if (order.Field == 1 && A.Name != B.Name)
                return order.Descending ? B.Name < A.Name : A.Name < B.Name;
            if (order.Field == 2 && A.Amount != B.Amount)
                return order.Descending ? B.Amount < A.Amount : A.Amount < B.Amount;
            return A.Id < B.Id;
        };
        std::stable_sort(rows.begin(), rows.end(), less);
        Table->SetSort(order.Field, order.Descending);
        Table->WaitForWork();
        ASSERT_EQ(Table->RecordCount(), int(rows.size()));
        // Onward past the rows kept, back again, and jumps far from them.
        const int n = int(rows.size());
        std::vector<int> visits;
        for (int i = 0; i < n; i += 3)
            visits.push_back(i);
        for (int i = n - 1; i >= 0; i -= 5)
            visits.push_back(i);
        for (const int i : {n / 2, 17, n - 1, n / 3, n / 3 - 1, 2 * n / 3})
            visits.push_back(i);
        for (const int i : visits) {
            ASSERT_EQ(IdAt(*Table, i), rows[std::size_t(i)].Id) << "at " << i;
            ASSERT_LE(Table->RecordsKept(), TSqlWindowDataSet::MostKept);
        }
        const std::size_t at = std::size_t(n / 2);
        Table->GotoBookmark(Table->BookmarkAt(int(at)));
        EXPECT_EQ(Table->RecNo(), int(at) + 1);
        EXPECT_EQ(Table->FieldByName("name")->AsString(), rows[at].Name.value_or(""));
        // A bookmark far from the rows kept is found at its place.
        const TBookmark last = Table->BookmarkAt(n - 1);
        (void)IdAt(*Table, 0);
        EXPECT_EQ(Table->BookmarkIndex(last), n - 1);
    }
}

TEST_P(SqlWindows, SelectAllAndTheFiguresAreTheDatabasesOwn)
{
    Grid.checkAll();
    EXPECT_EQ(Grid.checkedCount(), int(Expected.size()));
    const std::vector<TBookmarkRun> runs = Grid.ticksheet()->SelectedRows()->Runs();
    EXPECT_EQ(runs.size(), GetParam().Gaps ? std::size_t(Rows / 7 + 1) : 1u); // runs of keys between the gaps

    const auto figures = [&](const char* Field) {
        Ticksheet::TFieldStatistics statistics(*Table->FieldByName(Field));
        Table->Figures(*Table->FieldByName(Field), Grid.ticksheet()->SelectedRows()->Runs(), statistics);
        return statistics.Sum() + " " + statistics.Min() + " " + statistics.Max() + " " +
               std::to_string(statistics.Count());
    };
    // The same figures from the values, as the in-memory path works them out.
    const auto expected = [&](const std::vector<TRowValues>& Ticked) {
        __int128 sum = 0;
        for (const TRowValues& r : Ticked)
            sum += r.Qty;
        std::string text;
        for (__int128 v = sum; v > 0; v /= 10)
            text.insert(text.begin(), char('0' + int(v % 10)));
        return text + " " + std::to_string(Ticked.front().Qty) + " " + std::to_string(Ticked.back().Qty) + " " +
               std::to_string(Ticked.size());
    };
    EXPECT_EQ(figures("qty"), expected(Expected));

    // A filter keeps the ticks of the rows that match (here those of keys
    // past 6,000), and select-all then ticks them all; their figures are theirs.
    Grid.clearChecks();
    for (int row = int(Expected.size()) - 1; Expected[std::size_t(row)].Id > 6000; --row)
        Grid.setRowChecked(row, true);
    Grid.setFilterText("n1"); // any case: N10 to N19
    Table->WaitForWork();
    std::vector<TRowValues> matching, ticked;
    for (const TRowValues& r : Expected)
        if (r.Name && (*r.Name)[1] == '1') {
            matching.push_back(r);
            if (r.Id > 6000)
                ticked.push_back(r);
        }
    EXPECT_EQ(Grid.checkedCount(), int(ticked.size()));
    EXPECT_EQ(figures("qty"), expected(ticked));
    ASSERT_EQ(Table->RecordCount(), int(matching.size()));
    EXPECT_EQ(IdAt(*Table, int(matching.size()) - 1), matching.back().Id);
    Grid.checkAll();
    EXPECT_EQ(Grid.checkedCount(), int(matching.size()));
    EXPECT_EQ(figures("qty"), expected(matching));
    // A pattern's own characters are text to look for.
    Grid.setFilterText("%");
    Table->WaitForWork();
    EXPECT_EQ(Table->RecordCount(), 0);
    Grid.setFilterText("");
    Table->WaitForWork();
    EXPECT_EQ(Table->RecordCount(), int(Expected.size()));
}

TEST_P(SqlWindows, DeletingTickedRangesTakesExactlyThemOrNone)
{
    Grid.checkAll();
    // Unticked: the first row, and a few in the middle; the rest are ranges of keys.
    for (const int row : {0, 4000, 4001, 9000})
        Grid.setRowChecked(row, false);
    std::vector<std::int64_t> kept;
    for (const int row : {0, 4000, 4001, 9000})
        kept.push_back(Expected[std::size_t(row)].Id);

    // Another program deletes a ticked row: the deletion is taken back whole.
    Db->Exec("DELETE FROM t WHERE id = " + QString::number(Expected[5000].Id));
    EXPECT_THROW(Grid.ticksheet()->SelectedRows()->Delete(), EDatabaseError);
    EXPECT_EQ(Db->Count(), std::int64_t(Expected.size()) - 1);
    EXPECT_EQ(Grid.checkedCount(), int(Expected.size()) - 4);

    Db->Exec("INSERT INTO t (id) VALUES (" + QString::number(Expected[5000].Id) + ")");
    Grid.setRowChecked(5000, false);
    kept.insert(kept.begin() + 3, Expected[5000].Id);
    Grid.ticksheet()->SelectedRows()->Delete();
    Table->WaitForWork();
    QSqlQuery q("SELECT id FROM t ORDER BY id", QSqlDatabase::database(Db->Name()));
    std::vector<std::int64_t> left;
    while (q.next())
        left.push_back(q.value(0).toLongLong());
    EXPECT_EQ(left, kept);
    ASSERT_EQ(Table->RecordCount(), int(kept.size()));
    EXPECT_EQ(Grid.checkedCount(), 0);
    for (int i = int(kept.size()) - 1; i >= 0; --i)
        EXPECT_EQ(IdAt(*Table, i), kept[std::size_t(i)]);
    Grid.checkAll();
    EXPECT_EQ(Grid.checkedCount(), int(kept.size()));
}

TEST_P(SqlWindows, ACancelledDeletionTakesBackEveryRow)
{
    Grid.checkAll();
    Grid.setRowChecked(100, false);
    const int ticked = Grid.checkedCount();
    // The table's connection holds the table, so that the deletion on a
    // connection of its own waits till it is cancelled.
    Db->Exec(GetParam().Backend == Postgres ? "BEGIN; LOCK TABLE t IN ACCESS EXCLUSIVE MODE" : "BEGIN IMMEDIATE");
    std::vector<double> told;
    Table->SetOnProgress([&](double Done) {
        told.push_back(Done);
        return Done == 0;
    });
    EXPECT_THROW(Grid.ticksheet()->SelectedRows()->Delete(), Ticksheet::ECancelled);
    Db->Exec("ROLLBACK");
    ASSERT_GE(told.size(), 3u);
    EXPECT_EQ(told.front(), 0);
    EXPECT_EQ(told[1], -1);
    EXPECT_EQ(told.back(), 1);
    EXPECT_EQ(Db->Count(), std::int64_t(Expected.size()));
    EXPECT_EQ(Grid.checkedCount(), ticked);
    Table->WaitForWork();
    ASSERT_EQ(Table->RecordCount(), int(Expected.size()));
    for (const int row : {0, 100, int(Expected.size()) - 1})
        EXPECT_EQ(IdAt(*Table, row), Expected[std::size_t(row)].Id);
    // Going on, it deletes them.
    Table->SetOnProgress({});
    Grid.ticksheet()->SelectedRows()->Delete();
    EXPECT_EQ(Db->Count(), 1);
    Table->WaitForWork();
    EXPECT_EQ(IdAt(*Table, 0), Expected[100].Id);
}

TEST_P(SqlWindows, FarJumpsReadTheRowAtEachPlaceOfTheDatabasesOrder)
{
    struct TView {
        const char* Column; // "" for the key's order
        bool Descending;
        const char* Filter;
    };
    // Names and amounts have Nulls; the filter "n" leaves out the rows without a name.
    for (const TView view : {TView{"name", false, ""}, TView{"amount", true, ""}, TView{"amount", false, "n"},
                             TView{"", false, "n"}, TView{"name", true, "n"}}) {
        SCOPED_TRACE(testing::Message() << "sorted by '" << view.Column << "'" << (view.Descending ? " descending" : "")
                                        << ", filter '" << view.Filter << "'");
        const bool filtered = Grid.filterText() != view.Filter;
        Grid.setFilterText(view.Filter);
        if (filtered && *view.Filter) { // its count comes with the marks, after the first window
            EXPECT_FALSE(Table->CountKnown());
        }
        const int field = *view.Column ? Table->FieldByName(view.Column)->Index() : -1;
        Table->SetSort(field, view.Descending);
        Table->WaitForWork();
        ASSERT_TRUE(Table->CountKnown());
        const QString where = *view.Filter ? QString(" WHERE name IS NOT NULL") : QString();
        const QString order = !*view.Column     ? QString("id")
                              : view.Descending ? QString(view.Column) + " DESC NULLS LAST, id"
                                                : QString(view.Column) + " ASC NULLS FIRST, id";
        const int n = int(Db->Count(where.isEmpty() ? "1 = 1" : "name IS NOT NULL"));
        ASSERT_EQ(Table->RecordCount(), n);
        // Each place far from the one before (more than the rows kept), at and
        // about the marks (every 1,024th place) where a window starts.
        std::vector<int> places;
        for (const auto& [low, high] :
             {std::pair{0, n - 1}, {128, n - 129}, {1151, n - 1000}, {1152, n - 2049}, {1153, n - 1}, {2176, n - 129}})
            places.insert(places.end(), {low, high});
        for (const int place : places) {
            QSqlQuery q("SELECT id FROM t" + where + " ORDER BY " + order + " LIMIT 1 OFFSET " + QString::number(place),
                        QSqlDatabase::database(Db->Name()));
            ASSERT_TRUE(q.next()) << "at " << place;
            EXPECT_EQ(IdAt(*Table, place), q.value(0).toLongLong()) << "at " << place;
        }
    }
}

TEST_P(SqlWindows, WorkOnAConnectionOfItsOwnIsToldOrStopped)
{
    // Ended: its error, if any, comes from the event loop.
    QObject receiver;
    const auto run = [](QSqlDatabase& Db, const QString& Sql) {
        QSqlQuery q(Db);
        if (!q.exec(Sql))
            throw EDatabaseError(q.lastError().text().toStdString());
    };
    std::optional<QString> told;
    const auto tell = [&](const QString& Error) { told = Error; };
    for (const QString& sql : {QString("SELECT count(*) FROM t"), QString("SELECT nothing FROM t")}) {
        told.reset();
        Ticksheet::TSqlWork work(
            Db->Name(), [&](QSqlDatabase& Db) { run(Db, sql); }, &receiver, tell);
        QElapsedTimer waited;
        waited.start();
        while (!told && waited.elapsed() < 20'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(told.has_value()) << sql.toStdString();
        EXPECT_EQ(told->isEmpty(), sql.contains("count")) << told->toStdString();
    }
    // A statement that would not end is stopped by the database, and the
    // work says nothing.
    told.reset();
    const QString endless =
        GetParam().Backend == Postgres
            ? "SELECT pg_sleep(3600)"
            : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
    {
        Ticksheet::TSqlWork work(
            Db->Name(), [&](QSqlDatabase& Db) { run(Db, endless); }, &receiver, tell);
        EXPECT_FALSE(work.Finish(200));
        work.Cancel();
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(told.has_value());
    // On a line of works, the one cancelled leaves the connection to the next.
    Ticksheet::TSqlLine line(Db->Name());
    {
        Ticksheet::TSqlWork stopped(
            line, [&](QSqlDatabase& Db) { run(Db, endless); }, &receiver, tell);
        EXPECT_FALSE(stopped.Finish(200));
    }
    Ticksheet::TSqlWork next(
        line, [&](QSqlDatabase& Db) { run(Db, "SELECT count(*) FROM t"); }, &receiver, tell);
    EXPECT_TRUE(next.Finish(20'000));
    EXPECT_EQ(told, std::optional<QString>(QString()));
    // The table and its view are as they were.
    EXPECT_EQ(Db->Count(), std::int64_t(Expected.size()));
    Table->WaitForWork();
    EXPECT_EQ(Table->RecordCount(), int(Expected.size()));
    EXPECT_EQ(IdAt(*Table, int(Expected.size()) - 1), Expected.back().Id);
}

INSTANTIATE_TEST_SUITE_P(Databases, SqlWindows,
                         testing::Values(TWindowCase{"Sqlite", Sqlite, false}, TWindowCase{"SqliteGaps", Sqlite, true},
                                         TWindowCase{"Postgres", Postgres, false},
                                         TWindowCase{"PostgresGaps", Postgres, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SqlWindowsInTheViewer, ALargeTableIsReadInWindowsAndASmallOneWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "wintest_viewer");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE big (id INTEGER PRIMARY KEY, n INTEGER)"));
        ASSERT_TRUE(q.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 300000) "
                           "INSERT INTO big SELECT i, i % 10 FROM s"));
        ASSERT_TRUE(q.exec("CREATE TABLE small (id INTEGER PRIMARY KEY, n INTEGER)"));
        ASSERT_TRUE(q.exec("INSERT INTO small VALUES (1, 5), (2, 7)"));
    }
    QSqlDatabase::removeDatabase("wintest_viewer");
    Ticksheet::ViewerWindow window;
    window.openFile(path, "big");
    auto* windows = qobject_cast<TSqlWindowDataSet*>(window.grid()->dataSet());
    ASSERT_NE(windows, nullptr);
    // The figures come from a connection of their own.
    const auto settled = [&] {
        windows->WaitForWork();
        (void)window.statusText();
        windows->WaitForWork();
        return window.statusText();
    };
    window.grid()->checkAll();
    EXPECT_EQ(settled(), "300000 of 300000 ticked    id: sum 45000150000, mean 150000.5, min 1, max 300000");
    window.grid()->setFilterText("99999"); // ids 99999, 199999 and 299999
    EXPECT_EQ(settled(), "3 of 3 ticked (299997 rows hidden by the filter)    id: sum 599997, mean 199999, "
                         "min 99999, max 299999");
    window.openFile(path, "small");
    EXPECT_EQ(qobject_cast<TSqlWindowDataSet*>(window.grid()->dataSet()), nullptr);
}
