#include "FieldValues_p.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace Ticksheet {

using namespace Vcl;

std::string FieldNameFor(std::string Title, int Column, const std::vector<TFieldDef>& Defs)
{
    const auto taken = [&](const std::string& N) {
        return std::any_of(Defs.begin(), Defs.end(), [&](const TFieldDef& D) { return SameText(D.Name, N); });
    };
    if (!Title.empty() && !taken(Title))
        return Title;
    // The column's number, and more numbers while that too is taken.
    std::string name = Title + (Title.empty() ? "Column " : " ") + std::to_string(Column + 1);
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
    const auto rank = [](TFieldType T) { return T == ftInteger ? 1 : T == ftLargeint ? 2 : T == ftFloat ? 3 : 0; };
    if (rank(A) && rank(B))
        return rank(A) > rank(B) ? A : B;
    return ftWideString;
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
                for (++at; at < Text.size() && Text[at] >= '0' && Text[at] <= '9'; ++at, ++digits)
                    if (digits < 3)
                        ms = ms * 10 + (Text[at] - '0');
                if (digits == 0)
                    return false;
                for (; digits < 3; ++digits)
                    ms *= 10;
            }
        }
        if (at != Text.size() || hour > 23 || minute > 59 || second > 59)
            return false;
    }
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1)
        return false;
    Milliseconds = double(date.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1) * MSecsPerDay +
                   ((hour * 60 + minute) * 60 + second) * 1000.0 + ms;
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
    Milliseconds = double(date.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1) * MSecsPerDay +
                   when.time().msecsSinceStartOfDay();
    return true;
}

QDateTime FromDateTime(TDateTime Value)
{
    const double days = std::floor(Value);
    const auto ms = qint64(std::llround((Value - days) * MSecsPerDay));
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

} // namespace Ticksheet
