/*
 * Builds the Find and Column menus and the find bar around one CheckGrid, and turns a right click
 * on the grid's widget into a column's menu through an event filter. Every action works on the
 * grid's ticksheet: the current column is its Col less the indicator offset, and column filters
 * reach SetColumnFilter only while FFiltering allows, with filtered emitted so the window can
 * refresh its status. Calls that may throw run through reporting, which shows the message in a box
 * rather than letting it leave a slot. The frequency table is held by a QPointer, so its deletion
 * by close or by a new table leaves the pointer null.
 */
#include "ReadingTools.h"

#include "CheckGrid.h"
#include "ColumnSummary.h"
#include "FindBar.h"
#include "FrequencyTable.h"
#include "Ticksheet.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace Ticksheet {

using namespace Vcl;

// As a QObject child of Window, the tools are deleted with the window; the menus are appended to
// the menu bar in the order they are added here, Find before Column.
ReadingTools::ReadingTools(QMainWindow* Window, CheckGrid* Grid, QBoxLayout* Layout)
    : QObject(Window), FWindow(Window), FGrid(Grid), FFind(new FindBar(Grid))
{
    Layout->addWidget(FFind);
    QMenu* find = Window->menuBar()->addMenu("F&ind");
    find->addAction("&Go to Row...", QKeySequence("Ctrl+G"), this, &ReadingTools::askGoToRow);
    QAction* cells = find->addAction("&Find in Cells...", FFind, &FindBar::open);
    cells->setShortcut(QKeySequence("Ctrl+Shift+F"));
    find->addAction("Find &Next", QKeySequence(Qt::Key_F3), FFind, &FindBar::findNext);
    find->addAction("Find &Previous", QKeySequence(Qt::SHIFT | Qt::Key_F3), FFind, &FindBar::findPrevious);
    find->addSeparator();
    find->addAction("Filter Current &Column...", QKeySequence("Ctrl+Shift+L"), this,
                    [this] { askColumnFilter(currentColumn()); });
    find->addAction("C&lear Column Filters", this, [this] {
        // Only the clearing waits on FFiltering; filtered is emitted either way, so the status is
        // refreshed even when nothing changed.
        if (FFiltering)
            reporting([this] { FGrid->ticksheet()->ClearColumnFilters(); });
        Q_EMIT filtered();
    });
    QMenu* column = Window->menuBar()->addMenu("&Column");
    column->addAction("&Summary...", QKeySequence("Ctrl+I"), this, &ReadingTools::showSummary);
    column->addAction("&Frequency Table...", QKeySequence("Ctrl+Shift+I"), this, &ReadingTools::showFrequencies);
    column->addSeparator();
    // The action is checkable, so its triggered(bool) carries the new check state straight into
    // setFirstColumnFrozen.
    FFreeze = column->addAction("Freeze First C&olumn", this, &ReadingTools::setFirstColumnFrozen);
    FFreeze->setCheckable(true);
    FGrid->ticksheet()->Widget()->installEventFilter(this);
}

// Only std::exception and what derives from it is caught and shown; anything else goes on to the
// caller.
template <class F> void ReadingTools::reporting(F&& Action)
{
    try {
        Action();
    } catch (const std::exception& e) {
        QMessageBox::warning(FWindow, "Ticksheet View", QString::fromStdString(e.what()));
    }
}

int ReadingTools::currentColumn() const
{
    const TTicksheet& t = *FGrid->ticksheet();
    // Col counts the indicator column when there is one, so the difference is a data column from
    // 0: Col 3 with an offset of 1 is data column 2, and Col 0 with an offset of 1 gives -1, which
    // callers check against ColumnCount.
    return t.Col() - t.IndicatorOffset();
}

void ReadingTools::goToRow(int Row)
{
    TTicksheet& t = *FGrid->ticksheet();
    // Row is counted from 1 as shown, GoToCell from 0: row 1 goes to 0.
    t.GoToCell(Row - 1, currentColumn());
}

void ReadingTools::askGoToRow()
{
    const TTicksheet& t = *FGrid->ticksheet();
    const int rows = t.AccessibleRecordCount();
    // With no rows the range would be 1 to 0, so nothing is asked.
    if (rows == 0)
        return;
    QInputDialog ask(FWindow);
    ask.setObjectName("goToRow");
    ask.setWindowTitle("Go to Row");
    ask.setLabelText(QString("Row (1 to %1):").arg(rows));
    ask.setInputMode(QInputDialog::IntInput);
    ask.setIntRange(1, rows);
    // The dialog starts at the current row, moved to counting from 1.
    ask.setIntValue(t.CurrentCell().Y + 1);
    if (ask.exec() == QDialog::Accepted)
        goToRow(ask.intValue());
}

void ReadingTools::filterColumn(int Column, const QString& Text)
{
    // With filtering off, the request is dropped and filtered is not emitted.
    if (!FFiltering)
        return;
    reporting([&] { FGrid->ticksheet()->SetColumnFilter(Column, Text.toStdString()); });
    Q_EMIT filtered();
}

