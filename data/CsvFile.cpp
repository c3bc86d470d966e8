#include "CsvFile.h"

#include "DataPacket.h"
#include "FieldValues_p.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <thread>

namespace Ticksheet {

using namespace Vcl;

namespace {

// ---------------------------------------------------------------- reading

// The longest a field's name is in a data packet.
constexpr std::size_t MaxTitleBytes = 255;
// The size of the pieces a text is read in, at least: each piece's records
// are built on their own, and large texts are cut in many more pieces than
// there are cores, so that progress comes often and the pieces waiting to
// join hold little.
constexpr std::size_t PieceBytes = 1 << 18;
// The records the choices are found from that are not found from all.
constexpr std::size_t SampleRecords = 1000;

// A field as the scanner finds it in the text: its bytes, which hold
// doubled quotes when Escaped.
struct TRawField {
    const char* Data = nullptr;
    std::size_t Size = 0;
    bool Quoted = false;
    bool Escaped = false;

    bool IsNull() const { return !Quoted && Size == 0; }
    std::string_view Raw() const { return {Data, Size}; }
};

// A fault of the text at its line (from the piece's first) and field (from 1).
struct TScanFault {
    std::size_t Line = 0, Column = 0;
    std::string What;
};

// Which bytes end an unquoted field's text, beside the separator.
constexpr auto FieldEnds = [] {
    std::array<bool, 256> ends{};
    for (unsigned char c : {'"', '\r', '\n'})
        ends[c] = true;
    return ends;
}();

// Scans the records of Text, RFC 4180 as strict as it reads: Field(field,
// column from 1, line) for each field and Row(fields) at each record's
// end; either returns false to stop (Field with Fault set, Row when it has
// seen enough). A record ends at a CR, an LF or both; blank lines are
// skipped. Returns the fault, if any, with lines counted from 0 at Text's
// start; Lines is the line breaks scanned, and Stop where the scan stopped
// (before the line end of the record that Row stopped at).
template <class F, class R>
std::optional<TScanFault> Scan(std::string_view Text, char Separator, F&& Field, R&& Row, std::size_t* Lines = nullptr,
                               std::size_t* Stop = nullptr)
{
    const char* p = Text.data();
    const char* const end = p + Text.size();
    std::size_t line = 0;
    std::optional<TScanFault> fault;
    auto ends = FieldEnds;
    ends[static_cast<unsigned char>(Separator)] = true;
    const auto out = [&](std::size_t Line, std::size_t Column, const char* What) {
        fault = TScanFault{Line, Column, What};
    };
    while (p < end && !fault) {
        if (*p == '\n' || *p == '\r') {
            line += *p++ == '\n';
            continue;
        }
        const std::size_t rowLine = line;
        std::size_t column = 0;
        for (bool more = true; more;) {
            ++column;
            TRawField f;
            if (p < end && *p == '"') {
                f.Quoted = true;
                f.Data = ++p;
                for (;;) {
                    const auto* q = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
                    if (!q) {
                        out(rowLine, column, "a quote opened on this line is never closed");
                        break;
                    }
                    line += std::size_t(std::count(p, q, '\n'));
                    p = q + 1;
                    if (p < end && *p == '"') {
                        f.Escaped = true;
                        ++p;
                        continue;
                    }
                    f.Size = std::size_t(q - f.Data);
                    break;
                }
                if (fault)
                    break;
                if (p < end && *p != Separator && *p != '\r' && *p != '\n') {
                    out(line, column, "a quote is out of place");
                    break;
                }
            } else {
                f.Data = p;
                while (p < end && !ends[static_cast<unsigned char>(*p)])
                    ++p;
                if (p < end && *p == '"') {
                    out(line, column, "a quote is out of place");
                    break;
                }
                f.Size = std::size_t(p - f.Data);
            }
            std::optional<TScanFault> refused;
            if (!Field(f, column, line, refused)) {
                fault = std::move(refused);
                break;
            }
            more = p < end && *p == Separator;
            p += more;
        }
        if (fault)
            break;
        if (!Row(column))
            break;
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n') {
            ++p;
            ++line;
        }
    }
    if (Lines)
        *Lines = line;
    if (Stop)
        *Stop = std::size_t(p - Text.data());
    return fault;
}

// The field's text, its doubled quotes made single in Scratch.
std::string_view Unescaped(const TRawField& F, std::string& Scratch)
{
    if (!F.Escaped)
        return F.Raw();
    Scratch.clear();
    for (std::size_t i = 0; i < F.Size; ++i) {
        Scratch += F.Data[i];
        i += F.Data[i] == '"';
    }
    return Scratch;
}

// Where the first byte is that is not part of well-formed UTF-8 (no
// overlong forms, no surrogates, nothing past U+10FFFF), or npos.
std::size_t Utf8Fault(std::string_view Bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(Bytes.data());
    const std::size_t n = Bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII, the usual case, eight bytes at a time.
        for (std::uint64_t eight; i + 8 <= n; i += 8) {
            std::memcpy(&eight, s + i, 8);
            if (eight & 0x8080'8080'8080'8080u)
                break;
        }
        if (i >= n)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (i + length > n || s[i + 1] < low || s[i + 1] > high)
            return i;
        for (std::size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return i;
        i += length;
    }
    return std::string_view::npos;
}

// Windows-1252's characters for the bytes 0x80 to 0x9F; the five it
// leaves free stand for the control characters of their codes.
constexpr char16_t Windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A single-byte text as UTF-16, into Out.
void ToUtf16(std::string_view Text, TCsvEncoding Encoding, std::u16string& Out)
{
    Out.resize(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<unsigned char>(Text[i]);
        Out[i] = Encoding == TCsvEncoding::Windows1252 && c >= 0x80 && c < 0xA0 ? Windows1252High[c - 0x80] : c;
    }
}

// A text of the file's encoding as UTF-8.
std::string ToUtf8(std::string_view Text, TCsvEncoding Encoding)
{
    if (Encoding == TCsvEncoding::Utf8 || IsAscii(Text))
        return std::string(Text);
    std::u16string wide;
    ToUtf16(Text, Encoding, wide);
    return QString::fromUtf16(wide.data(), qsizetype(wide.size())).toStdString();
}

// The separator most frequent outside quotes in the first line that is not
// blank.
char FindSeparator(std::string_view Text)
{
    Text.remove_prefix(std::min(Text.find_first_not_of("\r\n"), Text.size()));
    constexpr char candidates[] = {',', ';', '\t', '|'};
    std::size_t counts[std::size(candidates)] = {};
    bool quoted = false;
    for (char c : Text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted)
            for (std::size_t i = 0; i < std::size(candidates); ++i)
                counts[i] += c == candidates[i];
    }
    return candidates[std::max_element(std::begin(counts), std::end(counts)) - counts];
}

// Asks Progress on, and throws when it says to stop.
void Tell(const TProgress& Progress, double Done)
{
    if (Progress && !Progress(Done))
        throw ECancelled();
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

// Whether S is a plain decimal ("-12.30": a sign, digits, and a Point
// with digits after it), and how many digits come before and after its
// point.
bool IsPlainDecimal(std::string_view S, char Point, int& Whole, int& Fraction)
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
    if (end < S.size() && S[end] == Point) {
        const std::size_t point = end + 1;
        end = digits(point);
        Fraction = int(end - point);
        if (Fraction == 0)
            return false;
    }
    return Whole > 0 && end == S.size();
}

// A plain decimal of at most 19 digits, as its column's type was found,
// at Scale digits after the point (at least as many as it has); returns
// whether DecimalToText writes it as it is: with Scale digits after a
// '.', and no zero with a minus sign.
bool ReadDecimal(std::string_view S, int Scale, std::int64_t& Scaled)
{
    const bool negative = S.starts_with('-');
    std::uint64_t magnitude = 0;
    int fraction = -1; // digits after the point, once there is one
    bool point = false;
    for (std::size_t i = negative; i < S.size(); ++i) {
        if (S[i] == '.' || S[i] == ',') {
            fraction = 0;
            point = S[i] == '.';
            continue;
        }
        magnitude = magnitude * 10 + std::uint64_t(S[i] - '0');
        fraction += fraction >= 0;
    }
    for (int f = std::max(fraction, 0); f < Scale; ++f)
        magnitude *= 10;
    Scaled = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
    return std::max(fraction, 0) == Scale && (fraction < 0 || point) && !(negative && magnitude == 0);
}

// Whether S is a finite number, read with Point for its decimal point.
bool IsNumber(std::string_view S, char Point, double& Value)
{
    if (S.empty() || S.front() == '+' || std::isspace(static_cast<unsigned char>(S.front())))
        return false;
    std::string swapped;
    if (Point != '.') {
        if (S.find('.') != std::string_view::npos)
            return false;
        swapped.assign(S);
        std::replace(swapped.begin(), swapped.end(), Point, '.');
        S = swapped;
    }
    const auto [end, error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    return error == std::errc() && end == S.data() + S.size() && std::isfinite(Value);
}

bool IsInteger(std::string_view S, std::int64_t& Value)
{
    const auto [end, error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    return error == std::errc() && end == S.data() + S.size() && !S.empty();
}

// A column's type, the one that holds every present value of it, and a
// decimal's scale.
struct TColumn {
    TFieldType Type = ftWideString;
    int Scale = 0;
};

// What a column's values tell of its type, gathered from some of them and
// joined with what others told. Integers are decimals, decimals numbers,
// and none of them a date: the types drop out in that order. An integer
// that does not fit 32 bits widens the integers to 64, a decimal past 18
// digits makes numbers of the decimals.
struct TColumnStats {
    bool Integer = true, Decimal = true, Number = true, Date = true, Any = false, Wide = false;
    int Whole = 0, Scale = 0; // the most digits before and after the point
    std::size_t Widest = 1;   // the most characters of a value, read as UTF-8
    std::size_t Longest = 1;  // the most bytes of a value, a character each in a single-byte encoding

    // Adds a present value's text.
    void Add(std::string_view S, char Point)
    {
        if (!(Number || Date) || IsMissing(S))
            return;
        Any = true;
        int w, f;
        double v;
        if (HasLeadingZero(S)) {
            Integer = Decimal = Number = false;
        } else if (IsPlainDecimal(S, Point, w, f)) {
            Whole = std::max(Whole, w);
            Scale = std::max(Scale, f);
            std::int64_t n;
            if (Integer && f == 0 && IsInteger(S, n))
                Wide = Wide || n < INT32_MIN || n > INT32_MAX;
            else
                Integer = false;
            // Digits past a decimal's are a double's, which may not hold them.
            if (w + f > MaxDecimalDigits)
                Number = Number && IsNumber(S, Point, v);
            Date = false;
            return;
        } else {
            Integer = Decimal = false;
            Number = Number && IsNumber(S, Point, v);
        }
        Date = Date && !Number && IsoToPacketTime(S, v);
    }
    // Counts a value's characters, read as UTF-8, when it may be the
    // widest, and returns them (else 0). Quotes are its doubled quotes.
    std::size_t Measure(std::string_view Raw, std::size_t Quotes)
    {
        Longest = std::max(Longest, Raw.size() - Quotes);
        // A text has at most as many characters as bytes: one no longer
        // than the widest so far can neither widen the column nor be too long.
        if (Raw.size() - Quotes <= Widest)
            return 0;
        const std::size_t characters = Utf8Characters(Raw) - Quotes;
        Widest = std::max(Widest, characters);
        return characters;
    }
    void Join(const TColumnStats& O)
    {
        Integer = Integer && O.Integer;
        Decimal = Decimal && O.Decimal;
        Number = Number && O.Number;
        Date = Date && O.Date;
        Any = Any || O.Any;
        Wide = Wide || O.Wide;
        Whole = std::max(Whole, O.Whole);
        Scale = std::max(Scale, O.Scale);
        Widest = std::max(Widest, O.Widest);
        Longest = std::max(Longest, O.Longest);
    }
    TColumn Type() const
    {
        if (!Any || !(Number || Date))
            return {ftWideString};
        if (Integer)
            return {Wide ? ftLargeint : ftInteger};
        if (Decimal && Whole + Scale <= MaxDecimalDigits)
            return {ftFMTBcd, Scale};
        if (Number)
            return {ftFloat};
        return {ftDateTime};
    }
};

// ---------------------------------------------------------------- writing

// CSV text gathered in a buffer and written to the file in large pieces,
// or without a file kept whole in the buffer, which grows.
class TCsvWriter {
public:
    TCsvWriter(QSaveFile* File, const std::string& Path) : FFile(File), FPath(Path), FBuffer(ChunkBytes, '\0') {}

    // Room for Bytes more at the end, to be given back with Used.
    char* Room(std::size_t Bytes)
    {
        if (FUsed + Bytes > FBuffer.size()) {
            if (FFile)
                Flush();
            if (FUsed + Bytes > FBuffer.size())
                FBuffer.resize(std::max(FUsed + Bytes, FFile ? std::size_t(0) : 2 * FBuffer.size()));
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
    // The bytes in the buffer.
    std::string_view Buffered() const { return std::string_view(FBuffer).substr(0, FUsed); }
    // Writes what the buffer holds to the file.
    void Flush()
    {
        Put(Buffered());
        FUsed = 0;
    }
    // Writes what the buffer holds, then Text, to the file.
    void Write(std::string_view Text)
    {
        Flush();
        Put(Text);
    }

private:
    void Put(std::string_view Text)
    {
        FFlushed += Text.size();
        if (FFile->write(Text.data(), qint64(Text.size())) != qint64(Text.size()))
            throw ECsvError("Cannot write '" + FPath + "': " + FFile->errorString().toStdString());
    }

    static constexpr std::size_t ChunkBytes = 1 << 20;
    QSaveFile* FFile;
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
        for (unsigned char c : {',', ';', '\t', '|', '"', '\r', '\n'})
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
// string not held narrow, where a surrogate out of its pair becomes U+FFFD.
char* PutStoredText(char* At, TFieldType Type, const TFieldData& D)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(D.Data);
    if (D.SingleByte(Type)) {
        // ASCII, the usual case, as it stands.
        if (const std::string_view stored(D.Data, D.Size); IsAscii(stored))
            return std::copy(stored.begin(), stored.end(), At);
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

// ---------------------------------------------------------------- pieces

std::size_t Cores()
{
    static const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return cores;
}

// The pieces begun and not yet done with that InOrder allows on Threads.
std::size_t Ahead(std::size_t Threads)
{
    return 2 * Threads;
}

// Runs Work(i) for each i below Count on the machine's cores, and Done(i)
// on the calling thread in the order of i as each is done. What Work
// throws is thrown here in its turn; what Done throws stops the rest. A
// piece is begun only while fewer than Ahead are done and not yet handed
// to Done, so that what they hold stays bounded.
template <class W, class D> void InOrder(std::size_t Count, const W& Work, const D& Done)
{
    const std::size_t threads = std::min(Count, Cores());
    if (threads <= 1) {
        for (std::size_t i = 0; i < Count; ++i) {
            Work(i);
            Done(i);
        }
        return;
    }
    const std::size_t ahead = Ahead(threads);
    std::vector<std::exception_ptr> faults(Count);
    std::vector<char> ready(Count, 0);
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0, handed = 0; // pieces begun, and handed to Done
    bool stop = false;
    std::vector<std::thread> pool;
    const TFinally joined([&] {
        {
            const std::lock_guard held(lock);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : pool)
            t.join();
    });
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (;;) {
                std::size_t i;
                {
                    std::unique_lock held(lock);
                    changed.wait(held, [&] { return stop || next == Count || next < handed + ahead; });
                    if (stop || next == Count)
                        return;
                    i = next++;
                }
                try {
                    Work(i);
                } catch (...) {
                    faults[i] = std::current_exception();
                }
                {
                    const std::lock_guard held(lock);
                    ready[i] = 1;
                }
                changed.notify_all();
            }
        });
    for (std::size_t i = 0; i < Count; ++i) {
        {
            std::unique_lock held(lock);
            changed.wait(held, [&] { return ready[i] != 0; });
        }
        if (faults[i])
            std::rethrow_exception(faults[i]);
        Done(i);
        {
            const std::lock_guard held(lock);
            handed = i + 1;
        }
        changed.notify_all();
    }
}

// Where the first line end at or after At that an even number of quotes
// comes before ends, Quoted telling whether the quotes before At are odd;
// Body's size when there is none.
std::size_t LineEndAfter(std::string_view Body, std::size_t At, bool Quoted)
{
    for (; At < Body.size() && (Quoted || Body[At] != '\n'); ++At)
        Quoted ^= Body[At] == '"';
    return At;
}

// Cuts Body into pieces of whole records, at line ends outside quotes:
// the quotes before each cut wanted are counted on the cores, and from
// there the cut goes on to the first line end that an even number of
// quotes comes before. In a text of well-formed quotes that is a record's
// end; in another, the first fault lies before it, where it is found.
std::vector<std::string_view> Cut(std::string_view Body)
{
    const std::size_t wanted = std::clamp<std::size_t>(Body.size() / PieceBytes, 1, 16 * Cores());
    if (wanted == 1)
        return {Body};
    const std::size_t size = Body.size() / wanted;
    std::vector<std::size_t> quotes(wanted);
    InOrder(
        wanted,
        [&](std::size_t I) {
            const std::string_view part = Body.substr(I * size, I + 1 == wanted ? std::string_view::npos : size);
            quotes[I] = std::size_t(std::count(part.begin(), part.end(), '"'));
        },
        [](std::size_t) {});
    std::vector<std::string_view> pieces;
    std::size_t from = 0, before = 0;
    for (std::size_t i = 1; i < wanted; ++i) {
        before += quotes[i - 1];
        if (i * size < from)
            continue;
        const std::size_t at = LineEndAfter(Body, i * size, before % 2);
        if (at >= Body.size())
            break;
        pieces.push_back(Body.substr(from, at + 1 - from));
        from = at + 1;
    }
    pieces.push_back(Body.substr(from));
    return pieces;
}

// How the records are read, once the choices are made.
struct TDialect {
    char Separator = ',';
    char Point = '.';
    TCsvEncoding Encoding = TCsvEncoding::Detect; // Detect while not yet known
    std::size_t Titles = 0;                       // the titles' count, 0 without
};

// The source texts of a piece's values, by the piece's own record numbers.
struct TPieceTexts {
    struct TEntry {
        std::uint32_t Column, Record, End;
    };
    std::vector<TEntry> Entries;
    std::string Text;

    void Add(std::size_t Column, std::uint32_t Record, std::string_view S)
    {
        Text.append(S);
        Entries.push_back({std::uint32_t(Column), Record, std::uint32_t(Text.size())});
    }
    // Adds them to Texts, the records numbered from First.
    void MoveTo(TSourceTexts& Texts, std::uint32_t First)
    {
        std::uint32_t begin = 0;
        for (const TEntry& e : Entries) {
            Texts.Add(e.Column, First + e.Record, std::string_view(Text).substr(begin, e.End - begin));
            begin = e.End;
        }
        Entries = {};
        Text = {};
    }
};

// A piece of the text, whole records, and what reading it found and made.
struct TPiece {
    std::string_view Text;
    std::size_t Lines = 0;                       // its line breaks
    std::size_t Records = 0;                     // its records
    std::size_t LongRecords = 0;                 // of more fields than the titles
    std::size_t Utf8At = std::string_view::npos; // its first byte that is not UTF-8
    std::optional<TScanFault> Fault;             // lines from its start
    std::vector<TColumnStats> Columns;
    std::unique_ptr<TPacketBuilder> Built;
    TPieceTexts Texts;
};

// Builders of records for the pieces, each kept with its room for the
// next piece once its records have joined: the memory of the pieces in
// hand is taken once, by the thread that makes the builders (a thread's
// own heap keeps what it frees).
class TBuilders {
public:
    // Count builders, each with room for Records records of Bytes.
    TBuilders(std::function<void(TPacketBuilder&)> Fields, std::size_t Count, std::size_t Bytes, std::size_t Records)
        : FFields(std::move(Fields))
    {
        for (std::size_t i = 0; i < Count; ++i) {
            FFree.push_back(std::make_unique<TPacketBuilder>());
            FFields(*FFree.back());
            FFree.back()->Reserve(Bytes, Records);
        }
    }

    std::unique_ptr<TPacketBuilder> Take()
    {
        {
            const std::lock_guard held(FLock);
            if (!FFree.empty()) {
                std::unique_ptr<TPacketBuilder> builder = std::move(FFree.back());
                FFree.pop_back();
                return builder;
            }
        }
        auto builder = std::make_unique<TPacketBuilder>();
        FFields(*builder);
        return builder;
    }
    void Give(std::unique_ptr<TPacketBuilder> Builder)
    {
        const std::lock_guard held(FLock);
        FFree.push_back(std::move(Builder));
    }

private:
    std::function<void(TPacketBuilder&)> FFields;
    std::mutex FLock;
    std::vector<std::unique_ptr<TPacketBuilder>> FFree;
};

// The fault of a field too long for a text.
std::optional<TScanFault> TooLong(std::size_t Characters, std::size_t Line, std::size_t Column)
{
    if (Characters <= MaxLongWideStringWidth)
        return {};
    return TScanFault{Line, Column,
                      "the text has " + std::to_string(Characters) +
                          " characters, more than the 1,073,741,823 a field holds"};
}

// What a field tells of its column; false with Fault set for a fault.
bool Survey(std::vector<TColumnStats>& Columns, const TRawField& F, std::size_t Column, std::size_t Line,
            const TDialect& D, std::string& Scratch, std::optional<TScanFault>& Fault)
{
    if (Column > Columns.size())
        Columns.resize(Column);
    if (F.IsNull())
        return true;
    TColumnStats& s = Columns[Column - 1];
    const std::size_t quotes = F.Escaped ? std::size_t(std::count(F.Data, F.Data + F.Size, '"')) / 2 : 0;
    const std::size_t utf8 = s.Measure(F.Raw(), quotes);
    Fault =
        TooLong(D.Encoding == TCsvEncoding::Windows1252 || D.Encoding == TCsvEncoding::Latin1 ? F.Size - quotes : utf8,
                Line, Column);
    s.Add(Unescaped(F, Scratch), D.Point);
    return !Fault;
}

// The first reading of a piece: its columns' types, its lines and faults.
void SurveyPiece(TPiece& P, const TDialect& D)
{
    if (D.Encoding != TCsvEncoding::Windows1252 && D.Encoding != TCsvEncoding::Latin1)
        P.Utf8At = Utf8Fault(P.Text);
    const char* bad =
        D.Encoding == TCsvEncoding::Utf8 && P.Utf8At != std::string_view::npos ? P.Text.data() + P.Utf8At : nullptr;
    std::string scratch;
    P.Fault = Scan(
        P.Text, D.Separator,
        [&](const TRawField& F, std::size_t Column, std::size_t Line, std::optional<TScanFault>& Fault) {
            if (bad && F.Data + F.Size > bad) {
                Fault = TScanFault{Line, Column, "the text is not UTF-8"};
                return false;
            }
            return Survey(P.Columns, F, Column, Line, D, scratch, Fault);
        },
        [&](std::size_t Fields) {
            ++P.Records;
            P.LongRecords += D.Titles && Fields > D.Titles;
            return true;
        },
        &P.Lines);
}

// Adds the value of the field F of column Column to the record B is
// adding, and to Texts its text where the value is written otherwise.
void AddValue(TPacketBuilder& B, TPieceTexts& Texts, const TRawField& F, std::uint32_t Record, std::size_t Column,
              const TColumn& C, const TDialect& D, std::string& Scratch, std::u16string& Wide)
{
    if (F.IsNull())
        return B.AddNull();
    const std::string_view text = Unescaped(F, Scratch);
    if (C.Type == ftWideString) {
        if (D.Encoding == TCsvEncoding::Utf8) {
            B.AddUtf8(text);
        } else {
            ToUtf16(text, D.Encoding, Wide);
            B.AddUtf16(Wide);
        }
        return;
    }
    if (IsMissing(text)) {
        // A Null is written as nothing, which this text is not.
        B.AddNull();
        return Texts.Add(Column, Record, text);
    }
    // The value, read as its column's type, which it was found to be.
    bool same;
    if (C.Type == ftInteger || C.Type == ftLargeint || C.Type == ftFMTBcd) {
        std::int64_t n;
        same = ReadDecimal(text, C.Scale, n);
        if (C.Type == ftInteger)
            B.AddInteger(std::int32_t(n));
        else
            B.AddLargeint(n);
    } else {
        double v = 0;
        if (C.Type == ftFloat)
            IsNumber(text, D.Point, v);
        else
            IsoToPacketTime(text, v);
        B.AddDouble(v);
        // A date without a time is read from one form only, the one written.
        char buffer[32];
        const auto written = [&] {
            const char* end = PutFixedSize(buffer, C.Type, 0, {reinterpret_cast<const char*>(&v), sizeof v});
            return std::string_view(buffer, std::size_t(end - buffer));
        };
        same = (C.Type == ftDateTime && text.size() == 10) || text == written();
    }
    if (!same)
        Texts.Add(Column, Record, text);
}

// The most bytes Records records of Columns fields take in a packet, read
// from Bytes of text: a record's status and fixed-size values, and a
// text's length and two bytes of UTF-16 for each byte.
std::size_t Room(std::size_t Bytes, std::size_t Records, std::size_t Columns)
{
    return Records * (1 + (Columns + 3) / 4 + 12 * Columns) + 2 * Bytes;
}

// The second reading of a piece: its records, built in a builder of Builders.
void BuildPiece(TPiece& P, const std::vector<TColumn>& Columns, const TDialect& D, TBuilders& Builders)
{
    P.Built = Builders.Take();
    std::vector<TRawField> row(Columns.size());
    std::uint32_t record = 0;
    std::string scratch;
    std::u16string wide;
    Scan(
        P.Text, D.Separator,
        [&](const TRawField& F, std::size_t Column, std::size_t, std::optional<TScanFault>&) {
            row[Column - 1] = F;
            return true;
        },
        [&](std::size_t Fields) {
            for (std::size_t c = 0; c < Columns.size(); ++c)
                AddValue(*P.Built, P.Texts, c < Fields ? row[c] : TRawField{}, record, c, Columns[c], D, scratch, wide);
            ++record;
            return true;
        });
    P.Records = record;
}

// Whether a comma is the decimal point, found from the first thousand
// records after the first, when the separator is not a comma. It is when
// some column's values are integers and decimals with a comma, at least
// one of them or of the first record's (which may be titles) so, and no
// column's are so with a point.
bool FindDecimalComma(const std::vector<TRawField>& First, std::string_view Body, char Separator)
{
    if (Separator == ',')
        return false;
    struct TForm {
        bool Comma = true, Point = true, AnyComma = false, AnyPoint = false;
    };
    std::vector<TForm> forms;
    const auto see = [&](const TRawField& F, std::size_t Column, bool Telling) {
        if (Column > forms.size())
            forms.resize(Column);
        TForm& f = forms[Column - 1];
        const std::string_view s = F.Raw();
        int whole, fraction;
        if (F.IsNull() || F.Escaped || IsMissing(s))
            return;
        const bool comma = IsPlainDecimal(s, ',', whole, fraction), point = IsPlainDecimal(s, '.', whole, fraction);
        f.Comma = f.Comma && (comma || !Telling);
        f.Point = f.Point && (point || !Telling);
        f.AnyComma = f.AnyComma || (comma && !point);
        f.AnyPoint = f.AnyPoint || (point && !comma);
    };
    for (std::size_t c = 0; c < First.size(); ++c)
        see(First[c], c + 1, false);
    std::size_t records = 0;
    Scan(
        Body, Separator,
        [&](const TRawField& F, std::size_t Column, std::size_t, std::optional<TScanFault>&) {
            see(F, Column, true);
            return true;
        },
        [&](std::size_t) { return ++records < SampleRecords; });
    const auto some = [&](auto Test) { return std::any_of(forms.begin(), forms.end(), Test); };
    return some([](const TForm& F) { return F.Comma && F.AnyComma; }) &&
           !some([](const TForm& F) { return F.Point && F.AnyPoint; });
}

// Whether the first record holds titles: unless its values in columns of
// numbers or dates (found from the other records) leave them such more
// often than they make them text.
bool FindTitles(const std::vector<TRawField>& First, const std::vector<TColumnStats>& Columns, char Point)
{
    int titles = 0, values = 0;
    std::string scratch;
    for (std::size_t c = 0; c < First.size() && c < Columns.size(); ++c) {
        const TColumn type = Columns[c].Type();
        const std::string_view s = Unescaped(First[c], scratch);
        if (type.Type == ftWideString || First[c].IsNull() || IsMissing(s))
            continue;
        TColumnStats with = Columns[c];
        with.Add(s, Point);
        (with.Type().Type == ftWideString ? titles : values) += 1;
    }
    return titles >= values;
}

std::string FaultText(std::size_t Line, std::size_t Column, const std::string& What)
{
    return "Line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": " + What;
}

// Gives a page of a mapped file back once its records are read.
using TRelease = std::function<void(std::string_view Part)>;

// What the first record tells of a text: how its records are read, the
// record itself and the body of records after it.
struct TOpening {
    std::string_view Text; // without a byte-order mark
    TDialect D;
    std::vector<TRawField> First;
    std::size_t FirstLines = 0; // the line breaks before the body
    std::size_t FirstLine = 1;  // the first record's line, from 1
    std::string_view FirstText, Body;
    bool DecimalComma = false;
};

TOpening Open(std::string_view Text, const TCsvOptions& Options)
{
    TOpening o;
    TDialect& d = o.D;
    d.Encoding = Options.Encoding;
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") {
        Text.remove_prefix(3);
        if (d.Encoding == TCsvEncoding::Detect)
            d.Encoding = TCsvEncoding::Utf8;
    }
    o.Text = Text;
    d.Separator = Options.Separator ? Options.Separator : FindSeparator(Text);
    if (d.Separator == '"' || d.Separator == '\r' || d.Separator == '\n')
        throw ECsvError("A quote or a line break cannot separate the fields of a CSV text");

    // The first record, titles or not.
    std::size_t firstEnd = 0;
    if (const auto fault = Scan(
            Text, d.Separator,
            [&](const TRawField& F, std::size_t, std::size_t, std::optional<TScanFault>&) {
                o.First.push_back(F);
                return true;
            },
            [](std::size_t) { return false; }, &o.FirstLines, &firstEnd))
        throw ECsvError(FaultText(fault->Line + 1, fault->Column, fault->What));
    if (o.First.empty())
        throw ECsvError("The CSV text has no title line");
    o.FirstLine = 1 + std::size_t(std::count(Text.data(), o.First.front().Data, '\n'));
    o.FirstText = std::string_view(Text.data(), firstEnd);
    o.Body = Text.substr(firstEnd);
    o.DecimalComma = Options.DecimalComma == TCsvChoice::Detect ? FindDecimalComma(o.First, o.Body, d.Separator)
                                                                : Options.DecimalComma == TCsvChoice::Yes;
    d.Point = o.DecimalComma ? ',' : '.';
    d.Titles = Options.Titles == TCsvChoice::No ? 0 : o.First.size();
    return o;
}

// Settles the encoding (UTF-8 when every byte read is, unless given) and
// whether the first record holds titles, from Stats, the body's columns;
// without titles the first record joins them.
bool Settle(TOpening& O, bool Utf8, std::vector<TColumnStats>& Stats, const TCsvOptions& Options)
{
    TDialect& d = O.D;
    if (d.Encoding == TCsvEncoding::Detect)
        d.Encoding =
            Utf8 && Utf8Fault(O.FirstText) == std::string_view::npos ? TCsvEncoding::Utf8 : TCsvEncoding::Windows1252;
    if (d.Encoding == TCsvEncoding::Utf8)
        if (const std::size_t bad = Utf8Fault(O.FirstText); bad != std::string_view::npos)
            for (std::size_t c = 0; c < O.First.size(); ++c)
                if (O.First[c].Data + O.First[c].Size > O.Text.data() + bad)
                    throw ECsvError(FaultText(O.FirstLine, c + 1, "the text is not UTF-8"));
    const bool titles =
        Options.Titles == TCsvChoice::Detect ? FindTitles(O.First, Stats, d.Point) : Options.Titles == TCsvChoice::Yes;
    if (!titles) {
        // The first record is one of the others.
        std::string scratch;
        std::optional<TScanFault> fault;
        for (std::size_t c = 0; c < O.First.size(); ++c)
            if (!Survey(Stats, O.First[c], c + 1, O.FirstLine, d, scratch, fault))
                throw ECsvError(FaultText(O.FirstLine, c + 1, fault->What));
    }
    Stats.resize(std::max(Stats.size(), O.First.size()));
    return titles;
}

// A text's fields, their types, and the characters their texts usually need.
struct TFields {
    std::vector<TFieldDef> Defs;
    std::vector<TColumn> Columns;
    std::vector<int> Widths;
    // Adds the fields to B; with Long every text has a length prefix of 4
    // bytes and no width, so that a text of any length read later fits.
    void AddTo(TPacketBuilder& B, bool Long) const
    {
        for (const TFieldDef& f : Defs)
            if (f.DataType == ftLargeint)
                B.AddLargeintField(f.Name);
            else if (f.DataType == ftFMTBcd)
                B.AddDecimalField(f.Name, f.Size);
            else if (Long && f.DataType == ftWideString)
                B.AddField(f.Name, pftVarWideString, 0, 4);
            else
                B.AddField(f.Name, PacketType(f.DataType), std::uint32_t(f.Size));
    }
    // Whether the fields read the same records as O's do.
    bool operator==(const TFields& O) const
    {
        return std::equal(Columns.begin(), Columns.end(), O.Columns.begin(), O.Columns.end(),
                          [](const TColumn& A, const TColumn& B) { return A.Type == B.Type && A.Scale == B.Scale; });
    }
};

// The fields of the columns Stats found, named by the titles when there are.
TFields FieldsOf(const TOpening& O, bool Titles, const std::vector<TColumnStats>& Stats, const TCsvOptions& Options)
{
    TFields out;
    std::vector<bool> matched(Options.TextColumns.size());
    const bool singleByte = O.D.Encoding != TCsvEncoding::Utf8;
    for (std::size_t c = 0; c < Stats.size(); ++c) {
        std::string title;
        if (Titles && c < O.First.size()) {
            std::string scratch;
            title = ToUtf8(Unescaped(O.First[c], scratch), O.D.Encoding);
            if (title.size() > MaxTitleBytes)
                throw ECsvError(FaultText(O.FirstLine, c + 1,
                                          "the title is longer than the " + std::to_string(MaxTitleBytes) +
                                              " bytes a field's name holds"));
        }
        out.Columns.push_back(Stats[c].Type());
        const std::string name = FieldNameFor(title, int(c), out.Defs);
        for (std::size_t t = 0; t < Options.TextColumns.size(); ++t) {
            const std::string& named = Options.TextColumns[t];
            if (named == name || named == std::to_string(c + 1)) {
                out.Columns.back() = {ftWideString};
                matched[t] = true;
            }
        }
        const TFieldType type = out.Columns.back().Type;
        const auto width = int(singleByte ? Stats[c].Longest : Stats[c].Widest);
        out.Widths.push_back(type == ftWideString ? width : 0);
        out.Defs.push_back({name, type,
                            type == ftWideString ? width
                            : type == ftFMTBcd   ? out.Columns.back().Scale
                                                 : 0});
    }
    for (std::size_t t = 0; t < matched.size(); ++t)
        if (!matched[t])
            throw ECsvError("There is no column '" + Options.TextColumns[t] + "' to read as text");
    return out;
}

TCsvReport ReportOf(const TOpening& O, bool Titles, std::size_t LongRecords, std::size_t Fields)
{
    TCsvReport report;
    report.Encoding = O.D.Encoding;
    report.Separator = O.D.Separator;
    report.Titles = Titles;
    report.DecimalComma = O.DecimalComma;
    report.LongRecords = LongRecords;
    report.ExtraColumns = Titles ? Fields - O.First.size() : 0;
    return report;
}

// Builds the records of Pieces on the cores and appends them in order to
// Into, and their source texts to Texts (the records numbered from First);
// Done(i) hears of each piece once it has joined.
template <class D>
void BuildPieces(std::vector<TPiece>& Pieces, const TFields& Fields, const TDialect& Dialect, bool Long,
                 TPacketBuilder& Into, TSourceTexts& Texts, std::uint32_t First, const TRelease& Release, const D& Done)
{
    std::size_t most = 0, mostRecords = 0;
    for (const TPiece& p : Pieces) {
        most = std::max(most, p.Text.size());
        mostRecords = std::max(mostRecords, p.Records + 1);
    }
    TBuilders builders([&](TPacketBuilder& B) { Fields.AddTo(B, Long); }, std::min(Pieces.size(), Ahead(Cores())),
                       Room(most, mostRecords, Fields.Defs.size()), mostRecords);
    std::uint32_t added = First;
    InOrder(
        Pieces.size(),
        [&](std::size_t I) {
            BuildPiece(Pieces[I], Fields.Columns, Dialect, builders);
            if (Release)
                Release(Pieces[I].Text);
        },
        [&](std::size_t I) {
            TPiece& p = Pieces[I];
            Into.Append(*p.Built);
            builders.Give(std::move(p.Built));
            p.Texts.MoveTo(Texts, added);
            added += std::uint32_t(p.Records);
            Done(I);
        });
}

// Reads the text into a packet, and makes it the contents of DataSet.
TCsvReport Fill(TClientDataSet& DataSet, std::string_view Text, const TCsvOptions& Options, const TProgress& Progress,
                const TRelease& Release)
{
    Tell(Progress, 0);
    TOpening o = Open(Text, Options);
    Text = o.Text;
    TDialect& d = o.D;

    // The types, and the faults, from every record.
    std::vector<TPiece> pieces;
    for (const std::string_view part : Cut(o.Body))
        pieces.emplace_back().Text = part;
    std::size_t surveyed = 0;
    InOrder(
        pieces.size(), [&](std::size_t I) { SurveyPiece(pieces[I], d); },
        [&](std::size_t I) {
            surveyed += pieces[I].Text.size();
            Tell(Progress, 0.5 * double(surveyed) / double(std::max<std::size_t>(o.Body.size(), 1)));
        });
    std::size_t line = o.FirstLines + 1; // the body's first line
    std::vector<TColumnStats> stats;
    bool utf8 = true;
    std::size_t records = 0, longRecords = 0;
    for (const TPiece& p : pieces) {
        if (p.Fault)
            throw ECsvError(FaultText(line + p.Fault->Line, p.Fault->Column, p.Fault->What));
        line += p.Lines;
        utf8 = utf8 && p.Utf8At == std::string_view::npos;
        records += p.Records;
        longRecords += p.LongRecords;
        stats.resize(std::max(stats.size(), p.Columns.size()));
        for (std::size_t c = 0; c < p.Columns.size(); ++c)
            stats[c].Join(p.Columns[c]);
    }
    const bool titles = Settle(o, utf8, stats, Options);
    if (!titles) {
        pieces.front().Text = std::string_view(Text.data(), std::size_t(pieces.front().Text.end() - Text.data()));
        longRecords = 0;
    }
    const TFields fields = FieldsOf(o, titles, stats, Options);

    // The records, built piece by piece on the cores and joined in order.
    TPacketBuilder builder;
    fields.AddTo(builder, false);
    builder.Reserve(Room(Text.size(), records + 1, fields.Defs.size()), records + 1);
    TSourceTexts texts;
    std::size_t built = 0;
    BuildPieces(pieces, fields, d, false, builder, texts, 0, Release, [&](std::size_t I) {
        built += pieces[I].Text.size();
        Tell(Progress, 0.5 + 0.5 * double(built) / double(std::max<std::size_t>(Text.size(), 1)));
    });
    Tell(Progress, 1);
    // Nothing half-read is shown: the dataset changes only now, at once.
    TDataPacket packet = builder.TakePacket();
    DataSet.FieldDefs().Clear();
    for (const TFieldDef& f : fields.Defs)
        DataSet.FieldDefs().Add(f.Name, f.DataType, f.Size);
    DataSet.SetPacket(std::move(packet), std::move(texts));
    if (!DataSet.Active())
        DataSet.Open();
    return ReportOf(o, titles, longRecords, fields.Defs.size());
}

// Why File would not open, in words a user knows.
std::string OpenFault(const QFileDevice& File)
{
    if (QFileInfo(File.fileName()).isDir())
        return "it is a folder, not a file";
    return File.errorString().toStdString();
}

// The pages of a mapped file's records read leave memory; the file keeps them.
TRelease PageRelease()
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return [page](std::string_view Part) {
        const std::uintptr_t begin = (std::uintptr_t(Part.data()) + page - 1) / page * page;
        const std::uintptr_t end = (std::uintptr_t(Part.data()) + Part.size()) / page * page;
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    };
}

// Maps the file at Path into File, and returns its text.
std::string_view MapFile(QFile& File, const std::string& Path)
{
    File.setFileName(QString::fromStdString(Path));
    if (!File.open(QIODevice::ReadOnly))
        throw ECsvError("Cannot read '" + Path + "': " + OpenFault(File));
    const qint64 size = File.size();
    if (size <= 0)
        return {};
    const uchar* mapped = File.map(0, size);
    if (!mapped)
        throw ECsvError("Cannot read '" + Path + "': " + File.errorString().toStdString());
    return std::string_view(reinterpret_cast<const char*>(mapped), std::size_t(size));
}

} // namespace

std::string TCsvReport::Description() const
{
    static const char* const encodings[] = {"", "UTF-8", "Windows-1252", "Latin-1"};
    std::string separator;
    switch (Separator) {
    case ',': separator = "commas"; break;
    case ';': separator = "semicolons"; break;
    case '\t': separator = "tabs"; break;
    case ' ': separator = "spaces"; break;
    default: separator = std::string("'") + Separator + "'";
    }
    std::string text = std::string(encodings[int(Encoding)]) + ", separated by " + separator +
                       (Titles ? ", titles in the first line" : ", no title line") +
                       (DecimalComma ? ", a decimal comma" : "");
    if (LongRecords)
        text += "; " + std::to_string(LongRecords) + (LongRecords == 1 ? " line has" : " lines have") +
                " more fields than the titles, read into " + std::to_string(ExtraColumns) + " more column" +
                (ExtraColumns == 1 ? "" : "s");
    return text;
}

TCsvReport ReadCsv(TClientDataSet& DataSet, std::string_view Text, const TCsvOptions& Options,
                   const TProgress& Progress)
{
    return Fill(DataSet, Text, Options, Progress, {});
}

TCsvReport ReadCsv(TClientDataSet& DataSet, std::string_view Text, char Separator, const TProgress& Progress)
{
    TCsvOptions options;
    options.Separator = Separator;
    return ReadCsv(DataSet, Text, options, Progress);
}

TCsvReport LoadCsv(TClientDataSet& DataSet, const std::string& Path, const TCsvOptions& Options,
                   const TProgress& Progress)
{
    QFile file;
    const std::string_view text = MapFile(file, Path);
    try {
        return Fill(DataSet, text, Options, Progress, PageRelease());
    } catch (const ECsvError& e) {
        throw ECsvError(Path + ": " + e.Message());
    }
}

TCsvReport LoadCsv(TClientDataSet& DataSet, const std::string& Path, char Separator, const TProgress& Progress)
{
    TCsvOptions options;
    options.Separator = Separator;
    return LoadCsv(DataSet, Path, options, Progress);
}

namespace {

// A body this large or smaller is read whole by TCsvStream::Start; of a
// larger one Start reads about HeadBytes, a few screens' worth of records.
constexpr std::size_t WholeBytes = 1 << 20;
constexpr std::size_t HeadBytes = 1 << 16;

// The end of the record that ends at or past At in Text, which begins
// with a record.
std::size_t RecordEndAfter(std::string_view Text, std::size_t At)
{
    if (At >= Text.size())
        return Text.size();
    const auto quotes = std::count(Text.begin(), Text.begin() + std::ptrdiff_t(At), '"');
    return std::min(Text.size(), LineEndAfter(Text, At, quotes % 2) + 1);
}

// Makes the records of Records, of the fields Defs, the contents of DataSet.
void Show(TClientDataSet& DataSet, TPacketBuilder& Records, TSourceTexts Texts, const std::vector<TFieldDef>& Defs,
          std::vector<int> Widths)
{
    TDataPacket packet = Records.TakePacket();
    DataSet.FieldDefs().Clear();
    for (const TFieldDef& f : Defs)
        DataSet.FieldDefs().Add(f.Name, f.DataType, f.Size);
    DataSet.SetDisplayWidths(std::move(Widths));
    DataSet.SetPacket(std::move(packet), std::move(Texts));
    if (!DataSet.Active())
        DataSet.Open();
}

} // namespace

struct TCsvStream::TState {
    QFile File;
    std::string_view Mapped;
    TCsvOptions Options;
    std::size_t PartBytes = 0;
    TOpening O;
    bool Titles = true;
    // False while the encoding is UTF-8 because the bytes read so far are.
    bool EncodingSure = true;
    std::vector<TColumnStats> Stats;
    TFields Fields;
    std::size_t Size = 0;  // O.Text's, set before any thread asks
    std::size_t Begin = 0; // where the first record read as one begins in O.Text
    std::size_t At = 0;    // where the records not yet read begin
    std::size_t Line = 1;  // At's line, from 1
    bool Surveyed = false; // whether the records past the first have been looked through
    std::size_t End = 0;   // once they have, where the records to read end: at a fault, or the end
    std::size_t LongRecords = 0;
    std::optional<std::string> Fault; // past the records handed
    std::atomic<std::size_t> Read{0}, Records{0};
    std::atomic<std::size_t> Expected{0}; // the records to read in all, once known
    const TRelease Release = PageRelease();

    TCsvReport Report() const { return ReportOf(O, Titles, LongRecords, Fields.Defs.size()); }
    // Makes room in B for the records of the whole file, at the rate of
    // Count records in the bytes from Begin to End.
    void Reserve(TPacketBuilder& B, std::size_t Count, std::size_t End) const
    {
        const double rate = double(Count + 1) / double(std::max<std::size_t>(End - Begin, 1));
        const auto expected = std::size_t(rate * double(O.Text.size() - Begin) * 1.1) + 1;
        B.Reserve(Room(O.Text.size() - Begin, expected, Fields.Defs.size()), expected);
    }
};

TCsvStream::TCsvStream(const std::string& Path, const TCsvOptions& Options, std::size_t PartBytes)
    : F(std::make_unique<TState>())
{
    F->Mapped = MapFile(F->File, Path);
    F->Options = Options;
    F->PartBytes = PartBytes;
}

TCsvStream::~TCsvStream() = default;

TCsvReport TCsvStream::Start(TClientDataSet& DataSet)
{
    TState& s = *F;
    s.O = Open(s.Mapped, s.Options);
    const std::string_view text = s.O.Text, body = s.O.Body;
    s.Size = text.size();
    TPiece head;
    head.Text = body.substr(0, body.size() <= WholeBytes ? body.size() : RecordEndAfter(body, HeadBytes));
    const bool found = s.O.D.Encoding == TCsvEncoding::Detect;
    SurveyPiece(head, s.O.D);
    const std::size_t bodyLine = s.O.FirstLines + 1;
    if (head.Fault)
        throw ECsvError(FaultText(bodyLine + head.Fault->Line, head.Fault->Column, head.Fault->What));
    s.Stats = head.Columns;
    s.Titles = Settle(s.O, head.Utf8At == std::string_view::npos, s.Stats, s.Options);
    s.EncodingSure = !found || s.O.D.Encoding != TCsvEncoding::Utf8 || head.Text.size() == body.size();
    s.LongRecords = s.Titles ? head.LongRecords : 0;
    s.Begin = s.Titles ? std::size_t(body.data() - text.data()) : 0;
    s.At = std::size_t(head.Text.end() - text.data());
    s.Line = bodyLine + head.Lines;
    head.Text = text.substr(s.Begin, s.At - s.Begin);
    s.Fields = FieldsOf(s.O, s.Titles, s.Stats, s.Options);
    TPacketBuilder builder;
    s.Fields.AddTo(builder, true);
    s.Reserve(builder, head.Records, s.At);
    std::vector<TPiece> pieces;
    pieces.push_back(std::move(head));
    TSourceTexts texts;
    BuildPieces(pieces, s.Fields, s.O.D, true, builder, texts, 0, s.Release, [](std::size_t) {});
    s.Records = pieces.front().Records;
    s.Read = s.At;
    Show(DataSet, builder, std::move(texts), s.Fields.Defs, s.Fields.Widths);
    return s.Report();
}

std::optional<TCsvBatch> TCsvStream::Next(const TProgress& Progress)
{
    TState& s = *F;
    const std::string_view text = s.O.Text;
    TCsvBatch batch;
    batch.Records = std::make_unique<TPacketBuilder>();
    std::vector<TPiece> pieces;
    if (!s.Surveyed) {
        // The types, the encoding and the first fault, from every record past
        // those shown, before any is read: the fields are final from here on.
        for (const std::string_view part : Cut(text.substr(s.At)))
            pieces.emplace_back().Text = part;
        TDialect surveying = s.O.D;
        if (!s.EncodingSure)
            surveying.Encoding = TCsvEncoding::Detect;
        InOrder(
            pieces.size(), [&](std::size_t I) { SurveyPiece(pieces[I], surveying); },
            [&](std::size_t) { Tell(Progress, -1); });
        std::vector<TColumnStats> stats = s.Stats;
        bool utf8 = true;
        std::size_t line = s.Line, longRecords = 0, records = s.Records, end = s.At;
        std::optional<std::string> fault;
        for (const TPiece& p : pieces) {
            // The records before a fault are read; the fault is told after them.
            if (p.Fault) {
                fault = FaultText(line + p.Fault->Line, p.Fault->Column, p.Fault->What);
                break;
            }
            line += p.Lines;
            utf8 = utf8 && p.Utf8At == std::string_view::npos;
            longRecords += s.Titles ? p.LongRecords : 0;
            records += p.Records;
            end = std::size_t(p.Text.end() - text.data());
            stats.resize(std::max(stats.size(), p.Columns.size()));
            for (std::size_t c = 0; c < p.Columns.size(); ++c)
                stats[c].Join(p.Columns[c]);
        }
        TOpening o = s.O;
        if (!s.EncodingSure && !utf8)
            o.D.Encoding = TCsvEncoding::Windows1252;
        TFields fields = FieldsOf(o, s.Titles, stats, s.Options);
        // The columns shown keep their widths.
        for (std::size_t c = 0; c < s.Fields.Widths.size(); ++c)
            if (s.Fields.Widths[c] > 0)
                fields.Widths[c] = s.Fields.Widths[c];
        batch.Whole = o.D.Encoding != s.O.D.Encoding || !(fields == s.Fields);
        s.O = std::move(o);
        s.Fields = std::move(fields);
        s.Stats = std::move(stats);
        s.EncodingSure = true;
        s.LongRecords += longRecords;
        s.Fault = std::move(fault);
        s.End = end;
        s.Expected = records;
        s.Surveyed = true;
        pieces.clear();
        if (batch.Whole) {
            // The records shown, read again in the fields that hold them all.
            for (const std::string_view part : Cut(text.substr(s.Begin, s.At - s.Begin)))
                pieces.emplace_back().Text = part;
            s.Fields.AddTo(*batch.Records, true);
            s.Reserve(*batch.Records, s.Records, s.At);
            batch.Fields = s.Fields.Defs;
            batch.Widths = s.Fields.Widths;
        }
    }
    if (!batch.Whole) {
        if (s.At >= s.End) {
            if (!s.Fault)
                return std::nullopt;
            const std::string fault = *s.Fault;
            s.Fault.reset();
            throw ECsvError(fault);
        }
        const std::string_view rest = text.substr(s.At, s.End - s.At);
        const std::string_view part = rest.substr(0, RecordEndAfter(rest, s.PartBytes));
        for (const std::string_view piece : Cut(part))
            pieces.emplace_back().Text = piece;
        // Room for the part's records at the rate of those read, so that they move but once.
        s.Fields.AddTo(*batch.Records, true);
        const auto expected = std::size_t(double(s.Records + 1) * double(part.size()) /
                                          double(std::max<std::size_t>(s.At - s.Begin, 1)) * 1.1) +
                              1;
        batch.Records->Reserve(Room(part.size(), expected, s.Fields.Defs.size()), expected);
    }
    std::size_t records = 0;
    BuildPieces(pieces, s.Fields, s.O.D, true, *batch.Records, batch.Texts, 0, s.Release, [&](std::size_t I) {
        records += pieces[I].Records;
        Tell(Progress, -1);
    });
    if (!batch.Whole) {
        s.At = std::size_t(pieces.back().Text.end() - text.data());
        s.Records = s.Records + records;
        s.Read = s.At;
    }
    batch.Report = s.Report();
    return batch;
}

void TCsvStream::Add(TClientDataSet& DataSet, TCsvBatch Batch)
{
    if (Batch.Whole)
        Show(DataSet, *Batch.Records, std::move(Batch.Texts), Batch.Fields, std::move(Batch.Widths));
    else
        DataSet.AppendRecords(*Batch.Records, Batch.Texts);
}

std::size_t TCsvStream::Size() const
{
    return F->Size;
}

std::size_t TCsvStream::BytesRead() const
{
    return F->Read;
}

std::size_t TCsvStream::Records() const
{
    return F->Records;
}

std::size_t TCsvStream::RecordsExpected() const
{
    const std::size_t read = F->Read, begin = F->Begin, size = Size();
    if (F->Expected > 0)
        return F->Expected;
    if (read >= size)
        return F->Records;
    return std::size_t(double(F->Records) * double(size - begin) / double(std::max<std::size_t>(read - begin, 1)));
}

bool IsSqliteFile(const std::string& Path)
{
    QFile file(QString::fromStdString(Path));
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

namespace {

// Writes the titles and then the records at Records: positions as the
// dataset shows them, or with Storage its storage's positions.
void WriteCsv(TDataSet& DataSet, const std::string& Path, char Separator, std::span<const int> Records, bool Storage,
              const TProgress& Progress = {})
{
    if (Separator != ',' && Separator != ';' && Separator != '\t' && Separator != '|')
        throw ECsvError(std::string("A CSV separator is a comma, a semicolon, a tab or a bar, not '") + Separator +
                        "'");
    if (!DataSet.Active())
        throw ECsvError("Cannot write a closed dataset to '" + Path + "'");
    QSaveFile file(QString::fromStdString(Path));
    if (!file.open(QIODevice::WriteOnly))
        throw ECsvError("Cannot write '" + Path + "': " + OpenFault(file));
    TCsvWriter out(&file, Path);
    std::vector<const TField*> fields;
    for (int f = 0; f < DataSet.FieldCount(); ++f) {
        if (f)
            out.Append(std::string_view(&Separator, 1));
        PutText(out, DataSet.Fields(f)->FieldName());
        fields.push_back(DataSet.Fields(f));
    }
    out.Append("\r\n");
    const auto put = [&](TCsvWriter& Out, std::span<const int> Part) {
        for (const int record : Part) {
            const std::uint64_t line = Out.Position();
            for (int f = 0; f < int(fields.size()); ++f) {
                if (f)
                    Out.Append(std::string_view(&Separator, 1));
                if (const auto source =
                        Storage ? DataSet.StorageSourceText(record, f) : DataSet.SourceTextAt(record, f))
                    PutText(Out, *source);
                else
                    PutValue(Out, *fields[std::size_t(f)],
                             Storage ? DataSet.StorageFieldData(record, f) : DataSet.FieldDataAt(record, f));
            }
            // An empty line is no record to a reader.
            if (Out.Position() == line)
                Out.Append("\"\"");
            Out.Append("\r\n");
        }
    };
    // A client dataset's values are read where they are stored, which
    // threads may do at once: blocks of records are written on the cores
    // and go to the file in order. Other datasets read a value into a
    // place of their own.
    if (!dynamic_cast<const TClientDataSet*>(&DataSet)) {
        put(out, Records);
    } else {
        constexpr std::size_t block = 1 << 14;
        std::vector<std::unique_ptr<TCsvWriter>> blocks((Records.size() + block - 1) / block);
        InOrder(
            blocks.size(),
            [&](std::size_t I) {
                blocks[I] = std::make_unique<TCsvWriter>(nullptr, Path);
                put(*blocks[I], Records.subspan(I * block).first(std::min(block, Records.size() - I * block)));
            },
            [&](std::size_t I) {
                out.Write(blocks[I]->Buffered());
                blocks[I].reset();
                // Cancelled, the file aside is removed and the file stays as it was.
                if (Progress && !Progress(double(I + 1) / double(blocks.size())))
                    throw ECancelled();
            });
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
    WriteCsv(DataSet, Path, Separator, records, false);
}

void SaveCsv(TDataSet& DataSet, const std::string& Path, char Separator, std::span<const int> Records,
             const TProgress& Progress)
{
    WriteCsv(DataSet, Path, Separator, Records, true, Progress);
}

void SaveWholeCsv(TDataSet& DataSet, const std::string& Path, char Separator)
{
    std::vector<int> records(DataSet.Active() ? std::size_t(DataSet.StorageRecordCount()) : 0);
    std::iota(records.begin(), records.end(), 0);
    WriteCsv(DataSet, Path, Separator, records, true);
}

} // namespace Ticksheet
