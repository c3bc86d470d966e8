// What the viewer offers for reading a table without changing its ticks:
// going to a row, finding text in the cells, filtering by a column, a
// column's summary and its table of values, and a first column that stays
// in view. Their menus (Find, Column) go on the window's menu bar, the
// find bar below the table, and a column's own menu on a right click.
#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QBoxLayout;
class QMainWindow;

namespace Ticksheet {

class CheckGrid;
class FindBar;
class FrequencyTable;

class ReadingTools : public QObject {
    Q_OBJECT

public:
    // Adds the menus to Window's menu bar and the find bar to Layout, under
    // the table Grid.
    ReadingTools(QMainWindow* Window, CheckGrid* Grid, QBoxLayout* Layout);

    FindBar* findBar() const { return FFind; }
    // Makes the row at Row (from 1, as shown) current, in the column the
    // cursor is in; the ticks stay. Ctrl+G asks for it.
    void goToRow(int Row);
    // Shows only the rows whose data column Column contains Text (with the
    // other columns' filters and the filter field's); "" takes the
    // column's filter off.
    void filterColumn(int Column, const QString& Text);
    // The summary of the current column over the rows shown, in a box.
    void showSummary();
    // The table of the current column's values; ticking one ticks its rows.
    FrequencyTable* showFrequencies();
    // The first data column stays in view while the others scroll.
    void setFirstColumnFrozen(bool Frozen);
    // The filters of the columns, as the status bar tells them: Item
    // contains "an", Count contains "3"; "" for none.
    QString columnFilters() const;
    // A new table is shown: its columns start without filters, and a table
    // of values of the one before goes.
    void tableChanged();
    // Whether the columns' filters can change: not while a file is read.
    void setFilteringEnabled(bool Enabled) { FFiltering = Enabled; }

Q_SIGNALS:
    // The rows shown changed by a column's filter.
    void filtered();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    int currentColumn() const;
    void askGoToRow();
    void askColumnFilter(int Column);
    // A column's menu, at Global on the screen.
    void columnMenu(int Column, QPoint Global);
    // Runs Action, showing what it raises in a message box.
    template <class F> void reporting(F&& Action);

    QMainWindow* FWindow;
    CheckGrid* FGrid;
    FindBar* FFind;
    QAction* FFreeze;
    QPointer<FrequencyTable> FFrequencies;
    bool FFiltering = true;
};

} // namespace Ticksheet
