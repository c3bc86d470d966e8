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

bool ToPacketTime(const QVariant& V, double& Milliseconds)
{
    QDateTime when;
    if (V.typeId() == QMetaType::QDate)
        when = QDateTime(V.toDate(), QTime(0, 0));
    else if (V.typeId() == QMetaType::QString)
        when = QDateTime::fromString(V.toString(), Qt::ISODateWithMs);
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
