// The sum, mean, minimum and maximum of a numeric field over records, as
// the viewer's status bar shows them. Library use only.
#pragma once

#include "DB.h"

#include <string>

namespace Ticksheet {

// Gathers a numeric field's present values one record at a time. Integers
// (ftInteger, ftLargeint) and decimals (ftFMTBcd) are summed exactly, in
// 128 bits, which no sum of 2^31 values of 64 bits can overflow; floats are
// summed as doubles. Null values are left out.
class TFieldStatistics {
public:
    // The digits the mean of integers and decimals has past the field's scale.
    static constexpr int MeanExtraDigits = 4;

    // Whether fields of Type have statistics.
    static bool IsNumeric(Vcl::TFieldType Type);

    // Raises EDatabaseError for a field that is not numeric.
    explicit TFieldStatistics(const Vcl::TField& Field);
    // Adds the field's value in its dataset's active record.
    void Add();
    // Adds the figures of Count present values that a database worked out:
    // for integers and decimals their exact sum, least and greatest value
    // (scaled as the field stores them), for floats the same as doubles.
    void AddFigures(int Count, __int128 Sum, std::int64_t Low, std::int64_t High);
    void AddFigures(int Count, double Sum, double Low, double High);
    // The values added, Null left out.
    int Count() const { return FCount; }

    // Texts of the figures, "" while no value is added: integers as
    // integers, decimals with every digit of the field's scale, floats as
    // FloatToStr; decimals have the user's decimal separator. The mean of
    // integers and decimals is rounded half away from zero at the scale
    // plus MeanExtraDigits digits, and its zeros past the scale dropped
    // ("2.5", "4", "10.50", "3.333333" at scale 2).
    std::string Sum() const;
    std::string Mean() const;
    std::string Min() const;
    std::string Max() const;

private:
    // An exact figure (integers and decimals: scaled by 10^scale) as text.
    std::string Exact(__int128 Scaled) const;

    const Vcl::TField& FField;
    bool FExact;
    int FCount = 0;
    __int128 FSum = 0;
    std::int64_t FLow = 0, FHigh = 0; // exact values, scaled
    double FFloatSum = 0, FFloatLow = 0, FFloatHigh = 0;
};

} // namespace Ticksheet
