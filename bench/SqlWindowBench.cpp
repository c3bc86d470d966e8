// Database tables of many rows in the viewer, which reads them as they are
// shown: the time to the first painted screen of a table of 10,000,000
// rows (TICKSHEET_SQL_ROWS says otherwise) over that of a table of 1,000,
// the resident memory after opening each, select-all with the status
// bar's figures over the database's own SELECT sum(), avg(), min(), max(),
// and the longest wait of the interface's thread (between two ticks of a
// 10 ms timer) during select-all's figures and during a filter.
// On SQLite (a file), and on PostgreSQL when TICKSHEET_PGSQL names a
// server. The tables are made once, outside the timing. Prints RATIO lines.
#include "CheckGrid.h"
#include "Connection.h"
#include "Report.h"
#include "SqlWindowDataSet.h"
#include "Ticksheet.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {

constexpr long Small = 1000;
long Large = 10'000'000;

QString SqlitePath;
std::unique_ptr<Ticksheet::ViewerWindow> Window;

void Check(bool Done, const QSqlQuery& Query)
{
    if (!Done) {
        std::fprintf(stderr, "%s\n", Query.lastError().text().toUtf8().constData());
        std::exit(1);
    }
}

// The resident memory of this process, in bytes.
double Resident()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// The tables rows_1000 and rows_<Large> on the connection Name.
void MakeTables(const QString& Name)
{
    QSqlDatabase db = QSqlDatabase::database(Name);
    const bool postgres = db.driverName() == "QPSQL";
    for (const long rows : {Small, Large}) {
        const QString table = QString("rows_%1").arg(rows);
        QSqlQuery q(db);
        Check(q.exec("DROP TABLE IF EXISTS " + table), q);
        Check(q.exec("CREATE TABLE " + table + (postgres ? " (id bigint PRIMARY KEY" : " (id INTEGER PRIMARY KEY") +
                     ", name text, amount double precision, n integer)"),
              q);
        const QString series =
            postgres ? QString("SELECT i FROM generate_series(1, %1) AS s(i)").arg(rows)
                     : QString("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                               "SELECT i FROM s")
                           .arg(rows);
        Check(q.exec("INSERT INTO " + table + " SELECT i, 'Row ' || i, i * 0.25, i % 1000 FROM (" + series + ") AS s"),
              q);
        if (postgres)
            Check(q.exec("VACUUM ANALYZE " + table), q);
    }
}

// Shows rows_<Rows> of the backend in the viewer.
void Show(const QString& Backend, long Rows)
{
    const QString table = QString("rows_%1").arg(Rows);
    if (Backend == "sqlite")
        Window->openFile(SqlitePath, table);
    else
        Window->openDatabase("QPSQL", qEnvironmentVariable("TICKSHEET_PGSQL"), table);
    Window->grid()->ticksheet()->Widget()->repaint();
}

// Opening a table to its first painted screen. The table shown before goes
// outside the timing: a large one waits for its count to end.
void BM_Open(benchmark::State& State, const QString& Backend)
{
    for (auto _ : State) {
        State.PauseTiming();
        Show(Backend, Small);
        State.ResumeTiming();
        Show(Backend, State.range(0));
    }
}

QString Status()
{
    return Window->statusBar()->findChild<QLabel*>()->text();
}

// Whether the status bar shows the figures, which come from a connection of their own.
bool FiguresShown()
{
    return Status().contains(": sum ");
}

// Runs the event loop till Done, waiting for its events.
void RunTill(const std::function<bool()>& Done)
{
    while (!Done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The longest time in milliseconds between two ticks of a 10 ms timer,
// from Start (called from the event loop) till Done.
double LongestGap(const std::function<void()>& Start, const std::function<bool()>& Done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    bool started = false;
    QTimer::singleShot(0, [&] {
        Start();
        started = true;
    });
    RunTill([&] { return started && Done(); });
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

Ticksheet::TSqlWindowDataSet& Windows()
{
    return *qobject_cast<Ticksheet::TSqlWindowDataSet*>(Window->grid()->dataSet());
}

// Select-all and the status bar's figures of the key column.
void BM_SumAll(benchmark::State& State, const QString& Backend)
{
    Show(Backend, Large);
    Ticksheet::CheckGrid& grid = *Window->grid();
    // The count, which select-all waits for the first time, is the opening's.
    Windows().WaitForCount();
    for (auto _ : State) {
        State.PauseTiming();
        grid.clearChecks();
        State.ResumeTiming();
        grid.checkAll(); // the status bar follows
        RunTill(FiguresShown);
    }
}

void BM_DatabaseSum(benchmark::State& State, const QString& Backend)
{
    QSqlQuery q(QSqlDatabase::database(Backend));
    for (auto _ : State) {
        Check(q.exec(QString("SELECT sum(id), avg(id), min(id), max(id) FROM rows_%1").arg(Large)), q);
        q.next();
        benchmark::DoNotOptimize(q.value(0).toString());
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (const long rows = std::atol(qgetenv("TICKSHEET_SQL_ROWS").constData()); rows > Small)
        Large = rows;
    QTemporaryDir dir;
    SqlitePath = QDir(dir.path()).filePath("rows.sqlite");
    QStringList backends{"sqlite"};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sqlite");
        db.setDatabaseName(SqlitePath);
        db.open();
    }
    if (!qEnvironmentVariableIsEmpty("TICKSHEET_PGSQL")) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "pgsql");
        Ticksheet::ApplyConnectionString(db, qEnvironmentVariable("TICKSHEET_PGSQL"));
        if (!db.open()) {
            std::fprintf(stderr, "%s\n", db.lastError().text().toUtf8().constData());
            return 1;
        }
        backends << "pgsql";
    }
    for (const QString& backend : backends)
        MakeTables(backend);
    Window = std::make_unique<Ticksheet::ViewerWindow>();
    Window->resize(1280, 800);
    Window->show();

    // The memory after opening each, the small one first.
    std::map<QString, double> memory;
    for (const QString& backend : backends) {
        Show(backend, Small);
        const double small = Resident();
        Show(backend, Large);
        qobject_cast<Ticksheet::TSqlWindowDataSet*>(Window->grid()->dataSet())->WaitForCount(); // its connection too
        memory[backend] = Resident() / small;
        Show(backend, Small);
    }

    // The longest waits of the interface's thread, after the count.
    const QString filter = "Row 1234"; // in 1,111 of 10,000,000 rows, the 256th near the 1,234,145th
    std::map<QString, std::pair<double, double>> gaps;
    for (const QString& backend : backends) {
        Show(backend, Large);
        Windows().WaitForCount();
        Ticksheet::CheckGrid& grid = *Window->grid();
        const double sum = LongestGap([&] { grid.checkAll(); }, FiguresShown);
        std::printf("%s: %s\n", backend.toUtf8().constData(), Status().toUtf8().constData());
        grid.clearChecks();
        const double filtering = LongestGap([&] { grid.setFilterText(filter); }, [] { return Windows().CountKnown(); });
        std::printf("%s: %s\n", backend.toUtf8().constData(), Status().toUtf8().constData());
        grid.setFilterText({});
        gaps[backend] = {sum, filtering};
    }

    for (const QString& backend : backends) {
        const std::string name = backend.toStdString();
        benchmark::RegisterBenchmark(("BM_Open_" + name).c_str(), BM_Open, backend)
            ->Arg(Small)
            ->Arg(Large)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_SumAll_" + name).c_str(), BM_SumAll, backend)
            ->Arg(Large)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DatabaseSum_" + name).c_str(), BM_DatabaseSum, backend)
            ->Arg(Large)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    }
    TCollector collector;
    RunBenchmarks(argc, argv, collector);
    const auto best = [&](const std::string& Name, long Rows, int Iterations) {
        return collector.Best(Name + "/" + std::to_string(Rows) + "/iterations:" + std::to_string(Iterations));
    };
    for (const QString& backend : backends) {
        const std::string name = backend.toStdString();
        Ratio(("sql_open_10m_vs_1k_" + name).c_str(),
              best("BM_Open_" + name, Large, 3) / best("BM_Open_" + name, Small, 3), 2);
        Ratio(("sql_memory_10m_vs_1k_" + name).c_str(), memory[backend], 1.2);
        Ratio(("sql_sum_all_10m_vs_database_" + name).c_str(),
              best("BM_SumAll_" + name, Large, 2) / best("BM_DatabaseSum_" + name, Large, 2), 1.5);
        Ratio(("sql_sum_all_ui_gap_ms_" + name).c_str(), gaps[backend].first, 50);
        Ratio(("sql_filter_ui_gap_ms_" + name).c_str(), gaps[backend].second, 50);
    }
    Window.reset();
    for (const QString& backend : backends) {
        if (backend == "pgsql")
            for (const long rows : {Small, Large})
                QSqlQuery(QSqlDatabase::database(backend)).exec(QString("DROP TABLE IF EXISTS rows_%1").arg(rows));
        QSqlDatabase::removeDatabase(backend);
    }
    return 0;
}
