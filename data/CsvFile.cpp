#include "CsvFile.h"

#include "DataPacket.h"
#include "FieldValues_p.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <csv.h>

#include <algorithm>
#include <array>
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
    std::vector<std::uint32_t> Lines; // each row's first line, when the parse locates them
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
    bool Locate = false; // a line at a time, so that rows and faults know their lines
    bool InTitles = true;
    std::size_t Field = 0;     // fields of the current row so far
    std::uint32_t Line = 1;    // the line being parsed
    std::uint32_t RowLine = 1; // the line the current row begins on
    std::size_t LineCount = 0; // the text's lines, as many as rows at most
    std::string Fault;         // the first fault, with its place

    void Fail(std::uint32_t AtLine, std::size_t Column, const std::string& What)
    {
        if (Fault.empty())
            Fault = "Line " + std::to_string(AtLine) + ", column " + std::to_string(Column) + ": " + What;
    }
};

bool ValidUtf8(std::string_view Bytes)
{
    if (IsAscii(Bytes))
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
    TTable& t = p.Table;
    // A value's text is checked as it goes into the dataset.
    if (p.InTitles) {
        if (!ValidUtf8(text))
            return p.Fail(p.Line, column, "the text is not UTF-8");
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
        t.Ends.reserve(t.Columns() * p.LineCount);
    } else {
        // Fields missing at the end of a line are Null.
        for (; p.Field < t.Columns(); ++p.Field)
            t.Ends.push_back(std::uint64_t(t.Text.size()) | TTable::NullBit);
        if (p.Locate)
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

// A fault found in a row after the parse: the message is made with the
// row's line, which a second parse finds.
struct TRowFault {
    std::size_t Row, Column; // from 0
    std::string What;
};

// Parses the text, fast in large pieces or, with Locate, a line at a time.
// A fault found in pieces is found again a line at a time, to name its line.
TTable Parse(std::string_view Text, char Separator, const TProgress& Progress, bool Locate)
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
    p.Locate = Locate;
    p.LineCount = 1;
    for (const char *at = Text.data(), *end = at + Text.size();
         (at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)))); ++at)
        ++p.LineCount;
    p.Table.Text.reserve(Text.size());
    if (Locate)
        p.Table.Lines.reserve(p.LineCount);
    const auto failed = [&](std::uint32_t Line, const char* What) {
        p.Fail(Line, p.Field + 1, csv_error(&parser) == CSV_EPARSE ? What : "the parser ran out of memory");
    };
    // The parse is the first half of the work.
    const std::string_view whole = Text;
    std::size_t next = 0; // where to report next, in bytes parsed
    while (!Text.empty() && p.Fault.empty()) {
        if (const std::size_t parsed = whole.size() - Text.size(); parsed >= next) {
            Tell(Progress, 0.5 * double(parsed) / double(whole.size()));
            next = parsed + ProgressBytes;
        }
        const std::size_t end =
            Locate ? std::min(Text.find('\n'), Text.size() - 1) + 1 : std::min(Text.size(), ProgressBytes);
        if (csv_parse(&parser, Text.data(), end, OnField, OnRow, &p) != end)
            failed(p.Line, "a quote is out of place");
        Text.remove_prefix(end);
        p.Line += Locate;
    }
    if (p.Fault.empty() && csv_fini(&parser, OnField, OnRow, &p) != 0)
        failed(p.RowLine, "a quote opened on this line is never closed");
    if (!p.Fault.empty() && !Locate)
        return Parse(whole, Separator, {}, true);
    if (!p.Fault.empty())
        throw ECsvError(p.Fault);
    if (p.Table.Titles.empty())
        throw ECsvError("The CSV text has no title line");
    return std::move(p.Table);
}

// ---------------------------------------------------------------- types

// What stands for a missing value: Null in a column of numbers or dates
// (as R writes "NA"), and text in a column of text.
bool IsMissing(std::string_view S)
{
    return S.empty() || S == "NA" || S == "N/A" || S == "NULL";
}

// Whether a zero comes before another digit at the start, after a sign: an
// id or a postcode ("0012345678905"), which is text, not a number.
bool HasLeadingZero(std::string_view S)
{
    if (S.starts_with('-'))
        S.remove_prefix(1);
    return S.size() > 1 && S[0] == '0' && S[1] >= '0' && S[1] <= '9';
}

// The most digits a decimal has before and after its point together: its
// 64 bits hold 18 whole.
constexpr int MaxDecimalDigits = 18;

