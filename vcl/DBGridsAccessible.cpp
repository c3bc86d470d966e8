// The data grid as an accessible table on Qt's accessibility framework,
// which Qt bridges to the platform's (AT-SPI on Linux); and forms as windows.
//
// The table's children are its cells, row by row, the header row first:
// index (Row + 1) * (Columns + 1) + (Column + 1), where Row -1 is the title
// row, Column -1 the indicator column, and (-1, -1) the top-left cell.
// Qt counts children in an int: cells past its range (very wide and long
// data) are reached as table cells, not by index. Cell objects are made
// when asked for and kept in a small cache, so a screen reader can walk a
// million records without a million objects; a full cache starts over once
// the call that filled it has returned, so no cell goes while in use.
//
// What a gesture changed is told once it is over (Tell): the focus when
// the current cell moved or the grid got the focus, the descriptions that
// changed since a client read them, and the news in words as a
// notification (the ticks and the count, a sort's or a filter's result).
#include "DBGridsAccessible_p.h"

#include "ControlWidgets_p.h"
#include "DBGrids.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include <climits>
#include <type_traits>

namespace Vcl {

namespace {

// What assistive technology asks of the grid runs as a gesture does: an
// exception goes to the default handler, never into the bridge's dispatch,
// and a read that failed answers as for a cell with nothing to tell.
template <class F> std::invoke_result_t<F> Contained(F&& Action)
{
    try {
        return Action();
    } catch (...) {
        HandleEventException();
        return std::invoke_result_t<F>();
    }
}

constexpr int CellCacheLimit = 2048; // cells kept before the cache starts over

class TGridAccessible;

class TGridCell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    TGridCell(QWidget* View, int Row, int Column) : FView(View), FRow(Row), FColumn(Column) {}

    TCustomDBGrid* Grid() const;
    bool IsCheckBox() const;
    // The description, which for a data cell of a grid with row boxes says
    // whether its row is ticked.
    QString Description() const;
    // A data column's title, which sorts by its column when pressed.
    bool IsSortingTitle() const;

    // QAccessibleInterface
    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FView); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text T) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType T) override;

    // QAccessibleTableCellInterface
    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override { return FColumn; }
    int rowIndex() const override { return FRow; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface: the check boxes' toggle.
    QStringList actionNames() const override;
    void doAction(const QString& ActionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int Row() const { return FRow; }
    int Column() const { return FColumn; }

private:
    QPointer<QWidget> FView;
    int FRow;    // record, -1 for the title row
    int FColumn; // data column, -1 for the indicator column
};

// What a gesture did, in words, for a screen reader: a notification that
// shows for a moment on a status bar of the grid's own, which no one sees.
// (Qt's AT-SPI bridge sends a description's change without the text, so a
// screen reader cannot speak that; and a notification on a status bar is
// spoken as its text alone.) The bar has the notification for its child,
// the table for its parent, and is none of the table's children.
class TGridStatus : public QAccessibleInterface {
public:
    // The status bar, or with a Bar its notification. Each knows the other
    // by its id, as the cache that may delete either first does.
    TGridStatus(QWidget* View, QAccessible::Id Bar) : FView(View), FBar(Bar) {}
    bool isValid() const override { return FView; }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return FBar ? QAccessible::accessibleInterface(FBar) : QAccessible::queryAccessibleInterface(FView);
    }
    QAccessibleInterface* child(int Index) const override
    {
        return FBar || Index != 0 ? nullptr : QAccessible::accessibleInterface(Notice);
    }
    int childCount() const override { return FBar || !child(0) ? 0 : 1; }
    int indexOfChild(const QAccessibleInterface* Child) const override { return Child && Child == child(0) ? 0 : -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text T) const override { return T == QAccessible::Name ? Text : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return FBar ? QAccessible::Notification : QAccessible::StatusBar; }
    QAccessible::State state() const override { return {}; }

    QString Text;             // the notification's
    QAccessible::Id Notice{}; // the bar's notification

private:
    QPointer<QWidget> FView;
    QAccessible::Id FBar;
};

