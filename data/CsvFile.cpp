#include "CsvFile.h"

#include "DataPacket.h"
#include "FieldValues_p.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <csv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>

namespace Ticksheet {

using namespace Vcl;

namespace {

// ---------------------------------------------------------------- reading

// The longest a field's name is in a data packet.
constexpr std::size_t MaxTitleBytes = 255;
// How much text is parsed, and how many records are added, between two
// reports of progress.
constexpr std::size_t ProgressBytes = 1 << 20;
constexpr std::size_t ProgressRecords = 1 << 14;

// The fields of a file as its parser hands them over: every field's text in
// one buffer, the cells row by row.
struct TTable {
    std::vector<std::string> Titles;
    std::string Text;                 // the fields' bytes, one after another
    std::vector<std::uint64_t> Ends;  // each cell's end in Text; Null cells have NullBit set
    std::vector<std::uint32_t> Lines; // each row's first line, for messages
    static constexpr std::uint64_t NullBit = 1ull << 63;

    std::size_t Columns() const { return Titles.size(); }
    std::size_t Rows() const { return Columns() ? Ends.size() / Columns() : 0; }
    bool IsNull(std::size_t Cell) const { return Ends[Cell] & NullBit; }
    std::string_view At(std::size_t Cell) const
    {
        const std::uint64_t begin = Cell ? Ends[Cell - 1] & ~NullBit : 0;
        return std::string_view(Text).substr(begin, (Ends[Cell] & ~NullBit) - begin);
    }
};

// What the parser's callbacks work on. They are called from C, so a fault
// is kept here and raised once the parser has returned.
struct TParse {
    TTable Table;
    bool InTitles = true;
    std::size_t Field = 0;     // fields of the current row so far
    std::uint32_t Line = 1;    // the line being parsed
    std::uint32_t RowLine = 1; // the line the current row begins on
    std::string Fault;         // the first fault, with its place