// Whether S is a plain decimal ("-12.30": a sign, digits, and a point
// with digits after it), and how many digits come before and after its
// point.
bool IsPlainDecimal(std::string_view S, int& Whole, int& Fraction)
{
    const auto digits = [&](std::size_t From) {
        std::size_t i = From;
        while (i < S.size() && S[i] >= '0' && S[i] <= '9')
            ++i;
        return i;
    };
    const std::size_t first = S.starts_with('-');
    std::size_t end = digits(first);
    Whole = int(end - first);
    Fraction = 0;
    if (end < S.size() && S[end] == '.') {
        const std::size_t point = end + 1;
        end = digits(point);
        Fraction = int(end - point);
        if (Fraction == 0)
            return false;
    }
    return Whole > 0 && end == S.size();
}

// A plain decimal of at most 19 digits, as ReadColumn found it, at Scale
// digits after the point (at least as many as it has); returns whether
// DecimalToText writes it as it is: with Scale digits after the point, and
// no zero with a minus sign.
bool ReadDecimal(std::string_view S, int Scale, std::int64_t& Scaled)
{
    const bool negative = S.starts_with('-');
    std::uint64_t magnitude = 0;
    int fraction = -1; // digits after the point, once there is one
    for (std::size_t i = negative; i < S.size(); ++i) {
        if (S[i] == '.') {
            fraction = 0;
            continue;
        }
        magnitude = magnitude * 10 + std::uint64_t(S[i] - '0');
        fraction += fraction >= 0;
    }
    for (int f = std::max(fraction, 0); f < Scale; ++f)
        magnitude *= 10;
    Scaled = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
    return std::max(fraction, 0) == Scale && !(negative && magnitude == 0);
}

