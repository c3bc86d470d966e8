// The demo program as it starts (its window, the check-box grid, the
// dataset of 42 employees), quitting once the grid has painted its first
// frame.
#include "FirstFrame.h"
#include "Forms.h"
#include "Unit1.h"

#include <QWidget>

using namespace Vcl;

int main()
{
    Application->Initialize();
    Application->CreateForm(Unit1::Form1);
    TFirstFrame first;
    Unit1::Form1->DBGrid1->Widget()->installEventFilter(&first);
    Application->Run();
    return 0;
}
