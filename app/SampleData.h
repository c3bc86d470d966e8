// The sample employee table: from its readable source to the dataset's
// Data value, and the hexadecimal text a form description carries it in.
#pragma once

#include <istream>
#include <string>
#include <string_view>

// Encodes the comma-separated table (EmpNo, LastName, FirstName, PhoneExt,
// HireDate as YYYY-MM-DD, Salary; '#' lines are comments, the first other
// line names the columns, an empty PhoneExt is null) as a Data value.
std::string EncodeEmployeeTable(std::istream& Table);

// A binary value as a form description writes it: hexadecimal digits
// between braces, Indent-ed lines of 64 digits.
std::string BinaryToText(std::string_view Bytes, const std::string& Indent);
