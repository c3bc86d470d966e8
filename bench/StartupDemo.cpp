// The demo program as it starts (its window, the check-box grid, the
// dataset of 42 employees), quitting once the grid has painted its first
// frame.
#include "Forms.h"
#include "Unit1.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

// Quits once the watched widget has painted.
class TFirstFrame : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* E) override
    {
        if (E->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(Watched, E);
    }
};

int main()
{
    Application->Initialize();
    Application->CreateForm(Unit1::Form1);
    TFirstFrame first;
    Unit1::Form1->DBGrid1->Widget()->installEventFilter(&first);
    Application->Run();
    return 0;
}
