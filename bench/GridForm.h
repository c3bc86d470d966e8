// A shown form filled by a check-box grid over generated records.
#pragma once

#include "DBClient.h"
#include "Forms.h"
#include "SampleData.h"
#include "Ticksheet.h"

#include <QTest>

#include <stdexcept>

using namespace Vcl;

struct TGridForm {
    TForm Form{nullptr};
    TClientDataSet* DataSet = new TClientDataSet(&Form);
    TDataSource* Source = new TDataSource(&Form);
    Ticksheet::TTicksheet* Grid = new Ticksheet::TTicksheet(&Form);

    // A grid of Width x Height pixels over Count records, with the demo's options.
    TGridForm(int Count, int Width, int Height)
    {
        Form.SetBounds(0, 0, Width + TForm::FrameWidth, Height + TForm::FrameHeight);
        DataSet->SetData(GeneratedEmployees(Count));
        DataSet->Open();
        Source->SetDataSet(DataSet);
        Grid->SetParent(&Form);
        Grid->SetOptions(TDBGridOptions(dgTitles) | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                         dgConfirmDelete | dgCancelOnExit | dgMultiSelect);
        Grid->SetDataSource(Source);
        Grid->SetAlign(alClient);
        Form.Show();
        if (!QTest::qWaitForWindowExposed(Form.Widget()))
            throw std::runtime_error("the benchmark's window was not shown");
        Grid->Widget()->repaint();
    }
};
