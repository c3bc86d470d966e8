/*
 * Puts a ticksheet grid inside a QWidget and gives it much of an item view's interface: a model or
 * a dataset to show, ticked rows, a current row and index, column widths and hiding, sorting, a
 * filter, and a saved header state. A model goes into a TModelDataSet owned by the private part,
 * which feeds a TDataSource; both the grid and a CursorLink follow that source. The grid's
 * gestures and its questions about how cells look come back through GridHooks to the private part,
 * which emits the widget's signals through tell(). Rows are spoken of as the model's (storage)
 * rows, while the grid works on shown positions after sorting and filtering, so most methods
 * translate between them with StorageIndex and IndexOfStorage. Ticks live as bookmarks in the
 * grid's SelectedRows and, when a check-state column is set, are kept alike with the model's check
 * states in both directions.
 */
#include "CheckGrid.h"

#include "ModelDataSet.h"
#include "Ticksheet.h"
#include "Windows.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QEvent>
#include <QIODevice>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>

namespace Ticksheet {

using namespace Vcl;

namespace {

// Rows resizeColumnToContents() measures at most, beside those in view.
constexpr int FitSampleRows = 10000;
// What saveState() writes first.
constexpr quint32 StateMagic = 0x54434b47;
// Written after StateMagic; restoreState() takes a state only when both its magic and its version
// match these.
constexpr quint8 StateVersion = 1;

// Runs Call; what it raises is a warning from Function, as Qt's views give
// for what they cannot do.
template <class F> void Warned(const char* Function, F&& Call)
{
    // A std::exception from Call reaches the caller only as a qWarning naming Function, so the
    // widget's setters do not throw; whatever Call did before the throw stays done.
    try {
        Call();
    } catch (const std::exception& e) {
        qWarning("Ticksheet::CheckGrid::%s: %s", Function, e.what());
    }
}

TColor ToColor(const QColor& C)
{
    // Red goes in the low byte, then green, then blue, and alpha is dropped; e.g. QColor(0x10,
    // 0x20, 0x30) gives 0x302010.
    return TColor(C.red() | C.green() << 8 | C.blue() << 16);
}

// What the widget does for the grid inside.
class GridHooks {
public:
    // Called when a mouse or key gesture in the grid is over; cursor moves made inside a gesture
    // are announced only then.
    virtual void gestureEnded() = 0;
    // Lets the widget change the look of the data cell in Column of the record being drawn.
    virtual void cellLook(int Column, TCellLook& Look) const = 0;
    // Whether cellLook looks at the row's place, not only at its record.
    virtual bool looksByPlace() const = 0;
    // Returns the tip for the grid's point and sets Area to the cell it covers; an empty tip
    // leaves the grid's own hint.
    virtual QString toolTip(int X, int Y, TRect& Area) const = 0;
    // The model's index of the cell under the grid's point, invalid outside the data cells or with
    // no model.
    virtual QModelIndex cellIndex(int X, int Y) const = 0;
    // Called after the grid handled a press, with the index read before it, so a press that moves
    // the cursor or scrolls still names the cell pressed.
    virtual void mouseDone(TMouseButton Button, bool Double, const QModelIndex& Index) = 0;
    virtual void mouseReleased(TMouseButton Button, const QModelIndex& Index) = 0;
    virtual void mouseMoved(const QModelIndex& Index) = 0;
    // Whether the key was the widget's own.
    virtual bool keyPressed(Word Key, TShiftState Shift) = 0;
    // Called only with a key the grid's own handling left nonzero.
    virtual void keyDone(Word Key, TShiftState Shift) = 0;

protected:
    // Protected and non-virtual: the hooks are never deleted through this type.
    ~GridHooks() = default;
};

// Hears the cursor move, and tells the widget when its row changed.
class CursorLink : public TDataLink {
public:
    // AMoved runs on a change or a scroll of the dataset, AActive when the link's active state
    // changes.
    CursorLink(std::function<void()> AMoved, std::function<void()> AActive)
        : FMoved(std::move(AMoved)), FActive(std::move(AActive))
    {
    }

protected:
    void ActiveChanged() override { FActive(); }
    void DataSetChanged() override { FMoved(); }
    void DataSetScrolled() override { FMoved(); }

private:
    std::function<void()> FMoved;
    std::function<void()> FActive;
};

// The grid, telling the widget of its gestures and asking it how cells look.
class FaceTicksheet : public TTicksheet {
public:
    // AHooks must outlive the grid; here it is the Private whose owner component holds the grid.
    FaceTicksheet(TComponent* AOwner, GridHooks& AHooks) : TTicksheet(AOwner), FHooks(AHooks) {}

    // Moves the window of records to start at First, the cursor staying.
    void ScrollWindow(int First) { VerticalScrolled(First); }

protected:
    void GestureEnded() override { FHooks.gestureEnded(); }
    void CellLook(int Column, TCellLook& Look) const override { FHooks.cellLook(Column, Look); }
    bool LookFollowsPlace() const override { return FHooks.looksByPlace(); }
    std::string HintAt(int X, int Y, TRect& Area) override
    {
        // A model's tool tip wins; with none the base grid's hint is shown.
        const QString tip = FHooks.toolTip(X, Y, Area);
        return tip.isEmpty() ? TTicksheet::HintAt(X, Y, Area) : tip.toStdString();
    }
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override
    {
        // Read before the base handler, which may move the cursor or scroll the window, so the
        // index is that of the cell actually pressed.
        const QModelIndex index = FHooks.cellIndex(X, Y);
        TTicksheet::MouseDown(Button, Shift, X, Y);
        // Shift & ssDouble marks the second press of a double click.
        FHooks.mouseDone(Button, Shift & ssDouble, index);
    }
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override
    {
        TTicksheet::MouseUp(Button, Shift, X, Y);
        // The release's cell is compared by mouseReleased with the pressed one to make a click.
        FHooks.mouseReleased(Button, FHooks.cellIndex(X, Y));
    }
    void MouseMove(TShiftState Shift, int X, int Y) override
    {
        TTicksheet::MouseMove(Shift, X, Y);
        FHooks.mouseMoved(FHooks.cellIndex(X, Y));
    }
    void KeyDown(Word& Key, TShiftState Shift) override
    {
        // A key the widget takes (Ctrl+Delete) is zeroed so the base grid does not act on it as
        // well.
        if (FHooks.keyPressed(Key, Shift)) {
            Key = 0;
            return;
        }
        TTicksheet::KeyDown(Key, Shift);
        // Only a key the base handler left nonzero reaches keyDone.
        if (Key)
            FHooks.keyDone(Key, Shift);
    }

private:
    GridHooks& FHooks;
};

} // namespace

// Holds the widget's state and answers the grid's hooks; the grid holds a reference to it, so it
// lives at least as long as the grid its owner member destroys.
struct CheckGrid::Private final : GridHooks {
    explicit Private(CheckGrid* ASelf) : self(ASelf) {}

