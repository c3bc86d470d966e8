// Feeds arbitrary bytes to the CSV reader: anything but a dataset or a
// clean ECsvError is a finding. What reads is written out again and must
// read back to as many records and fields.
#include "CsvFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    TClientDataSet read(nullptr);
    try {
        Ticksheet::ReadCsv(read, text);
    } catch (const Ticksheet::ECsvError&) {
        return 0;
    }
    static QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/again.csv";
    Ticksheet::SaveCsv(read, path);
    TClientDataSet again(nullptr);
    Ticksheet::LoadCsv(again, path);
    if (again.RecordCount() != read.RecordCount() || again.FieldCount() != read.FieldCount())
        __builtin_trap();
    for (int f = 0; f < read.FieldCount(); ++f)
        (void)read.Fields(f)->DisplayText();
    return 0;
}
