/*
 * Helpers for datasets over outside data. They name fields from titles, map Qt meta types to field
 * types and widen them, and convert between civil dates and day numbers. They also read ISO 8601
 * text and Qt dates as packet milliseconds, and turn TDateTime values, UTF-16LE bytes and BLOBs
 * into Qt values. The functions keep no state between calls.
 */
#include "FieldValues_p.h"

#include <QDateTime>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace Ticksheet {

using namespace Vcl;

std::string FieldNameFor(std::string Title, int Column, const std::vector<TFieldDef>& Defs)
{
    // Names are compared with SameText, so "name" counts as taken by "Name".
    const auto taken = [&](const std::string& N) {
        return std::any_of(Defs.begin(), Defs.end(), [&](const TFieldDef& D) { return SameText(D.Name, N); });
    };
    if (!Title.empty() && !taken(Title))
        return Title;
    // The column's number, and more numbers while that too is taken.
    std::string name = Title + (Title.empty() ? "Column " : " ") + std::to_string(Column + 1);
    // If "Name 3" is also taken, the next tries are "Name 3.2", "Name 3.3" and so on. An empty
    // title in column 0 starts from "Column 1".
    for (int more = 2; taken(name); ++more)
        name = Title + (Title.empty() ? "Column " : " ") + std::to_string(Column + 1) + "." + std::to_string(more);
    return name;
}

TFieldType TypeOfMeta(int Id)
{
    switch (Id) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return ftInteger;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float: return ftFloat;
    case QMetaType::QDate:
    case QMetaType::QDateTime: return ftDateTime;
    default: return ftWideString;
    }
}

TFieldType Wider(TFieldType A, TFieldType B)
{
    if (A == ftUnknown || A == B)
        return B;
    if (B == ftUnknown)
        return A;
    // Only the three numeric types have a rank, so ftInteger with ftFloat gives ftFloat, while
    // ftInteger with ftDateTime gives ftWideString.
    const auto rank = [](TFieldType T) { return T == ftInteger ? 1 : T == ftLargeint ? 2 : T == ftFloat ? 3 : 0; };
    if (rank(A) && rank(B))
        return rank(A) > rank(B) ? A : B;
    return ftWideString;
}

// Both count in 400-year eras from 1 March of year 0, so that a leap day
// ends its year.
long DaysOf(TCivilDate Date)
{
    // The `year - 399` makes the division a floor for negative years, so every era starts on a
    // multiple of 400.
    const long year = Date.Year - (Date.Month <= 2);
    const long era = (year >= 0 ? year : year - 399) / 400, yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (Date.Month + (Date.Month > 2 ? -3 : 9)) + 2) / 5 + Date.Day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The -305 puts 1 January of year 1 at day 1. That date has year 0, dayOfYear (153·10+2)/5 =
    // 306 and dayOfEra 306, and 306 - 305 is 1.
    return era * 146'097 + dayOfEra - 305;
}