class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TGridAccessible(QWidget* W) : QAccessibleWidget(W, QAccessible::Table) {}
    ~TGridAccessible() override
    {
        DropCells();
        if (auto* bar = static_cast<TGridStatus*>(QAccessible::accessibleInterface(FStatus))) {
            QAccessible::deleteAccessibleInterface(bar->Notice);
            QAccessible::deleteAccessibleInterface(FStatus);
        }
    }
    // Shows Text as the grid's notification.
    void Notify(const QString& Text)
    {
        auto* bar = static_cast<TGridStatus*>(QAccessible::accessibleInterface(FStatus));
        if (!bar) {
            bar = new TGridStatus(widget(), 0);
            FStatus = QAccessible::registerAccessibleInterface(bar);
            bar->Notice = QAccessible::registerAccessibleInterface(new TGridStatus(widget(), FStatus));
        }
        auto* notice = static_cast<TGridStatus*>(QAccessible::accessibleInterface(bar->Notice));
        notice->Text = Text;
        QAccessibleEvent shown(notice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

    TCustomDBGrid* Grid() const
    {
        auto* w = qobject_cast<TControlWidget*>(widget());
        return w ? qobject_cast<TCustomDBGrid*>(w->Control) : nullptr;
    }
    int Rows() const { return Grid() ? Grid()->AccessibleRecordCount() : 0; }
    int Columns() const { return Grid() ? Grid()->ColumnCount() : 0; }
    // The child index of a cell, -1 past the range of an int.
    int IndexOf(int Row, int Column) const
    {
        const long long index = ((long long)Row + 1) * (Columns() + 1) + (Column + 1);
        return index <= INT_MAX ? int(index) : -1;
    }
    // The cell at (Row, Column), made when first asked for.
    TGridCell* Cell(int Row, int Column) const;
    void DropCells();

    // What one gesture changed, told once it is over (Tell).
    struct TGesture {
        bool Queued = false;     // Tell is on its way
        bool Replaced = false;   // the selection changed as a whole
        bool Refocus = false;    // the current cell is told again: the focus arrived, or the cells are new
        std::vector<int> Ticked; // records ticked or unticked one by one, at most TickedListed + 1
        QString Result;          // what a sort or a filter did, in words
    };
    TGesture Gesture;
    bool DropPending = false; // the full cache starts over at the next turn of the event loop
    TGridCoord ToldCurrent;   // the current cell as last told: X the column, Y the record
    int ToldCount = -1;       // the count of ticked rows as last told in words, -1 before the first
    // The descriptions the cells gave when last asked, by row and column:
    // those that change since are told with an event, so that a client
    // keeping them (AT-SPI's keeps them) reads the new ones.
    QHash<quint64, QString> ToldDescriptions;

    static quint64 Key(int Row, int Column) { return quint64(quint32(Row)) << 32 | quint32(Column); }
    TGridCell* CachedCell(quint64 Key) const
    {
        const auto it = FCells.constFind(Key);
        return it == FCells.constEnd() ? nullptr : static_cast<TGridCell*>(QAccessible::accessibleInterface(*it));
    }

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType T) override
    {
        return T == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this)
                                                : QAccessibleWidget::interface_cast(T);
    }
    QString text(QAccessible::Text T) const override
    {
        // A grid that takes the focus for the widget it fills (a Qt widget
        // made of it) is called what that widget is called.
        const QWidget* w = widget();
        const QWidget* outer = w->parentWidget();
        if (T == QAccessible::Name && w->accessibleName().isEmpty() && outer && outer->focusProxy() == w)
            return outer->accessibleName();
        return QAccessibleWidget::text(T);
    }
    int childCount() const override
    {
        return int(std::min<long long>(((long long)Rows() + 1) * (Columns() + 1), INT_MAX));
    }
    QAccessibleInterface* child(int Index) const override
    {
        const int columns = Columns() + 1;
        if (Index < 0 || Index >= childCount())
            return nullptr;
        return Cell(Index / columns - 1, Index % columns - 1);
    }
    int indexOfChild(const QAccessibleInterface* Child) const override
    {
        const auto* cell = dynamic_cast<const TGridCell*>(Child);
        return cell && cell->parent() == this ? IndexOf(cell->Row(), cell->Column()) : -1;
    }
    QAccessibleInterface* childAt(int X, int Y) const override
    {
        const QPoint p = widget()->mapFromGlobal(QPoint(X, Y));
        const TGridCoord c = Grid() ? Grid()->MouseCoord(p.x(), p.y()) : TGridCoord{};
        if (c.X < 0)
            return nullptr;
        const int row = c.Y - Grid()->TitleOffset(); // -1 for the title row
        const int column = c.X - Grid()->IndicatorOffset();
        if (column >= Columns())
            return nullptr; // the empty column of a grid without fields
        return Cell(row < 0 ? -1 : Grid()->DataLink()->FirstRecord() + row, column);
    }
    QAccessibleInterface* focusChild() const override
    {
        const TGridCoord current = Grid() ? Grid()->CurrentCell() : TGridCoord{};
        return current.Y >= 0 ? cellAt(current.Y, current.X) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int Row, int Column) const override
    {
        return Row >= 0 && Row < Rows() && Column >= 0 && Column < Columns() ? Cell(Row, Column) : nullptr;
    }
    int columnCount() const override { return Columns(); }
    int rowCount() const override { return Rows(); }
    QString columnDescription(int Column) const override
    {
        return Column >= 0 && Column < Columns() && Grid()->ColumnField(Column)
                   ? QString::fromStdString(Grid()->ColumnField(Column)->FieldName())
                   : QString();
    }
    QString rowDescription(int) const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int Row) const override
    {
        return Contained([&] { return Grid() && Grid()->RecordSelected(Row); });
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    int selectedRowCount() const override { return Grid() ? Grid()->SelectedRows()->Count() : 0; }
    QList<int> selectedRows() const override
    {
        return Contained([&] {
            QList<int> rows;
            for (int r = 0; r < Rows(); ++r)
                if (Grid()->RecordSelected(r))
                    rows.push_back(r);
            return rows;
        });
    }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    bool selectRow(int Row) override { return SetRowSelected(Row, true); }
    bool unselectRow(int Row) override { return SetRowSelected(Row, false); }
    void modelChange(QAccessibleTableModelChangeEvent*) override { DropCells(); }

private:
    bool SetRowSelected(int Row, bool Value)
    {
        if (!Grid() || !Grid()->IndicatorChecksRows() || Row < 0 || Row >= Rows())
            return false;
        if (Grid()->RecordSelected(Row) != Value)
            Contained([&] { Grid()->ToggleRecord(Row); });
        return Grid()->RecordSelected(Row) == Value;
    }
    void ScheduleDrop() const;

    mutable QHash<quint64, QAccessible::Id> FCells; // by row and column
    QAccessible::Id FStatus{};                      // the status bar, made with the first notification
};

