// CSV files: dialects, types and faults read into a dataset, and records
// written back out and read again.
#include "CsvFile.h"
#include "FieldValues_p.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>

using namespace Vcl;
using Ticksheet::ECsvError;

namespace {

// The dataset's fields as "Name:type" and its records' values as text.
struct TRead {
    std::vector<std::string> Fields;
    std::vector<std::vector<std::string>> Records;
};

// Each field is named by the entry of types at its DataType value, so that table must follow the
// enum's order. Each null field is written as "<null>", which keeps it apart from empty text. The
// cursor is left at Eof.
TRead Contents(TDataSet& DataSet)
{
    static const char* types[] = {"?", "int", "str", "float", "date", "wide", "int64", "decimal"};
    TRead read;
    for (int f = 0; f < DataSet.FieldCount(); ++f)
        read.Fields.push_back(DataSet.Fields(f)->FieldName() + ":" + types[DataSet.Fields(f)->DataType()]);
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
        read.Records.emplace_back();
        for (int f = 0; f < DataSet.FieldCount(); ++f)
            read.Records.back().push_back(DataSet.Fields(f)->IsNull() ? "<null>" : DataSet.Fields(f)->AsString());
    }
    return read;
}

// One dialect case: the CSV text, the expected "Name:type" fields, and the expected record texts.
struct ReadCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Fields;
    std::vector<std::vector<std::string>> Records;
};

