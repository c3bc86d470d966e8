#include "SysUtils.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace Vcl {

char DecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? char(point[0].unicode()) : '.';
}

std::string FloatToStr(double Value)
{
    return FloatToStr(Value, DecimalSeparator());
}

namespace {

// The shortest digits of Magnitude, a positive normal double, and the
// power of ten of the first, when it is a whole number of units, tenths,
// ... or hundred-millionths below 10^15: the decimal whose division reads
// back as Magnitude is then the shortest, since any decimal of fewer digits
// is at least a unit of its last digit away, more than a double's step at
// 15 digits. False otherwise, and for 0, for which to_chars is asked.
bool FewDecimals(double Magnitude, char (&Digits)[20], int& Count, int& Exponent)
{
    static constexpr double tens[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    for (int d = 0; d < int(std::size(tens)); ++d) {
        const double scaled = Magnitude * tens[d];
        if (scaled >= 1e15)
            return false;
        // Below 10^15 the cast is exact for a whole number, and cheaper than floor.
        if (scaled < 1 || scaled != double(std::uint64_t(scaled)) || scaled / tens[d] != Magnitude)
            continue;
        Count = int(std::to_chars(Digits, Digits + sizeof Digits, std::uint64_t(scaled)).ptr - Digits);
        Exponent = Count - 1 - d;
        while (Digits[Count - 1] == '0')
            --Count;
        return true;
    }
    return false;
}

// The general format of Value at 15 digits into Text, made from the shortest
// digits that read back as Value, when there are at most 15 of them: they
// are then also its 15 digits rounded, since half a unit of a double's last
// bit is less than half a unit of its 15th digit (not so for the subnormal
// ones, which hold fewer bits). False for more digits, and subnormal values.
bool ShortestAsGeneral(double Value, char Separator, std::string& Text)
{
    if (Value != 0 && !std::isnormal(Value))
        return false;
    char digits[20];
    int count = 0, exponent = 0;
    const bool negative = std::signbit(Value);
    if (!FewDecimals(std::fabs(Value), digits, count, exponent)) {
        char shortest[32]; // [-]d[.ddd]e(+|-)dd
        const char* end = std::to_chars(shortest, shortest + sizeof shortest, Value, std::chars_format::scientific).ptr;
        const char* at = shortest + negative;
        for (; *at != 'e'; ++at)
            if (*at != '.') {
                if (count == 15)
                    return false;
                digits[count++] = *at;
            }
        std::from_chars(at + 1 + (at[1] == '+'), end, exponent);
    }
    char out[32];
    char* o = out;
    if (negative)
        *o++ = '-';
    if (exponent < -4 || exponent >= 15) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = Separator;
            o = std::copy(digits + 1, digits + count, o);
        }
        *o++ = 'E';
        o = std::to_chars(o, out + sizeof out, exponent).ptr;
    } else if (exponent < 0) {
        *o++ = '0';
        *o++ = Separator;
        o = std::fill_n(o, -exponent - 1, '0');
        o = std::copy(digits, digits + count, o);
    } else {
        const int whole = exponent + 1;
        o = std::copy(digits, digits + std::min(count, whole), o);
        o = std::fill_n(o, std::max(0, whole - count), '0');
        if (count > whole) {
            *o++ = Separator;
            o = std::copy(digits + whole, digits + count, o);
        }
    }
    Text.assign(out, o);
    return true;
}

} // namespace

std::string FloatToStr(double Value, char Separator)
{
    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";

    char buffer[40];
    if (std::string text; ShortestAsGeneral(Value, Separator, text))
        return text;
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, 15).ptr;
    std::string text(buffer, end);

    // to_chars writes "1e+20" and "1e-05"; the general format writes "1E20" and "1E-5".
    if (const auto e = text.find('e'); e != std::string::npos) {
        const std::string_view digits = std::string_view(text).substr(e + 1);
        const bool negative = digits.front() == '-';
        const auto first = digits.find_first_not_of("+-0");
        const std::string magnitude = first == std::string_view::npos ? "0" : std::string(digits.substr(first));
        text = text.substr(0, e) + "E" + (negative ? "-" : "") + magnitude;
    }
    if (const auto dot = text.find('.'); dot != std::string::npos)
        text[dot] = Separator;
    return text;
}

bool SameText(std::string_view A, std::string_view B)
{
    const auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return lower(X) == lower(Y); });
}

namespace {
constexpr double DateDelta = 693'594; // the day number of 30 December 1899, day 0 of TDateTime
} // namespace