bool IsNumber(std::string_view S, double& Value)
{
    if (S.empty() || S.front() == '+' || std::isspace(static_cast<unsigned char>(S.front())))
        return false;
    const auto [end, error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    return error == std::errc() && end == S.data() + S.size() && std::isfinite(Value);
}

bool IsInteger(std::string_view S, std::int64_t& Value)
{
    const auto [end, error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    return error == std::errc() && end == S.data() + S.size() && !S.empty();
}

// A column's type, the one that holds every present value of it, a
// decimal's scale, and for a date column each row's value (0 for Null).
struct TColumn {
    TFieldType Type;
    int Scale = 0;
    std::vector<double> Dates = {};
};

TColumn ReadColumn(const TTable& T, std::size_t Column)
{
    // Integers are decimals, decimals numbers, and none of them a date:
    // the types drop out in that order. An integer that does not fit 32
    // bits widens the integers to 64, a decimal past 18 digits makes
    // numbers of the decimals.
    bool integer = true, decimal = true, number = true, date = true, any = false, wide = false;
    int whole = 0, scale = 0; // the most digits before and after the point
    std::vector<double> dates;
    for (std::size_t c = Column; c < T.Ends.size() && (number || date); c += T.Columns()) {
        const std::string_view s = T.At(c);
        double v = 0;
        if (T.IsNull(c) || IsMissing(s)) {
            if (date)
                dates.push_back(v);
            continue;
        }
        any = true;
        int w, f;
        if (HasLeadingZero(s)) {
            integer = decimal = number = false;
        } else if (IsPlainDecimal(s, w, f)) {
            whole = std::max(whole, w);
            scale = std::max(scale, f);
            std::int64_t n;
            if (integer && f == 0 && IsInteger(s, n))
                wide = wide || n < INT32_MIN || n > INT32_MAX;
            else
                integer = false;
            // Digits past a decimal's are a double's, which may not hold them.
            if (w + f > MaxDecimalDigits)
                number = number && IsNumber(s, v);
            date = false;
            continue;
        } else {
            integer = decimal = false;
            number = number && IsNumber(s, v);
        }
        date = date && !number && IsoToPacketTime(s, v);
        if (date)
            dates.push_back(v);
    }
    decimal = decimal && whole + scale <= MaxDecimalDigits;
    if (!any || !(number || date))
        return {ftWideString};
    if (integer)
        return {wide ? ftLargeint : ftInteger};
    if (decimal)
        return {ftFMTBcd, scale};
    if (number)
        return {ftFloat};
    return {ftDateTime, 0, std::move(dates)};
}

// The most characters a value of Column holds; raises past a wide string's most.
int ColumnWidth(const TTable& T, std::size_t Column)
{
    int widest = 1;
    for (std::size_t c = Column; c < T.Ends.size(); c += T.Columns()) {
        const std::string_view s = T.At(c);
        // A text has at most as many characters as bytes: one no longer
        // than the widest so far can neither widen the column nor be too long.
        if (s.size() <= std::size_t(widest))
            continue;
        const std::size_t characters = Utf8Characters(s);
        if (characters > MaxLongWideStringWidth)
            throw TRowFault{c / T.Columns(), Column,
                            "the text has " + std::to_string(characters) +
                                " characters, more than the 1,073,741,823 a field holds"};
        widest = std::max(widest, int(characters));
    }
    return widest;
}

// ---------------------------------------------------------------- writing

// CSV text gathered in a buffer and written to the file in large pieces.
class TCsvWriter {
public:
    TCsvWriter(QSaveFile& File, const std::string& Path) : FFile(File), FPath(Path), FBuffer(ChunkBytes, '\0') {}

    // Room for Bytes more at the end, to be given back with Used.
    char* Room(std::size_t Bytes)
    {
        if (FUsed + Bytes > FBuffer.size()) {
            Flush();
            if (Bytes > FBuffer.size())
                FBuffer.resize(Bytes);
        }
        return FBuffer.data() + FUsed;
    }
    void Used(const char* End) { FUsed = std::size_t(End - FBuffer.data()); }
    void Append(std::string_view Text)
    {
        char* at = Room(Text.size());
        Used(std::copy(Text.begin(), Text.end(), at));
    }
    // The bytes written so far.
    std::uint64_t Position() const { return FFlushed + FUsed; }
    void Flush()
    {
        FFlushed += FUsed;
        if (FFile.write(FBuffer.data(), qint64(FUsed)) != qint64(FUsed))
            throw ECsvError("Cannot write '" + FPath + "': " + FFile.errorString().toStdString());
        FUsed = 0;
    }

private:
    static constexpr std::size_t ChunkBytes = 1 << 20;
    QSaveFile& FFile;
    const std::string& FPath;
    std::string FBuffer;
    std::size_t FUsed = 0;
    std::uint64_t FFlushed = 0;
};

// Whether a field's text is quoted. Any of the separators is, so that the
// title line tells which one this file uses when it is read back; so is a
// leading U+FEFF, which at the file's start reads as a byte-order mark,
// spaces at the ends, and an empty text, which unquoted is Null.
bool NeedsQuotes(std::string_view Text)
{
    static constexpr auto Special = [] {
        std::array<bool, 256> special{};
        for (unsigned char c : {',', ';', '\t', '"', '\r', '\n'})
            special[c] = true;
        return special;
    }();
    const bool special =
        std::any_of(Text.begin(), Text.end(), [](char C) { return Special[static_cast<unsigned char>(C)]; });
    return special || Text.empty() || Text.starts_with("\xEF\xBB\xBF") || Text.front() == ' ' || Text.back() == ' ';
}

// Quotes the text at Start in place, doubling its quotes; returns its new end.
char* Quoted(char* Start, std::string_view Text)
{
    const auto quotes = std::size_t(std::count(Text.begin(), Text.end(), '"'));
    char* end = Start + Text.size() + quotes + 2;
    if (quotes == 0) {
        std::memmove(Start + 1, Text.data(), Text.size());
        Start[0] = end[-1] = '"';
        return end;
    }
    char* at = end;
    *--at = '"';
    for (std::size_t i = Text.size(); i-- > 0;) {
        *--at = Text[i];
        if (Text[i] == '"')
            *--at = '"';
    }
    *--at = '"';
    return end;
}

// Writes Text, quoted where it needs to be.
void PutText(TCsvWriter& Out, std::string_view Text)
{
    char* at = Out.Room(2 * Text.size() + 2);
    Out.Used(NeedsQuotes(Text) ? Quoted(at, Text) : std::copy(Text.begin(), Text.end(), at));
}

char* PutUtf8(char* At, char32_t C)
{
    if (C < 0x80) {
        *At++ = char(C);
    } else if (C < 0x800) {
        *At++ = char(0xC0 | C >> 6);
        *At++ = char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        *At++ = char(0xE0 | C >> 12);
        *At++ = char(0x80 | (C >> 6 & 0x3F));
        *At++ = char(0x80 | (C & 0x3F));
    } else {
        *At++ = char(0xF0 | C >> 18);
        *At++ = char(0x80 | (C >> 12 & 0x3F));
        *At++ = char(0x80 | (C >> 6 & 0x3F));
        *At++ = char(0x80 | (C & 0x3F));
    }
    return At;
}

// A stored string's characters as UTF-8: Latin-1, or UTF-16LE for a wide
// string, where a surrogate out of its pair becomes U+FFFD.
char* PutStoredText(char* At, TFieldType Type, const TFieldData& D)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(D.Data);
    if (Type == ftString) {
        for (std::uint32_t i = 0; i < D.Size; ++i)
            At = PutUtf8(At, bytes[i]);
        return At;
    }
    const std::uint32_t units = D.Size / 2;
    const auto unit = [bytes](std::uint32_t I) { return char32_t(bytes[2 * I] | bytes[2 * I + 1] << 8); };
    std::uint32_t i = 0;
    // ASCII, the usual case, four units at a time.
    for (std::uint64_t four; i + 4 <= units; i += 4, At += 4) {
        std::memcpy(&four, bytes + 2 * i, 8);
        if (four & 0xFF80'FF80'FF80'FF80u)
            break;
        for (int k = 0; k < 4; ++k)
            At[k] = char(bytes[2 * (i + k)]);
    }
    for (; i < units; ++i) {
        const char32_t u = unit(i);
        if (u < 0x80) {
            *At++ = char(u);
        } else if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            At = PutUtf8(At, 0x10000 + ((u - 0xD800) << 10) + (unit(++i) - 0xDC00));
        } else {
            At = PutUtf8(At, u >= 0xD800 && u < 0xE000 ? char32_t(0xFFFD) : u);
        }
    }
    return At;
}

char* PutDigits(char* At, int Value, int Digits)
{
    for (int i = Digits; i-- > 0; Value /= 10)
        At[i] = char('0' + Value % 10);
    return At + Digits;
}

// Packet milliseconds in ISO 8601, the time only when there is one and its
// milliseconds only when there are some; nothing outside years 1 to 9999.
char* PutDateTime(char* At, double Milliseconds)
{
    if (!(Milliseconds >= MSecsPerDay && Milliseconds < 3'652'060 * MSecsPerDay))
        return At;
    const auto whole = std::int64_t(Milliseconds);
    const TCivilDate date = DateOfDay(long(whole / std::int64_t(MSecsPerDay)));
    At = PutDigits(At, date.Year, 4);
    *At++ = '-';
    At = PutDigits(At, date.Month, 2);
    *At++ = '-';
    At = PutDigits(At, date.Day, 2);
    const int ms = int(whole % std::int64_t(MSecsPerDay));
    if (ms == 0)
        return At;
    *At++ = 'T';
    At = PutDigits(At, ms / 3'600'000, 2);
    *At++ = ':';
    At = PutDigits(At, ms / 60'000 % 60, 2);
    *At++ = ':';
    At = PutDigits(At, ms / 1000 % 60, 2);
    if (ms % 1000 == 0)
        return At;
    *At++ = '.';
    return PutDigits(At, ms % 1000, 3);
}

// Writes a present number or date as ReadCsv reads it back, a decimal
// with the Scale digits of its field after the point; nothing for another
// type.
char* PutFixedSize(char* At, TFieldType Type, int Scale, const TFieldData& D)
{
    switch (Type) {
    case ftInteger: return std::to_chars(At, At + 32, D.As<std::int32_t>()).ptr;
    case ftLargeint: return std::to_chars(At, At + 32, D.As<std::int64_t>()).ptr;
    case ftFloat: return std::to_chars(At, At + 32, D.As<double>()).ptr;
    case ftDateTime: return PutDateTime(At, D.As<double>());
    case ftFMTBcd: {
        const std::string text = DecimalToText(D.As<std::int64_t>(), Scale);
        return std::copy(text.begin(), text.end(), At);
    }
    default: return At;
    }
}

// Writes a stored value as ReadCsv reads it back: an empty text quoted, so
// that it reads back as a text and not as Null.
void PutValue(TCsvWriter& Out, const TField& Field, const TFieldData& D)
{
    const TFieldType type = Field.DataType();
    if (!D.Data)
        return;
    // The most bytes a value's text takes, quoted: a stored byte is at most
    // 2 of UTF-8, doubled when it is a quote; a number or a date fewer than 32.
    char* start = Out.Room(std::size_t(D.Size) * 4 + 32);
    char* at = start;
    if (type == ftString || type == ftWideString) {
        // Written as it stands, and again quoted when it needs to be.
        at = PutStoredText(at, type, D);
        if (const std::string_view text(start, std::size_t(at - start)); NeedsQuotes(text))
            at = Quoted(start, text);
    } else {
        at = PutFixedSize(at, type, Field.Scale(), D);
    }
    Out.Used(at);
}

// Adds the value in row Row of column Column to the record Builder is
// adding, and to Texts its text where the value is written otherwise.
void AddValue(TPacketBuilder& Builder, TSourceTexts& Texts, const TTable& T, std::size_t Row, std::size_t Column,
              const TColumn& C)
{
    const std::size_t cell = Row * T.Columns() + Column;
    if (T.IsNull(cell))
        return Builder.AddNull();
    const std::string_view text = T.At(cell);
    if (C.Type == ftWideString) {
        try {
            Builder.AddUtf8(text);
        } catch (const EDBClient&) {
            throw TRowFault{Row, Column, "the text is not UTF-8"};
        }
        return;
    }
    if (IsMissing(text)) {
        // A Null is written as nothing, which this text is not.
        Builder.AddNull();
        return Texts.Add(Column, std::uint32_t(Row), text);
    }
    // The value, read as its column's type, which it was found to be.
    bool same;
    if (C.Type == ftInteger || C.Type == ftLargeint || C.Type == ftFMTBcd) {
        std::int64_t n;
        same = ReadDecimal(text, C.Scale, n);
        if (C.Type == ftInteger)
            Builder.AddInteger(std::int32_t(n));
        else
            Builder.AddLargeint(n);
    } else {
        double v = C.Type == ftDateTime ? C.Dates[Row] : 0;
        if (C.Type == ftFloat)
            IsNumber(text, v);
        Builder.AddDouble(v);
        // A date without a time is read from one form only, the one written.
        char buffer[32];
        const auto written = [&] {
            const char* end = PutFixedSize(buffer, C.Type, 0, {reinterpret_cast<const char*>(&v), sizeof v});
            return std::string_view(buffer, std::size_t(end - buffer));
        };
        same = (C.Type == ftDateTime && text.size() == 10) || text == written();
    }
    if (!same)
        Texts.Add(Column, std::uint32_t(Row), text);
}

// Reads the text into a packet, and makes it the contents of DataSet.
void Fill(TClientDataSet& DataSet, std::string_view Text, char Separator, const TProgress& Progress)
{
    const TTable table = Parse(Text, Separator, Progress, false);
    std::vector<TFieldDef> defs;
    std::vector<TColumn> columns;
    TPacketBuilder builder;
    for (std::size_t c = 0; c < table.Columns(); ++c) {
        if (table.Titles[c].size() > MaxTitleBytes)
            throw ECsvError("Line 1, column " + std::to_string(c + 1) + ": the title is longer than the " +
                            std::to_string(MaxTitleBytes) + " bytes a field's name holds");
        columns.push_back(ReadColumn(table, c));
        const TFieldType type = columns.back().Type;
        const int size = type == ftWideString ? ColumnWidth(table, c) : type == ftFMTBcd ? columns.back().Scale : 0;
        defs.push_back({FieldNameFor(table.Titles[c], int(c), defs), type, size});
        if (type == ftLargeint)
            builder.AddLargeintField(defs.back().Name);
        else if (type == ftFMTBcd)
            builder.AddDecimalField(defs.back().Name, defs.back().Size);
        else
            builder.AddField(defs.back().Name, PacketType(type), std::uint32_t(defs.back().Size));
    }
    // At most: a record's status and fixed-size values, and a text's
    // length and two bytes of UTF-16 for each byte of UTF-8.
    builder.Reserve(table.Rows() * (1 + (table.Columns() + 3) / 4 + 8 * table.Columns()) +
                        2 * (table.Text.size() + table.Ends.size()),
                    table.Rows());
    TSourceTexts texts;
    for (std::size_t r = 0; r < table.Rows(); ++r) {
        if (r % ProgressRecords == 0)
            Tell(Progress, 0.5 + 0.5 * double(r) / double(table.Rows()));
        for (std::size_t c = 0; c < columns.size(); ++c)
            AddValue(builder, texts, table, r, c, columns[c]);
    }
    Tell(Progress, 1);
    // Nothing half-read is shown: the dataset changes only now, at once.
    TDataPacket packet = builder.TakePacket();
    DataSet.FieldDefs().Clear();
    for (const TFieldDef& d : defs)
        DataSet.FieldDefs().Add(d.Name, d.DataType, d.Size);
    DataSet.SetPacket(std::move(packet), std::move(texts));
    if (!DataSet.Active())
        DataSet.Open();
}

// Why File would not open, in words a user knows.
std::string OpenFault(const QFileDevice& File)
{
    if (QFileInfo(File.fileName()).isDir())
        return "it is a folder, not a file";
    return File.errorString().toStdString();
}

} // namespace

void ReadCsv(TClientDataSet& DataSet, std::string_view Text, char Separator, const TProgress& Progress)
{
    try {
        Fill(DataSet, Text, Separator, Progress);
    } catch (const TRowFault& fault) {
        const TTable located = Parse(Text, Separator, {}, true);
        throw ECsvError("Line " + std::to_string(located.Lines[fault.Row]) + ", column " +
                        std::to_string(fault.Column + 1) + ": " + fault.What);
    }
}

void LoadCsv(TClientDataSet& DataSet, const std::string& Path, char Separator, const TProgress& Progress)
{
    QFile file(QString::fromStdString(Path));
    if (!file.open(QIODevice::ReadOnly))
        throw ECsvError("Cannot read '" + Path + "': " + OpenFault(file));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ECsvError("Cannot read '" + Path + "': " + file.errorString().toStdString());
    try {
        ReadCsv(DataSet, std::string_view(bytes.constData(), std::size_t(bytes.size())), Separator, Progress);
    } catch (const ECsvError& e) {
        throw ECsvError(Path + ": " + e.Message());
    }
}

namespace {

// Writes the titles and then the Count records Value and Source read, record by record.
template <class V, class S>
void WriteCsv(TDataSet& DataSet, const std::string& Path, char Separator, std::size_t Count, V&& Value, S&& Source)
{
    if (Separator != ',' && Separator != ';' && Separator != '\t')
        throw ECsvError(std::string("A CSV separator is a comma, a semicolon or a tab, not '") + Separator + "'");
    if (!DataSet.Active())
        throw ECsvError("Cannot write a closed dataset to '" + Path + "'");
    QSaveFile file(QString::fromStdString(Path));
    if (!file.open(QIODevice::WriteOnly))
        throw ECsvError("Cannot write '" + Path + "': " + OpenFault(file));
    TCsvWriter out(file, Path);
    std::vector<const TField*> fields;
    for (int f = 0; f < DataSet.FieldCount(); ++f) {
        if (f)
            out.Append(std::string_view(&Separator, 1));
        PutText(out, DataSet.Fields(f)->FieldName());
        fields.push_back(DataSet.Fields(f));
    }
    out.Append("\r\n");
    for (std::size_t record = 0; record < Count; ++record) {
        const std::uint64_t line = out.Position();
        for (int f = 0; f < int(fields.size()); ++f) {
            if (f)
                out.Append(std::string_view(&Separator, 1));
            if (const auto source = Source(record, f))
                PutText(out, *source);
            else
                PutValue(out, *fields[std::size_t(f)], Value(record, f));
        }
        // An empty line is no record to a reader.
        if (out.Position() == line)
            out.Append("\"\"");
        out.Append("\r\n");
    }
    out.Flush();
    if (!file.commit())
        throw ECsvError("Cannot write '" + Path + "': " + file.errorString().toStdString());
}

} // namespace

void SaveCsv(TDataSet& DataSet, const std::string& Path, char Separator, const TBookmarkList* Only)
{
    // The records in the dataset's order, read where they are.
    std::vector<int> records;
    if (Only && DataSet.Active()) {
        records.resize(std::size_t(Only->Count()));
        records.resize(std::size_t(Only->Records(records.data())));
    } else if (DataSet.Active()) {
        records.resize(std::size_t(DataSet.RecordCount()));
        std::iota(records.begin(), records.end(), 0);
    }
    WriteCsv(
        DataSet, Path, Separator, records.size(),
        [&](std::size_t R, int F) { return DataSet.FieldDataAt(records[R], F); },
        [&](std::size_t R, int F) { return DataSet.SourceTextAt(records[R], F); });
}

void SaveWholeCsv(TDataSet& DataSet, const std::string& Path, char Separator)
{
    WriteCsv(
        DataSet, Path, Separator, DataSet.Active() ? std::size_t(DataSet.StorageRecordCount()) : 0,
        [&](std::size_t R, int F) { return DataSet.StorageFieldData(int(R), F); },
        [&](std::size_t R, int F) { return DataSet.StorageSourceText(int(R), F); });
}

char CsvSeparatorOf(std::string_view Text)
{
    return FindSeparator(Text);
}

} // namespace Ticksheet
