// Real data at 1,000,000 rows of 6 columns: a CSV file read into a dataset
// beside the faster of libcsv's bare parse of it and a bare quote-aware
// scanner, and the dataset's resident bytes (and the load's peak) beside
// the file's size; an SQLite table read into a dataset beside a bare
// QSqlQuery loop over every value; every record written as CSV beside one
// fwrite of the same bytes. Prints RATIO lines.
#include "CsvFile.h"
#include "Fixtures.h"
#include "Report.h"
#include "SqlDataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <csv.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

constexpr int Large = 1'000'000;

QTemporaryDir* Dir = nullptr;
std::string CsvPath, OutPath;

std::string Generated()
{
    std::string text = "Id,Customer,City,Amount,Ordered,Note\n";
    const char* cities[] = {"Oslo", "Lyon", "Porto", "Turku", "Graz"};
    // Builds the whole file in memory: a header and then exactly Large lines, one per i from 1.
    // For i = 7 the line is `7,Customer 7,Porto,7.07,` followed by a month and day of 08 and
    // `"note 7, kept"`. The quoted last field holds a comma, so any parser that ignores quotes
    // counts the wrong number of fields.
    char line[160];
    for (int i = 1; i <= Large; ++i) {
        std::snprintf(line, sizeof line, "%d,Customer %d,%s,%d.%02d,2024-%02d-%02d,\"note %d, kept\"\n", i, i % 977,
                      cities[i % 5], i % 5000, i % 100, 1 + i % 12, 1 + i % 28, i % 31);
        text += line;
    }
    return text;
}

void BM_LoadCsv(benchmark::State& State)
{
    for (auto _ : State) {
        // The dataset is made and destroyed inside the loop, so each timed iteration also pays for
        // freeing a million records.
        Vcl::TClientDataSet ds(nullptr);
        Ticksheet::LoadCsv(ds, CsvPath);
        if (ds.RecordCount() != Large)
            State.SkipWithError("not every row came in");
    }
}

// The viewer's whole load: the first records, then the rest a part at a time.
void BM_StreamCsv(benchmark::State& State)
{
    for (auto _ : State) {
        Vcl::TClientDataSet ds(nullptr);
        Ticksheet::TCsvStream stream(CsvPath);
        // Start brings in the first records. Next then yields batches until it returns empty, and
        // each batch is moved onto the same dataset.
        stream.Start(ds);
        while (auto batch = stream.Next())
            Ticksheet::TCsvStream::Add(ds, std::move(*batch));
        if (ds.RecordCount() != Large)
            State.SkipWithError("not every row came in");
    }
}

// libcsv over the same file in the same dialect (strict, empty fields
// Null, spaces kept in the field, as RFC 4180 has them), counting fields.
void BM_BareParse(benchmark::State& State)
{
    for (auto _ : State) {
        QFile file(QString::fromStdString(CsvPath));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        csv_parser p;
        csv_init(&p, CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL);
        // No character counts as a space, so libcsv keeps leading and trailing spaces as part of
        // the field.
        csv_set_space_func(&p, [](unsigned char) { return 0; });
        std::size_t fields = 0;
        // The field callback only counts and the row callback is null, so this measures parsing
        // alone.
        csv_parse(
            &p, bytes.constData(), std::size_t(bytes.size()),
            [](void*, std::size_t, void* n) { ++*static_cast<std::size_t*>(n); }, nullptr, &fields);
        // csv_fini hands over any field still pending at the end of the input, and that field is
        // counted by the same counter.
        csv_fini(
            &p, [](void*, std::size_t, void* n) { ++*static_cast<std::size_t*>(n); }, nullptr, &fields);
        csv_free(&p);
        benchmark::DoNotOptimize(fields);
    }
}

// The least a quote-aware parse does: every field's bounds found, quoted
// ones with their doubled quotes, and counted.
void BM_BareScan(benchmark::State& State)
{
    for (auto _ : State) {
        QFile file(QString::fromStdString(CsvPath));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const char *p = bytes.constData(), *end = p + bytes.size();
        std::size_t fields = 0;
        while (p < end) {
            if (*p == '"') {
                // Inside quotes the scan stops only at a quote that is not followed by another
                // quote. For `"a""b"`, the first quote of the pair steps one extra, so the loop
                // resumes at b and stops at the final quote.
                for (++p; p < end && !(*p == '"' && (p + 1 == end || p[1] != '"')); ++p)
                    p += *p == '"';
                // Steps past the closing quote onto the separator or line end.
                ++p;
            } else {
                while (p < end && *p != ',' && *p != '\n' && *p != '\r')
                    ++p;
            }
            ++fields;
            // A line ending in CR LF has its CR skipped here, so the LF is consumed as the
            // separator.
            if (p < end && *p == '\r')
                ++p;
            ++p; // the separator or the line end
        }
        benchmark::DoNotOptimize(fields);
    }
}

void BM_LoadSqlite(benchmark::State& State)
{
    for (auto _ : State) {
        Ticksheet::TSqlDataSet ds(nullptr);
        ds.SetConnectionName("bench");
        ds.SetTableName("orders");
        // Opening reads the orders table that main fills on the "bench" connection before any
        // benchmark runs.
        ds.Open();
        if (ds.RecordCount() != Large)
            State.SkipWithError("not every row came in");
    }
}

