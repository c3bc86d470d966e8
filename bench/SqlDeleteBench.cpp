// Deleting 100,000 ticked rows of a database table: the dataset's deletion
// of a grid's ticked records (TBookmarkList::Delete over a TSqlDataSet,
// the table's rows read), beside a plain loop of DELETE ... WHERE id IN
// (...) statements over the same keys, as many a statement, in one
// transaction. Every row of a table of 100,000 ticked, as select-all
// ticks them; and every other row of a table of 200,000. On SQLite (a
// file), and on PostgreSQL when TICKSHEET_PGSQL names a server. Each run
// deletes from a fresh table, made outside the timing. Prints RATIO lines.
#include "BookmarkList.h"
#include "Connection.h"
#include "Report.h"
#include "SqlDataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int Ticked = 100'000;
// The keys a statement of the baseline binds, as many as the dataset's.
constexpr int PerStatement = 999;

QString SqlitePath;

// The file of a table of Ticked * Step rows, made once.
QString TemplatePath(int Step)
{
    static QTemporaryDir dir;
    return QDir(dir.path()).filePath(QString("template%1.sqlite").arg(Step));
}

void Check(bool Done, const QSqlQuery& Query)
{
    if (!Done) {
        std::fprintf(stderr, "%s\n", Query.lastError().text().toUtf8().constData());
        std::exit(1);
    }
}

// A selection of its own, as a grid's.
struct TQuietOwner : Vcl::IBookmarkListOwner {
    void InvalidateRecord(int) override {}
    void InvalidateAll() override {}
    void SelectionChanged(int) override {}
};

// The table bench_rows made afresh on the connection Name, of Ticked * Step rows.
void FreshTable(const QString& Name, int Step)
{
    QSqlDatabase db = QSqlDatabase::database(Name);
    if (db.driverName() == "QSQLITE") {
        // A copy of a file made once: quicker than inserting again.
        db.close();
        QFile::remove(SqlitePath);
        QFile::copy(TemplatePath(Step), SqlitePath);
        db.open();
        return;
    }
    QSqlQuery q(db);
    Check(q.exec("DROP TABLE IF EXISTS bench_rows"), q);
    Check(q.exec("CREATE TABLE bench_rows (id bigint PRIMARY KEY, name text, amount double precision)"), q);
    Check(q.exec(QString("INSERT INTO bench_rows SELECT i, 'Row ' || i, i * 0.25 FROM generate_series(1, %1) i")
                     .arg(Ticked * Step)),
          q);
    Check(q.exec("VACUUM ANALYZE bench_rows"), q);
}

// The keys the runs delete: every Step-th row's.
qlonglong TickedKey(int K, int Step)
{
    return qlonglong(Step) * K + 1;
}

// The table's rows read into a dataset, every Step-th record ticked.
struct TTickedTable {
    TTickedTable(const QString& Name, int Step)
    {
        Rows->SetConnectionName(Name);
        Rows->SetTableName("bench_rows");
        Rows->Open();
        Source.SetDataSet(Rows);
        Link.SetDataSource(&Source);
        for (int r = 0; r < Rows->RecordCount(); r += Step)
            Ticked.SetSelected(Rows->BookmarkAt(r), true);
    }
    ~TTickedTable() { Link.SetDataSource(nullptr); }

    Vcl::TComponent Owner{nullptr};
    Ticksheet::TSqlDataSet* Rows = new Ticksheet::TSqlDataSet(&Owner);
    Vcl::TDataSource Source{nullptr};
    Vcl::TDataLink Link;
    TQuietOwner Quiet;
    Vcl::TBookmarkList Ticked{Quiet, Link};
};

void BM_DeleteTicked(benchmark::State& State, const QString& Name)
{
    const int step = int(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        FreshTable(Name, step);
        auto table = std::make_unique<TTickedTable>(Name, step);
        State.ResumeTiming();
        table->Ticked.Delete();
        State.PauseTiming();
        if (table->Rows->RecordCount() != Ticked * (step - 1))
            State.SkipWithError("the records were not deleted");
        table.reset();
        State.ResumeTiming();
    }
}