    // A model column as the header shows it.
    struct HeaderColumn {
        // logical is the model's column; entries stay here while hidden, though the grid is not
        // given them.
        int logical;
        int width;
        bool hidden;
    };
    // A column as saveState() saved it.
    struct SavedColumn {
        // The title names the column, so a state applies to a dataset whose titles are the same
        // set in any order.
        QString title;
        int width;
        bool hidden;
    };
    // What a change of the model's columns keeps.
    struct Kept {
        // The model rows ticked and the current model row, taken before the model's columns change
        // and put back after.
        QList<int> ticked;
        int current;
    };

    CheckGrid* self;
    TComponent owner{nullptr}; // owns the grid, the data source and the model dataset
    FaceTicksheet* grid = nullptr;
    TDataSource* source = nullptr;
    // Made on the first setModel() and reused for every model after it.
    TModelDataSet* modelData = nullptr;
    std::unique_ptr<CursorLink> cursor; // goes before the owner and its data source
    // Connections to the shown model, all dropped before another model is connected and when the
    // widget is destroyed.
    std::vector<QMetaObject::Connection> modelConnections;
    // cursorMoved() emits only when the current row differs from this, so a repeat of the same row
    // says nothing.
    int shownRow = -1;  // the current row last announced
    bool going = false; // the widget is being destroyed
    int telling = 0;    // signals being emitted, whose handlers may destroy the widget
    int quiet = 0;      // changes made as one: their news is told at their end
    bool deletionEnabled = false;
    bool alternating = false;
    bool wrapped = false;
    // The model column whose check states mirror the ticks, or -1 for none.
    int checkColumn = -1;
    bool syncingChecks = false; // the ticks and the check states are being made alike
    // A QPointer, so a delegate deleted elsewhere reads as null and itemDelegate() falls back to
    // ownDelegate.
    QPointer<QAbstractItemDelegate> delegate;
    QStyledItemDelegate ownDelegate;
    // Set by a single left press; a left release over the same index makes a click.
    QPersistentModelIndex pressedIndex;
    // The last index the mouse was over, so entered() is emitted once for each cell entered.
    QPersistentModelIndex enteredIndex;
    // Set while the model's columns change: tick and cursor news waits, and restoreAfterColumns()
    // puts back what it holds.
    std::optional<Kept> kept;
    // The columns in the order shown, and the titles they were made for.
    std::vector<HeaderColumn> header;
    QStringList headerTitles;
    // Restored before a model came, for the first with these titles.
    std::optional<std::pair<std::vector<SavedColumn>, std::pair<QString, Qt::SortOrder>>> pendingState;
    // Returned by editTriggers(); the grid takes them only once setEditTriggers() is called.
    QAbstractItemView::EditTriggers editTriggers{QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::AnyKeyPressed};

    // Null both with no dataset and with a closed one; most methods do nothing without it.
    TDataSet* openDataSet() const
    {
        TDataSet* ds = source->DataSet();
        return ds && ds->Active() ? ds : nullptr;
    }
    // Null while the source shows a dataset other than the model dataset.
    QAbstractItemModel* shownModel() const { return self->model(); }
    // Emits Signal of the widget, unless it is going.
    template <class F> void tell(F&& Signal)
    {
        // A destroyed widget emits nothing more, even when a later step of a gesture asks it to.
        if (going)
            return;
        // telling counts the signals under way; the destructor reads it to know whether a handler
        // is destroying the widget.
        ++telling;
        const TFinally told([this] { --telling; });
        Signal();
    }
    // The ticks changed: tells it, and sets the bound check states.
    void ticksChanged()
    {
        // Within asOne() the news waits for its end; while columns change, restoreAfterColumns()
        // tells it once the ticks are back.
        if (quiet || kept)
            return;
        tell([this] { Q_EMIT self->checkedRowsChanged(); });
        // A handler of checkedRowsChanged may have destroyed the widget; then the model is left
        // alone.
        if (!going)
            ticksToChecks();
    }
    // Runs Change as one change of the ticks, told once at its end.
    template <class F> void asOne(F&& Change)
    {
        // Compared after Change, so a change that leaves the same rows ticked, such as ticking row
        // 3 and unticking it again, emits nothing.
        const QList<int> before = self->checkedRows();
        {
            ++quiet;
            const TFinally done([this] { --quiet; });
            Change();
        }
        if (self->checkedRows() != before)
            ticksChanged();
    }
    // Announces a new current row.
    void cursorMoved()
    {
        if (going || kept)
            return;
        // The model row of the cursor, or -1 with no data.
        const int row = self->currentRow();
        if (row == shownRow)
            return;
        shownRow = row;
        tell([&] { Q_EMIT self->currentRowChanged(row); });
    }

    // ---- rows and columns

