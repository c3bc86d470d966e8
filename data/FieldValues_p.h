// What the datasets over outside data share: field names from titles, and
// dates read from values. Library use only.
#pragma once

#include "DataPacket.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <string>
#include <string_view>
#include <vector>

namespace Ticksheet {

// The name of the field titled Title in column Column (from 0), beside the
// fields Defs already has: the title, or for a missing or repeated one the
// title with the column's number ("Column 3", "Name 3").
std::string FieldNameFor(std::string Title, int Column, const std::vector<Vcl::TFieldDef>& Defs);

// The field type of values of the meta type Id: 32-bit integers
// ftInteger, the integers that may not fit 32 bits ftLargeint, floating
// point ftFloat, QDate and QDateTime ftDateTime, the rest ftWideString.
Vcl::TFieldType TypeOfMeta(int Id);
// The type that holds values of both: integers widen to 64 bits and then
// to floating point; anything else mixed is text. ftUnknown (no value
// yet) gives way to the other.
Vcl::TFieldType Wider(Vcl::TFieldType A, Vcl::TFieldType B);

// A QDate, a QDateTime or ISO 8601 text as packet milliseconds (see
// SysUtils); false for anything else and outside years 1 to 9999.
bool ToPacketTime(const QVariant& V, double& Milliseconds);
// How a data packet stores values of a field type: 64-bit integers and
// decimals, whose fields are added apart (AddLargeintField,
// AddDecimalField), are not given.
Vcl::TPacketFieldType PacketType(Vcl::TFieldType Type);

// A date of the proleptic Gregorian calendar.
struct TCivilDate {
    int Year, Month, Day;
};
// The day of a date, counted from 1 January of year 1 as day 1, and back.
long DaysOf(TCivilDate Date);
TCivilDate DateOfDay(long Day);

// ISO 8601 text, a date with or without a time ("2024-01-31",
// "2024-01-31T08:30", "2024-01-31 08:30:15.250"), as packet milliseconds;
// false for anything else (a time zone too) and outside years 1 to 9999.
bool IsoToPacketTime(std::string_view Text, double& Milliseconds);
// A TDateTime as Qt's date and time.
QDateTime FromDateTime(Vcl::TDateTime Value);
// Text stored as UTF-16LE, as a string value of a wide string field holds it.
QString FromUtf16Le(const std::string& Bytes);

// The most characters a database text field's display width (its
// column's) counts.
constexpr int MostTextWidth = 40;

// The text a database value shows: a BLOB's when it is valid UTF-8, else
// what it is and its size ("BLOB, 1.2 kB").
QString TextOf(const QVariant& V);

} // namespace Ticksheet
