// Quits the application once the widget it watches has painted: start-up
// to the first frame.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>

class TFirstFrame : public QObject {
public:
    bool eventFilter(QObject* Watched, QEvent* E) override
    {
        if (E->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(Watched, E);
    }
};
