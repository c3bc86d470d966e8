// Forms the tests build from descriptions.
#pragma once

#include "DBClient.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "Ticksheet.h"

using namespace Vcl;

// A form with a panel, a button and a dataset, and a click handler.
class TTestForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)

public:
    Q_INVOKABLE explicit TTestForm(TComponent* AOwner) : TForm(AOwner) {}

    TPanel* Panel1 = nullptr;
    TButton* Button1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    int Clicks = 0;

    Q_INVOKABLE void Button1Click(TObject* Sender)
    {
        (void)Sender;
        ++Clicks;
    }
};

// A form with a check-box grid and a selection handler.
class TTickForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(Ticksheet::TDBGrid* DBGrid1 MEMBER DBGrid1)

public:
    Q_INVOKABLE explicit TTickForm(TComponent* AOwner) : TForm(AOwner) {}

    Ticksheet::TDBGrid* DBGrid1 = nullptr;
    int Changes = 0;

    Q_INVOKABLE void DBGrid1SelectionChange(TObject* Sender)
    {
        (void)Sender;
        ++Changes;
    }
};

// Forms whose descriptions, in the tests' resources, cannot be read.
class TBrokenForm : public TForm {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TBrokenForm(TComponent* AOwner) : TForm(AOwner) {}
};

class TBadPacketForm : public TForm {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TBadPacketForm(TComponent* AOwner) : TForm(AOwner) {}
};