    // The grid's position of the model's row, -1 when it is not shown.
    int shownOf(int row) const
    {
        const TDataSet* ds = openDataSet();
        // -1 for a row out of range, for a closed dataset, and for a row IndexOfStorage finds no
        // shown place for.
        return ds && row >= 0 && row < ds->StorageRecordCount() ? ds->IndexOfStorage(row) : -1;
    }
    // The grid's data column showing the model's column, -1 for none.
    int displayOf(int column) const
    {
        const auto& columns = grid->Columns();
        // Linear in the shown columns; a hidden column is not among them and gives -1.
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].FieldIndex == column)
                return int(i);
        return -1;
    }
    int columnCount() const
    {
        const TDataSet* ds = openDataSet();
        return ds ? ds->FieldCount() : 0;
    }
    bool validColumn(int column, const char* function) const
    {
        if (column >= 0 && column < columnCount())
            return true;
        // Counts columns from the open dataset's fields, so with no data every column is refused.
        qWarning("Ticksheet::CheckGrid::%s: there is no column %d (%d columns, numbered from 0)", function, column,
                 columnCount());
        return false;
    }
    // The model's index of a row and column of the model, or an invalid one.
    QModelIndex modelIndex(int row, int column) const
    {
        QAbstractItemModel* m = shownModel();
        // Only top-level indexes: the model is read as a table.
        return m && row >= 0 && column >= 0 ? m->index(row, column) : QModelIndex();
    }
    // Whether index is the model's, saying why not from function.
    bool validIndex(const QModelIndex& index, const char* function) const
    {
        // An index of another model, a child index, or any index while no dataset is open is
        // refused with a warning.
        if (index.isValid() && index.model() == shownModel() && !index.parent().isValid() && openDataSet())
            return true;
        qWarning("Ticksheet::CheckGrid::%s: the index is not one of the model shown", function);
        return false;
    }
    // The grid's cell of the inner widget's point, as a model's row and column.
    std::pair<int, int> cellAt(int X, int Y) const
    {
        const TDataSet* ds = openDataSet();
        // cell counts the indicator column and the title row; taking their offsets off gives a
        // data column and a record of the visible window. E.g. with both, cell (3, 5) is data
        // column 2 and window record 4.
        const TGridCoord cell = grid->MouseCoord(X, Y);
        const int column = cell.X - grid->IndicatorOffset();
        const int record = cell.Y - grid->TitleOffset();
        if (!ds || cell.X < 0 || cell.Y < 0)
            return {-1, -1};
        // The window's record plus FirstRecord is a shown position, which StorageIndex turns into
        // the model's row.
        const int shown =
            record >= 0 && record < grid->DataLink()->RecordCount() ? grid->DataLink()->FirstRecord() + record : -1;
        return {shown >= 0 ? ds->StorageIndex(shown) : -1,
                column >= 0 && column < grid->ColumnCount() ? grid->Columns()[std::size_t(column)].FieldIndex : -1};
    }
    // Maps a point of this widget to the grid's inner widget, whose coordinates MouseCoord takes.
    QPoint inner(const QPoint& P) const { return grid->Widget()->mapFrom(self, P); }

    // ---- the header

    QStringList titles() const
    {
        // Field names in the dataset's order; columns are matched across datasets by these.
        QStringList names;
        if (const TDataSet* ds = openDataSet())
            for (int i = 0; i < ds->FieldCount(); ++i)
                names.push_back(QString::fromStdString(ds->Fields(i)->FieldName()));
        return names;
    }
    // A new model or dataset starts with its own columns.
    void forgetHeader()
    {
        // The next applyHeader() then takes the grid's own columns.
        header.clear();
        headerTitles.clear();
    }
    // Reads the grid's columns into the header: the user may have moved or
    // sized them. Hidden columns keep their places among the others.
    void pull()
    {
        if (!openDataSet())
            return;
        const QStringList names = titles();
        const auto& shown = grid->Columns();
        // Other titles or another count: the header is rebuilt from what the grid shows, nothing
        // hidden.
        if (names != headerTitles || header.size() != std::size_t(names.size())) {
            header.clear();
            for (const auto& c : shown)
                header.push_back({c.FieldIndex, c.Width, false});
            headerTitles = names;
            return;
        }
        // Same titles: the grid's columns, in order, fill the visible entries in order, so hidden
        // entries keep their slots. E.g. header A, B (hidden), C with the grid showing C, A
        // becomes C, B (hidden), A.
        std::size_t next = 0;
        for (HeaderColumn& h : header)
            if (!h.hidden && next < shown.size()) {
                h.logical = shown[next].FieldIndex;
                h.width = shown[next++].Width;
            }
    }
    void push()
    {
        // Only visible entries go to the grid; hidden ones stay in header for when they are shown
        // again.
        std::vector<TCustomDBGrid::TColumn> shown;
        for (const HeaderColumn& h : header)
            if (!h.hidden)
                shown.push_back({h.logical, h.width});
        grid->SetColumns(std::move(shown));
    }
    HeaderColumn* headerColumn(int column)
    {
        // Pulled first, so a move or resize the user made in the grid is not lost when the entry
        // is changed and pushed back.
        pull();
        const auto at =
            std::find_if(header.begin(), header.end(), [&](const HeaderColumn& h) { return h.logical == column; });
        // Points into header, so it is good only until header is next changed.
        return at == header.end() ? nullptr : &*at;
    }
    // The grid's columns as they were for the titles before, as far as the
    // titles are the same.
    void applyHeader()
    {
        const QStringList names = titles();
        // Same titles as before: the kept layout goes back to the grid as it was.
        if (!header.empty() && names == headerTitles) {
            push();
        } else if (!header.empty()) {
            // Other titles: starts from the grid's own columns, then copies width and hiding from
            // an old column of the same title. E.g. old A (80) and B (hidden), new B and C: B
            // stays hidden and C keeps the grid's width.
            std::vector<HeaderColumn> old = std::exchange(header, {});
            const QStringList oldTitles = std::exchange(headerTitles, {});
            pull();
            for (HeaderColumn& h : header)
                for (const HeaderColumn& o : old)
                    if (o.logical < oldTitles.size() && oldTitles[o.logical] == names[h.logical]) {
                        h.width = o.width;
                        h.hidden = o.hidden;
                    }
            push();
        } else {
            // No layout yet: the grid's columns become the first one.
            pull();
        }
        // A state restored before any data waits here until a dataset with the same titles opens,
        // and is kept otherwise.
        if (pendingState && applySaved(pendingState->first, pendingState->second))
            pendingState.reset();
    }
    // Shows the columns as saved, and sorts as saved; false for columns
    // of other titles.
    bool applySaved(const std::vector<SavedColumn>& saved, const std::pair<QString, Qt::SortOrder>& sort)
    {
        TDataSet* ds = openDataSet();
        const QStringList names = titles();
        QStringList have = names, wanted;
        for (const SavedColumn& c : saved)
            wanted.push_back(c.title);
        // Sorted copies compare the two title sets regardless of order; duplicate titles are
        // refused, since a title would then name two columns.
        std::sort(have.begin(), have.end());
        std::sort(wanted.begin(), wanted.end());
        if (!ds || have != wanted || std::adjacent_find(have.begin(), have.end()) != have.end())
            return false;
        header.clear();
        // Each saved title is found among the dataset's names, giving its model column in the
        // saved order.
        for (const SavedColumn& c : saved)
            header.push_back({int(names.indexOf(c.title)), c.width, c.hidden});
        headerTitles = names;
        push();
        // A sort title not among the names gives -1, the value sortIndicatorSection() reports for
        // no sort.
        ds->SetSort(int(names.indexOf(sort.first)), sort.second == Qt::DescendingOrder);
        return true;
    }

    // ---- ticks and the model's check states

    void tickStorage(TDataSet& ds, int row, bool ticked)
    {
        // Rows with no shown place are never ticked.
        if (ds.IndexOfStorage(row) >= 0)
            grid->SelectedRows()->SetSelected(ds.StorageBookmark(row), ticked);
    }
    // Ticks the model's rows first to last whose check state is Checked,
    // and unticks the others.
    void checksToTicks(int first, int last)
    {
        TDataSet* ds = openDataSet();
        QAbstractItemModel* m = shownModel();
        // syncingChecks stops the echo: ticking here raises ticksChanged(), whose ticksToChecks()
        // would write the same states back to the model.
        if (!ds || !m || checkColumn < 0 || checkColumn >= m->columnCount() || syncingChecks)
            return;
        const QScopedValueRollback syncing(syncingChecks, true);
        asOne([&] {
            const TDisableControlsGuard disabled(*ds);
            // first and last are clamped to the dataset, so (0, INT_MAX) means every row.
            for (int r = std::max(0, first); r <= std::min(last, ds->StorageRecordCount() - 1); ++r)
                tickStorage(*ds, r, m->data(m->index(r, checkColumn), Qt::CheckStateRole).toInt() == Qt::Checked);
        });
    }
    void ticksToChecks()
    {
        QAbstractItemModel* m = shownModel();
        const TDataSet* ds = openDataSet();
        if (!ds || !m || checkColumn < 0 || checkColumn >= m->columnCount() || syncingChecks)
            return;
        const QScopedValueRollback syncing(syncingChecks, true);
        // Indexed by model row; only cells whose state differs are written, so an unchanged row
        // gets no setData.
        std::vector<bool> ticked(std::size_t(ds->StorageRecordCount()));
        for (const int r : self->checkedRows())
            ticked[std::size_t(r)] = true;
        for (int r = 0; r < int(ticked.size()); ++r) {
            const QModelIndex at = m->index(r, checkColumn);
            // A refused check state is warned about and the other rows still go on.
            if ((m->data(at, Qt::CheckStateRole).toInt() == Qt::Checked) != ticked[std::size_t(r)] &&
                !m->setData(at, ticked[std::size_t(r)] ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole))
                qWarning("Ticksheet::CheckGrid: the model refused the check state of row %d", r);
        }
    }

    // ---- the model's changes of columns

    void keepThroughColumns()
    {
        // The user's layout is pulled before the columns change, so applyHeader() can carry widths
        // and hiding by title afterwards.
        pull();
        // Set once: later notices before the restore keep the first.
        if (!kept && openDataSet())
            kept = Kept{self->checkedRows(), self->currentRow()};
    }
    void restoreAfterColumns()
    {
        if (!kept)
            return;
        // Copied because kept is cleared below while its rows are still needed.
        const Kept was = *kept;
        {
            // kept is cleared on leaving this block, before the news below, which ticksChanged()
            // and cursorMoved() hold back while it is set.
            const TFinally done([this] { kept.reset(); });
            if (TDataSet* ds = openDataSet()) {
                {
                    const TDisableControlsGuard disabled(*ds);
                    // Rows past the new count are skipped.
                    for (const int r : was.ticked)
                        if (r < ds->StorageRecordCount())
                            tickStorage(*ds, r, true);
                }
                // The cursor goes back only if its old row still has a shown place.
                if (shownOf(was.current) >= 0)
                    ds->GotoBookmark(ds->StorageBookmark(was.current));
            }
        }
        // The news comes once, only when the ticks differ from those kept.
        if (self->checkedRows() != was.ticked)
            ticksChanged();
        cursorMoved();
    }
    void connectModel(QAbstractItemModel* m)
    {
        for (const auto& c : modelConnections)
            QObject::disconnect(c);
        modelConnections.clear();
        if (!m)
            return;
        const auto add = [this](QMetaObject::Connection C) { modelConnections.push_back(std::move(C)); };
        // The "about to" news comes before the dataset's; the news after,
        // after the dataset has followed it.
        add(QObject::connect(m, &QAbstractItemModel::modelAboutToBeReset, self, [this] { Guarded([&] { pull(); }); }));
        for (auto about : {&QAbstractItemModel::columnsAboutToBeInserted, &QAbstractItemModel::columnsAboutToBeRemoved})
            add(QObject::connect(m, about, self, [this] { Guarded([&] { keepThroughColumns(); }); }));
        add(QObject::connect(m, &QAbstractItemModel::columnsAboutToBeMoved, self,
                             [this] { Guarded([&] { keepThroughColumns(); }); }));
        for (auto done : {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
            add(QObject::connect(m, done, self, [this] { Guarded([&] { restoreAfterColumns(); }); }));
        add(QObject::connect(m, &QAbstractItemModel::columnsMoved, self,
                             [this] { Guarded([&] { restoreAfterColumns(); }); }));
        // Follows only changes that touch the check column's check states in top-level rows; an
        // empty Roles list means any role may have changed.
        add(QObject::connect(
            m, &QAbstractItemModel::dataChanged, self,
            [this](const QModelIndex& TopLeft, const QModelIndex& BottomRight, const QList<int>& Roles) {
                if (checkColumn < TopLeft.column() || checkColumn > BottomRight.column() ||
                    TopLeft.parent().isValid() || (!Roles.isEmpty() && !Roles.contains(Qt::CheckStateRole)))
                    return;
                Guarded([&] { checksToTicks(TopLeft.row(), BottomRight.row()); });
            }));
    }
    void activeChanged()
    {
        // Runs when the dataset opens or closes: on opening the header layout is applied and,
        // unless columns are changing, the ticks are read from the check states.
        if (openDataSet()) {
            applyHeader();
            if (!kept)
                checksToTicks(0, INT_MAX);
        }
        // Inside a gesture the move is left to gestureEnded().
        if (!grid->InGesture())
            cursorMoved();
    }

    // ---- deletion

    // Removes the model's rows, from the last: a run at once where the
    // model takes it so, else one at a time. A reset between (a table
    // model selecting again) leaves the rows before as they were.
    void removeRows(QList<int> rows)
    {
        QAbstractItemModel* m = shownModel();
        // Highest first, so removing a row never shifts the numbers of rows still to be removed.
        std::sort(rows.begin(), rows.end(), std::greater<>());
        // The smallest shown place among the rows, staying INT_MAX when none is shown.
        int firstShown = INT_MAX;
        for (const int r : rows)
            firstShown = std::min(firstShown, shownOf(r));
        asOne([&] {
            for (qsizetype i = 0; i < rows.size();) {
                qsizetype n = 1;
                // A run is descending consecutive numbers: rows 9, 8, 7, 4 give a run of three,
                // removed as removeRows(7, 3), then 4 alone.
                while (i + n < rows.size() && rows[i + n] == rows[i] - n)
                    ++n;
                // A refused run is tried again row by row from its highest; a refused single row,
                // or the first refusal in a retry, stops all removing.
                if (!m->removeRows(rows[i + n - 1], int(n)))
                    for (qsizetype k = i; k < i + n; ++k)
                        if (n == 1 || !m->removeRows(rows[k], 1)) {
                            qWarning("Ticksheet::CheckGrid: the model refused to remove row %d", rows[k]);
                            // Leaves the lambda only, so asOne() still tells of the rows already
                            // gone.
                            return;
                        }
                i += n;
            }
        });
        // The cursor goes to the row now where the first deleted one was.
        if (TDataSet* ds = openDataSet(); ds && !ds->IsEmpty() && firstShown >= 0 && firstShown != INT_MAX)
            ds->MoveBy(std::min(firstShown, ds->RecordCount() - 1) - (ds->RecNo() - 1));
    }

    // ---- GridHooks

    void gestureEnded() override { cursorMoved(); }
    // Alternating colours go by the row's place.
    bool looksByPlace() const override { return alternating; }
    void cellLook(int Column, TCellLook& Look) const override
    {
        QAbstractItemModel* m = shownModel();
        const TDataSet* ds = openDataSet();
        if (!ds)
            return;
        // The record being drawn, as a shown place; its parity picks the alternate colour, so rows
        // alternate in the order shown, sorted or filtered.
        const int shown = grid->DataLink()->FirstRecord() + grid->DataLink()->ActiveRecord();
        // A highlighted cell keeps the grid's own colour.
        if (alternating && !Look.Highlighted && shown % 2)
            Look.Color = ToColor(grid->Widget()->palette().color(QPalette::AlternateBase));
        Look.Wrapped = wrapped;
        if (!m)
            return;
        const QModelIndex index = m->index(ds->StorageIndex(shown), grid->Columns()[std::size_t(Column)].FieldIndex);
        std::array<QModelRoleData, 5> roles{QModelRoleData(Qt::TextAlignmentRole), QModelRoleData(Qt::ForegroundRole),
                                            QModelRoleData(Qt::BackgroundRole), QModelRoleData(Qt::FontRole),
                                            QModelRoleData(Qt::DecorationRole)};
        // The five roles are fetched in one multiData call.
        m->multiData(index, roles);
        if (const QVariant& a = roles[0].data(); a.isValid()) {
            const Qt::Alignment align = Qt::Alignment(a.toInt()) & Qt::AlignHorizontal_Mask;
            // Right or trailing wins over centre, and the vertical bits are masked off; e.g.
            // AlignRight | AlignHCenter is right-justified.
            Look.Alignment = align & (Qt::AlignRight | Qt::AlignTrailing) ? taRightJustify
                             : align & Qt::AlignHCenter                   ? taCenter
                                                                          : taLeftJustify;
        }
        // The model's font replaces the grid's face while keeping the colour the grid chose.
        if (const QVariant& f = roles[3].data(); f.canConvert<QFont>()) {
            const TColor color = Look.Font->Color();
            Look.Font->AssignFace(f.value<QFont>(), grid->Widget()->logicalDpiY());
            Look.Font->SetColor(color);
        }
        // On a highlighted cell the model's foreground and background are not used.
        if (!Look.Highlighted) {
            if (const QVariant& c = roles[1].data(); c.canConvert<QBrush>())
                Look.Font->SetColor(ToColor(c.value<QBrush>().color()));
            // A brush with no style gives no background.
            if (const QVariant& b = roles[2].data(); b.canConvert<QBrush>() && b.value<QBrush>().style() != Qt::NoBrush)
                Look.Color = ToColor(b.value<QBrush>().color());
        }
        const QVariant& icon = roles[4].data();
        // Icons are the row height less 4, made at the screen's pixel ratio; e.g. a 24-pixel row
        // gives 20-pixel icons.
        const int side = grid->DefaultRowHeight() - 4;
        const qreal ratio = grid->Widget()->devicePixelRatioF();
        switch (icon.typeId()) {
        case QMetaType::QIcon: Look.Icon = icon.value<QIcon>().pixmap(QSize(side, side), ratio).toImage(); break;
        case QMetaType::QPixmap: Look.Icon = icon.value<QPixmap>().toImage(); break;
        case QMetaType::QImage: Look.Icon = icon.value<QImage>(); break;
        case QMetaType::QColor: {
            // A colour becomes a filled square of the icon size.
            Look.Icon = QImage(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
            Look.Icon.setDevicePixelRatio(ratio);
            Look.Icon.fill(icon.value<QColor>());
            break;
        }
        // Other types, or no decoration, give no icon.
        default: break;
        }
    }
    QString toolTip(int X, int Y, TRect& Area) const override
    {
        const QModelIndex index = cellIndex(X, Y);
        // Tips only with the grid's cell hints on; Area is set only when there is a tip.
        if (!index.isValid() || !(grid->Options() & dgCellHints))
            return {};
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (!tip.isEmpty()) {
            const TGridCoord cell = grid->MouseCoord(X, Y);
            Area = grid->CellRect(cell.X, cell.Y);
        }
        return tip;
    }
    QModelIndex cellIndex(int X, int Y) const override
    {
        const auto [row, column] = cellAt(X, Y);
        return row >= 0 && column >= 0 ? modelIndex(row, column) : QModelIndex();
    }
    void mouseDone(TMouseButton Button, bool Double, const QModelIndex& Index) override
    {
        // A right press, a double press or a press outside the cells forgets the pressed index, so
        // no click follows.
        pressedIndex = Button == mbLeft && !Double ? QPersistentModelIndex(Index) : QPersistentModelIndex();
        if (Button != mbLeft || !Index.isValid())
            return;
        if (!Double) {
            // A single press emits pressed(); a double one emits doubleClicked() and then
            // activated(), the second only if the first's handler left the widget alive.
            tell([&] { Q_EMIT self->pressed(Index); });
            return;
        }
        tell([&] { Q_EMIT self->doubleClicked(Index); });
        if (!going)
            tell([&] { Q_EMIT self->activated(Index); });
    }
    void mouseReleased(TMouseButton Button, const QModelIndex& Index) override
    {
        // The index is persistent, so a row removed between press and release no longer matches
        // and makes no click.
        const bool click = Button == mbLeft && Index.isValid() && Index == pressedIndex;
        pressedIndex = QPersistentModelIndex();
        if (click)
            tell([&] { Q_EMIT self->clicked(Index); });
    }
    void mouseMoved(const QModelIndex& Index) override
    {
        // Moving within one cell emits nothing; leaving the cells sets an invalid index, so coming
        // back emits again.
        if (Index == enteredIndex)
            return;
        enteredIndex = Index;
        if (Index.isValid())
            tell([&] { Q_EMIT self->entered(Index); });
    }
    bool keyPressed(Word Key, TShiftState Shift) override
    {
        // Only Ctrl+Delete is the widget's key.
        if (Key != VK_DELETE || !(Shift & ssCtrl))
            return false;
        TDataSet* ds = openDataSet();
        // Taken but ignored when deletion is off or nothing is shown, so the grid does not delete
        // either.
        if (!deletionEnabled || !ds || ds->IsEmpty())
            return true;
        // The ticked rows, or the current row when none is ticked.
        QList<int> rows = self->checkedRows();
        if (rows.isEmpty())
            rows.push_back(self->currentRow());
        bool accepted = true;
        // A handler may clear accepted to cancel the deletion.
        tell([&] { Q_EMIT self->deletionRequested(rows, &accepted); });
        if (going || !accepted)
            return true;
        if (!shownModel())
            return false; // the platform grid deletes from its dataset
        removeRows(rows);
        return true;
    }
    void keyDone(Word Key, TShiftState Shift) override
    {
        // Return or Enter without Ctrl or Alt emits activated() for the current index, after the
        // grid has handled the key.
        if ((Key == VK_RETURN || Key == Qt::Key_Enter) && !(Shift & (ssCtrl | ssAlt)))
            if (const QModelIndex index = self->currentIndex(); index.isValid())
                tell([&] { Q_EMIT self->activated(index); });
    }
};

// Edits a model's cells with the item delegate's editors, as an item view does.
class DelegateEditor : public TInplaceEditor {
public:
    explicit DelegateEditor(CheckGrid& AGrid) : FGrid(AGrid) {}

    // Returns null, so no editor opens, for a cell that is not editable or with no current row.
    QWidget* Create(QWidget* Parent, int Column, const TRect& Cell) override
    {
        const QModelIndex index = Current(Column);
        if (!index.isValid() || !(index.flags() & Qt::ItemIsEditable))
            return nullptr;
        // The option is as an item view gives its delegate: the cell's rectangle in Parent, this
        // widget's font and this widget as the view.
        QStyleOptionViewItem option;
        option.initFrom(Parent);
        option.rect = QRect(Cell.Left, Cell.Top, Cell.Width(), Cell.Height());
        option.font = FGrid.font();
        option.widget = &FGrid;
        QAbstractItemDelegate* delegate = FGrid.itemDelegate();
        QWidget* editor = delegate->createEditor(Parent, option, index);
        if (editor) {
            delegate->setEditorData(editor, index);
            delegate->updateEditorGeometry(editor, option, index);
        }
        return editor;
    }
    // The delegate writes the editor's value to the model, then submit() asks the model to keep
    // it; a refusal throws with the column's title.
    void Commit(QWidget* Editor, int Column) override
    {
        const QModelIndex index = Current(Column);
        if (!index.isValid())
            return;
        QAbstractItemModel* model = FGrid.model();
        FGrid.itemDelegate()->setModelData(Editor, model, index);
        if (!model->submit())
            throw EDatabaseError("The model did not take the new value of " +
                                 model->headerData(index.column(), Qt::Horizontal).toString().toStdString());
    }

private:
    // The model's cell of the current record and data column Column.
    QModelIndex Current(int Column) const
    {
        const int row = FGrid.currentRow();
        const TField* field = FGrid.ticksheet()->ColumnField(Column);
        // Column is the grid's data column; the model's column is its field's index.
        return FGrid.model() && row >= 0 && field ? FGrid.model()->index(row, field->Index()) : QModelIndex();
    }

    CheckGrid& FGrid;
};

CheckGrid::CheckGrid(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>(this))
{
    // The callbacks hold the private part, which may outlive the widget
    // (see the destructor).
    Private* p = d.get();
    // The cursor's moves within a gesture are announced once, where it ended.
    d->grid = new FaceTicksheet(&d->owner, *p);
    // dgMultiSelect gives the ticks; the other options are the widget's defaults.
    d->grid->SetOptions(d->grid->Options() | dgMultiSelect | dgColumnAutoFit | dgCellHints | dgExactValues);
    d->source = new TDataSource(&d->owner);
    d->grid->SetDataSource(d->source);
    // Every change of the grid's selection is a change of the ticks.
    d->grid->SetOnSelectionChange([p](TObject*) { p->ticksChanged(); });
    d->cursor = std::make_unique<CursorLink>(
        [p] {
            if (!p->grid->InGesture())
                p->cursorMoved();
        },
        [p] { p->activeChanged(); });
    d->cursor->SetDataSource(d->source);
    // The delegate starts as the widget's own.
    d->delegate = &d->ownDelegate;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->grid->Widget());
    // Focus given to this widget goes to the inner grid.
    setFocusProxy(d->grid->Widget());
    setFocusPolicy(Qt::StrongFocus);
    // The grid's fonts follow the widget's; changeEvent() keeps them alike.
    d->grid->Font()->AssignFace(font(), logicalDpiY());
    d->grid->TitleFont()->AssignFace(font(), logicalDpiY());
}

CheckGrid::~CheckGrid()
{
    // From here no signal is emitted.
    d->going = true;
    // No model signal reaches the private part after this.
    d->connectModel(nullptr);
    // Not inside a signal: the cursor link goes now, and the private part goes with the widget.
    if (d->telling == 0) {
        d->cursor.reset();
        return;
    }
    // Destroyed by a handler of one of its signals: the grid inside is still
    // at work below the handler, and goes when it is done, as deleteLater()
    // would take the widget.
    QWidget* inner = d->grid->Widget();
    // The inner widget is taken out of this widget so it is not destroyed with it; the private
    // part, whose owner holds the grid, is released from d and deleted by a queued call once
    // control is back in the event loop.
    inner->hide();
    inner->setParent(nullptr);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [p = d.release()] { delete p; }, Qt::QueuedConnection);
}