void PrintTo(const ReadCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// One fault case. TextColumns defaults to empty and is set only by the case naming a column that
// does not exist.
struct FaultCase {
    const char* Name;
    std::string Text;
    const char* Message;
    std::vector<std::string> TextColumns = {};
};

void PrintTo(const FaultCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

} // namespace

class CsvDialects : public testing::TestWithParam<ReadCase> {};

TEST_P(CsvDialects, ReadIntoFieldsOfTheirValuesTypes)
{
    // Reads with default options, so the separator, titles and types all come from the text.
    const ReadCase& c = GetParam();
    TClientDataSet ds(nullptr);
    Ticksheet::ReadCsv(ds, c.Text);
    const TRead read = Contents(ds);
    EXPECT_EQ(read.Fields, c.Fields);
    EXPECT_EQ(read.Records, c.Records);
}

// In CommasAndTypes the Price column takes one decimal place, so 3 reads as 3.0, and the empty
// name is null. An empty title becomes "Column 2", and a repeated "n" becomes "n 3" after its
// position. 3000000000 exceeds 32 bits, so it is int64. One past the int64 maximum is float, and
// 400 nines are text. A word makes its column text. 1900 is not a leap year, so its column is
// text. Blank lines before the titles are skipped.
INSTANTIATE_TEST_SUITE_P(
    Texts, CsvDialects,
    testing::Values(
        ReadCase{"CommasAndTypes",
                 "Id,Price,Hired,Name\r\n1,2.5,2024-01-31,Zoë\r\n-7,3,1999-12-31T08:30:00,\r\n",
                 {"Id:int", "Price:decimal", "Hired:date", "Name:wide"},
                 {{"1", "2.5", "1/31/24", "Zoë"}, {"-7", "3.0", "12/31/99 8:30 AM", "<null>"}}},
        ReadCase{"QuotesSeparatorsAndLineBreaksInside",
                 "a,b\n\"x, \"\"y\"\"\",\"two\nlines\"\n\" padded \",plain\n",
                 {"a:wide", "b:wide"},
                 {{"x, \"y\"", "two\nlines"}, {" padded ", "plain"}}},
        ReadCase{"SemicolonsAndADecimalCommaFound",
                 "a;b;c\n1;2,5;x\n",
                 {"a:int", "b:decimal", "c:wide"},
                 {{"1", "2.5", "x"}}},
        ReadCase{"TabsKeepTheirSpaces",
                 "\xEF\xBB\xBFname\tcity\n Ann \tOslo\n",
                 {"name:wide", "city:wide"},
                 {{" Ann ", "Oslo"}}},
        ReadCase{"MissingTitlesAndShortLines",
                 "n,,n\n1\n2,3,4\n",
                 {"n:int", "Column 2:int", "n 3:int"},
                 {{"1", "<null>", "<null>"}, {"2", "3", "4"}}},
        ReadCase{"ANumberedTitleTaken", "Column 2,\n1,2\n", {"Column 2:int", "Column 2.2:int"}, {{"1", "2"}}},
        ReadCase{"BigIntegersAre64BitsAndMixedIsText",
                 "big,mixed,past,far\n3000000000,1,9223372036854775808," + std::string(400, '9') + "\n1,one,1,1\n",
                 {"big:int64", "mixed:wide", "past:float", "far:wide"},
                 {{"3000000000", "1", "9.22337203685478E18", std::string(400, '9')}, {"1", "one", "1", "1"}}},
        ReadCase{"LeapDaysAreDatesAndImpossibleDaysText",
                 "leap,none\n2000-02-29,1900-02-29\n2024-02-29,2023-02-30\n",
                 {"leap:date", "none:wide"},
                 {{"2/29/00", "1900-02-29"}, {"2/29/24", "2023-02-30"}}},
        ReadCase{"TitlesOnly", "a,b\n", {"a:wide", "b:wide"}, {}},
        ReadCase{"LongLinesGetColumnsOfTheirOwn",
                 "a,b\n1,2\n1,2,3,x\n",
                 {"a:int", "b:int", "Column 3:int", "Column 4:wide"},
                 {{"1", "2", "<null>", "<null>"}, {"1", "2", "3", "x"}}},
        ReadCase{"BlankLinesBeforeTheTitles", "\n\r\nx;y\n1;2\n", {"x:int", "y:int"}, {{"1", "2"}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// One choice case. Options are given or left at default, and Described is the expected report
// description.
struct ChoiceCase {
    const char* Name;
    std::string Text;
    Ticksheet::TCsvOptions Options;
    std::string Described; // the report's description
    std::vector<std::string> Fields;
    std::vector<std::vector<std::string>> Records;
};

void PrintTo(const ChoiceCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// Starts from default options and applies Set. This lets a case pass a captureless lambda where an
// options value is needed.
Ticksheet::TCsvOptions Given(void (*Set)(Ticksheet::TCsvOptions&))
{
    Ticksheet::TCsvOptions options;
    Set(options);
    return options;
}

class CsvChoices : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CsvChoices, AreFoundFromTheTextOrTakenAsGiven)
{
    const ChoiceCase& c = GetParam();
    TClientDataSet ds(nullptr);
    // The report's Description must name the encoding, separator, title choice and decimal comma
    // that were found or given.
    EXPECT_EQ(Ticksheet::ReadCsv(ds, c.Text, c.Options).Description(), c.Described);
    const TRead read = Contents(ds);
    EXPECT_EQ(read.Fields, c.Fields);
    EXPECT_EQ(read.Records, c.Records);
}

using Ticksheet::TCsvChoice;
using Ticksheet::TCsvEncoding;
using Ticksheet::TCsvOptions;

// A byte that is not valid UTF-8 selects Windows-1252, and the price column shows 2 as 2.00. Given
// Latin-1, the same kind of byte reads as a different character. A first line whose fields match
// the column types is read as data. "id" is kept as text by title and "3" by column number. With
// the decimal comma ruled out, "1,5" stays text.
INSTANTIATE_TEST_SUITE_P(
    Texts, CsvChoices,
    testing::Values(ChoiceCase{"Windows1252AndADecimalComma",
                               "name;price\ncaf\xE9;1,49\n\x80 5;2\n",
                               {},
                               "Windows-1252, separated by semicolons, titles in the first line, a decimal comma",
                               {"name:wide", "price:decimal"},
                               {{"caf\xC3\xA9", "1.49"}, {"\xE2\x82\xAC 5", "2.00"}}},
                    ChoiceCase{"Latin1Given",
                               "name\n\x80\n",
                               Given([](TCsvOptions& O) { O.Encoding = TCsvEncoding::Latin1; }),
                               "Latin-1, separated by commas, titles in the first line",
                               {"name:wide"},
                               {{"\xC2\x80"}}},
                    ChoiceCase{"NoTitlesWhereTheFirstLineIsOfTheColumnsTypes",
                               "0041;LATIN CAPITAL LETTER A;Lu;0;;\n0300;COMBINING GRAVE ACCENT;Mn;230;;\n",
                               {},
                               "UTF-8, separated by semicolons, no title line",
                               {"Column 1:wide", "Column 2:wide", "Column 3:wide", "Column 4:int", "Column 5:wide",
                                "Column 6:wide"},
                               {{"0041", "LATIN CAPITAL LETTER A", "Lu", "0", "<null>", "<null>"},
                                {"0300", "COMBINING GRAVE ACCENT", "Mn", "230", "<null>", "<null>"}}},
                    ChoiceCase{"NoTitlesGiven",
                               "a,b\n1,2\n",
                               Given([](TCsvOptions& O) { O.Titles = TCsvChoice::No; }),
                               "UTF-8, separated by commas, no title line",
                               {"Column 1:wide", "Column 2:wide"},
                               {{"a", "b"}, {"1", "2"}}},
                    ChoiceCase{"ColumnsKeptAsTextByTitleAndNumber",
                               "id|n|m\n7|1|2\n",
                               Given([](TCsvOptions& O) {
                                   O.TextColumns = {"id", "3"};
                               }),
                               "UTF-8, separated by '|', titles in the first line",
                               {"id:wide", "n:int", "m:wide"},
                               {{"7", "1", "2"}}},
                    ChoiceCase{"ADecimalPointGivenWithSemicolons",
                               "a;b\n1,5;2\n",
                               Given([](TCsvOptions& O) { O.DecimalComma = TCsvChoice::No; }),
                               "UTF-8, separated by semicolons, titles in the first line",
                               {"a:wide", "b:int"},
                               {{"1,5", "2"}}},
                    ChoiceCase{
                        "LongLinesNoted",
                        "a\tb\n1\t2\t3\n4\t5\t6\t7\n",
                        {},
                        "UTF-8, separated by tabs, titles in the first line; 2 lines have more fields than the titles, "
                        "read into 2 more columns",
                        {"a:int", "b:int", "Column 3:int", "Column 4:int"},
                        {{"1", "2", "3", "<null>"}, {"4", "5", "6", "7"}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The decimal value 1.5 keeps the file's text "1,50". value_or("none") tells a missing text apart
// from a kept one.
TEST(CsvFile, ADecimalCommaKeepsItsTextForCopiesAndExport)
{
    TClientDataSet ds(nullptr);
    Ticksheet::ReadCsv(ds, "a;b\n1,50;x\n");
    EXPECT_EQ(ds.SourceTextAt(0, 0).value_or("none"), "1,50");
}

// A text large enough to be read in pieces on several threads: records
// with line breaks and doubled quotes inside keep their order and values,
// a byte of Windows-1252 at the end decides the encoding of the start too,
// and a fault far in names its line.
TEST(CsvFile, ALargeTextReadInPiecesIsReadAsAWhole)
{
    // Each record spans two lines through a quoted line break and holds doubled quotes. Only the
    // first record carries a byte that is not UTF-8.
    constexpr int records = 200'000;
    std::string text = "n,note,tail\n";
    for (int i = 0; i < records; ++i)
        text += std::to_string(i) + ",\"line " + (i == 0 ? "\x80" : "") + "\n\"\"q\"\" " + std::to_string(i) + "\",x\n";
    text += "-1,caf\xE9,x\n";
    TClientDataSet ds(nullptr);
    const Ticksheet::TCsvReport report = Ticksheet::ReadCsv(ds, text);
    // A last line with another such byte joins the first. The whole text, including the start read
    // by another piece, is decoded as Windows-1252.
    EXPECT_EQ(report.Encoding, TCsvEncoding::Windows1252);
    ASSERT_EQ(ds.RecordCount(), records + 1);
    int i = 0;
    // Every record comes back in file order, each with its own number.
    for (ds.First(); i < records; ds.Next(), ++i)
        ASSERT_EQ(ds.Fields(0)->AsInteger(), i);
    ds.First();
    EXPECT_EQ(ds.Fields(1)->AsString(), "line \xE2\x82\xAC\n\"q\" 0");
    ds.MoveBy(123'456);
    EXPECT_EQ(ds.Fields(1)->AsString(), "line \n\"q\" 123456");
    ds.Last();
    EXPECT_EQ(ds.Fields(1)->AsString(), "caf\xC3\xA9");

    // Record r takes lines 2 + 2r and 3 + 2r.
    const std::string bad = "150000,\"line \n\"\"q\"\" 150000\",x\n";
    const std::size_t at = text.find(bad);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, bad.size(), "150000,\"line \n\"\"q\"\" 150000\",x\"y\n");
    try {
        Ticksheet::ReadCsv(ds, text);
        FAIL() << "read without a fault";
    } catch (const ECsvError& e) {
        EXPECT_EQ(e.Message(), "Line 300003, column 3: a quote is out of place");
    }
}

TEST(CsvFile, CalendarAgreesWithQtsOnEveryDayOfYears1To9999)
{
    const QDate first(1, 1, 1);
    // Day 1 is 0001-01-01. 3,652,059 is 9999 × 365 + 2424 leap days, the last day of year 9999.
    // Each date is compared as year × 10000 + month × 100 + day, and DaysOf must invert DateOfDay.
    for (long day = 1; day <= 3'652'059; ++day) {
        const QDate qt = first.addDays(day - 1);
        const Ticksheet::TCivilDate date = Ticksheet::DateOfDay(day);
        ASSERT_EQ(date.Year * 10'000 + date.Month * 100 + date.Day, qt.year() * 10'000 + qt.month() * 100 + qt.day())
            << "day " << day;
        ASSERT_EQ(Ticksheet::DaysOf(date), day);
    }
}

class CsvFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(CsvFaults, NameTheirLineAndColumnAndLeaveTheDataSetAsItWas)
{
    // Loads a one-record dataset first, so a failed read can be checked to leave it unchanged.
    // UTF-8 is forced, so a text that is not UTF-8 faults instead of being read as another
    // encoding.
    const FaultCase& c = GetParam();
    TClientDataSet ds(nullptr);
    Ticksheet::ReadCsv(ds, "kept\n1\n");
    Ticksheet::TCsvOptions utf8;
    utf8.Encoding = Ticksheet::TCsvEncoding::Utf8;
    utf8.TextColumns = c.TextColumns;
    try {
        Ticksheet::ReadCsv(ds, c.Text, utf8);
        FAIL() << "read without a fault";
    } catch (const ECsvError& e) {
        EXPECT_EQ(e.Message(), c.Message);
    }
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(Contents(ds).Fields, std::vector<std::string>{"kept:int"});
    EXPECT_EQ(ds.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CsvFaults,
    testing::Values(FaultCase{"UnclosedQuote", "a,b\n1,2\n3,\"open\nstill\n",
                              "Line 3, column 2: a quote opened on this line is never closed"},
                    FaultCase{"QuoteInsideAField", "a,b\n1,x\"y\n", "Line 2, column 2: a quote is out of place"},
                    FaultCase{"QuoteAfterAQuotedField", "a,b\n\"x\ny\" ,2\n",
                              "Line 3, column 1: a quote is out of place"},
                    FaultCase{"NotUtf8", "a,b\n1,caf\xE9\n", "Line 2, column 2: the text is not UTF-8"},
                    FaultCase{"Empty", "", "The CSV text has no title line"},
                    FaultCase{"TitleTooLong", "a," + std::string(256, 't') + "\n",
                              "Line 1, column 2: the title is longer than the 255 bytes a field's name holds"},
                    FaultCase{"NoSuchColumnToKeepAsText", "a\n1\n", "There is no column 'b' to read as text", {"b"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CsvFile, TextFieldsAreAsWideAsTheirLongestValueInCharacters)
{
    // Longest in characters and in bytes the accented value (24 and 30);
    // then an ASCII value of 7 beside one of 6 characters in 18 bytes.
    TClientDataSet ds(nullptr);
    Ticksheet::ReadCsv(ds, "name,code\nZo\xC3\xAB \xC3\x85sa \xC3\x98"
                           "deg\xC3\xA5rd-\xC3\x84ngstr\xC3\xB6m,"
                           "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\nplain,abcdefg\n");
    // The second column: six characters of three bytes each, against seven ASCII characters. The
    // width is 7.
    EXPECT_EQ(ds.Fields(0)->Size(), 24);
    EXPECT_EQ(ds.Fields(1)->Size(), 7);
}

TEST(CsvFile, TextLongerThanAShortLengthHoldsReadsBackWhole)
{
    // Past the 16,383 characters a 2-byte length holds, in a column whose
    // other values are short.
    const std::string longText = std::string(50'000, 'x') + "\xC3\xA9";
    TClientDataSet ds(nullptr);
    Ticksheet::ReadCsv(ds, "id,note\n1,short\n2," + longText + "\n");
    // 50,000 ASCII characters plus one two-byte character give a width of 50,001 characters.
    EXPECT_EQ(ds.Fields(1)->Size(), 50'001);
    ds.Last();
    EXPECT_EQ(ds.FieldByName("note")->AsString(), longText);
}

TEST(CsvFile, WrittenRecordsReadBackTheSameAndOnlyTheTickedOnes)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("out.csv").toStdString();
    TClientDataSet source(nullptr);
    Ticksheet::ReadCsv(
        source,
        "Id;Amount;When;Text\n1;0.1;2024-02-29;\"a;b\"\n2;;2024-03-01T23:59:59.5;\" Zo\xC3\xAB \xF0\x9F\x98\x80 \"\n"
        "3;1e300;0001-01-01T00:00:01;\"say \"\"hi\"\"\"\n");
    // Reads the whole file back, or "unreadable" if it cannot be opened, so a missing file fails
    // the comparison instead of throwing.
    const auto written = [&] {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "unreadable";
    };
    // Writes with ';' as separator and CR LF line ends. The null Amount is written as nothing, and
    // the values otherwise come back as they were written: 0.1, 1e300, the .5 seconds, and the
    // quoted values.
    Ticksheet::SaveCsv(source, path, ';');
    EXPECT_EQ(written(), "Id;Amount;When;Text\r\n1;0.1;2024-02-29;\"a;b\"\r\n2;;2024-03-01T23:59:59.5;\" Zo\xC3\xAB "
                         "\xF0\x9F\x98\x80 \"\r\n3;1e300;0001-01-01T00:00:01;\"say \"\"hi\"\"\"\r\n");
    TClientDataSet again(nullptr);
    // Loading the written file gives the same field types and record texts as the source.
    Ticksheet::LoadCsv(again, path);
    EXPECT_EQ(Contents(again).Fields, Contents(source).Fields);
    EXPECT_EQ(Contents(again).Records, Contents(source).Records);

    // Only the records a selection holds, in the dataset's order.
    struct TQuiet : IBookmarkListOwner {
        void InvalidateRecord(int) override {}
        void InvalidateAll() override {}
        void SelectionChanged(int) override {}
    } owner;
    TDataSource src(nullptr);
    src.SetDataSet(&source);
    TDataLink link;
    link.SetDataSource(&src);
    TBookmarkList ticked(owner, link);
    // Records 2 and 0 are selected in that order, yet the file lists them in dataset order. The
    // cursor was on the second record (RecNo 2) and is put back there after the save.
    ticked.SetSelected(source.BookmarkAt(2), true);
    ticked.SetSelected(source.BookmarkAt(0), true);
    source.GotoBookmark(source.BookmarkAt(1));
    Ticksheet::SaveCsv(source, path, ',', &ticked);
    EXPECT_EQ(source.RecNo(), 2); // the cursor is back
    EXPECT_EQ(written(), "Id,Amount,When,Text\r\n1,0.1,2024-02-29,\"a;b\"\r\n3,1e300,0001-01-01T00:00:01,\"say "
                         "\"\"hi\"\"\"\r\n");

    // A single column whose text holds another separator reads back as one column.
    TClientDataSet one(nullptr);
    // With ',' given as separator and no comma in the text, there is a single column. Values
    // holding ';' stay whole, giving three records. Saving with default options and loading again
    // must give the same records.
    Ticksheet::ReadCsv(one,
                       "\xEF\xBB\xBF\xEF\xBB\xBF"
                       "a;1\n;t;3\n\"\"\n\xEF\xBB\xBF\n",
                       ','); // empty text, U+FEFF
    ASSERT_EQ(one.RecordCount(), 3);
    Ticksheet::SaveCsv(one, path);
    Ticksheet::LoadCsv(again, path);
    EXPECT_EQ(Contents(again).Records, Contents(one).Records);
}

struct RoundTripCase {
    const char* Name;
    std::string Text; // with the line ends and the quotes SaveCsv writes
    std::vector<std::string> Fields;
};

void PrintTo(const RoundTripCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class CsvRoundTrips : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CsvRoundTrips, WriteBackWhatTheFileHeldInFieldsOfTheValuesTypes)
{
    // Writes the case text byte for byte, loads it and checks the types. It then saves with
    // defaults and expects the very same bytes, so each text must already be in SaveCsv's form.
    const RoundTripCase& c = GetParam();
    QTemporaryDir dir;
    const QString in = QDir(dir.path()).filePath("in.csv"), out = QDir(dir.path()).filePath("out.csv");
    {
        QFile file(in);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.Text.data(), qint64(c.Text.size()));
    }
    TClientDataSet ds(nullptr);
    Ticksheet::LoadCsv(ds, in.toStdString());
    EXPECT_EQ(Contents(ds).Fields, c.Fields);
    Ticksheet::SaveCsv(ds, out.toStdString());
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), c.Text);
}

// Trailing zeros, "-0.00" and exponent forms are written back as the file had them. The full int64
// and int32 ranges round-trip. Leading zeros make text, while "0" and "-0.25" stay decimal. NA,
// NULL, N/A and empty fields are nulls among numbers and dates, yet are written back as their own
// text. Among text they stay text, and an empty quoted field stays an empty text apart from an
// empty field.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvRoundTrips,
    testing::Values(
        RoundTripCase{"DecimalsAndExponents",
                      "Amount,Rate\r\n57744.40,1E5\r\n0.00,2.50e-3\r\n-3.10,0.1\r\n7,1e+300\r\n-0.00,0.5\r\n",
                      {"Amount:decimal", "Rate:float"}},
        RoundTripCase{"IntegersOf64Bits",
                      "Id,Small\r\n108387226798598941,1\r\n-9223372036854775808,-2147483648\r\n"
                      "9223372036854775807,2147483647\r\n",
                      {"Id:int64", "Small:int"}},
        RoundTripCase{"LeadingZerosMakeText",
                      "Ean,Zip,Small\r\n0012345678905,01234,0\r\n4006381333931,90210,0.5\r\n-1,-07,-0.25\r\n",
                      {"Ean:wide", "Zip:wide", "Small:decimal"}},
        RoundTripCase{"MissingValuesAmongNumbersAndDates",
                      "Bill,Year,Seen\r\n39.1,2007,2007-11-11\r\nNA,NULL,N/A\r\n,\"\",NA\r\n40.3,2009,\r\n",
                      {"Bill:decimal", "Year:int", "Seen:date"}},
        RoundTripCase{
            "MissingValuesAmongTextAreText", "Code,Name\r\nNA,Namibia\r\nNO,NULL\r\n", {"Code:wide", "Name:wide"}},
        RoundTripCase{"DatesAsWritten",
                      "When\r\n2024-03-05 12:14\r\n2024-03-01T23:59:59.5\r\n1993-08-16\r\n2024-03-05T12:14:00\r\n",
                      {"When:date"}},
        RoundTripCase{"AnEmptyTextIsNoNull", "Name,Note\r\nAnn,\"\"\r\nBo,\r\n", {"Name:wide", "Note:wide"}},
        RoundTripCase{"TextBeyondAsciiAndBeyondLatin1",
                      "Name,City\r\nZo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA\r\n\xC3\xBF,\xE6\x9D\xB1\xE4\xBA\xAC\r\n"
                      "a\xF0\x9F\x98\x80,\"\"\r\n\"\xC3\xA9, \"\"\xC3\xA9\"\"\",\r\n",
                      {"Name:wide", "City:wide"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CsvFile, TextInEveryFormSortsAndEditsAsItReads)
{
    // "AB" held a byte a character has the bytes of U+4241 in UTF-16LE: the
    // two stay two texts.
    const std::vector<std::string> names = {"AB", "\xE4\x89\x81", "", "\xC3\xBF", "AB", "Zo\xC3\xAB", "\xC4\x80"};
    std::string text = "Name,City,N\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += "\"" + names[i] + "\",Zo\xC3\xAB," + std::to_string(i) + "\n";
    // The separator is given as ',' and the names are quoted, so the empty name is a value of its
    // own.
    TClientDataSet ds(nullptr);
    Ticksheet::ReadCsv(ds, text, ',');
    ASSERT_EQ(ds.RecordCount(), int(names.size()));
    std::vector<int> expected(names.size());
    std::iota(expected.begin(), expected.end(), 0);
    // The expected order is a stable sort of the record numbers by QCollator. The two identical
    // "AB" names keep their file order, and SetSort(0) must give exactly that order.
    const QCollator collator;
    std::stable_sort(expected.begin(), expected.end(), [&](int A, int B) {
        return collator.compare(QString::fromStdString(names[std::size_t(A)]),
                                QString::fromStdString(names[std::size_t(B)])) < 0;
    });
    ds.SetSort(0);
    std::vector<int> shown;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        shown.push_back(ds.FieldByName("N")->AsInteger());
        EXPECT_EQ(ds.FieldByName("Name")->AsString(), names[std::size_t(shown.back())]);
    }
    EXPECT_EQ(shown, expected);

    // A record edited keeps the values not edited, whichever form each
    // takes before and after.
    ds.SetSort(-1);
    // Each pair sets City, then Name. After each post, the field not being edited must keep its
    // value and N must stay e.
    const std::vector<std::pair<std::string, std::string>> edits = {
        {"\xC4\x80", ""}, {"x", "\xE6\x9D\xB1"}, {"Zo\xC3\xAB", "\xC3\xBF"}, {"", "AB"}};
    for (std::size_t e = 0; e < edits.size(); ++e) {
        SCOPED_TRACE(e);
        ds.First();
        ds.MoveBy(int(e));
        ds.Edit();
        ds.FieldByName("City")->SetAsString(edits[e].first);
        ds.Post();
        EXPECT_EQ(ds.FieldByName("Name")->AsString(), names[e]);
        ds.Edit();
        ds.FieldByName("Name")->SetAsString(edits[e].second);
        ds.Post();
        EXPECT_EQ(ds.FieldByName("City")->AsString(), edits[e].first);
        EXPECT_EQ(ds.FieldByName("Name")->AsString(), edits[e].second);
        EXPECT_EQ(ds.FieldByName("N")->AsInteger(), int(e));
    }
}

TEST(CsvFile, MissingValuesAreNullToSortAndToTheValuesOwnText)
{
    TClientDataSet ds(nullptr);
    Ticksheet::ReadCsv(ds, "species,bill\nAdelie,39.1\nAdelie,NA\nGentoo,46.10\nChinstrap,\nGentoo,38.9\n");
    TField& bill = *ds.FieldByName("bill");
    // The column is decimal with scale 2, taken from "46.10".
    ASSERT_EQ(bill.DataType(), ftFMTBcd);
    EXPECT_EQ(bill.Scale(), 2);
    ds.SetSort(bill.Index());
    std::vector<std::string> sorted, shown;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        sorted.push_back(bill.IsNull() ? "<null>" : bill.AsString());
        shown.push_back(bill.DisplayText());
    }
    // Both nulls ("NA" and the empty field) sort first, then the values ascend, each shown at
    // scale 2.
    EXPECT_EQ(sorted, (std::vector<std::string>{"<null>", "<null>", "38.90", "39.10", "46.10"}));
    // The file's text, where it is another than the value's own.
    EXPECT_EQ(shown, (std::vector<std::string>{"NA", "", "38.9", "39.1", "46.10"}));

    // Where the decimal separator is a comma, the file's text shows one as the value's own text does.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const TFinally english([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
    ds.Last();
    EXPECT_EQ(bill.DisplayText(), "46,10");
    ds.Prior();
    EXPECT_EQ(bill.DisplayText(), "39,1");
}

TEST(CsvFile, AFailedWriteLeavesTheFileThereAsItWas)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("kept.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old contents\n");
    }
    TComponent owner(nullptr);
    // The dataset is armed to fail on field data, so SaveCsv throws EDatabaseError partway through
    // writing.
    auto* ds = new TFaultyDataSet(&owner);
    Ticksheet::ReadCsv(*ds, "n\n1\n2\n3\n");
    ds->Arm(TFaultyDataSet::fFieldData, 3);
    EXPECT_THROW(Ticksheet::SaveCsv(*ds, path.toStdString()), EDatabaseError);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old contents\n");
    // The failed save leaves the old contents and no other file in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.csv"}); // no half-written file beside it
    // A directory that does not exist and a file that does not exist both raise ECsvError.
    EXPECT_THROW(Ticksheet::SaveCsv(*ds, dir.path().toStdString() + "/no/such/dir/x.csv"), ECsvError);
    EXPECT_THROW(Ticksheet::LoadCsv(*ds, dir.path().toStdString() + "/missing.csv"), ECsvError);
}

TEST(CsvFile, TellsItsProgressAndStopsWhenCancelled)
{
    std::string text = "n,name\n";
    for (int i = 0; i < 40'000; ++i)
        text += std::to_string(i) + ",row " + std::to_string(i) + "\n";
    TClientDataSet ds(nullptr);
    std::vector<double> heard;
    // The callback returns true to keep reading. The reports run from 0 to 1 without going down,
    // with at least three of them.
    Ticksheet::ReadCsv(ds, text, 0, [&](double Done) {
        heard.push_back(Done);
        return true;
    });
    EXPECT_EQ(ds.RecordCount(), 40'000);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard.front(), 0);
    EXPECT_EQ(heard.back(), 1);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));

    // Cancelled at once, and halfway through a text read in pieces on
    // several threads: the dataset is as it was.
    EXPECT_THROW(Ticksheet::ReadCsv(ds, "a\n1\n", 0, [](double) { return false; }), Ticksheet::ECancelled);
    std::string large = "n,name\n";
    for (int i = 0; i < 300'000; ++i)
        large += std::to_string(i) + ",row " + std::to_string(i) + "\n";
    EXPECT_THROW(Ticksheet::ReadCsv(ds, large, 0, [](double Done) { return Done < 0.7; }), Ticksheet::ECancelled);
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 40'000);
}
