#include "SysUtils.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>

char DecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? char(point[0].unicode()) : '.';
}

std::string FloatToStr(double Value)
{
    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";

    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", Value);
    std::string text(buffer);

    // printf writes "1E+20" and "1E-05"; the general format writes "1E20" and "1E-5".
    if (const auto e = text.find('E'); e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        const int exponent = std::atoi(text.c_str() + e + 1);
        text = mantissa + "E" + std::to_string(exponent);
    }
    if (const auto dot = text.find('.'); dot != std::string::npos)
        text[dot] = DecimalSeparator();
    return text;
}