    void Fail(std::uint32_t AtLine, std::size_t Column, const std::string& What)
    {
        if (Fault.empty())
            Fault = "Line " + std::to_string(AtLine) + ", column " + std::to_string(Column) + ": " + What;
    }
};

bool ValidUtf8(std::string_view Bytes)
{
    if (std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
        return true; // ASCII, the usual case
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = utf8(QByteArrayView(Bytes.data(), qsizetype(Bytes.size())));
    return !utf8.hasError();
}

void OnField(void* Data, std::size_t Size, void* State)
{
    auto& p = *static_cast<TParse*>(State);
    if (!p.Fault.empty())
        return;
    const std::size_t column = ++p.Field;
    const std::string_view text(static_cast<const char*>(Data), Data ? Size : 0);
    if (!ValidUtf8(text))
        return p.Fail(p.Line, column, "the text is not UTF-8");
    TTable& t = p.Table;
    if (p.InTitles) {
        t.Titles.emplace_back(text);
        return;
    }
    if (column > t.Columns())
        return p.Fail(p.Line, column, "the line has more fields than the " + std::to_string(t.Columns()) + " titles");
    t.Text.append(text);
    t.Ends.push_back(std::uint64_t(t.Text.size()) | (Data ? 0 : TTable::NullBit));
}

void OnRow(int, void* State)
{
    auto& p = *static_cast<TParse*>(State);
    if (!p.Fault.empty())
        return;
    TTable& t = p.Table;
    if (p.InTitles) {
        p.InTitles = false;
    } else {
        // Fields missing at the end of a line are Null.
        for (; p.Field < t.Columns(); ++p.Field)
            t.Ends.push_back(std::uint64_t(t.Text.size()) | TTable::NullBit);
        t.Lines.push_back(p.RowLine);
    }
    p.Field = 0;
    p.RowLine = p.Line + 1;
}

int NeverSpace(unsigned char)
{
    return 0; // spaces belong to the field
}

// The separator most frequent outside quotes in the title line, the first
// that is not blank.
char FindSeparator(std::string_view Text)
{
    Text.remove_prefix(std::min(Text.find_first_not_of("\r\n"), Text.size()));
    std::size_t counts[3] = {};
    const char candidates[3] = {',', ';', '\t'};
    bool quoted = false;
    for (char c : Text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                counts[i] += c == candidates[i];
    }
    return candidates[std::max_element(counts, counts + 3) - counts];
}

// Asks Progress on, and throws when it says to stop.
void Tell(const TProgress& Progress, double Done)
{
    if (Progress && !Progress(Done))
        throw ECancelled();
}

TTable Parse(std::string_view Text, char Separator, const TProgress& Progress)
{
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    if (Separator == 0)
        Separator = FindSeparator(Text);
    if (Separator != ',' && Separator != ';' && Separator != '\t')
        throw ECsvError(std::string("A CSV separator is a comma, a semicolon or a tab, not '") + Separator + "'");
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_EMPTY_IS_NULL) != 0)
        throw ECsvError("The CSV parser could not start");
    const TFinally freed([&] { csv_free(&parser); });
    csv_set_delim(&parser, static_cast<unsigned char>(Separator));
    csv_set_space_func(&parser, NeverSpace);
    TParse p;
    const auto failed = [&](std::uint32_t Line, const char* What) {
        p.Fail(Line, p.Field + 1, csv_error(&parser) == CSV_EPARSE ? What : "the parser ran out of memory");
    };
    // A line at a time, so that every fault knows its line; the parse is
    // the first half of the work.
    const std::size_t whole = Text.size();
    std::size_t next = 0; // where to report next, in bytes parsed
    while (!Text.empty() && p.Fault.empty()) {
        if (const std::size_t parsed = whole - Text.size(); parsed >= next) {
            Tell(Progress, 0.5 * double(parsed) / double(whole));
            next = parsed + ProgressBytes;
        }
        const std::size_t end = std::min(Text.find('\n'), Text.size() - 1) + 1;
        if (csv_parse(&parser, Text.data(), end, OnField, OnRow, &p) != end)
            failed(p.Line, "a quote is out of place");
        Text.remove_prefix(end);
        ++p.Line;
    }
    if (p.Fault.empty() && csv_fini(&parser, OnField, OnRow, &p) != 0)
        failed(p.RowLine, "a quote opened on this line is never closed");
    if (!p.Fault.empty())
        throw ECsvError(p.Fault);
    if (p.Table.Titles.empty())
        throw ECsvError("The CSV text has no title line");
    return std::move(p.Table);
}

// ---------------------------------------------------------------- types

bool IsInteger(std::string_view S, std::int32_t& Value)
{
    const auto [end, error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    return error == std::errc() && end == S.data() + S.size() && !S.empty();
}

bool IsNumber(std::string_view S, double& Value)
{
    if (S.empty() || S.front() == '+' || std::isspace(static_cast<unsigned char>(S.front())))
        return false;
    const auto [end, error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    return error == std::errc() && end == S.data() + S.size() && std::isfinite(Value);
}

// The type that holds every present value of Column.
TFieldType ColumnType(const TTable& T, std::size_t Column)
{
    bool integer = true, number = true, date = true, any = false;
    for (std::size_t c = Column; c < T.Ends.size() && (integer || number || date); c += T.Columns()) {
        if (T.IsNull(c))
            continue;
        any = true;
        const std::string_view s = T.At(c);
        std::int32_t n;
        double d;
        integer = integer && IsInteger(s, n);
        number = number && (integer || IsNumber(s, d));
        date = date && IsoToPacketTime(s, d);
    }
    return !any ? ftWideString : integer ? ftInteger : number ? ftFloat : date ? ftDateTime : ftWideString;
}

// The most characters a value of Column holds; raises past a wide string's most.
int ColumnWidth(const TTable& T, std::size_t Column)
{
    int widest = 1;
    for (std::size_t c = Column; c < T.Ends.size(); c += T.Columns()) {
        const std::string_view s = T.At(c);
        const auto characters =
            std::count_if(s.begin(), s.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
        if (characters > MaxWideStringWidth)
            throw ECsvError("Line " + std::to_string(T.Lines[c / T.Columns()]) + ", column " +
                            std::to_string(Column + 1) + ": the text has " + std::to_string(characters) +
                            " characters, more than the 16,383 a field holds");
        widest = std::max(widest, int(characters));
    }
    return widest;
}

TFieldValue ValueOf(const TTable& T, std::size_t Cell, TFieldType Type)
{
    if (T.IsNull(Cell))
        return Null;
    const std::string_view s = T.At(Cell);
    std::int32_t n = 0;
    double d = 0;
    switch (Type) {
    case ftInteger: IsInteger(s, n); return n;
    case ftFloat: IsNumber(s, d); return d;
    case ftDateTime: IsoToPacketTime(s, d); return PacketToDateTime(d);
    default: return std::string(s);
    }
}

// ---------------------------------------------------------------- writing

// A field's text as ReadCsv reads it back.
std::string CsvText(const TField& F)
{
    if (F.IsNull())
        return {};
    switch (F.DataType()) {
    case ftInteger:
    case ftLargeint: return std::to_string(F.AsLargeInt());
    case ftFloat: {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, F.AsFloat()).ptr;
        return std::string(buffer, end);
    }
    case ftDateTime: {
        const double ms = DateTimeToPacket(F.AsDateTime());
        const double days = std::floor(ms / MSecsPerDay);
        const QDate date = QDate(1, 1, 1).addDays(qint64(days) - 1);
        const int msOfDay = int(ms - days * MSecsPerDay);
        if (msOfDay == 0)
            return date.toString(Qt::ISODate).toStdString();
        const QTime time = QTime::fromMSecsSinceStartOfDay(msOfDay);
        return QDateTime(date, time).toString(time.msec() ? Qt::ISODateWithMs : Qt::ISODate).toStdString();
    }
    default: return F.AsString();
    }
}

void AppendField(std::string& Line, const std::string& Text)
{
    // Any of the separators is quoted, so that the title line tells which
    // one this file uses when it is read back.
    // So is a leading U+FEFF, which at the file's start reads as a byte-order mark.
    const bool quote = Text.find_first_of(",;\t\"\r\n") != std::string::npos || Text.starts_with("\xEF\xBB\xBF") ||
                       (!Text.empty() && (Text.front() == ' ' || Text.back() == ' '));
    if (!quote) {
        Line += Text;
        return;
    }
    Line += '"';
    for (char c : Text) {
        if (c == '"')
            Line += '"';
        Line += c;
    }
    Line += '"';
}

} // namespace

void ReadCsv(TClientDataSet& DataSet, std::string_view Text, char Separator, const TProgress& Progress)
{
    const TTable table = Parse(Text, Separator, Progress);
    std::vector<TFieldDef> defs;
    for (std::size_t c = 0; c < table.Columns(); ++c) {
        if (table.Titles[c].size() > MaxTitleBytes)
            throw ECsvError("Line 1, column " + std::to_string(c + 1) + ": the title is longer than the " +
                            std::to_string(MaxTitleBytes) + " bytes a field's name holds");
        const TFieldType type = ColumnType(table, c);
        defs.push_back(
            {FieldNameFor(table.Titles[c], int(c), defs), type, type == ftWideString ? ColumnWidth(table, c) : 0});
    }
    DataSet.Close();
    DataSet.FieldDefs().Clear();
    for (const TFieldDef& d : defs)
        DataSet.FieldDefs().Add(d.Name, d.DataType, d.Size);
    // Nothing half-read is shown: the dataset opens empty and gets every
    // record before its controls hear of them, or closes again.
    DataSet.CreateDataSet();
    try {
        const TDisableControlsGuard quiet(DataSet);
        std::vector<TFieldValue> values(defs.size());
        for (std::size_t r = 0; r < table.Rows(); ++r) {
            if (r % ProgressRecords == 0)
                Tell(Progress, 0.5 + 0.5 * double(r) / double(table.Rows()));
            for (std::size_t c = 0; c < defs.size(); ++c)
                values[c] = ValueOf(table, r * defs.size() + c, defs[c].DataType);
            DataSet.AppendRecord(values);
        }
    } catch (...) {
        DataSet.Close();
        throw;
    }
    DataSet.First();
    Tell(Progress, 1);
}

void LoadCsv(TClientDataSet& DataSet, const std::string& Path, char Separator, const TProgress& Progress)
{
    QFile file(QString::fromStdString(Path));
    if (!file.open(QIODevice::ReadOnly))
        throw ECsvError("Cannot read '" + Path + "': " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ECsvError("Cannot read '" + Path + "': " + file.errorString().toStdString());
    try {
        ReadCsv(DataSet, std::string_view(bytes.constData(), std::size_t(bytes.size())), Separator, Progress);
    } catch (const ECsvError& e) {
        throw ECsvError(Path + ": " + e.Message());
    }
}

void SaveCsv(TDataSet& DataSet, const std::string& Path, char Separator, const TBookmarkList* Only)
{
    if (Separator != ',' && Separator != ';' && Separator != '\t')
        throw ECsvError(std::string("A CSV separator is a comma, a semicolon or a tab, not '") + Separator + "'");
    if (!DataSet.Active())
        throw ECsvError("Cannot write a closed dataset to '" + Path + "'");
    QSaveFile file(QString::fromStdString(Path));
    if (!file.open(QIODevice::WriteOnly))
        throw ECsvError("Cannot write '" + Path + "': " + file.errorString().toStdString());
    std::string line;
    const auto endLine = [&] {
        if (line.empty())
            line = "\"\""; // an empty line is no record to a reader
        line += "\r\n";
        if (file.write(line.data(), qint64(line.size())) != qint64(line.size()))
            throw ECsvError("Cannot write '" + Path + "': " + file.errorString().toStdString());
        line.clear();
    };
    for (int f = 0; f < DataSet.FieldCount(); ++f) {
        if (f)
            line += Separator;
        AppendField(line, DataSet.Fields(f)->FieldName());
    }
    endLine();
    {
        // The records in the dataset's order, the cursor back where it was.
        std::vector<int> records;
        if (Only) {
            records.resize(std::size_t(Only->Count()));
            records.resize(std::size_t(Only->Records(records.data())));
        } else {
            records.resize(std::size_t(DataSet.RecordCount()));
            std::iota(records.begin(), records.end(), 0);
        }
        const TBookmark current = DataSet.Bookmark();
        const TDisableControlsGuard quiet(DataSet);
        const TFinally back([&] {
            if (!current.IsNull())
                DataSet.GotoBookmark(current);
        });
        for (int record : records) {
            DataSet.GotoBookmark(DataSet.BookmarkAt(record));
            for (int f = 0; f < DataSet.FieldCount(); ++f) {
                if (f)
                    line += Separator;
                AppendField(line, CsvText(*DataSet.Fields(f)));
            }
            endLine();
        }
    }
    if (!file.commit())
        throw ECsvError("Cannot write '" + Path + "': " + file.errorString().toStdString());
}

} // namespace Ticksheet
