// Feeds arbitrary bytes to the CSV reader: anything but a dataset or a
// clean ECsvError is a finding. What reads is written out again and must
// read back to as many records and fields. libcsv, strict, is the
// yardstick of the reader's scanner: a text it reads, ours reads (but for a
// title too long for a field's name) to as many records, and one it
// refuses, ours refuses.
#include "CsvFile.h"

#include <QCoreApplication>

#include <QTemporaryDir>
#include <csv.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace Vcl;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "csv_fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    return 0;
}

namespace {

// The records libcsv reads from Text as the reader's dialect, or -1 when it refuses it.
long LibcsvRecords(std::string_view Text)
{
    csv_parser p;
    csv_init(&p, CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL);
    csv_set_space_func(&p, [](unsigned char) { return 0; });
    long records = 0;
    const auto row = [](int, void* N) { ++*static_cast<long*>(N); };
    const bool read = csv_parse(&p, Text.data(), Text.size(), nullptr, row, &records) == Text.size() &&
                      csv_fini(&p, nullptr, row, &records) == 0;
    csv_free(&p);
    return read ? records : -1;
}

void CompareWithLibcsv(std::string_view Text)
{
    if (Text.starts_with("\xEF\xBB\xBF"))
        return; // a byte-order mark libcsv reads as text
    Ticksheet::TCsvOptions options;
    options.Separator = ',';
    options.Titles = Ticksheet::TCsvChoice::Yes;
    options.Encoding = Ticksheet::TCsvEncoding::Latin1;
    const long expected = LibcsvRecords(Text);
    TClientDataSet read(nullptr);
    try {
        Ticksheet::ReadCsv(read, Text, options);
    } catch (const Ticksheet::ECsvError& e) {
        if (expected > 0 && e.Message().find("title") == std::string::npos)
            __builtin_trap();
        return;
    }
    if (expected - 1 != read.RecordCount())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    CompareWithLibcsv(text);
    TClientDataSet read(nullptr);
    try {
        Ticksheet::ReadCsv(read, text);
    } catch (const Ticksheet::ECsvError&) {
        return 0;
    }
    static QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/again.csv";
    Ticksheet::SaveCsv(read, path);
    // SaveCsv writes a title line, which the types read back need not tell.
    Ticksheet::TCsvOptions titled;
    titled.Titles = Ticksheet::TCsvChoice::Yes;
    TClientDataSet again(nullptr);
    Ticksheet::LoadCsv(again, path, titled);
    if (again.RecordCount() != read.RecordCount() || again.FieldCount() != read.FieldCount())
        __builtin_trap();
    for (int f = 0; f < read.FieldCount(); ++f)
        (void)read.Fields(f)->DisplayText();
    return 0;
}
