// The memory of a large CSV file of mixed columns read into a dataset:
// ids, names, cities, dates, amounts with decimals and free text, some of
// it beyond ASCII and some beyond Latin-1, some of it quoted. Prints the
// dataset's resident bytes after the load and the load's peak, each over
// the file's size, as RATIO lines. TICKSHEET_CSV_ROWS gives another number
// of rows than 10,000,000; the file is written to a temporary folder.
#include "CsvFile.h"
#include "Fixtures.h"
#include "Report.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Writes Rows rows to Path, a few megabytes at a time; returns its size.
long WriteMixed(const std::string& Path, long Rows)
{
    const char* first[] = {"Anna",  "Jürgen", "Zoë",   "José",  "Łukasz", "Mia",  "Noah",    "Søren",
                           "Emma",  "Liam",   "Chloé", "Ömer",  "Ivan",   "Yuki", "Björn",   "Olivia",
                           "Lucas", "Ana",    "Mateo", "Sofia", "Arjun",  "Lena", "François"};
    const char* last[] = {"Schmidt", "Müller",   "Dubois", "García", "Nowak",  "Rossi",  "Smith",
                          "Jensen",  "Kowalski", "Silva",  "Novák",  "Yılmaz", "Tanaka", "O'Brien"};
    const char* cities[] = {"Berlin",   "München", "São Paulo", "Kraków", "Zürich", "Łódź",  "Lyon",
                            "New York", "Oslo",    "Porto",     "Turku",  "Graz",   "Malmö", "東京"};
    const char* words[] = {"delivered", "late",    "paid",    "refund", "second order", "gift",   "urgent",
                           "café",      "pick-up", "fragile", "repeat", "with invoice", "à part", "ok"};
    std::FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f)
        return -1;
    std::string text = "Id,Name,City,Ordered,Amount,Note\n";
    char line[256];
    unsigned seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (long i = 1; i <= Rows; ++i) {
        const unsigned r = next(), s = next();
        const unsigned amount = s % 1'000'000;
        // Free text of one to four words; every seventh one quoted with a comma in it.
        std::string note = words[r % 14];
        for (unsigned w = 0; w < (r >> 4) % 4; ++w)
            note += std::string(" ") + words[(r >> (6 + 3 * w)) % 14];
        if (i % 7 == 0)
            note = "\"" + note + ", see " + std::to_string(i % 997) + "\"";
        std::snprintf(line, sizeof line, "%ld,%s %s,%s,20%02u-%02u-%02u,%u.%02u,%s\n", i, first[r % 23], last[s % 14],
                      cities[(r >> 12) % 14], 10 + s % 15, 1 + (s >> 4) % 12, 1 + (s >> 8) % 28, amount / 100,
                      amount % 100, note.c_str());
        text += line;
        if (text.size() > (4 << 20)) {
            std::fwrite(text.data(), 1, text.size(), f);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), f);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* given = std::getenv("TICKSHEET_CSV_ROWS");
    const long rows = given ? std::atol(given) : 10'000'000;
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("mixed.csv").toStdString();
    const long fileSize = WriteMixed(path, rows);
    if (fileSize <= 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    Vcl::TClientDataSet loaded(nullptr);
    const auto [peak, grown] = MemoryOf([&] { Ticksheet::LoadCsv(loaded, path); });
    if (loaded.RecordCount() != rows) {
        std::fprintf(stderr, "%d rows read of %ld\n", loaded.RecordCount(), rows);
        return 1;
    }
    std::printf("Mixed CSV file of %ld rows, %ld bytes: the dataset keeps %ld resident (%.1f a row), the load's "
                "peak %ld more than before it\n",
                rows, fileSize, grown, double(grown) / double(rows), peak);
    Ratio("csv_memory_mixed_vs_file", double(grown) / double(fileSize), 1.5);
    Ratio("csv_peak_mixed_vs_file", double(peak) / double(fileSize), 2);
    return 0;
}
