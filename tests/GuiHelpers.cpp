/*
 * Sends synthesized mouse and key input straight to widgets, and adds helpers for grid-cell
 * centres, answering modal message boxes and building a small numbered model. Each mouse helper
 * builds on one sender, so a press and a release make a click, and a click followed by a
 * double-click press and a release matches the window system's order. AnswerBoxes polls on a timer
 * for a modal box while Action runs, and answers it from inside the box's own event loop.
 */
#include "GuiHelpers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Vcl;

namespace {
void SendMouse(QWidget* W, QEvent::Type Type, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held,
               Qt::KeyboardModifiers M)
{
    // The global position comes from the widget's own mapping, so handlers that read either
    // position agree.
    QMouseEvent e(Type, QPointF(P), QPointF(W->mapToGlobal(P)), B, Held, M);
    // sendEvent delivers synchronously: the handler has run before this returns.
    QApplication::sendEvent(W, &e);
}
} // namespace

void Press(QWidget* W, QPoint P, Qt::MouseButton B, Qt::KeyboardModifiers M)
{
    SendMouse(W, QEvent::MouseButtonPress, P, B, B, M);
}

void Release(QWidget* W, QPoint P, Qt::MouseButton B, Qt::KeyboardModifiers M)
{
    // No buttons are held once the only pressed one goes up.
    SendMouse(W, QEvent::MouseButtonRelease, P, B, Qt::NoButton, M);
}

void Move(QWidget* W, QPoint P, Qt::MouseButtons Held)
{
    // For a drag, Held names the button still down; the default is the left one.
    SendMouse(W, QEvent::MouseMove, P, Qt::NoButton, Held, {});
}

void Click(QWidget* W, QPoint P, Qt::MouseButton B, Qt::KeyboardModifiers M)
{
    Press(W, P, B, M);
    Release(W, P, B, M);
}

void DoubleClick(QWidget* W, QPoint P, Qt::MouseButton B)
{
    Click(W, P, B);
    SendMouse(W, QEvent::MouseButtonDblClick, P, B, B, {});
    Release(W, P, B);
}

void Key(QWidget* W, int K, Qt::KeyboardModifiers M)
{
    QTest::keyClick(W, Qt::Key(K), M);
}

QPoint CellCenter(const TCustomGrid& Grid, int Col, int Row)
{
    const TRect r = Grid.CellRect(Col, Row);
    // Integer halves: a cell from Left 0 to Right 25 gives x 12.
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

std::vector<TShownBox> AnswerBoxes(const std::function<void()>& Action, QMessageBox::StandardButton Button)
{
    std::vector<TShownBox> shown;
    QTimer timer;
    timer.setInterval(5);
    // Action blocks in the box's exec loop, and that loop is what lets the timer fire; other modal
    // widgets, or none, make qobject_cast return null and the tick is skipped.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.push_back({box->windowTitle(), box->text()});
        if (QAbstractButton* b = box->button(Button))
            b->click();
        else
            box->reject();
    });
    timer.start();
    Action();
    return shown;
}

std::unique_ptr<QStandardItemModel> Numbers(int Rows)
{
    auto model = std::make_unique<QStandardItemModel>(Rows, 2);
    model->setHorizontalHeaderLabels({"No", "Name"});
    for (int r = 0; r < Rows; ++r) {
        model->setData(model->index(r, 0), r + 1);
        model->setData(model->index(r, 1), QString("Item %1").arg(r + 1));
    }
    return model;
}