double PacketDateTime(int Year, int Month, int Day)
{
    // Days before the year, then the month, then the day itself.
    const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    static constexpr int before[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12)
        throw EConvertError(std::to_string(Year) + "-" + std::to_string(Month) + "-" + std::to_string(Day) +
                            " is not a valid date: the year goes from 1 to 9999 and the month from 1 to 12");
    const int days = before[Month] - before[Month - 1] + (Month == 2 && leap(Year));
    if (Day < 1 || Day > days)
        throw EConvertError(std::to_string(Year) + "-" + std::to_string(Month) + "-" + std::to_string(Day) +
                            " is not a valid date: that month has " + std::to_string(days) + " days");
    const long long y = Year - 1;
    long long day = y * 365 + y / 4 - y / 100 + y / 400 + before[Month - 1] + Day;
    if (Month > 2 && leap(Year))
        ++day;
    return double(day) * MSecsPerDay;
}

TDateTime PacketToDateTime(double Milliseconds)
{
    return Milliseconds / MSecsPerDay - DateDelta;
}

double DateTimeToPacket(TDateTime Value)
{
    return (Value + DateDelta) * MSecsPerDay;
}

std::string PacketTimeToIso(double Milliseconds)
{
    const double days = std::floor(Milliseconds / MSecsPerDay);
    if (!(days >= 1 && days <= 3'652'059)) // 1 January 1 to 31 December 9999
        return {};
    const QDate date = QDate(1, 1, 1).addDays(qint64(days) - 1);
    const int ms = int(Milliseconds - days * MSecsPerDay);
    char text[32];
    int size = std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    if (ms != 0)
        size += std::snprintf(text + size, sizeof text - std::size_t(size), " %02d:%02d:%02d", ms / 3'600'000,
                              ms / 60'000 % 60, ms / 1000 % 60);
    if (ms % 1000 != 0)
        size += std::snprintf(text + size, sizeof text - std::size_t(size), ".%03d", ms % 1000);
    return std::string(text, std::size_t(size));
}

bool IsAscii(std::string_view Text)
{
    // Eight characters at a time; the rest in reads that overlap those
    // before, which ORing the bytes again does not change.
    const char* at = Text.data();
    const std::size_t size = Text.size();
    const auto word = [at]<class Word>(Word, std::size_t From) {
        Word w;
        std::memcpy(&w, at + From, sizeof w);
        return std::uint64_t(w);
    };
    std::uint64_t any = 0;
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 <= size; i += 8)
            any |= word(std::uint64_t(), i);
        any |= word(std::uint64_t(), size - 8);
    } else if (size >= 4) {
        any = word(std::uint32_t(), 0) | word(std::uint32_t(), size - 4);
    } else {
        for (std::size_t i = 0; i < size; ++i)
            any |= static_cast<unsigned char>(at[i]);
    }
    return (any & 0x8080808080808080u) == 0;
}

std::size_t Utf8Characters(std::string_view Text)
{
    // A continuing byte is 10xxxxxx: its top bit set and the one below it
    // clear. Eight bytes at a time, then the rest.
    std::size_t continuing = 0;
    std::size_t i = 0;
    for (; i + 8 <= Text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, Text.data() + i, 8);
        // The top bits of the continuing bytes, summed by a multiplication.
        const std::uint64_t tops = (word & ~(word << 1) & 0x8080808080808080u) >> 7;
        continuing += std::size_t((tops * 0x0101010101010101u) >> 56);
    }
    for (; i < Text.size(); ++i)
        continuing += (static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80;
    return Text.size() - continuing;
}

namespace {

char AsciiLower(char C)
{
    return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C;
}

std::string Folded(std::string_view Text)
{
    const QString decomposed =
        QString::fromUtf8(Text.data(), qsizetype(Text.size())).normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            kept += c;
    return kept.toCaseFolded().toStdString();
}
} // namespace

TTextSearch::TTextSearch(std::string_view Sought) : FFolded(Folded(Sought)), FAscii(IsAscii(FFolded)) {}

bool TTextSearch::FoundIn(std::string_view Text) const
{
    if (!IsAscii(Text))
        return Folded(Text).find(FFolded) != std::string::npos;
    return FoundInAscii(Text);
}

bool TTextSearch::FoundInAscii(std::string_view Text) const
{
    // ASCII folds to lower case letters alone, and holds nothing else sought.
    if (!FAscii)
        return false;
    return std::search(Text.begin(), Text.end(), FFolded.begin(), FFolded.end(),
                       [](char A, char B) { return AsciiLower(A) == B; }) != Text.end();
}

} // namespace Vcl
