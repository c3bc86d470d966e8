// Real Qt input for the tests, and answering modal boxes without a person.
#pragma once

#include "Grids.h"

#include <QMessageBox>
#include <QPoint>
#include <QStandardItemModel>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

using namespace Vcl;

// Events as a widget receives them from the window system. A double click
// arrives as press, release, double-click press, release.
void Press(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton, Qt::KeyboardModifiers M = {});
void Release(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton, Qt::KeyboardModifiers M = {});
void Move(QWidget* W, QPoint P, Qt::MouseButtons Held = Qt::LeftButton);
void Click(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton, Qt::KeyboardModifiers M = {});
void DoubleClick(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton);
void Key(QWidget* W, int K, Qt::KeyboardModifiers M = {});

// A model of Rows rows: "No" 1, 2, ... and "Name" "Item 1", "Item 2", ...
std::unique_ptr<QStandardItemModel> Numbers(int Rows);

// The centre of a grid cell, in the grid's client coordinates.
QPoint CellCenter(const TCustomGrid& Grid, int Col, int Row);

struct TShownBox {
    QString Title;
    QString Text;
};

// Runs Action, answering every modal message box it opens with Button;
// returns the boxes in the order they appeared.
std::vector<TShownBox> AnswerBoxes(const std::function<void()>& Action,
                                   QMessageBox::StandardButton Button = QMessageBox::Ok);
