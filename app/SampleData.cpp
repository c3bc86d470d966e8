/*
 * Builds the sample employee dataset's Data value and its hexadecimal text. EmployeeLayout
 * declares the six fields and standard properties. GeneratedEmployees and EncodeEmployeeTable each
 * start from that layout, add one record per row in field order, then take DataValue.
 * EncodeEmployeeTable splits each line with SplitCsv and converts numbers and dates through Parse
 * and ParseDate, whose EConvertError messages name the table line.
 */
#include "SampleData.h"

#include <charconv>
#include <sstream>
#include <vector>

using namespace Vcl;

namespace {

std::vector<std::string> SplitCsv(const std::string& Line)
{
    std::vector<std::string> cells;
    std::stringstream in(Line);
    std::string cell;
    while (std::getline(in, cell, ','))
        cells.push_back(cell);
    // getline yields nothing after a trailing comma, so "a,b," would give two cells; this adds the
    // empty third one. An empty line gives no cells.
    if (!Line.empty() && Line.back() == ',')
        cells.emplace_back();
    return cells;
}

template <class T> T Parse(const std::string& Text, int LineNo, const char* What)
{
    T value{};
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // Checking end rejects trailing characters: "12x" parses 12 but stops at 'x', so it throws. An
    // empty or signed-with-'+' text fails with an error code.
    if (error != std::errc() || end != Text.data() + Text.size())
        throw EConvertError("Employee table line " + std::to_string(LineNo) + ": '" + Text + "' is not a valid " +
                            What);
    return value;
}

double ParseDate(const std::string& Text, int LineNo)
{
    // Only the length and dash positions are checked here; Parse then rejects non-digits in each
    // part.
    if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-')
        throw EConvertError("Employee table line " + std::to_string(LineNo) + ": '" + Text +
                            "' is not a date of the form YYYY-MM-DD");
    const int year = Parse<int>(Text.substr(0, 4), LineNo, "year");
    const int month = Parse<int>(Text.substr(5, 2), LineNo, "month");
    const int day = Parse<int>(Text.substr(8, 2), LineNo, "day");
    // A failure from PacketDateTime is rethrown with the line number put in front of its message.
    try {
        return PacketDateTime(year, month, day);
    } catch (const EConvertError& e) {
        throw EConvertError("Employee table line " + std::to_string(LineNo) + ": " + e.Message());
    }
}

} // namespace

TPacketBuilder EmployeeLayout()
{
    TPacketBuilder builder;
    builder.AddField("EmpNo", pftInteger);
    builder.AddField("LastName", pftVarString, 20);
    builder.AddField("FirstName", pftVarString, 15);
    builder.AddField("PhoneExt", pftVarString, 4);
    builder.AddField("HireDate", pftDateTime);
    builder.AddField("Salary", pftDouble);
    builder.AddStandardProperties();
    return builder;
}

std::string GeneratedEmployees(int Count)
{
    TPacketBuilder builder = EmployeeLayout();
    using Cell = TPacketBuilder::Cell;
    // For i = 1000, PhoneExt is "0" and the month is 1 + 1000 % 12 = 5.
    for (int i = 1; i <= Count; ++i)
        builder.AddRecord({Cell(std::int32_t(i)), Cell("Last" + std::to_string(i)), Cell("First" + std::to_string(i)),
                           i % 7 == 0 ? Cell() : Cell(std::to_string(i % 1000)),
                           Cell(PacketDateTime(1990, 1 + i % 12, 1)), Cell(1000.0 * i + 0.25)});
    return builder.DataValue();
}

std::string EncodeEmployeeTable(std::istream& Table)
{
    TPacketBuilder builder = EmployeeLayout();

    std::string line;
    bool header = true;
    // lineNo counts every line read, including comments and the header, so errors point at the
    // source's own line.
    for (int lineNo = 1; std::getline(Table, line); ++lineNo) {
        if (line.empty() || line[0] == '#')
            continue;
        if (header) {
            header = false;
            continue;
        }
        const std::vector<std::string> c = SplitCsv(line);
        if (c.size() != 6)
            throw EConvertError("Employee table line " + std::to_string(lineNo) + " has " + std::to_string(c.size()) +
                                " values, not 6");
        using Cell = TPacketBuilder::Cell;
        builder.AddRecord({Cell(Parse<std::int32_t>(c[0], lineNo, "EmpNo")), Cell(c[1]), Cell(c[2]),
                           c[3].empty() ? Cell() : Cell(c[3]), Cell(ParseDate(c[4], lineNo)),
                           Cell(Parse<double>(c[5], lineNo, "Salary"))});
    }
    return builder.DataValue();
}

std::string BinaryToText(std::string_view Bytes, const std::string& Indent)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "{";
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        // A new indented line starts every 32 bytes, which is 64 digits. Empty Bytes gives "{}".
        if (i % 32 == 0)
            text += "\n" + Indent;
        // Writes the high nibble, then the low one: byte 167 becomes "A7".
        text += digits[std::uint8_t(Bytes[i]) >> 4];
        text += digits[std::uint8_t(Bytes[i]) & 15];
    }
    return text + "}";
}
