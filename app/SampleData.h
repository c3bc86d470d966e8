// The sample employee table: from its readable source to the dataset's
// Data value, and the hexadecimal text a form description carries it in.
#pragma once

#include "DataPacket.h"

#include <istream>
#include <string>
#include <string_view>

// A packet builder with the sample's six fields and dataset properties.
Vcl::TPacketBuilder EmployeeLayout();

// Encodes the comma-separated table (EmpNo, LastName, FirstName, PhoneExt,
// HireDate as YYYY-MM-DD, Salary; '#' lines are comments, the first other
// line names the columns, an empty PhoneExt is null) as a Data value.
std::string EncodeEmployeeTable(std::istream& Table);

// A Data value of Count made-up records of the sample's shape, for tests
// and benchmarks: EmpNo i, LastName "Last<i>", FirstName "First<i>",
// PhoneExt null for every seventh record, HireDate 1 (1 + i mod 12) 1990,
// Salary 1000 i + 0.25.
std::string GeneratedEmployees(int Count);

// A binary value as a form description writes it: hexadecimal digits
// between braces, Indent-ed lines of 64 digits.
std::string BinaryToText(std::string_view Bytes, const std::string& Indent);
