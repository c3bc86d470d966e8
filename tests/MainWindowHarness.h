// The demo's main window as the program builds it, shown, with helpers to
// read its header box and press its button.
#pragma once

#include "GridHarness.h"
#include "Unit1.h"

enum THeaderState { hsUnchecked, hsChecked, hsGrayed };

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

    // The header box as it stands on the grid's back buffer, sampled inside
    // the box and at the tick's first column.
    THeaderState Header() const
    {
        const QImage& image = Grid->Buffer();
        const int top = Grid->RowHeights(0) / 2 - 7;
        const QRgb inside = image.pixel(5 + 3, top + 3);
        const QRgb tick = image.pixel(5 + 3, top + 5);
        if (inside == ColorToQColor(clBtnFace).rgb())
            return hsGrayed;
        return tick == ColorToQColor(clWindowText).rgb() ? hsChecked : hsUnchecked;
    }

    // Clicks the button as a person would; returns the boxes it showed.
    std::vector<TShownBox> ClickButton()
    {
        QWidget* button = Window.Button1->Widget();
        return AnswerBoxes([&] { Click(button, button->rect().center()); });
    }
};
