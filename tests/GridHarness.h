// A shown form holding a data grid over a dataset, and real input for it.
#pragma once

#include "DBClient.h"
#include "DBGrids.h"
#include "Fixtures.h"
#include "Forms.h"
#include "GuiHelpers.h"

#include <QTest>

#include <functional>
#include <string>
#include <vector>

using namespace Vcl;

constexpr TDBGridOptions DemoOptions = TDBGridOptions(dgTitles) | dgIndicator | dgColumnResize | dgColLines |
                                       dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit | dgMultiSelect;

// Helpers over a shown form with a data grid and its dataset.
template <class TGrid> struct TGridView {
    TForm* Form = nullptr;
    TClientDataSet* DataSet = nullptr;
    TGrid* Grid = nullptr;

    QWidget* W() const { return Grid->Widget(); }

    // The position (from 0) of the record with that EmpNo.
    int Index(int EmpNo) const
    {
        TDisableControlsGuard quiet(*DataSet); // the grid's window stays where it is
        TField* f = DataSet->FieldByName("EmpNo");
        const TBookmark saved = DataSet->Bookmark();
        int index = -1;
        for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
            if (f->AsInteger() == EmpNo) {
                index = DataSet->RecNo() - 1;
                break;
            }
        if (!saved.IsNull())
            DataSet->GotoBookmark(saved);
        return index;
    }

    // The grid row showing the record with that EmpNo.
    int RowOf(int EmpNo) const { return Grid->TitleOffset() + Index(EmpNo) - Grid->DataLink()->FirstRecord(); }
    QPoint At(int EmpNo, int Col = 1) const { return CellCenter(*Grid, Col, RowOf(EmpNo)); }

    void GoTo(int EmpNo)
    {
        DataSet->First();
        DataSet->MoveBy(Index(EmpNo));
    }

    // Selects the records by program, then makes Current the current record.
    void Select(const std::vector<int>& EmpNos, int Current)
    {
        for (int e : EmpNos) {
            GoTo(e);
            Grid->SelectedRows()->SetCurrentRowSelected(true);
        }
        GoTo(Current);
    }

    std::vector<int> Selected() const
    {
        std::vector<int> result;
        TDisableControlsGuard quiet(*DataSet); // the grid's window stays where it is
        TBookmarkList& list = *Grid->SelectedRows();
        const TBookmark saved = DataSet->Bookmark();
        for (int i = 0; i < list.Count(); ++i) {
            DataSet->GotoBookmark(list.Items(i));
            result.push_back(CurrentEmpNo(*DataSet));
        }
        if (!saved.IsNull())
            DataSet->GotoBookmark(saved);
        return result;
    }

    int Current() const { return CurrentEmpNo(*DataSet); }

    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowExposed(Form->Widget()))
            throw Exception("the test window was not shown");
        Grid->Widget()->repaint();
    }
};

// A test form of its own holding a grid over the given data.
template <class TGrid> struct TGridHarness : TGridView<TGrid> {
    TForm OwnForm{nullptr};

    // VisibleRows > 0 sizes the grid to show exactly that many data rows;
    // MakeDataSet creates the (closed) dataset when given.
    explicit TGridHarness(const std::string& Data, TDBGridOptions Options = DemoOptions, int VisibleRows = 0,
                          const std::function<TClientDataSet*(TComponent*)>& MakeDataSet = nullptr)
    {
        this->Form = &OwnForm;
        OwnForm.SetBounds(0, 0, 640 + TForm::FrameWidth, 480 + TForm::FrameHeight);
        if (MakeDataSet) {
            this->DataSet = MakeDataSet(&OwnForm);
            this->DataSet->SetData(Data);
            this->DataSet->Open();
        } else {
            this->DataSet = OpenDataSet(&OwnForm, Data);
        }
        auto* source = new TDataSource(&OwnForm);
        source->SetDataSet(this->DataSet);
        this->Grid = new TGrid(&OwnForm);
        this->Grid->SetParent(&OwnForm);
        this->Grid->SetOptions(Options);
        this->Grid->SetDataSource(source);
        this->Grid->SetBounds(0, 0, 640, 480);
        if (VisibleRows > 0) {
            const int line = (Options & dgRowLines) ? 1 : 0;
            const int title = (Options & dgTitles) ? this->Grid->RowHeights(0) + line : 0;
            this->Grid->SetHeight(title + VisibleRows * (this->Grid->DefaultRowHeight() + line) + 2);
        }
        this->Show();
    }
};

// One step of a gesture sequence, sent to a harness.
template <class TGrid> struct TGesture {
    std::string Name;
    std::function<void(TGridView<TGrid>&)> Send;
};

template <class TGrid>
TGesture<TGrid> PressRow(int EmpNo, int Col = 1, Qt::MouseButton B = Qt::LeftButton, Qt::KeyboardModifiers M = {})
{
    return {"press " + std::to_string(EmpNo), [=](TGridView<TGrid>& H) { Click(H.W(), H.At(EmpNo, Col), B, M); }};
}

template <class TGrid> TGesture<TGrid> DoubleRow(int EmpNo, int Col = 1, Qt::MouseButton B = Qt::LeftButton)
{
    return {"double " + std::to_string(EmpNo), [=](TGridView<TGrid>& H) { DoubleClick(H.W(), H.At(EmpNo, Col), B); }};
}

template <class TGrid> TGesture<TGrid> PressKey(int K, Qt::KeyboardModifiers M = {})
{
    return {"key " + std::to_string(K), [=](TGridView<TGrid>& H) { Key(H.W(), K, M); }};
}

template <class TGrid> TGesture<TGrid> PressCell(int Col, int Row, Qt::MouseButton B = Qt::LeftButton)
{
    return {"cell", [=](TGridView<TGrid>& H) { Click(H.W(), CellCenter(*H.Grid, Col, Row), B); }};
}

// Ctrl+Delete, answering the confirmation with OK.
template <class TGrid> TGesture<TGrid> DeleteConfirmed()
{
    return {"ctrl+delete",
            [](TGridView<TGrid>& H) { AnswerBoxes([&] { Key(H.W(), Qt::Key_Delete, Qt::ControlModifier); }); }};
}

// The dataset closed and opened again by program code.
template <class TGrid> TGesture<TGrid> Reopen()
{
    return {"reopen", [](TGridView<TGrid>& H) {
                H.DataSet->Close();
                H.DataSet->Open();
            }};
}

// The selection cleared to the current row by program code.
template <class TGrid> TGesture<TGrid> OnlyCurrentByProgram()
{
    return {"program", [](TGridView<TGrid>& H) {
                H.Grid->SelectedRows()->Clear();
                H.Grid->SelectedRows()->SetCurrentRowSelected(true);
            }};
}
