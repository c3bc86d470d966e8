/*
 * Reads the sample data committed in the main form's description and opens datasets over it.
 * TFaultyDataSet routes each overridden cursor operation through Count before the base call, so an
 * armed operation throws exactly once, on its At-th call.
 */
#include "Fixtures.h"

#include <fstream>
#include <sstream>

using namespace Vcl;

std::string CommittedSampleData()
{
    std::ifstream in(TICKSHEET_SOURCE_DIR "/app/Unit1.dfm");
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string form = buffer.str();
    const auto start = form.find("Data = {");
    const auto end = form.find('}', start);
    std::string bytes;
    std::string digits;
    // The scan starts just past the 8 characters of "Data = {", and anything that is not a hex
    // digit, such as line breaks, is skipped.
    for (auto i = start + 8; i < end; ++i)
        if (std::isxdigit(static_cast<unsigned char>(form[i])))
            digits += form[i];
    // Digits are taken in pairs, so an odd trailing digit is dropped.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

TClientDataSet* OpenDataSet(TComponent* Owner, const std::string& Data, const std::string& Name)
{
    auto* ds = new TClientDataSet(Owner);
    ds->SetName(Name);
    ds->SetData(Data);
    ds->Open();
    return ds;
}

int CurrentEmpNo(TDataSet& DataSet)
{
    return DataSet.FieldByName("EmpNo")->AsInteger();
}

void TFaultyDataSet::Count(TFault Which) const
{
    // Only calls of the armed operation are counted. With At 3, the third call throws and the
    // fourth and later pass.
    if (FFault == Which && ++FCalls == FAt)
        throw EDatabaseError("Injected fault on call " + std::to_string(FAt));
}

void TFaultyDataSet::Next()
{
    Count(fNext);
    TClientDataSet::Next();
}

void TFaultyDataSet::GotoBookmark(TBookmark Value)
{
    Count(fGotoBookmark);
    TClientDataSet::GotoBookmark(Value);
}

TBookmark TFaultyDataSet::Bookmark() const
{
    Count(fBookmark);
    return TClientDataSet::Bookmark();
}

TFieldData TFaultyDataSet::InternalFieldData(int Index, int FieldIndex) const
{
    Count(fFieldData);
    return TClientDataSet::InternalFieldData(Index, FieldIndex);
}