void CheckGrid::setModel(QAbstractItemModel* model)
{
    // No model means showing no data.
    if (!model) {
        setDataSet(nullptr);
        return;
    }
    if (!d->modelData)
        d->modelData = new TModelDataSet(&d->owner);
    // Old connections and layout go first, and the source is detached so nothing follows the model
    // dataset while its model changes.
    d->connectModel(nullptr);
    d->forgetHeader();
    d->source->SetDataSet(nullptr);
    // A failure leaves the source without a dataset and only warns.
    Warned("setModel", [&] {
        d->modelData->SetModel(model);
        d->connectModel(model);
        d->modelData->Open();
        d->source->SetDataSet(d->modelData);
        // Cells of a model are edited through the item delegate.
        d->grid->SetInplaceEditor(std::make_unique<DelegateEditor>(*this));
    });
}

QAbstractItemModel* CheckGrid::model() const
{
    // A model counts as shown only while the source shows the model dataset.
    return d->modelData && d->source->DataSet() == d->modelData ? d->modelData->Model() : nullptr;
}

void CheckGrid::setDataSet(TDataSet* dataSet)
{
    // A plain dataset has no delegate editing.
    d->grid->SetInplaceEditor(nullptr);
    d->forgetHeader();
    Warned("setDataSet", [&] {
        d->source->SetDataSet(dataSet);
        // Once another dataset is shown, the model dataset drops its model and its connections.
        if (d->modelData && dataSet != d->modelData) {
            d->connectModel(nullptr);
            d->modelData->SetModel(nullptr);
        }
    });
}

