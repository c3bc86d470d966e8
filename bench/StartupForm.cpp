// A small form program built from a description (a form, a panel, a
// button): starts, shows its first painted frame and quits.
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

class TStartupForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)

public:
    Q_INVOKABLE explicit TStartupForm(TComponent* AOwner) : TForm(AOwner) {}
    TPanel* Panel1 = nullptr;
    TButton* Button1 = nullptr;
};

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
    TStartupForm* form = nullptr;
    Application->CreateForm(form);
    TFirstFrame first;
    form->Button1->Widget()->installEventFilter(&first);
    Application->Run();
    return 0;
}

#include "StartupForm.moc"
