/*
 * FindCell asks the grid's FindText for the next match from the current cell and works out whether
 * the search went round past an end. FindBar is a hidden row holding a field, Previous, Next and
 * Close buttons and a result label. The buttons, and Enter and Escape in the field, all lead to
 * find or dismiss. find moves the grid's cursor to the match and writes where it landed in the
 * label.
 */
#include "FindBar.h"

#include "CheckGrid.h"
#include "Ticksheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace Ticksheet {

using namespace Vcl;

TFoundCell FindCell(const TTicksheet& Grid, const std::string& Sought, bool Backward)
{
    if (Sought.empty())
        return {};
    const TGridCoord from = Grid.CurrentCell();
    const TGridCoord found = Grid.FindText(TTextSearch(Sought), from, Backward);
    // A negative row means FindText found no cell.
    if (found.Y < 0)
        return {};
    // Past the end (the start) when it is not after (before) where the search began.
    const auto order = [](TGridCoord Cell) { return std::pair(Cell.Y, Cell.X); };
    // Cells compare by row, then by column. Searching forward from (row 5, column 2) and finding
    // (1, 0) gives (1,0) <= (5,2), so the search wrapped. Finding the current cell itself also
    // counts as wrapped. With no current cell (row < 0) nothing counts as wrapped.
    const bool wrapped = from.Y >= 0 && (Backward ? order(found) >= order(from) : order(found) <= order(from));
    return {found.Y, found.X, wrapped};
}

FindBar::FindBar(CheckGrid* Grid, QWidget* Parent)
    : QWidget(Parent), FGrid(Grid), FField(new QLineEdit), FResult(new QLabel)
{
    FField->setPlaceholderText("Find in the cells (F3: next, Shift+F3: previous)");
    FField->setAccessibleName("Find");
    FField->setClearButtonEnabled(true);
    // The filter gets Enter and Escape before the line edit acts on them.
    FField->installEventFilter(this);
    FResult->setAccessibleName("Find result");
    auto* previous = new QToolButton;
    previous->setText("Previous");
    previous->setToolTip("Find previous (Shift+F3)");
    auto* next = new QToolButton;
    next->setText("Next");
    next->setToolTip("Find next (F3)");
    auto* close = new QToolButton;
    close->setText("Close");
    close->setToolTip("Close the find bar (Escape)");
    connect(previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(close, &QToolButton::clicked, this, &FindBar::dismiss);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(FField, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(FResult);
    layout->addWidget(close);
    // The bar starts hidden; open() shows it.
    hide();
}

void FindBar::open()
{
    show();
    FField->setFocus(Qt::OtherFocusReason);
    FField->selectAll();
}

void FindBar::findNext()
{
    find(false);
}

void FindBar::findPrevious()
{
    find(true);
}

void FindBar::dismiss()
{
    hide();
    FGrid->setFocus(Qt::OtherFocusReason);
}

QString FindBar::result() const
{
    return FResult->text();
}

void FindBar::find(bool Backward)
{
    // An empty field opens the bar rather than searching, since FindCell finds nothing for an
    // empty text.
    if (FField->text().isEmpty()) {
        open();
        return;
    }
    TTicksheet& grid = *FGrid->ticksheet();
    const TFoundCell found = FindCell(grid, FField->text().toStdString(), Backward);
    if (found.Record < 0) {
        FResult->setText("Not found");
        return;
    }
    grid.GoToCell(found.Record, found.Column);
    // Rows are shown from 1: Record 11 reads "row 12 of 42" when AccessibleRecordCount is 42.
    QString where = QString("%1, row %2 of %3")
                        .arg(QString::fromStdString(grid.ColumnField(found.Column)->FieldName()))
                        .arg(found.Record + 1)
                        .arg(grid.AccessibleRecordCount());
    if (found.Wrapped)
        where = (Backward ? "wrapped to the bottom: " : "wrapped to the top: ") + where;
    FResult->setText(where);
}

bool FindBar::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FField && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Enter searches backward, as Shift+F3 does.
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
    }
    // Other keys and events go on as usual.
    return QWidget::eventFilter(Watched, Event);
}

} // namespace Ticksheet