void ReadingTools::askColumnFilter(int Column)
{
    const TTicksheet& t = *FGrid->ticksheet();
    // Column may come as -1 from currentColumn, so it is range-checked before ColumnField is
    // called.
    const TField* field = Column >= 0 && Column < t.ColumnCount() ? t.ColumnField(Column) : nullptr;
    if (!field || !FFiltering)
        return;
    QInputDialog ask(FWindow);
    ask.setObjectName("columnFilter");
    ask.setWindowTitle("Filter " + QString::fromStdString(field->FieldName()));
    ask.setLabelText("Show the rows whose " + QString::fromStdString(field->FieldName()) +
                     " contains (empty: every row):");
    // Starts from the column's present filter: accepting it unchanged keeps it, and accepting an
    // empty text takes it off.
    ask.setTextValue(QString::fromStdString(t.ColumnFilter(Column)));
    if (ask.exec() == QDialog::Accepted)
        filterColumn(Column, ask.textValue());
}

QString ReadingTools::columnFilters() const
{
    const TTicksheet& t = *FGrid->ticksheet();
    QStringList filters;
    // Columns with an empty filter or without a field are left out, so with no filters the join
    // gives an empty string.
    for (int c = 0; c < t.ColumnCount(); ++c)
        if (const std::string text = t.ColumnFilter(c); !text.empty() && t.ColumnField(c))
            filters << QString("%1 contains \"%2\"")
                           .arg(QString::fromStdString(t.ColumnField(c)->FieldName()), QString::fromStdString(text));
    return filters.join(", ");
}

void ReadingTools::showSummary()
{
    reporting([this] { ShowColumnSummary(FWindow, SummarizeColumn(*FGrid->ticksheet(), currentColumn())); });
}

FrequencyTable* ReadingTools::showFrequencies()
{
    reporting([this] {
        // Any earlier table goes first, so at most one is open; a null QPointer makes this delete
        // do nothing.
        delete FFrequencies;
        FFrequencies = new FrequencyTable(*FGrid->ticksheet(), currentColumn(), FWindow);
        // Closing the table deletes it, which clears FFrequencies; if the constructor throws,
        // FFrequencies is already null and null is returned.
        FFrequencies->setAttribute(Qt::WA_DeleteOnClose);
        FFrequencies->open();
    });
    return FFrequencies;
}

void ReadingTools::setFirstColumnFrozen(bool Frozen)
{
    // Keeps the action's check in step when the call comes from code rather than from the menu.
    FFreeze->setChecked(Frozen);
    FGrid->ticksheet()->SetFrozenCols(Frozen ? 1 : 0);
}

void ReadingTools::tableChanged()
{
    // The filters are cleared whatever FFiltering says.
    delete FFrequencies;
    FGrid->ticksheet()->ClearColumnFilters();
}

void ReadingTools::columnMenu(int Column, QPoint Global)
{
    const TField* field = FGrid->ticksheet()->ColumnField(Column);
    if (!field)
        return;
    const QString name = QString::fromStdString(field->FieldName());
    // A new menu on each right click, a child of the grid and deleted once closed; popup returns
    // at once.
    auto* menu = new QMenu(FGrid);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction("Filter " + name + "...", this, [this, Column] { askColumnFilter(Column); });
    // Show Every appears only while the column has a filter, and passes an empty text, which takes
    // it off.
    if (!FGrid->ticksheet()->ColumnFilter(Column).empty())
        menu->addAction("Show Every " + name, this, [this, Column] { filterColumn(Column, {}); });
    // The summary and the values are the current column's: the click made it current.
    menu->addAction("Summary of " + name + "...", this, &ReadingTools::showSummary);
    menu->addAction("Frequency Table of " + name + "...", this, &ReadingTools::showFrequencies);
    menu->addSeparator();
    // FFreeze is the Column menu's own action, so its check is the same in both menus.
    menu->addAction(FFreeze);
    menu->popup(Global);
}

bool ReadingTools::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::ContextMenu) {
        const auto* e = static_cast<QContextMenuEvent*>(Event);
        TTicksheet& t = *FGrid->ticksheet();
        // MouseCoord gives the grid cell under the press; a cell.X inside the indicator offset
        // lands on the indicator column, which has no menu.
        const TGridCoord cell = t.MouseCoord(e->pos().x(), e->pos().y());
        const int column = cell.X - t.IndicatorOffset();
        if (cell.X >= 0 && column >= 0 && column < t.ColumnCount()) {
            // From a title, the column becomes current as a press on a cell makes it.
            if (cell.Y < t.TitleOffset())
                t.GoToCell(t.CurrentCell().Y, column);
            columnMenu(column, e->globalPos());
            // Returning true consumes the event, so the grid's own context menu handling does not
            // run.
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

} // namespace Ticksheet
