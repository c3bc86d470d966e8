/*
 * Gathers the count, sum, least and greatest value of a numeric field, and formats them and the
 * mean as text. Whether the figures are exact is decided once, at construction: every numeric type
 * but ftFloat is kept as scaled integers in FSum, FLow and FHigh, and ftFloat is kept in the
 * double members. Add reads one record's raw value, and AddFigures merges totals worked out
 * elsewhere. Both update the shared FCount, and FCount being zero tells the first value that it
 * seeds the low and high. The text getters give "" until something is counted.
 */
#include "FieldStatistics.h"

#include <algorithm>

namespace Ticksheet {

using namespace Vcl;

bool TFieldStatistics::IsNumeric(TFieldType Type)
{
    return Type == ftInteger || Type == ftLargeint || Type == ftFMTBcd || Type == ftFloat;
}

// The check below rejects a non-numeric field before any record is read.
TFieldStatistics::TFieldStatistics(const TField& Field) : FField(Field), FExact(Field.DataType() != ftFloat)
{
    if (!IsNumeric(Field.DataType()))
        throw EDatabaseError("Field '" + Field.FieldName() + "' holds no numbers to sum");
}

void TFieldStatistics::Add()
{
    const TFieldData d = FField.DataSet()->FieldData(FField.Index());
    // A Null value has no data; it is neither counted nor does it touch the figures.
    if (!d.Data)
        return;
    if (FExact) {
        // A decimal's stored integer is its value scaled, as the figures are.
        const std::int64_t v = FField.DataType() == ftInteger ? d.As<std::int32_t>() : d.As<std::int64_t>();
        FSum += v;
        // Without the FCount test the initial 0 would take part: values 5 and 7 would give a low
        // of 0 instead of 5.
        FLow = FCount ? std::min(FLow, v) : v;
        FHigh = FCount ? std::max(FHigh, v) : v;
    } else {
        const double v = d.As<double>();
        FFloatSum += v;
        FFloatLow = FCount ? std::min(FFloatLow, v) : v;
        FFloatHigh = FCount ? std::max(FFloatHigh, v) : v;
    }
    ++FCount;
}

void TFieldStatistics::AddFigures(int Count, __int128 Sum, std::int64_t Low, std::int64_t High)
{
    // An empty batch returns early, so its meaningless Low and High never seed the figures.
    if (Count == 0)
        return;
    FSum += Sum;
    FLow = FCount ? std::min(FLow, Low) : Low;
    FHigh = FCount ? std::max(FHigh, High) : High;
    FCount += Count;
}

void TFieldStatistics::AddFigures(int Count, double Sum, double Low, double High)
{
    if (Count == 0)
        return;
    FFloatSum += Sum;
    FFloatLow = FCount ? std::min(FFloatLow, Low) : Low;
    FFloatHigh = FCount ? std::max(FFloatHigh, High) : High;
    FCount += Count;
}

std::string TFieldStatistics::Exact(__int128 Scaled) const
{
    return DecimalToText(Scaled, FField.Scale(), DecimalSeparator());
}

std::string TFieldStatistics::Sum() const
{
    return !FCount ? std::string() : FExact ? Exact(FSum) : FloatToStr(FFloatSum);
}

std::string TFieldStatistics::Min() const
{
    return !FCount ? std::string() : FExact ? Exact(FLow) : FloatToStr(FFloatLow);
}

std::string TFieldStatistics::Max() const
{
    return !FCount ? std::string() : FExact ? Exact(FHigh) : FloatToStr(FFloatHigh);
}

std::string TFieldStatistics::Mean() const
{
    if (!FCount)
        return {};
    if (!FExact)
        return FloatToStr(FFloatSum / FCount);
    // The sum with MeanExtraDigits more digits, divided with the remainder
    // rounding half away from zero. The sum is below 2^94, so its
    // 10,000-fold stays well inside 128 bits.
    const __int128 wider = FSum * PowerOfTen(MeanExtraDigits);
    // Integer division truncates toward zero, and the remainder decides the rounding. For example,
    // at scale 0 the values 1, 1 and 2 sum to 4; wider is 40000, mean 13333 and rest 1, and 2 < 3
    // keeps it, giving "1.3333".
    __int128 mean = wider / FCount;
    const __int128 rest = wider % FCount;
    if (2 * (rest < 0 ? -rest : rest) >= FCount)
        mean += wider < 0 ? -1 : 1;
    std::string text = DecimalToText(mean, FField.Scale() + MeanExtraDigits, DecimalSeparator());
    // Zeros past the scale say nothing; the separator goes with the last of them at scale 0.
    for (int d = 0; d < MeanExtraDigits && text.back() == '0'; ++d)
        text.pop_back();
    // The separator is the user's, so it is recognised as any non-digit. The values 3 and 5 give
    // 40000, then "4.0000", then "4." and finally "4".
    if (FField.Scale() == 0 && (text.back() < '0' || text.back() > '9'))
        text.pop_back();
    return text;
}

} // namespace Ticksheet
