// A CSV file read a part at a time: the records and the types come out as
// a whole read gives them, whatever a late record changes, and a fault
// far into the file keeps the records before it.
#include "CsvFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace Vcl;
using Ticksheet::ECsvError;
using Ticksheet::TCsvStream;

namespace {

// Each field's name and type, and each record's values as their text
// and, where the dataset keeps one, their source text.
std::vector<std::string> Cells(TDataSet& DataSet)
{
    std::vector<std::string> cells;
    for (int f = 0; f < DataSet.FieldCount(); ++f)
        cells.push_back(DataSet.Fields(f)->FieldName() + ":" + std::to_string(DataSet.Fields(f)->DataType()));
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
        for (int f = 0; f < DataSet.FieldCount(); ++f) {
            const auto source = DataSet.SourceText(f);
            cells.push_back((DataSet.Fields(f)->IsNull() ? "<null>" : DataSet.Fields(f)->AsString()) +
                            (source ? "|" + std::string(*source) : ""));
        }
    return cells;
}

// A file of Rows records of three columns past the titles, with Late in
// place of the record at At.
std::string Rows(int Rows, int At = -1, const std::string& Late = {})
{
    std::string text = "Id,Amount,Note\n";
    for (int i = 0; i < Rows; ++i)
        text += i == At ? Late
                        : std::to_string(i + 1) + "," + std::to_string(i % 1000) + ".5," + "note " +
                              std::to_string(i % 97) + "\n";
    return text;
}

class CsvStream : public testing::Test {
protected:
    std::string Write(const std::string& Text)
    {
        const QString path = Dir.filePath("stream.csv");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text.data(), qint64(Text.size()));
        return path.toStdString();
    }
    // Reads the file at Path whole a part at a time, and returns the batches.
    int ReadAll(TCsvStream& Stream, TClientDataSet& DataSet)
    {
        Stream.Start(DataSet);
        int batches = 0;
        while (auto batch = Stream.Next()) {
            TCsvStream::Add(DataSet, std::move(*batch));
            ++batches;
        }
        return batches;
    }
    QTemporaryDir Dir;
};

struct LateCase {
    const char* Name;
    std::string Late; // a record far into the file
};

void PrintTo(const LateCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class CsvStreamLate : public CsvStream, public testing::WithParamInterface<LateCase> {};

} // namespace

TEST_P(CsvStreamLate, ReadsTheRecordsAndTypesAWholeReadGives)
{
    // 1.6 MB: a head, then parts of 64 kB, the late record in one far on.
    const std::string path = Write(Rows(80'000, 70'000, GetParam().Late));
    TClientDataSet whole(nullptr), parts(nullptr);
    Ticksheet::LoadCsv(whole, path);
    TCsvStream stream(path, {}, 1 << 16);
    EXPECT_GT(ReadAll(stream, parts), 10);
    EXPECT_EQ(stream.BytesRead(), stream.Size());
    EXPECT_EQ(stream.Records(), 80'000u);
    EXPECT_EQ(Cells(parts), Cells(whole));
}

INSTANTIATE_TEST_SUITE_P(Records, CsvStreamLate,
                         testing::Values(LateCase{"AsTheOthers", "70001,3.5,note\n"},
                                         LateCase{"TextInANumberColumn", "70001,about 3,note\n"},
                                         LateCase{"MoreDigitsAfterThePoint", "70001,3.125,note\n"},
                                         LateCase{"AnIntegerPast32Bits", "9876543210,3.5,note\n"},
                                         LateCase{"MissingInANumberColumn", "70001,NA,note\n"},
                                         LateCase{"MoreFieldsThanTitles", "70001,3.5,note,more\n"},
                                         LateCase{"AByteThatIsNotUtf8", "70001,3.5,caf\xe9\n"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CsvStream, ASmallFileIsReadWholeAtStart)
{
    const std::string path = Write(Rows(1000));
    TClientDataSet ds(nullptr);
    TCsvStream stream(path);
    stream.Start(ds);
    EXPECT_EQ(stream.BytesRead(), stream.Size());
    EXPECT_EQ(ds.RecordCount(), 1000);
    EXPECT_FALSE(stream.Next());
}

TEST_F(CsvStream, AFaultFarIntoTheFileKeepsTheRecordsBeforeIt)
{
    const std::string path = Write(Rows(80'000, 60'000, "60001,3\"5,note\n"));
    TClientDataSet whole(nullptr), parts(nullptr);
    std::string expected;
    try {
        Ticksheet::LoadCsv(whole, path);
    } catch (const ECsvError& e) {
        expected = e.Message();
    }
    TCsvStream stream(path, {}, 1 << 16);
    stream.Start(parts);
    std::string fault;
    try {
        while (auto batch = stream.Next())
            TCsvStream::Add(parts, std::move(*batch));
    } catch (const ECsvError& e) {
        fault = e.Message();
    }
    EXPECT_EQ(path + ": " + fault, expected);
    EXPECT_EQ(fault, "Line 60002, column 2: a quote is out of place");
    EXPECT_FALSE(stream.Next());
    // The records shown are the file's first ones, each as it is there.
    ASSERT_GT(parts.RecordCount(), 10'000); // far past the first records
    ASSERT_LT(parts.RecordCount(), 60'000);
    const std::string file = Rows(parts.RecordCount());
    TClientDataSet prefix(nullptr);
    Ticksheet::ReadCsv(prefix, file);
    EXPECT_EQ(Cells(parts), Cells(prefix));
}

TEST_F(CsvStream, ACancelledPartIsReadAgainByTheNextCall)
{
    const std::string path = Write(Rows(80'000));
    TClientDataSet ds(nullptr);
    TCsvStream stream(path, {}, 1 << 16);
    stream.Start(ds);
    const std::size_t read = stream.BytesRead();
    EXPECT_THROW(stream.Next([](double) { return false; }), Ticksheet::ECancelled);
    EXPECT_EQ(stream.BytesRead(), read);
    while (auto batch = stream.Next())
        TCsvStream::Add(ds, std::move(*batch));
    EXPECT_EQ(ds.RecordCount(), 80'000);
}