void BM_DeleteBatches(benchmark::State& State, const QString& Name)
{
    const int step = int(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        FreshTable(Name, step);
        QSqlDatabase db = QSqlDatabase::database(Name);
        State.ResumeTiming();
        db.transaction();
        QStringList marks;
        for (int i = 0; i < PerStatement; ++i)
            marks << "?";
        QSqlQuery q(db);
        Check(q.prepare("DELETE FROM bench_rows WHERE id IN (" + marks.join(", ") + ")"), q);
        int k = 0;
        for (; k + PerStatement <= Ticked; k += PerStatement) {
            for (int i = 0; i < PerStatement; ++i)
                q.bindValue(i, TickedKey(k + i, step));
            Check(q.exec(), q);
        }
        QSqlQuery rest(db);
        marks = marks.mid(0, Ticked - k);
        Check(rest.prepare("DELETE FROM bench_rows WHERE id IN (" + marks.join(", ") + ")"), rest);
        for (int i = 0; k + i < Ticked; ++i)
            rest.bindValue(i, TickedKey(k + i, step));
        Check(rest.exec(), rest);
        db.commit();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SqlitePath = QDir(dir.path()).filePath("rows.sqlite");
    for (const int step : {1, 2}) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "template");
            db.setDatabaseName(TemplatePath(step));
            db.open();
            QSqlQuery q(db);
            Check(q.exec("CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, name TEXT, amount REAL)"), q);
            Check(q.exec(QString("INSERT INTO bench_rows WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                                 "n WHERE i < %1) SELECT i, 'Row ' || i, i * 0.25 FROM n")
                             .arg(Ticked * step)),
                  q);
        }
        QSqlDatabase::removeDatabase("template");
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sqlite");
        db.setDatabaseName(SqlitePath);
    }
    const bool postgres = !qEnvironmentVariableIsEmpty("TICKSHEET_PGSQL");
    if (postgres) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "pgsql");
        Ticksheet::ApplyConnectionString(db, qEnvironmentVariable("TICKSHEET_PGSQL"));
        if (!db.open()) {
            std::fprintf(stderr, "%s\n", db.lastError().text().toUtf8().constData());
            return 1;
        }
    }
    for (const char* backend : {"Sqlite", "Pgsql"}) {
        if (backend == std::string("Pgsql") && !postgres)
            continue;
        const QString name = QString(backend).toLower();
        benchmark::RegisterBenchmark((std::string("BM_DeleteTicked") + backend).c_str(), BM_DeleteTicked, name)
            ->Arg(1)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_DeleteBatches") + backend).c_str(), BM_DeleteBatches, name)
            ->Arg(1)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond);
    }
    TCollector collector;
    RunBenchmarks(argc, argv, collector);
    const auto ratio = [&](const char* Case, const char* Backend, int Step) {
        Ratio(Case,
              collector.At(std::string("BM_DeleteTicked") + Backend, Step) /
                  collector.At(std::string("BM_DeleteBatches") + Backend, Step),
              3);
    };
    ratio("delete_100k_sqlite_vs_shell", "Sqlite", 1);
    ratio("delete_100k_of_200k_sqlite_vs_shell", "Sqlite", 2);
    if (postgres) {
        ratio("delete_100k_pgsql_vs_batches", "Pgsql", 1);
        ratio("delete_100k_of_200k_pgsql_vs_batches", "Pgsql", 2);
        QSqlQuery(QSqlDatabase::database("pgsql")).exec("DROP TABLE IF EXISTS bench_rows");
    }
    QSqlDatabase::removeDatabase("sqlite");
    QSqlDatabase::removeDatabase("pgsql");
    return 0;
}
