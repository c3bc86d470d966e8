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

class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TGridAccessible(QWidget* W) : QAccessibleWidget(W, QAccessible::Table) {}
    ~TGridAccessible() override { DropCells(); }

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

    bool SelectionPending = false; // a Selection event is on its way
    bool DropPending = false;      // the full cache starts over at the next turn of the event loop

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
};

TGridCell* TGridAccessible::Cell(int Row, int Column) const
{
    const quint64 key = quint64(quint32(Row)) << 32 | quint32(Column);
    if (const auto it = FCells.constFind(key); it != FCells.constEnd())
        return static_cast<TGridCell*>(QAccessible::accessibleInterface(*it));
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
        if (T == QAccessible::Description && FRow < 0 && FColumn < 0 && g->HeaderCheckState() >= 0)
            return QString("%1 of %2 rows selected").arg(g->SelectedRows()->Count()).arg(g->AccessibleRecordCount());
        if (T == QAccessible::Description && FRow < 0 && FColumn >= 0) {
            const int sort = g->ColumnSort(FColumn);
            return sort == 0  ? QString()
                   : sort > 0 ? QStringLiteral("sorted ascending")
                              : QStringLiteral("sorted descending");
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

} // namespace

namespace DBGridsAccessible {

void CurrentCellChanged(TCustomDBGrid& Grid)
{
    if (!QAccessible::isActive() || Grid.IsLoading())
        return;
    const TGridCoord current = Grid.CurrentCell();
    if (current.Y < 0)
        return;
    const int child = TableOf(Grid)->IndexOf(current.Y, current.X);
    if (Grid.Focused())
        Send(Grid, QAccessible::Focus, child);
    Send(Grid, QAccessible::ActiveDescendantChanged, child);
}

void RowTicked(TCustomDBGrid& Grid, int Record)
{
    if (!QAccessible::isActive() || Record < 0)
        return;
    TGridAccessible* table = TableOf(Grid);
    if (Grid.IndicatorChecksRows())
        SendChecked(table->Cell(Record, -1));
    if (Grid.HeaderCheckState() >= 0)
        SendChecked(table->Cell(-1, -1));
}

void SelectionReplaced(TCustomDBGrid& Grid)
{
    // A select-all clears, then adds every record: the changes of one
    // gesture are told as one, once it is over.
    if (!QAccessible::isActive() || std::exchange(TableOf(Grid)->SelectionPending, true))
        return;
    QMetaObject::invokeMethod(
        Grid.Widget(),
        [View = QPointer<QWidget>(Grid.Widget())] {
            auto* w = qobject_cast<TControlWidget*>(View.data());
            auto* grid = w ? qobject_cast<TCustomDBGrid*>(w->Control) : nullptr;
            if (!grid)
                return;
            TGridAccessible* table = TableOf(*grid);
            table->SelectionPending = false;
            Send(*grid, QAccessible::Selection, -1);
            if (grid->HeaderCheckState() >= 0)
                SendChecked(table->Cell(-1, -1));
        },
        Qt::QueuedConnection);
}

void RowsReset(TCustomDBGrid& Grid)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent e(TableOf(Grid), QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&e);
}

} // namespace DBGridsAccessible

} // namespace Vcl
