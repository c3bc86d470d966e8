// The demo's main window as the program builds it, shown, with helpers to
// read its header box and press its button.
#pragma once

#include "BoxReader.h"
#include "GridHarness.h"
#include "Unit1.h"

using namespace Vcl;

struct TMainWindow : TGridView<Ticksheet::TDBGrid> {
    Unit1::TForm1 Window{nullptr};

    TMainWindow()
    {
        Window.ReadDescription();
        Form = &Window;
        DataSet = Window.ClientDataSet1;
        Grid = Window.DBGrid1;
        Show();
    }

    // The header box as it stands on the grid's back buffer.
    TBox Header() const { return HeaderBox(*Grid); }

    // Clicks the button as a person would; returns the boxes it showed.
    std::vector<TShownBox> ClickButton()
    {
        QWidget* button = Window.Button1->Widget();
        return AnswerBoxes([&] { Click(button, button->rect().center()); });
    }
};