TDataSet* CheckGrid::dataSet() const
{
    return d->source->DataSet();
}

QList<int> CheckGrid::checkedRows() const
{
    QList<int> rows;
    const TDataSet* ds = d->openDataSet();
    if (!ds)
        return rows;
    const TBookmarkList& ticked = *d->grid->SelectedRows();
    // Sized to the count, then cut to what Records() filled.
    rows.resize(ticked.Count());
    rows.resize(ticked.Records(rows.data()));
    // Positions in display order, as the model's rows.
    if (ds->SortField() >= 0 || ds->Filtered())
        for (int& row : rows)
            row = ds->StorageIndex(row);
    return rows;
}

int CheckGrid::checkedCount() const
{
    return d->openDataSet() ? d->grid->SelectedRows()->Count() : 0;
}

bool CheckGrid::isRowChecked(int row) const
{
    const TDataSet* ds = d->openDataSet();
    if (!ds || row < 0 || row >= ds->StorageRecordCount())
        return false;
    int index;
    // Find says whether the row's bookmark is among the ticks; index takes its place and is not
    // used.
    return d->grid->SelectedRows()->Find(ds->StorageBookmark(row), index);
}

// The grid's position of the model's row, which must be shown.
static int ShownRow(const TDataSet* ds, int row, const char* action)
{
    // Throws EDatabaseError naming the action and row for no data, a row out of range, or a row
    // the filter hides; callers run it under Warned().
    const std::string what = "Cannot " + std::string(action) + " row " + std::to_string(row);
    if (!ds)
        throw EDatabaseError(what + ": the grid shows no data");
    if (row < 0 || row >= ds->StorageRecordCount())
        throw EDatabaseError(what + ": there are " + std::to_string(ds->StorageRecordCount()) +
                             " rows, numbered from 0");
    const int shown = ds->IndexOfStorage(row);
    if (shown < 0)
        throw EDatabaseError(what + ": the filter hides it");
    return shown;
}