TCivilDate DateOfDay(long Day)
{
    // This is the inverse of DaysOf, and `z - 146'096` floors the era for negative days. Day 1
    // gives z 306 and fromMarch 10, so the month is 1 and the date is year 1, day 1.
    const long z = Day + 305, era = (z >= 0 ? z : z - 146'096) / 146'097, dayOfEra = z - era * 146'097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long fromMarch = (5 * dayOfYear + 2) / 153;
    const int month = int(fromMarch < 10 ? fromMarch + 3 : fromMarch - 9);
    return {int(era * 400 + yearOfEra + (month <= 2)), month, int(dayOfYear - (153 * fromMarch + 2) / 5 + 1)};
}

TPacketFieldType PacketType(TFieldType Type)
{
    switch (Type) {
    case ftInteger: return pftInteger;
    case ftFloat: return pftDouble;
    case ftDateTime: return pftDateTime;
    default: return pftVarWideString;
    }
}

bool IsoToPacketTime(std::string_view Text, double& Milliseconds)
{
    // Read without QDateTime, which looks the time zone up for every value.
    const auto number = [&](std::size_t At, std::size_t Digits, int& Value) {
        if (At + Digits > Text.size())
            return false;
        Value = 0;
        for (std::size_t i = At; i < At + Digits; ++i) {
            if (Text[i] < '0' || Text[i] > '9')
                return false;
            Value = Value * 10 + (Text[i] - '0');
        }
        return true;
    };
    int year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
    // The lambda checks its own bounds. The size test makes sure that Text[4] and Text[7] exist.
    if (!number(0, 4, year) || Text.size() < 10 || Text[4] != '-' || !number(5, 2, month) || Text[7] != '-' ||
        !number(8, 2, day))
        return false;
    std::size_t at = 10;
    if (at < Text.size()) {
        if ((Text[at] != 'T' && Text[at] != ' ') || !number(at + 1, 2, hour) || at + 3 >= Text.size() ||
            Text[at + 3] != ':' || !number(at + 4, 2, minute))
            return false;
        at += 6;
        if (at < Text.size() && Text[at] == ':') {
            if (!number(at + 1, 2, second))
                return false;
            at += 3;
            if (at < Text.size() && Text[at] == '.') {
                std::size_t digits = 0;
                // Digits past the third are read but dropped, so ".2509" gives 250 (truncated) and
                // ".5" gives 500.
                for (++at; at < Text.size() && Text[at] >= '0' && Text[at] <= '9'; ++at, ++digits)
                    if (digits < 3)
                        ms = ms * 10 + (Text[at] - '0');
                if (digits == 0)
                    return false;
                for (; digits < 3; ++digits)
                    ms *= 10;
            }
        }
        // The text must end exactly here, so a zone suffix such as "Z" or "+02:00" makes it fail.
        if (at != Text.size() || hour > 23 || minute > 59 || second > 59)
            return false;
    }
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // For months other than February, odd (m + m/8) gives 31 days: January, July and August (8 +
    // 1) get 31, while April and September (9 + 1) get 30. The four-digit year already caps it at
    // 9999.
    const int monthDays = month == 2 ? 28 + leap : 30 + ((month + month / 8) & 1);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthDays)
        return false;
    Milliseconds =
        double(DaysOf({year, month, day})) * MSecsPerDay + ((hour * 60 + minute) * 60 + second) * 1000.0 + ms;
    return true;
}

bool ToPacketTime(const QVariant& V, double& Milliseconds)
{
    if (V.typeId() == QMetaType::QString)
        return IsoToPacketTime(V.toString().toStdString(), Milliseconds);
    QDateTime when;
    if (V.typeId() == QMetaType::QDate)
        when = QDateTime(V.toDate(), QTime(0, 0));
    else
        when = V.toDateTime();
    const QDate date = when.date();
    if (!when.isValid() || date.year() < 1 || date.year() > 9999)
        return false;
    // Adding 1 to the Julian day difference puts 1 January of year 1 at day 1, the same count
    // DaysOf uses, so both paths agree.
    Milliseconds = double(date.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1) * MSecsPerDay +
                   when.time().msecsSinceStartOfDay();
    return true;
}

QDateTime FromDateTime(TDateTime Value)
{
    // Taking the floor makes the fraction always the time of day, so 1.25 gives 1899-12-31 06:00.
    const double days = std::floor(Value);
    const auto ms = qint64(std::llround((Value - days) * MSecsPerDay));
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

QString TextOf(const QVariant& V)
{
    if (V.typeId() != QMetaType::QByteArray)
        return V.toString();
    const QByteArray bytes = V.toByteArray();
    // Being stateless, the decoder judges these bytes alone, and hasError reports any invalid
    // sequence in them.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // The C locale with SI units and one decimal gives, for example, "BLOB, 1.2 kB".
    return "BLOB, " + QLocale::c().formattedDataSize(bytes.size(), 1, QLocale::DataSizeSIFormat);
}

QString FromUtf16Le(const std::string& Bytes)
{
    // An odd trailing byte is ignored, and each unit is built from a low byte followed by a high
    // byte.
    QString text(qsizetype(Bytes.size() / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] =
            QChar(char16_t(std::uint8_t(Bytes[std::size_t(2 * i)]) | std::uint8_t(Bytes[std::size_t(2 * i + 1)]) << 8));
    return text;
}

} // namespace Ticksheet
