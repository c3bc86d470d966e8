// Encodes the sample employee table and writes the Data value into the
// main form's description, in place of the one there.
//
//   encode_employees app/employees.csv app/Unit1.dfm
#include "SampleData.h"
#include "SysUtils.h"

#include <fstream>
#include <iostream>
#include <sstream>

using namespace Vcl;

// Encodes a CSV table with EncodeEmployeeTable and puts its text form in place of the first Data =
// {...} block of a form file. The whole form is read before the same path is rewritten, since
// opening it for output empties it. Failures are thrown as Exception and end with exit code 1; a
// wrong argument count exits with 2.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: encode_employees TABLE.csv FORM.dfm\n";
        return 2;
    }
    try {
        std::ifstream table(argv[1]);
        if (!table)
            throw Exception(std::string("Cannot open ") + argv[1]);
        const std::string value = EncodeEmployeeTable(table);

        std::ifstream formIn(argv[2]);
        if (!formIn)
            throw Exception(std::string("Cannot open ") + argv[2]);
        std::stringstream buffer;
        buffer << formIn.rdbuf();
        std::string form = buffer.str();

        const std::string key = "Data = {";
        const auto start = form.find(key);
        const auto end = start == std::string::npos ? start : form.find('}', start);
        if (end == std::string::npos)
            throw Exception(std::string(argv[2]) + " has no Data = {...} value to replace");
        // With the key on the first line, rfind gives npos and npos + 1 wraps to 0.
        const auto lineStart = form.rfind('\n', start) + 1;
        // A line starting with four spaces before the key gives an indent of six spaces.
        const std::string indent = form.substr(lineStart, start - lineStart) + "  ";
        form.replace(start, end + 1 - start, "Data = " + BinaryToText(value, indent));

        std::ofstream(argv[2]) << form;
        std::cout << "wrote " << value.size() << " bytes of Data to " << argv[2] << "\n";
    } catch (const Exception& e) {
        std::cerr << "encode_employees: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}
