// A plain Qt Widgets program showing a 42-row QTableView: starts, shows its
// first painted frame and quits.
#include "FirstFrame.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStandardItemModel model(42, 6);
    for (int r = 0; r < 42; ++r)
        for (int c = 0; c < 6; ++c)
            model.setItem(r, c, new QStandardItem(QString::number(r * 10 + c)));
    QTableView view;
    view.setModel(&model);
    view.resize(594, 427);
    TFirstFrame first;
    view.viewport()->installEventFilter(&first);
    view.show();
    return app.exec();
}
