// The main window: the employees in a check-box grid above the
// "Get Salary Sum" button.
#pragma once

#include "DBClient.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "Ticksheet.h"

namespace Unit1 {

// The unit sees its platform; TDBGrid is the check-box grid.
using namespace Vcl;
using Ticksheet::TDBGrid;

class TForm1 : public TForm {
    Q_OBJECT
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(TClientDataSet* ClientDataSet1 MEMBER ClientDataSet1)
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)

public:
    Q_INVOKABLE explicit TForm1(TComponent* AOwner) : TForm(AOwner) {}

    TDBGrid* DBGrid1 = nullptr;
    TClientDataSet* ClientDataSet1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TPanel* Panel1 = nullptr;
    TButton* Button1 = nullptr;

    // Shows the total Salary of the selected rows.
    Q_INVOKABLE void Button1Click(TObject* Sender);
};

extern TForm1* Form1;

} // namespace Unit1