void CheckGrid::setRowChecked(int row, bool checked)
{
    const TDataSet* ds = d->openDataSet();
    // A hidden row is never ticked, so unticking it changes nothing.
    if (!checked && ds && row >= 0 && row < ds->StorageRecordCount() && ds->IndexOfStorage(row) < 0)
        return;
    // Ticking a row the filter hides warns, as there is no shown place to select.
    Warned("setRowChecked",
           [&] { d->grid->SetRecordSelected(ShownRow(ds, row, checked ? "tick" : "untick"), checked); });
}

void CheckGrid::checkAll()
{
    if (d->openDataSet())
        Warned("checkAll", [&] { d->grid->SelectAllRecords(); });
}

void CheckGrid::clearChecks()
{
    if (d->openDataSet())
        Warned("clearChecks", [&] { d->grid->SelectedRows()->Clear(); });
}

int CheckGrid::currentRow() const
{
    const TDataSet* ds = d->openDataSet();
    // RecNo counts shown places from 1; e.g. RecNo 3 is shown place 2, turned into its model row.
    return ds && !ds->IsEmpty() ? ds->StorageIndex(ds->RecNo() - 1) : -1;
}

void CheckGrid::setCurrentRow(int row)
{
    Warned("setCurrentRow", [&] {
        TDataSet* ds = d->openDataSet();
        // Only checks the row; the move goes by its bookmark.
        ShownRow(ds, row, "make current");
        ds->GotoBookmark(ds->StorageBookmark(row));
    });
}

