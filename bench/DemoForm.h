// The demo's main window over generated records, shown, driven as a user
// would: a release over the header box, the "Get Salary Sum" button's
// handler with its message box answered at once, a press on a row's box.
#pragma once

#include "SampleData.h"
#include "Unit1.h"
#include "Windows_p.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <stdexcept>
#include <string>

using namespace Vcl;

class TDemo {
public:
    // A grid of Width x Height pixels (the form's own size when 0) over
    // Count generated records.
    explicit TDemo(int Count, int Width = 0, int Height = 0) : FCount(Count)
    {
        FForm.ReadDescription();
        FForm.ClientDataSet1->SetData(GeneratedEmployees(Count));
        if (Width > 0)
            FForm.SetBounds(0, 0, Width + TForm::FrameWidth, Height + FForm.Panel1->Height() + TForm::FrameHeight);
        FForm.Show();
        if (!QTest::qWaitForWindowExposed(FForm.Widget()))
            throw std::runtime_error("the benchmark's window was not shown");
        double sum = 0;
        for (int i = 1; i <= Count; ++i)
            sum += 1000.0 * i + 0.25; // the generated salaries, in the selection's order
        FAllSelected = "Salary = " + FloatToStr(sum);
    }

    // From now on message boxes are not shown: LastMessage gets their text.
    static void AnswerMessageBoxes()
    {
        SetMessageBoxAnswer([](const std::string& Text, const std::string&, UINT) {
            LastMessage() = Text;
            return IDOK;
        });
    }
    static std::string& LastMessage()
    {
        static std::string text;
        return text;
    }

    Unit1::TForm1& Form() { return FForm; }

    // Empties the selection and lets the grid repaint.
    void Unselect()
    {
        FForm.DBGrid1->SelectedRows()->Clear();
        QApplication::processEvents();
    }

    // A left button's release over the header box.
    void ReleaseOverHeader() { Send(QEvent::MouseButtonRelease, 0); }
    // A left press and release on the box of the grid row Row.
    void ClickRowBox(int Row)
    {
        Send(QEvent::MouseButtonPress, Row);
        Send(QEvent::MouseButtonRelease, Row);
    }
    void ClickSum() { FForm.Button1Click(FForm.Button1); }

    // Whether every record is selected and the last sum said so.
    bool AllSelectedAndSummed() const
    {
        return FForm.DBGrid1->SelectedRows()->Count() == FCount && LastMessage() == FAllSelected;
    }

private:
    void Send(QEvent::Type Type, int Row)
    {
        QWidget* w = FForm.DBGrid1->Widget();
        const TRect r = FForm.DBGrid1->CellRect(0, Row);
        const QPointF at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QMouseEvent e(Type, at, w->mapToGlobal(at), Qt::LeftButton,
                      Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    Unit1::TForm1 FForm{nullptr};
    int FCount;
    std::string FAllSelected;
};
