// The committed sample data: its bytes, its records and its source table.
#include "SampleData.h"
#include "DBClient.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Vcl;

TEST(SampleData, CommittedValueHasTheQuotedSizes)
{
    const std::string value = CommittedSampleData();
    EXPECT_EQ(value.size(), 1933u);
    // The value is 4 bytes longer than the packet taken from it: 1933 against 1929.
    EXPECT_EQ(PacketFromDataValue(value).size(), 1929u);
    const std::string packet = PacketFromDataValue(value);
    // Bytes 22 and 23 form a low-byte-first 16-bit number, so 219 means byte 22 is 219 and byte 23
    // is 0.
    EXPECT_EQ(std::uint8_t(packet[22]) | std::uint8_t(packet[23]) << 8, 219); // header size
    EXPECT_EQ(std::uint8_t(packet[18]), 3);                                   // header word
}

TEST(SampleData, DecodesToTheFortyTwoEmployees)
{
    TComponent owner(nullptr);
    TClientDataSet* ds = OpenDataSet(&owner, CommittedSampleData());
    std::vector<int> empNos, nullPhones;
    double sum = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const int empNo = CurrentEmpNo(*ds);
        empNos.push_back(empNo);
        if (ds->FieldByName("PhoneExt")->IsNull())
            nullPhones.push_back(empNo);
        sum += ds->FieldByName("Salary")->AsFloat();
    }
    EXPECT_EQ(empNos, (std::vector<int>{2,   4,   5,   8,   9,   11,  12,  14,  15,  20,  24,  28,  29,  34,
                                        36,  37,  44,  45,  46,  52,  61,  65,  71,  72,  83,  85,  94,  105,
                                        107, 109, 110, 113, 114, 118, 121, 127, 134, 136, 138, 141, 144, 145}));
    EXPECT_EQ(nullPhones, (std::vector<int>{72, 134, 141}));
    // The total is compared as FloatToStr's text, so the printed digits are pinned rather than a
    // binary double.
    EXPECT_EQ(FloatToStr(sum), "1386202.2925");

    struct Row {
        int RecNo;
        const char* PhoneExt;
        double HireDate; // TDateTime
        double Salary;
    };
    // Records are reached by their 1-based position: First, then MoveBy(RecNo - 1). Records 6 and
    // 18 have salaries 33292.9375 and 33292.94, which only exact comparison tells apart.
    for (const Row& r : {Row{1, "250", 32505, 40000}, Row{6, "34", 32890, 33292.9375}, Row{18, "209", 33451, 33292.94},
                         Row{42, "221", 34456, 32000}}) {
        ds->First();
        ds->MoveBy(r.RecNo - 1);
        EXPECT_EQ(ds->FieldByName("PhoneExt")->AsString(), r.PhoneExt) << r.RecNo;
        EXPECT_EQ(ds->FieldByName("HireDate")->AsDateTime(), r.HireDate) << r.RecNo;
        EXPECT_EQ(ds->FieldByName("Salary")->AsFloat(), r.Salary) << r.RecNo;
    }
}

TEST(SampleData, SourceTableEncodesToTheCommittedBytes)
{
    // TICKSHEET_SOURCE_DIR must expand to a string literal, since it is joined to the path by
    // literal concatenation.
    std::ifstream table(TICKSHEET_SOURCE_DIR "/app/employees.csv");
    ASSERT_TRUE(table);
    // The source table must encode to the committed value byte for byte.
    EXPECT_EQ(EncodeEmployeeTable(table), CommittedSampleData());
}

TEST(SampleData, ATableTheFormCannotHoldIsRefused)
{
    // An encode that returns counts as a failure, and a refusal must name the LastName column.
    for (const std::size_t length : {21u, 256u, 300u}) {
        std::istringstream table("EmpNo,LastName,FirstName,PhoneExt,HireDate,Salary\n2," + std::string(length, 'N') +
                                 ",Ann,250,1988-12-28,40000\n");
        try {
            EncodeEmployeeTable(table);
            ADD_FAILURE() << "a last name of " << length << " characters was encoded";
        } catch (const EDBClient& e) {
            EXPECT_NE(e.Message().find("LastName"), std::string::npos) << e.Message();
        }
    }
}

TEST(SampleData, ADateThatDoesNotExistNamesItsLine)
{
    // Month 0, month 13, 30 February, 29 February 1900 (a century year not divisible by 400, so
    // not a leap year) and day 0.
    for (const char* date : {"1988-00-28", "1988-13-28", "1988-02-30", "1900-02-29", "1988-12-00"}) {
        std::istringstream table(std::string("EmpNo,LastName,FirstName,PhoneExt,HireDate,Salary\n"
                                             "2,Nelson,Roberto,250,1988-12-28,40000\n"
                                             "4,Young,Bruce,233,") +
                                 date + ",55500\n");
        try {
            EncodeEmployeeTable(table);
            ADD_FAILURE() << date << " was encoded";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message().rfind("Employee table line 3: ", 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find("is not a valid date"), std::string::npos) << e.Message();
        }
    }
    // 2000 is divisible by 400, so 29 February exists and lies one MSecsPerDay after the 28th.
    EXPECT_EQ(PacketDateTime(2000, 2, 29) - PacketDateTime(2000, 2, 28), MSecsPerDay); // a leap day is a day
    EXPECT_THROW(PacketDateTime(0, 1, 1), EConvertError);
}