bool CheckGrid::keepChecksOnMove() const
{
    return d->grid->Options() & dgKeepSelection;
}

void CheckGrid::setKeepChecksOnMove(bool keep)
{
    d->grid->SetOptions(keep ? d->grid->Options() | dgKeepSelection
                             : d->grid->Options() & ~TDBGridOptions(dgKeepSelection));
}

bool CheckGrid::isSortingEnabled() const
{
    return d->grid->Options() & dgTitleSort;
}

void CheckGrid::setSortingEnabled(bool enable)
{
    d->grid->SetOptions(enable ? d->grid->Options() | dgTitleSort : d->grid->Options() & ~TDBGridOptions(dgTitleSort));
}

void CheckGrid::sortByColumn(int column, Qt::SortOrder order)
{
    Warned("sortByColumn", [&] {
        TDataSet* ds = d->openDataSet();
        // Without data it warns rather than keeping the sort for later.
        if (!ds)
            throw EDatabaseError("Cannot sort by column " + std::to_string(column) + ": the grid shows no data");
        ds->SetSort(column, order == Qt::DescendingOrder);
    });
}

void CheckGrid::setFilterText(const QString& text)
{
    Warned("setFilterText", [&] { d->grid->SetFilterText(text.toStdString()); });
}

QString CheckGrid::filterText() const
{
    return QString::fromStdString(d->grid->FilterText());
}

bool CheckGrid::isDeletionEnabled() const
{
    return d->deletionEnabled;
}

void CheckGrid::setDeletionEnabled(bool enable)
{
    d->deletionEnabled = enable;
}

QModelIndex CheckGrid::currentIndex() const
{
    // The grid's column less the indicator is a data column; invalid when it is the indicator, or
    // when no model is shown.
    const int column = d->grid->Col() - d->grid->IndicatorOffset();
    return column >= 0 && column < d->grid->ColumnCount()
               ? d->modelIndex(currentRow(), d->grid->Columns()[std::size_t(column)].FieldIndex)
               : QModelIndex();
}

void CheckGrid::setCurrentIndex(const QModelIndex& index)
{
    if (!d->validIndex(index, "setCurrentIndex"))
        return;
    const int column = d->displayOf(index.column());
    if (column < 0) {
        // A column not in the grid cannot be current, so the cursor stays.
        qWarning("Ticksheet::CheckGrid::setCurrentIndex: column %d is hidden", index.column());
        return;
    }
    Warned("setCurrentIndex", [&] {
        TDataSet* ds = d->openDataSet();
        ShownRow(ds, index.row(), "make current");
        ds->GotoBookmark(ds->StorageBookmark(index.row()));
        // The grid counts the indicator column, so it is added back.
        d->grid->SetCol(column + d->grid->IndicatorOffset());
    });
}

QModelIndex CheckGrid::indexAt(const QPoint& point) const
{
    const QPoint p = d->inner(point);
    return d->cellIndex(p.x(), p.y());
}

QRect CheckGrid::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model())
        return {};
    // Empty for a row outside the records on screen, a hidden column or a row the filter hides;
    // otherwise the cell in this widget's coordinates.
    const int shown = d->shownOf(index.row());
    const int column = d->displayOf(index.column());
    // The row's place within the visible window.
    const int row = shown - d->grid->DataLink()->FirstRecord();
    if (shown < 0 || column < 0 || row < 0 || row >= d->grid->DataLink()->RecordCount())
        return {};
    const TRect r = d->grid->CellRect(column + d->grid->IndicatorOffset(), row + d->grid->TitleOffset());
    if (r.IsEmpty())
        return {};
    return QRect(d->grid->Widget()->mapTo(this, QPoint(r.Left, r.Top)), QSize(r.Width(), r.Height()));
}

void CheckGrid::scrollTo(const QModelIndex& index, QAbstractItemView::ScrollHint hint)
{
    if (!d->validIndex(index, "scrollTo"))
        return;
    const int shown = d->shownOf(index.row());
    if (shown < 0) {
        qWarning("Ticksheet::CheckGrid::scrollTo: the filter hides row %d", index.row());
        return;
    }
    const TDataLink& link = *d->grid->DataLink();
    // The number of records the grid's window holds.
    const int page = link.BufferCount();
    const int first = link.FirstRecord();
    int top = first;
    switch (hint) {
    case QAbstractItemView::PositionAtTop: top = shown; break;
    // E.g. with a page of 20, shown place 50 puts 31 at the top, so 50 is the last line.
    case QAbstractItemView::PositionAtBottom: top = shown - page + 1; break;
    // E.g. a page of 20 and shown place 50 put 40 at the top.
    case QAbstractItemView::PositionAtCenter: top = shown - page / 2; break;
    // Other hints scroll only when the row is outside the window, by the least amount.
    default:
        if (shown < first)
            top = shown;
        else if (shown >= first + page)
            top = shown - page + 1;
    }
    // The top is clamped so the window does not run past the last record; e.g. 100 records and a
    // page of 20 give at most 80.
    const int last = std::max(0, d->openDataSet()->RecordCount() - page);
    Warned("scrollTo", [&] { d->grid->ScrollWindow(std::clamp(top, 0, last)); });
    // The column too, when it is out of view.
    if (const int column = d->displayOf(index.column()); column >= 0) {
        const int col = column + d->grid->IndicatorOffset();
        // A column left of the view becomes the leftmost, one right of it the last visible, but
        // never left of the fixed columns.
        if (col < d->grid->LeftCol())
            d->grid->SetLeftCol(col);
        else if (col >= d->grid->LeftCol() + d->grid->VisibleColCount())
            d->grid->SetLeftCol(std::max(d->grid->FixedCols(), col - std::max(1, d->grid->VisibleColCount()) + 1));
    }
}

int CheckGrid::rowAt(int y) const
{
    // Probes at the grid's left edge at height y, in the indicator column when there is one, since
    // only the cell's row is used.
    const QPoint p = d->inner(QPoint(d->grid->IndicatorOffset() ? 1 : 0, y));
    const TGridCoord cell = d->grid->MouseCoord(p.x(), p.y());
    const int record = cell.Y - d->grid->TitleOffset();
    const TDataSet* ds = d->openDataSet();
    return ds && cell.Y >= 0 && record >= 0 && record < d->grid->DataLink()->RecordCount()
               ? ds->StorageIndex(d->grid->DataLink()->FirstRecord() + record)
               : -1;
}

int CheckGrid::columnAt(int x) const
{
    const QPoint p = d->inner(QPoint(x, 0));
    // Probes at height 0; cellAt() gives the column even when the probed row holds no record.
    return d->cellAt(p.x(), p.y()).second;
}

