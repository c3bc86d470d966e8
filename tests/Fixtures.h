// Small datasets and helpers shared by the tests.
#pragma once

#include "DBClient.h"
#include "SampleData.h"

#include <memory>
#include <string>
#include <vector>

using namespace Vcl;

// The committed Data value of the main form's description.
std::string CommittedSampleData();

// An open dataset owned by Owner (may be null) holding Data.
TClientDataSet* OpenDataSet(TComponent* Owner, const std::string& Data, const std::string& Name = "ClientDataSet1");

// The EmpNo of the current record.
int CurrentEmpNo(TDataSet& DataSet);

// A dataset that raises on the k-th call of one of its cursor operations.
class TFaultyDataSet : public TClientDataSet {
public:
    enum TFault { fNone, fNext, fGotoBookmark, fBookmark, fFieldData };
    using TClientDataSet::TClientDataSet;

    // Arms the fault: the At-th call (from 1) of Fault raises.
    void Arm(TFault Fault, int At)
    {
        FFault = Fault;
        FAt = At;
        FCalls = 0;
    }

    void Next() override;
    void GotoBookmark(TBookmark Value) override;
    TBookmark Bookmark() const override;

protected:
    TFieldData InternalFieldData(int Index, int FieldIndex) const override;

private:
    void Count(TFault Which) const;

    TFault FFault = fNone;
    int FAt = 0;
    mutable int FCalls = 0;
};