void BM_QueryLoop(benchmark::State& State)
{
    for (auto _ : State) {
        QSqlQuery q(QSqlDatabase::database("bench"));
        // A forward-only query lets the driver drop each row once it has been passed. Every value
        // is touched through isValid, once for each of the 6 columns.
        q.setForwardOnly(true);
        q.exec("SELECT * FROM orders");
        std::size_t n = 0;
        while (q.next())
            for (int c = 0; c < 6; ++c)
                n += q.value(c).isValid();
        benchmark::DoNotOptimize(n);
    }
}

// Loaded, Ticked and Written are set in main before RunBenchmarks and point at objects that live
// in main.
Vcl::TClientDataSet* Loaded = nullptr;
const Vcl::TBookmarkList* Ticked = nullptr;
std::string Written;

void BM_ExportCsv(benchmark::State& State)
{
    // Every record is ticked, so each run writes all million rows.
    for (auto _ : State)
        Ticksheet::SaveCsv(*Loaded, OutPath, ',', Ticked);
}

// A selection of its own, as a grid's.
struct TQuietOwner : Vcl::IBookmarkListOwner {
    // The callbacks do nothing, so ticking a million records costs no repainting work.
    void InvalidateRecord(int) override {}
    void InvalidateAll() override {}
    void SelectionChanged(int) override {}
};

void BM_Fwrite(benchmark::State& State)
{
    for (auto _ : State) {
        std::FILE* f = std::fopen((OutPath + ".raw").c_str(), "wb");
        // Written holds the exact bytes that SaveCsv produced once in main, so both sides write
        // the same output.
        std::fwrite(Written.data(), 1, Written.size(), f);
        std::fclose(f);
    }
}

BENCHMARK(BM_LoadCsv)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamCsv)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareScan)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSqlite)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryLoop)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fwrite)->Arg(Large)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Dir = &dir;
    CsvPath = QDir(dir.path()).filePath("orders.csv").toStdString();
    OutPath = QDir(dir.path()).filePath("out.csv").toStdString();
    {
        // The text lives inside this scope, so its memory is freed before MemoryOf measures the
        // load.
        const std::string text = Generated();
        QFile file(QString::fromStdString(CsvPath));
        file.open(QIODevice::WriteOnly);
        file.write(text.data(), qint64(text.size()));
    }
    Vcl::TClientDataSet loaded(nullptr);
    // The load is measured once here, outside the benchmarks. The resulting dataset is then reused
    // as the export source and as the SQLite rows.
    const auto [peak, grown] = MemoryOf([&] { Ticksheet::LoadCsv(loaded, CsvPath); });
    const double fileSize = double(QFile(QString::fromStdString(CsvPath)).size());
    Loaded = &loaded;
    Vcl::TDataSource source(nullptr);
    source.SetDataSet(&loaded);
    Vcl::TDataLink link;
    // The source and link chain lets the bookmark list reach the dataset whose records it ticks.
    link.SetDataSource(&source);
    TQuietOwner owner;
    Vcl::TBookmarkList ticked(owner, link);
    for (int r = 0; r < loaded.RecordCount(); ++r)
        ticked.SetSelected(loaded.BookmarkAt(r), true);
    Ticked = &ticked;
    // One export runs outside the timing, and its file is read back to become Written.
    Ticksheet::SaveCsv(loaded, OutPath, ',', Ticked);
    {
        QFile out(QString::fromStdString(OutPath));
        out.open(QIODevice::ReadOnly);
        Written = out.readAll().toStdString();
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(QDir(dir.path()).filePath("orders.sqlite"));
        db.open();
        QSqlQuery q(db);
        q.exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer TEXT, city TEXT, amount REAL, ordered TEXT, note "
               "TEXT)");
        // A single transaction makes the million inserts commit together.
        db.transaction();
        q.prepare("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?)");
        for (loaded.First(); !loaded.Eof(); loaded.Next()) {
            for (int f = 0; f < 6; ++f)
                q.addBindValue(QString::fromStdString(loaded.Fields(f)->AsString()));
            q.exec();
        }
        db.commit();
    }
    TCollector collector;
    RunBenchmarks(argc, argv, collector);
    std::printf("CSV file of %.0f bytes: the dataset keeps %ld resident, the load's peak %ld more than before it\n",
                fileSize, grown, peak);
    // The denominator is the faster of the two bare parsers, so the load is compared against the
    // least parsing work.
    Ratio("csv_load_1m_vs_parse",
          collector.At("BM_LoadCsv", Large) /
              std::min(collector.At("BM_BareParse", Large), collector.At("BM_BareScan", Large)),
          1.5);
    Ratio("csv_stream_1m_vs_parse",
          collector.At("BM_StreamCsv", Large) /
              std::min(collector.At("BM_BareParse", Large), collector.At("BM_BareScan", Large)),
          2);
    Ratio("sqlite_load_1m_vs_query_loop", collector.At("BM_LoadSqlite", Large) / collector.At("BM_QueryLoop", Large),
          1.5);
    // Suppose the file is 60,000,000 bytes and the dataset grows by 75,000,000. The ratio is then
    // 1.25, under the bound of 1.5.
    Ratio("csv_memory_1m_vs_file", grown / fileSize, 1.5);
    Ratio("csv_peak_1m_vs_file", peak / fileSize, 2);
    Ratio("export_ticked_1m_vs_write", collector.At("BM_ExportCsv", Large) / collector.At("BM_Fwrite", Large), 5);
    // All QSqlDatabase handles went out of scope earlier, so the named connection can be removed.
    QSqlDatabase::removeDatabase("bench");
    return 0;
}