bool CheckGrid::alternatingRowColors() const
{
    return d->alternating;
}

void CheckGrid::setAlternatingRowColors(bool enable)
{
    // Repaints only on a change.
    if (enable == d->alternating)
        return;
    d->alternating = enable;
    d->grid->Invalidate();
}

bool CheckGrid::wordWrap() const
{
    return d->wrapped;
}

void CheckGrid::setWordWrap(bool on)
{
    if (on == d->wrapped)
        return;
    d->wrapped = on;
    d->grid->Invalidate();
}

QAbstractItemView::EditTriggers CheckGrid::editTriggers() const
{
    return d->editTriggers;
}

void CheckGrid::setEditTriggers(QAbstractItemView::EditTriggers triggers)
{
    d->editTriggers = triggers;
    // Each of the three Qt triggers maps to one grid edit start; other triggers have no
    // counterpart and are only remembered.
    d->grid->SetEditStarts((triggers & QAbstractItemView::DoubleClicked ? TTicksheet::esDoubleClick : 0) |
                           (triggers & QAbstractItemView::EditKeyPressed ? TTicksheet::esEditKey : 0) |
                           (triggers & QAbstractItemView::AnyKeyPressed ? TTicksheet::esTyping : 0));
}

QAbstractItemDelegate* CheckGrid::itemDelegate() const
{
    return d->delegate ? d->delegate.data() : &d->ownDelegate;
}

void CheckGrid::setItemDelegate(QAbstractItemDelegate* delegate)
{
    // The open editor is hidden first, since the delegate that made it may change.
    d->grid->HideEditor(false);
    d->delegate = delegate ? delegate : &d->ownDelegate;
}

void CheckGrid::setColumnHidden(int column, bool hide)
{
    if (!d->validColumn(column, "setColumnHidden"))
        return;
    Private::HeaderColumn* h = d->headerColumn(column);
    if (!h || h->hidden == hide)
        return;
    // The entry keeps its width and place while hidden, for when it is shown again.
    h->hidden = hide;
    Warned("setColumnHidden", [&] { d->push(); });
}

bool CheckGrid::isColumnHidden(int column) const
{
    d->pull();
    for (const Private::HeaderColumn& h : d->header)
        if (h.logical == column)
            return h.hidden;
    // False for a column not in the header.
    return false;
}

int CheckGrid::columnWidth(int column) const
{
    d->pull();
    for (const Private::HeaderColumn& h : d->header)
        if (h.logical == column)
            return h.hidden ? 0 : h.width;
    // 0 both for a hidden column and for one not in the header.
    return 0;
}

void CheckGrid::setColumnWidth(int column, int width)
{
    if (!d->validColumn(column, "setColumnWidth"))
        return;
    if (Private::HeaderColumn* h = d->headerColumn(column)) {
        // Widths below 1 become 1.
        h->width = std::max(1, width);
        Warned("setColumnWidth", [&] { d->push(); });
    }
}

void CheckGrid::resizeColumnToContents(int column)
{
    if (!d->validColumn(column, "resizeColumnToContents"))
        return;
    // Only a shown column is fitted, measuring the rows in view and up to FitSampleRows others; a
    // hidden one is left silently.
    if (const int shown = d->displayOf(column); shown >= 0)
        Warned("resizeColumnToContents", [&] { d->grid->FitColumn(shown, FitSampleRows); });
}

void CheckGrid::setSortIndicator(int column, Qt::SortOrder order)
{
    // The sort indicator is the sort itself: setting it sorts the data.
    sortByColumn(column, order);
}

int CheckGrid::sortIndicatorSection() const
{
    const TDataSet* ds = d->openDataSet();
    return ds ? ds->SortField() : -1;
}

Qt::SortOrder CheckGrid::sortIndicatorOrder() const
{
    const TDataSet* ds = d->openDataSet();
    return ds && ds->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder;
}

QByteArray CheckGrid::saveState() const
{
    d->pull();
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    // Magic, version and column count, then title, width and hiding of each header entry in order,
    // then the sort column's title and order.
    out << StateMagic << StateVersion << qint32(d->header.size());
    for (const Private::HeaderColumn& h : d->header)
        out << d->headerTitles.value(h.logical) << qint32(h.width) << h.hidden;
    const int sorted = sortIndicatorSection();
    // With no sort, value(-1) writes a default title.
    out << d->headerTitles.value(sorted) << qint32(sortIndicatorOrder());
    return state;
}

bool CheckGrid::restoreState(const QByteArray& state)
{
    QDataStream in(state);
    quint32 magic = 0;
    quint8 version = 0;
    qint32 count = 0;
    in >> magic >> version >> count;
    std::vector<Private::SavedColumn> saved;
    // Columns are read only while magic, version and stream are good, and at most count of them; a
    // negative count reads none.
    for (qint32 i = 0; magic == StateMagic && version == StateVersion && in.status() == QDataStream::Ok && i < count;
         ++i) {
        Private::SavedColumn c;
        qint32 width = 0;
        in >> c.title >> width >> c.hidden;
        c.width = std::max(1, int(width));
        saved.push_back(std::move(c));
    }
    std::pair<QString, Qt::SortOrder> sort;
    qint32 order = 0;
    in >> sort.first >> order;
    // Any order but descending reads as ascending.
    sort.second = order == Qt::DescendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Accepted only if the stream is all read and exactly count columns came; bytes left over or a
    // short stream refuse it.
    bool restored = magic == StateMagic && version == StateVersion && in.status() == QDataStream::Ok && in.atEnd() &&
                    qsizetype(saved.size()) == count;
    // Without data the state waits in pendingState, and true is returned before its titles can be
    // checked.
    if (restored && !d->openDataSet())
        d->pendingState.emplace(std::move(saved), std::move(sort));
    else if (restored)
        Warned("restoreState", [&] {
            // Cleared first, so a throw from applySaved() leaves it false.
            restored = false;
            restored = d->applySaved(saved, sort);
        });
    if (!restored)
        qWarning("Ticksheet::CheckGrid::restoreState: the state is not one of columns with these titles");
    return restored;
}

int CheckGrid::checkStateColumn() const
{
    return d->checkColumn;
}

void CheckGrid::setCheckStateColumn(int column)
{
    // Without a model any column from 0 is taken; -1 turns the mirroring off.
    if (column < -1 || (column >= 0 && model() && column >= model()->columnCount())) {
        qWarning("Ticksheet::CheckGrid::setCheckStateColumn: there is no column %d", column);
        return;
    }
    d->checkColumn = column;
    // Ticks are read from the column's check states at once.
    Warned("setCheckStateColumn", [&] { d->checksToTicks(0, INT_MAX); });
}

TTicksheet* CheckGrid::ticksheet() const
{
    return d->grid;
}

QSize CheckGrid::sizeHint() const
{
    return {480, 320};
}

void CheckGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The widget's new font goes to the grid's cell and title fonts at the widget's DPI.
        d->grid->Font()->AssignFace(font(), logicalDpiY());
        d->grid->TitleFont()->AssignFace(font(), logicalDpiY());
    }
    QWidget::changeEvent(event);
}

} // namespace Ticksheet