TGridCell* TGridAccessible::Cell(int Row, int Column) const
{
    const quint64 key = Key(Row, Column);
    if (TGridCell* cell = CachedCell(key))
        return cell;
    if (FCells.size() >= CellCacheLimit)
        ScheduleDrop();
    auto* cell = new TGridCell(widget(), Row, Column);
    FCells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

void TGridAccessible::ScheduleDrop() const
{
    if (std::exchange(const_cast<TGridAccessible*>(this)->DropPending, true))
        return;
    QMetaObject::invokeMethod(
        widget(),
        [View = QPointer<QWidget>(widget())] {
            if (auto* table = static_cast<TGridAccessible*>(QAccessible::queryAccessibleInterface(View.data()))) {
                table->DropPending = false;
                table->DropCells();
            }
        },
        Qt::QueuedConnection);
}

void TGridAccessible::DropCells()
{
    ToldDescriptions.clear();
    const auto cells = std::exchange(FCells, {});
    for (QAccessible::Id id : cells)
        QAccessible::deleteAccessibleInterface(id);
}

// ---------------------------------------------------------------- cells

TCustomDBGrid* TGridCell::Grid() const
{
    auto* w = qobject_cast<TControlWidget*>(FView.data());
    return w ? qobject_cast<TCustomDBGrid*>(w->Control) : nullptr;
}

bool TGridCell::IsCheckBox() const
{
    const TCustomDBGrid* g = Grid();
    return g && FColumn < 0 && (FRow >= 0 ? g->IndicatorChecksRows() : g->HeaderCheckState() >= 0);
}

bool TGridCell::isValid() const
{
    const TCustomDBGrid* g = Grid();
    return g && FRow < g->AccessibleRecordCount() && FColumn < g->ColumnCount();
}

QString TGridCell::text(QAccessible::Text T) const
{
    return Contained([&]() -> QString {
        const TCustomDBGrid* g = Grid();
        if (!g)
            return {};
        if (T == QAccessible::Description) {
            QString d = Description();
            static_cast<TGridAccessible*>(parent())->ToldDescriptions.insert(TGridAccessible::Key(FRow, FColumn), d);
            return d;
        }
        if (T != QAccessible::Name)
            return {};
        if (FRow < 0 && FColumn < 0)
            return g->HeaderCheckState() >= 0 ? QStringLiteral("Select all") : QString();
        if (FRow < 0)
            return static_cast<TGridAccessible*>(parent())->columnDescription(FColumn);
        if (FColumn < 0)
            return QString("Row %1").arg(FRow + 1);
        return QString::fromStdString(g->CellText(FRow, FColumn));
    });
}

QString TickedCount(const TCustomDBGrid& Grid)
{
    return QString("%1 of %2 ticked").arg(Grid.SelectedRows()->Count()).arg(Grid.AccessibleRecordCount());
}

QString TGridCell::Description() const
{
    const TCustomDBGrid* g = Grid();
    if (FRow < 0 && FColumn < 0)
        // Qt's AT-SPI bridge tells "checked" and not "mixed": the words do.
        return g->HeaderCheckState() < 0    ? QString()
               : g->HeaderCheckState() == 2 ? TickedCount(*g) + ", partially checked"
                                            : TickedCount(*g);
    if (FRow < 0) {
        const int sort = g->ColumnSort(FColumn);
        return sort == 0  ? QString()
               : sort > 0 ? QStringLiteral("sorted ascending")
                          : QStringLiteral("sorted descending");
    }
    if (FColumn < 0 || !g->IndicatorChecksRows())
        return {};
    const QString ticked = g->RecordSelected(FRow) ? QStringLiteral("ticked") : QStringLiteral("not ticked");
    return ticked;
}

QRect TGridCell::rect() const
{
    TCustomDBGrid* g = Grid();
    if (!g)
        return {};
    const int row = FRow < 0 ? 0 : g->TitleOffset() + FRow - g->DataLink()->FirstRecord();
    if (FRow >= 0 && (row < g->TitleOffset() || row >= g->RowCount()))
        return {};
    const TRect r = g->CellRect(FColumn + g->IndicatorOffset(), row);
    return r.IsEmpty() ? QRect() : QRect(FView->mapToGlobal(QPoint(r.Left, r.Top)), QSize(r.Width(), r.Height()));
}

QAccessible::Role TGridCell::role() const
{
    if (IsCheckBox())
        return QAccessible::CheckBox;
    if (FRow < 0)
        return QAccessible::ColumnHeader;
    return FColumn < 0 ? QAccessible::RowHeader : QAccessible::Cell;
}

QAccessible::State TGridCell::state() const
{
    return Contained([&]() -> QAccessible::State {
        QAccessible::State s;
        const TCustomDBGrid* g = Grid();
        if (!g)
            return s;
        if (rect().isEmpty())
            s.invisible = s.offscreen = true;
        if (FRow < 0 && FColumn < 0 && IsCheckBox()) {
            s.checkable = true;
            s.checked = g->HeaderCheckState() == 1;
            s.checkStateMixed = g->HeaderCheckState() == 2;
            return s;
        }
        if (FRow < 0)
            return s;
        const bool selected = g->RecordSelected(FRow);
        if (IsCheckBox()) {
            s.checkable = true;
            s.checked = selected;
            return s;
        }
        s.selectable = true;
        s.selected = selected;
        s.focusable = true;
        const TGridCoord current = g->CurrentCell();
        s.focused = current.Y == FRow && current.X == FColumn && g->Focused();
        return s;
    });
}

void* TGridCell::interface_cast(QAccessible::InterfaceType T)
{
    if (T == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface*>(this);
    if (T == QAccessible::ActionInterface && (IsCheckBox() || IsSortingTitle()))
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

bool TGridCell::isSelected() const
{
    return Contained([&] { return FRow >= 0 && Grid() && Grid()->RecordSelected(FRow); });
}

QList<QAccessibleInterface*> TGridCell::columnHeaderCells() const
{
    auto* table = static_cast<TGridAccessible*>(parent());
    return FRow >= 0 && table ? QList<QAccessibleInterface*>{table->Cell(-1, FColumn)} : QList<QAccessibleInterface*>{};
}

QList<QAccessibleInterface*> TGridCell::rowHeaderCells() const
{
    auto* table = static_cast<TGridAccessible*>(parent());
    return FColumn >= 0 && table && Grid()->IndicatorOffset() ? QList<QAccessibleInterface*>{table->Cell(FRow, -1)}
                                                              : QList<QAccessibleInterface*>{};
}

bool TGridCell::IsSortingTitle() const
{
    const TCustomDBGrid* g = Grid();
    return g && FRow < 0 && FColumn >= 0 && (g->Options() & TCustomDBGrid::dgTitleSort);
}

QStringList TGridCell::actionNames() const
{
    return IsCheckBox() ? QStringList{toggleAction()} : IsSortingTitle() ? QStringList{pressAction()} : QStringList{};
}

void TGridCell::doAction(const QString& ActionName)
{
    TCustomDBGrid* g = Grid();
    if (g && ActionName == pressAction() && IsSortingTitle()) {
        Contained([&] { g->SortStep(FColumn); });
        return;
    }
    if (!g || ActionName != toggleAction() || !IsCheckBox())
        return;
    Contained([&] {
        if (FRow < 0)
            g->ToggleHeader();
        else
            g->ToggleRecord(FRow);
    });
}

// ---------------------------------------------------------------- factory

QAccessibleInterface* GridFactory(const QString& ClassName, QObject* Object)
{
    // Asked with the most derived class name first, before Qt's own
    // widget factory is asked for "QWidget".
    auto* w = ClassName == QLatin1String(TControlWidget::staticMetaObject.className())
                  ? qobject_cast<TControlWidget*>(Object)
                  : nullptr;
    if (!w)
        return nullptr;
    if (qobject_cast<TCustomDBGrid*>(w->Control))
        return new TGridAccessible(w);
    // A form is a window, which screen readers show as a frame.
    return w->isWindow() ? new QAccessibleWidget(w, QAccessible::Window) : nullptr;
}

const bool FactoryInstalled = (QAccessible::installFactory(GridFactory), true);

TGridAccessible* TableOf(TCustomDBGrid& Grid)
{
    return static_cast<TGridAccessible*>(QAccessible::queryAccessibleInterface(Grid.Widget()));
}

void Send(TCustomDBGrid& Grid, QAccessible::Event Type, int Child)
{
    QAccessibleEvent e(TableOf(Grid), Type);
    e.setChild(Child);
    QAccessible::updateAccessibility(&e);
}

void SendChecked(TGridCell* Cell)
{
    QAccessible::State changed;
    changed.checked = true;
    changed.checkStateMixed = true;
    QAccessibleStateChangeEvent e(Cell, changed);
    QAccessible::updateAccessibility(&e);
}

constexpr int TickedListed = 3; // rows ticked one by one that the news names, more are counted

// What a gesture did, in words: a sort's or a filter's result; the tick
// of the current row when it changed and the row did not move (a moved
// one is read with its tick); the other rows it ticked or unticked one by
// one; and the count when it changed.
QString NewsOf(const TCustomDBGrid& Grid, TGridAccessible& Table, const TGridAccessible::TGesture& Gesture, bool Moved)
{
    QStringList news;
    if (!Gesture.Result.isEmpty())
        news << Gesture.Result;
    if (!Grid.IndicatorChecksRows())
        return news.join(", ");
    const auto ticked = [&](int Record) { return Grid.RecordSelected(Record) ? "ticked" : "not ticked"; };
    const int current = Table.ToldCurrent.Y;
    QStringList rows;
    if (!Gesture.Replaced) {
        for (int record : Gesture.Ticked)
            if (record == current && !Moved)
                news << ticked(record);
            else if (record != current && record < Grid.AccessibleRecordCount())
                rows << QString("row %1 %2").arg(record + 1).arg(ticked(record));
        if (rows.size() > TickedListed)
            rows = {QString("%1 rows changed").arg(rows.size())};
    }
    const int count = Grid.SelectedRows()->Count();
    const bool counted = Table.ToldCount >= 0 && count != Table.ToldCount;
    Table.ToldCount = count;
    if (!rows.isEmpty() || counted)
        news << rows << (count == 0 && Gesture.Replaced ? QStringLiteral("all unticked") : TickedCount(Grid));
    return news.join(", ");
}

void SendDescription(TGridCell* Cell, QHash<quint64, QString>& Told, quint64 Key)
{
    const QString now = Cell->Description();
    if (Told.value(Key) == now)
        return;
    QAccessibleEvent e(Cell, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&e);
    Told.insert(Key, now);
}

// Tells what the gesture that has just ended changed: the descriptions
// read before and changed since, the focus if the current cell moved, and
// the news. The order is for a screen reader that reads the object with
// the focus when it arrives and speaks the changes of that object: the
// new current cell's description goes before its focus, and the old
// one's after.
void Tell(TCustomDBGrid& Grid)
{
    TGridAccessible* table = TableOf(Grid);
    const TGridAccessible::TGesture gesture = std::exchange(table->Gesture, {});
    if (gesture.Replaced) {
        Send(Grid, QAccessible::Selection, -1);
        if (Grid.HeaderCheckState() >= 0)
            SendChecked(table->Cell(-1, -1));
    }
    const TGridCoord before = table->ToldCurrent;
    const TGridCoord current = Grid.CurrentCell();
    const bool moved = gesture.Refocus || current != before;
    table->ToldCurrent = current;
    const QString news = NewsOf(Grid, *table, gesture, moved);
    const quint64 last = TGridAccessible::Key(moved ? before.Y : current.Y, moved ? before.X : current.X);
    QList<quint64> told = table->ToldDescriptions.keys();
    told.removeOne(last);
    for (quint64 key : told)
        if (TGridCell* cell = table->CachedCell(key))
            SendDescription(cell, table->ToldDescriptions, key);
    if (moved && current.Y >= 0) {
        const int child = table->IndexOf(current.Y, current.X);
        if (Grid.Focused())
            Send(Grid, QAccessible::Focus, child);
        Send(Grid, QAccessible::ActiveDescendantChanged, child);
    }
    // The cell left behind if the current one moved, else the current one.
    if (TGridCell* cell = moved            ? table->CachedCell(last)
                          : current.Y >= 0 ? table->Cell(current.Y, current.X)
                                           : nullptr)
        SendDescription(cell, table->ToldDescriptions, last);
    // What the program asked for (a sort, a filter) is told wherever the focus is.
    if (!news.isEmpty() && (Grid.Focused() || !gesture.Result.isEmpty()))
        table->Notify(news);
}

// Tell once the gesture is over: a select-all, for one, clears and then
// adds every record, and a Shift+arrow ticks and moves.
TGridAccessible* Gathering(TCustomDBGrid& Grid)
{
    TGridAccessible* table = TableOf(Grid);
    if (std::exchange(table->Gesture.Queued, true))
        return table;
    QMetaObject::invokeMethod(
        Grid.Widget(),
        [View = QPointer<QWidget>(Grid.Widget())] {
            auto* w = qobject_cast<TControlWidget*>(View.data());
            if (auto* grid = w ? qobject_cast<TCustomDBGrid*>(w->Control) : nullptr)
                Contained([&] { Tell(*grid); });
        },
        Qt::QueuedConnection);
    return table;
}

} // namespace

namespace DBGridsAccessible {

void CurrentCellChanged(TCustomDBGrid& Grid)
{
    if (QAccessible::isActive() && !Grid.IsLoading() && Grid.CurrentCell().Y >= 0)
        Gathering(Grid);
}

void FocusEntered(TCustomDBGrid& Grid)
{
    if (QAccessible::isActive() && !Grid.IsLoading())
        Gathering(Grid)->Gesture.Refocus = true;
}

void RowTicked(TCustomDBGrid& Grid, int Record)
{
    if (!QAccessible::isActive() || Record < 0)
        return;
    TGridAccessible* table = Gathering(Grid);
    if (Grid.IndicatorChecksRows())
        SendChecked(table->Cell(Record, -1));
    if (Grid.HeaderCheckState() >= 0)
        SendChecked(table->Cell(-1, -1));
    std::vector<int>& ticked = table->Gesture.Ticked;
    if (int(ticked.size()) <= TickedListed && std::find(ticked.begin(), ticked.end(), Record) == ticked.end())
        ticked.push_back(Record);
}

void SelectionReplaced(TCustomDBGrid& Grid)
{
    if (QAccessible::isActive())
        Gathering(Grid)->Gesture.Replaced = true;
}

void Sorted(TCustomDBGrid& Grid, int Column)
{
    if (!QAccessible::isActive() || Column < 0 || Column >= Grid.ColumnCount())
        return;
    const int sort = Grid.ColumnSort(Column);
    const QString field = TableOf(Grid)->columnDescription(Column);
    Gathering(Grid)->Gesture.Result =
        sort == 0 ? QStringLiteral("in the table's own order")
                  : QString("sorted by %1, %2").arg(field, sort > 0 ? "ascending" : "descending");
}

void Filtered(TCustomDBGrid& Grid, int Ticked)
{
    if (!QAccessible::isActive())
        return;
    const int rows = Grid.AccessibleRecordCount();
    QString result = Grid.FilterText().empty() ? QString("all %1 rows shown").arg(rows)
                     : rows == 1               ? QStringLiteral("1 row matches")
                     : rows == 0               ? QStringLiteral("no rows match")
                                               : QString("%1 rows match").arg(rows);
    if (const int dropped = Ticked - Grid.SelectedRows()->Count(); dropped > 0)
        result += dropped == 1 ? QStringLiteral(", 1 tick dropped") : QString(", %1 ticks dropped").arg(dropped);
    Gathering(Grid)->Gesture.Result = result;
}

void RowsReset(TCustomDBGrid& Grid)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent e(TableOf(Grid), QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&e);
    Gathering(Grid)->Gesture.Refocus = true;
}

} // namespace DBGridsAccessible

} // namespace Vcl
