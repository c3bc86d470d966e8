// Random use of CheckGrid over three kinds of model, each step compared with
// a plain reference kept apart from the grid: the records shown and their
// order (a stable sort, the filter rule of the README), the ticked records
// by their ids, and checkedRowsChanged once for each step that changed the
// ticks, never for one that did not. The steps change the model (inserts,
// removals, moves, values, layout changes, resets), tick from code, sort,
// filter, and press keys and cells. On a divergence the test prints the seed
// and the last steps.
//
// TICKSHEET_MODEL_STEPS sets the steps per seed (default 2,000).
#include "CheckGrid.h"
#include "GuiHelpers.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

using namespace Vcl;
using Ticksheet::CheckGrid;

#ifndef TICKSHEET_MODEL_DEFAULT_STEPS
// TICKSHEET_MODEL_STEPS in the environment overrides this per run through StepsPerSeed; defining
// the macro at build time changes the fallback.
#define TICKSHEET_MODEL_DEFAULT_STEPS 2000
#endif

namespace {

// A record: its id (unique, column 0), a value (column 1) and a word (column 2).
struct TRecord {
    // Ids come from FLastId, which only counts up, so an id is never reused, even after a reset
    // with new rows; the reference tracks records only by id.
    int Id;
    // Drawn from 0 to 20, so values repeat often and the tie order of the stable sort is
    // exercised.
    int Value;
    QString Word;
};

// Step indexes this list with Pick(0, 9), which relies on it holding ten words.
const QStringList Words = {"ash", "birch", "cedar", "elm", "fir", "larch", "maple", "oak", "pine", "yew"};

// A table model that also moves rows, lays them out anew and resets.
class TMovingModel : public QAbstractTableModel {
public:
    // A flat table: any valid parent has no children.
    int rowCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : int(FRows.size()); }
    int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : 3; }
    // Only the display and edit roles carry values; RecordAt reads through the default display
    // role.
    QVariant data(const QModelIndex& Index, int Role) const override
    {
        if (Role != Qt::DisplayRole && Role != Qt::EditRole)
            return {};
        // The index is taken as valid; callers only pass rows below rowCount.
        const TRecord& r = FRows[std::size_t(Index.row())];
        return Index.column() == 0 ? QVariant(r.Id) : Index.column() == 1 ? QVariant(r.Value) : QVariant(r.Word);
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        // Section indexes Titles directly, so only sections 0 to 2 are expected.
        return Orientation == Qt::Horizontal && Role == Qt::DisplayRole ? QVariant(Titles[Section]) : QVariant();
    }
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override
    {
        // The id column refuses edits, which keeps each id a fixed key; Step's value changes pick
        // column 1 or 2 only.
        if (Role != Qt::EditRole || Index.column() == 0)
            return false;
        TRecord& r = FRows[std::size_t(Index.row())];
        if (Index.column() == 1)
            r.Value = Value.toInt();
        else
            r.Word = Value.toString();
        // Only dataChanged is sent, so the reference does not review: an edited record stays where
        // it was until rows next come, go, move or are laid out.
        Q_EMIT dataChanged(Index, Index);
        return true;
    }
    // No range check is made; Step keeps Row + Count within rowCount.
    bool removeRows(int Row, int Count, const QModelIndex& Parent) override
    {
        beginRemoveRows(Parent, Row, Row + Count - 1);
        FRows.erase(FRows.begin() + Row, FRows.begin() + Row + Count);
        endRemoveRows();
        return true;
    }
    bool moveRows(const QModelIndex& Parent, int Row, int Count, const QModelIndex& Destination, int To) override
    {
        // beginMoveRows refuses a destination inside or just past the moved block, and the move is
        // then reported as failed.
        if (!beginMoveRows(Parent, Row, Row + Count - 1, Destination, To))
            return false;
        const auto first = FRows.begin() + Row, last = first + Count;
        // To counts positions before the move. Moving 2 rows from 1 to 4 over rows 0..5 rotates
        // [1,4) to give 0 3 1 2 4 5, so the block lands before the old row 4.
        if (To > Row)
            std::rotate(first, last, FRows.begin() + To);
        else
            std::rotate(FRows.begin() + To, first, last);
        endMoveRows();
        return true;
    }
    void Insert(int Row, const std::vector<TRecord>& Records)
    {
        beginInsertRows({}, Row, Row + int(Records.size()) - 1);
        FRows.insert(FRows.begin() + Row, Records.begin(), Records.end());
        endInsertRows();
    }
    // Lays the rows out in the order of Random, as a model sorting itself does.
    void Shuffle(std::mt19937& Random)
    {
        // Announced before FRows changes, so that listeners can record their persistent indexes
        // against the old order.
        Q_EMIT layoutAboutToBeChanged();
        std::vector<int> order(FRows.size());
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), Random);
        std::vector<TRecord> rows;
        // placeOf maps an old row to its new row. With order {2, 0, 1}, old row 2 becomes row 0,
        // old 0 row 1 and old 1 row 2.
        std::vector<int> placeOf(FRows.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            rows.push_back(FRows[std::size_t(order[i])]);
            placeOf[std::size_t(order[i])] = int(i);
        }
        FRows = std::move(rows);
        // Each persistent index held on this model, by the grid or anyone else, is moved to where
        // its record now sits, column unchanged.
        QModelIndexList from = persistentIndexList(), to;
        for (const QModelIndex& i : from)
            to.append(index(placeOf[std::size_t(i.row())], i.column()));
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged();
    }
    // Replaces every row; callers pass records from NewRecords, so the new ids differ from all
    // earlier ones.
    void Reset(std::vector<TRecord> Rows)
    {
        beginResetModel();
        FRows = std::move(Rows);
        endResetModel();
    }

    // Shared with TStandardModel so both kinds show the same column titles.
    static inline const QStringList Titles = {"Id", "Value", "Word"};

private:
    std::vector<TRecord> FRows;
};

// A standard item model that resets without changing.
class TStandardModel : public QStandardItemModel {
public:
    TStandardModel() : QStandardItemModel(0, 3) { setHorizontalHeaderLabels(TMovingModel::Titles); }
    void Insert(int Row, const std::vector<TRecord>& Records)
    {
        for (std::size_t i = 0; i < Records.size(); ++i) {
            QList<QStandardItem*> items;
            // The value goes in the display role; QStandardItem keeps display and edit roles in
            // one slot, so Step's edit-role setData changes what is shown.
            for (const QVariant& v : {QVariant(Records[i].Id), QVariant(Records[i].Value), QVariant(Records[i].Word)}) {
                items.append(new QStandardItem);
                items.back()->setData(v, Qt::DisplayRole);
            }
            // Rows are inserted one at a time, so inserting N records sends N separate
            // rowsInserted signals.
            insertRow(Row + int(i), items);
        }
    }
    // A reset with no data change: the grid must still untick everything, as the reference does on
    // WasReset.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
};

enum TKind { kStandard, kProxy, kMoving };
const char* const KindNames[] = {"Standard", "Proxy", "Moving"};

// The model the grid shows, and the model under it that the steps change.
struct TModels {
    // Shown is what the grid is given. Source is what the steps change; the two differ only for
    // kProxy, where the proxy wraps the standard model.
    explicit TModels(TKind AKind) : Kind(AKind)
    {
        if (Kind == kMoving) {
            Moving = std::make_unique<TMovingModel>();
            Shown = Moving.get();
            return;
        }
        Standard = std::make_unique<TStandardModel>();
        Shown = Standard.get();
        if (Kind == kProxy) {
            Proxy = std::make_unique<QSortFilterProxyModel>();
            Proxy->setSourceModel(Standard.get());
            Shown = Proxy.get();
        }
    }
    QAbstractItemModel* Source() const
    {
        // The proxy kind edits its standard model, never the proxy.
        return Moving ? static_cast<QAbstractItemModel*>(Moving.get()) : Standard.get();
    }
    void Insert(int Row, const std::vector<TRecord>& Records)
    {
        if (Moving)
            Moving->Insert(Row, Records);
        else
            Standard->Insert(Row, Records);
    }

    TKind Kind;
    std::unique_ptr<TStandardModel> Standard;
    std::unique_ptr<QSortFilterProxyModel> Proxy;
    std::unique_ptr<TMovingModel> Moving;
    QAbstractItemModel* Shown = nullptr;
};

TRecord RecordAt(const QAbstractItemModel& Model, int Row)
{
    // Reads through the display role, as the grid's own reading would see the values.
    return {Model.data(Model.index(Row, 0)).toInt(), Model.data(Model.index(Row, 1)).toInt(),
            Model.data(Model.index(Row, 2)).toString()};
}

// What the grid should show and tick, written plainly from the README: the
// sort and the filter are applied when set and when the model's rows come,
// go, move or are laid out anew; a changed value keeps its record where it
// is, shown or not, until then. Rows the filter hides are unticked; a reset
// unticks all and keeps the sort and the filter.
struct TReference {
    std::vector<int> View;   // ids in display order
    // Kept so that a filter change can restore the order of the last sort without sorting again on
    // values edited since.
    std::vector<int> Sorted; // every record's id in the order of the last sort
    std::set<int> Ticked;
    int SortColumn = -1;
    bool Descending = false;
    QString Filter;
    // Set by the model signals connected in TRun; Run reviews the reference after the step when it
    // is set.
    bool Restructured = false; // the model's rows changed during the step
    bool WasReset = false;

    static bool Matches(const TRecord& R, const QString& Filter)
    {
        // A record matches when the filter is a case-insensitive substring of its id or value
        // written in decimal, or of its word. Filter "1" matches id 12 or value 10; "PINE" matches
        // "pine".
        return Filter.isEmpty() || QString::number(R.Id).contains(Filter, Qt::CaseInsensitive) ||
               QString::number(R.Value).contains(Filter, Qt::CaseInsensitive) ||
               R.Word.contains(Filter, Qt::CaseInsensitive);
    }
    // Sorts (unless only the filter changed: the records keep the order of
    // the last sort) and filters again.
    void Review(const QAbstractItemModel& Model, bool Sort = true)
    {
        std::vector<TRecord> rows;
        for (int r = 0; r < Model.rowCount(); ++r)
            rows.push_back(RecordAt(Model, r));
        // With no sort in force this branch and the next are both skipped, so the rows keep the
        // model's order.
        if (!Sort && SortColumn >= 0) {
            std::vector<TRecord> sorted;
            // Each id in Sorted must still exist among the model's rows; the deletion step strips
            // removed ids from Sorted for this reason.
            for (int id : Sorted)
                sorted.push_back(
                    *std::find_if(rows.begin(), rows.end(), [id](const TRecord& R) { return R.Id == id; }));
            rows = std::move(sorted);
        } else if (SortColumn >= 0) {
            // Ties keep model order. Column 0 sorts by id and every other column by value; the
            // sorts Step applies use only columns -1, 0 and 1.
            std::stable_sort(rows.begin(), rows.end(), [this](const TRecord& A, const TRecord& B) {
                const int a = SortColumn == 0 ? A.Id : A.Value, b = SortColumn == 0 ? B.Id : B.Value;
                return Descending ? a > b : a < b;
            });
            Sorted.clear();
            for (const TRecord& r : rows)
                Sorted.push_back(r.Id);
        }
        View.clear();
        for (const TRecord& r : rows)
            if (Matches(r, Filter))
                View.push_back(r.Id);
        // A record the view no longer shows loses its tick.
        std::erase_if(Ticked, [this](int Id) { return std::find(View.begin(), View.end(), Id) == View.end(); });
    }
    void Toggle(int Id)
    {
        // erase returns 0 when the id was not ticked, and the id is then added.
        if (!Ticked.erase(Id))
            Ticked.insert(Id);
    }
    void TickAll() { Ticked = std::set<int>(View.begin(), View.end()); }
};

// The grid's rows as ids.
int IdOfRow(const CheckGrid& Grid, int Row)
{
    // Row is a row of the grid's model, not a display position.
    return Grid.model()->data(Grid.model()->index(Row, 0)).toInt();
}

std::vector<int> ShownIds(const CheckGrid& Grid)
{
    std::vector<int> ids;
    TDataSet& ds = *Grid.dataSet();
    for (int i = 0; i < ds.RecordCount(); ++i)
        ids.push_back(IdOfRow(Grid, ds.StorageIndex(i)));
    return ids;
}

std::string Ids(const std::vector<int>& Values)
{
    std::ostringstream out;
    for (int v : Values)
        out << v << ' ';
    return out.str();
}

class TRun {
public:
    TRun(TKind Kind, unsigned Seed) : FModels(Kind), FRandom(Seed), FSeed(Seed)
    {
        // The model is filled before the grid gets it, so the grid starts with 30 records from ids
        // 1 to 30.
        FModels.Insert(0, NewRecords(30));
        FGrid.resize(400, 300);
        FGrid.setSortingEnabled(true);
        FGrid.setDeletionEnabled(true);
        FGrid.setModel(FModels.Shown);
        FGrid.show();
        // Counts checkedRowsChanged within a step; Run zeroes it before each one.
        QObject::connect(&FGrid, &CheckGrid::checkedRowsChanged, [this] { ++FTold; });
        // The reference hears the model as the grid does, but on its own.
        QAbstractItemModel* m = FModels.Shown;
        const auto restructured = [this] { FRef.Restructured = true; };
        QObject::connect(m, &QAbstractItemModel::rowsInserted, restructured);
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, restructured);
        QObject::connect(m, &QAbstractItemModel::rowsMoved, restructured);
        QObject::connect(m, &QAbstractItemModel::layoutChanged, restructured);
        QObject::connect(m, &QAbstractItemModel::modelReset, [this] { FRef.WasReset = true; });
        // The reference starts with no sort and no filter, in model order.
        FRef.Review(*m);
    }

    // Runs Steps steps; false, having said why, when the grid diverged.
    bool Run(int Steps)
    {
        for (int i = 0; i < Steps; ++i) {
            // The ticks before the step let Disagreement know whether exactly one or no
            // checkedRowsChanged is due.
            const std::set<int> before = FRef.Ticked;
            FTold = 0;
            FRef.Restructured = FRef.WasReset = false;
            FProblem.clear();
            Step();
            // A reset unticks first; the review that follows keeps the sort and filter already in
            // force.
            if (FRef.WasReset)
                FRef.Ticked.clear();
            if (FRef.Restructured || FRef.WasReset)
                FRef.Review(*FModels.Shown);
            // Lets queued work in the grid finish before it is compared with the reference.
            QApplication::processEvents();
            // The change is judged on the set of ids: a step that leaves the same ticks must send
            // no signal at all.
            if (const std::string wrong = Disagreement(before != FRef.Ticked); !wrong.empty()) {
                std::ostringstream out;
                out << KindNames[FModels.Kind] << " model, seed " << FSeed << ", diverged at step " << i + 1 << ": "
                    << wrong << "\nthe last steps:\n";
                for (const std::string& s : FDone)
                    out << "  " << s << "\n";
                // The failure is recorded here; returning false stops the run at the first
                // divergence.
                ADD_FAILURE() << out.str();
                return false;
            }
        }
        return true;
    }

private:
    // Both ends are included: Pick(0, 2) gives 0, 1 or 2.
    int Pick(int From, int To) { return std::uniform_int_distribution<int>(From, To)(FRandom); }

    std::vector<TRecord> NewRecords(int Count)
    {
        std::vector<TRecord> records;
        for (int i = 0; i < Count; ++i)
            records.push_back({++FLastId, Pick(0, 20), Words[Pick(0, int(Words.size()) - 1)]});
        return records;
    }

    void Log(std::string Text)
    {
        FDone.push_back(std::move(Text));
        // Only the last 25 steps are kept for the failure message.
        if (FDone.size() > 25)
            FDone.pop_front();
    }

    // -1 when the grid has no current row.
    int CurrentId() const { return FGrid.currentRow() >= 0 ? IdOfRow(FGrid, FGrid.currentRow()) : -1; }

    void Step()
    {
        QAbstractItemModel* source = FModels.Source();
        QWidget* w = FGrid.ticksheet()->Widget();
        Ticksheet::TTicksheet& t = *FGrid.ticksheet();
        const int rows = source->rowCount();
        // visible is the number of records the grid's data link shows on screen, first the display
        // position of the top one; the press steps map a screen row to the reference's view
        // through them.
        const int visible = t.DataLink()->RecordCount();
        const int first = t.DataLink()->FirstRecord();
        // Twenty-two outcomes, some sharing a case, which weights them: inserts and removals take
        // 2 in 22, cell presses 3 in 22.
        switch (Pick(0, 21)) {
        case 0:
        case 1: {
            // return Step() draws another step when this one does not apply; inserts stop at 60
            // rows.
            if (rows > 60)
                return Step();
            // at may equal rows, which appends.
            const int at = Pick(0, rows), count = Pick(1, 4);
            Log("insert " + std::to_string(count) + " at " + std::to_string(at));
            FModels.Insert(at, NewRecords(count));
            return;
        }
        case 2:
        case 3: {
            // With at ≤ rows - 4 and count ≤ 4 the removed range always ends inside the model.
            if (rows < 8)
                return Step();
            const int at = Pick(0, rows - 4), count = Pick(1, 4);
            Log("remove " + std::to_string(count) + " at " + std::to_string(at));
            source->removeRows(at, count);
            return;
        }
        case 4: {
            const int row = Pick(0, rows - 1), column = Pick(1, 2);
            const QVariant value = column == 1 ? QVariant(Pick(0, 20)) : QVariant(Words[Pick(0, 9)]);
            Log("set row " + std::to_string(row) + " column " + std::to_string(column) + " to " +
                value.toString().toStdString());
            // A value change alone: if the proxy reorders in response, its layoutChanged marks the
            // step as restructured.
            source->setData(source->index(row, column), value);
            return;
        }
        case 5:
            switch (FModels.Kind) {
            case kStandard: {
                const int column = Pick(0, 2);
                Log("the model sorts itself by column " + std::to_string(column));
                FModels.Standard->sort(column, Pick(0, 1) ? Qt::DescendingOrder : Qt::AscendingOrder);
                return;
            }
            case kProxy: {
                // Column -1 returns the proxy to its source's order.
                const int column = Pick(-1, 2);
                Log("the proxy sorts by column " + std::to_string(column));
                FModels.Proxy->sort(column, Pick(0, 1) ? Qt::DescendingOrder : Qt::AscendingOrder);
                return;
            }
            case kMoving:
                Log("the model lays its rows out anew");
                FModels.Moving->Shuffle(FRandom);
                return;
            }
            return;
        case 6: {
            if (FModels.Kind != kMoving) {
                if (FModels.Kind == kStandard || Pick(0, 1)) {
                    Log("the model resets");
                    FModels.Standard->Reset();
                } else {
                    Log("the proxy sorts and filters again");
                    // Whatever signal the proxy sends as it sorts again is heard by the
                    // reference's connections.
                    FModels.Proxy->invalidate();
                }
                return;
            }
            // count is capped by the rows from from onward; to may equal rows, meaning the end.
            const int from = Pick(0, rows - 1), count = Pick(1, std::min(3, rows - from)), to = Pick(0, rows);
            // Such destinations are refused or would move nothing. Moving 2 rows from 2 refuses to
            // = 2, 3 and 4.
            if (to >= from && to <= from + count)
                return Step();
            Log("move " + std::to_string(count) + " from " + std::to_string(from) + " to " + std::to_string(to));
            FModels.Moving->moveRows({}, from, count, {}, to);
            return;
        }
        case 7:
            // Only the moving model resets with new rows, and then 1 time in 4.
            if (FModels.Kind != kMoving || Pick(0, 3) > 0)
                return Step();
            Log("the model resets with new rows");
            FModels.Moving->Reset(NewRecords(Pick(5, 30)));
            return;
        case 8: {
            const int row = Pick(0, rows - 1);
            // Ticks 2 times in 3, unticks otherwise.
            const bool tick = Pick(0, 2) > 0;
            const int id = IdOfRow(FGrid, row);
            const bool shown = std::find(FRef.View.begin(), FRef.View.end(), id) != FRef.View.end();
            Log(std::string(tick ? "setRowChecked " : "setRowChecked false ") + std::to_string(row));
            // A hidden row warns and stays unticked; the warnings are not shown.
            const QtMessageHandler shownWarnings =
                qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            FGrid.setRowChecked(row, tick);
            qInstallMessageHandler(shownWarnings);
            // The row should end ticked only when the reference shows it and a tick was asked for;
            // Disagreement reports FProblem before anything else.
            if (FGrid.isRowChecked(row) != (shown && tick))
                FProblem = shown ? "setRowChecked did not tick or untick the row" : "setRowChecked ticked a hidden row";
            if (shown) {
                if (tick)
                    FRef.Ticked.insert(id);
                else
                    FRef.Ticked.erase(id);
            }
            return;
        }
        case 9:
            Log("checkAll");
            FGrid.checkAll();
            FRef.TickAll();
            return;
        case 10:
            Log("clearChecks");
            FGrid.clearChecks();
            FRef.Ticked.clear();
            return;
        case 11: {
            const int column = Pick(-1, 1);
            const bool descending = Pick(0, 1);
            Log("sortByColumn " + std::to_string(column) + (descending ? " descending" : ""));
            FGrid.sortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            FRef.SortColumn = column;
            // Clearing the sort with -1 records ascending whatever direction was drawn.
            FRef.Descending = column >= 0 && descending;
            FRef.Review(*FModels.Shown);
            return;
        }
        case 12: {
            // The empty filter is listed twice to clear it more often; "PINE" checks that case is
            // ignored.
            static const QStringList filters = {"", "", "1", "2", "7", "e", "ar", "PINE"};
            const QString filter = filters[Pick(0, int(filters.size()) - 1)];
            Log("setFilterText '" + filter.toStdString() + "'");
            FGrid.setFilterText(filter);
            // Setting the same filter again should change nothing, and the reference is left
            // alone; a new filter keeps the last sort order.
            if (filter != FRef.Filter) {
                FRef.Filter = filter;
                FRef.Review(*FModels.Shown, false);
            }
            return;
        }
        case 13: {
            Log("Space");
            // Read before the key, since Space toggles the current record.
            const int id = CurrentId();
            Key(w, Qt::Key_Space);
            if (id >= 0)
                FRef.Toggle(id);
            return;
        }
        case 14:
            Log("Ctrl+A");
            Key(w, Qt::Key_A, Qt::ControlModifier);
            FRef.TickAll();
            return;
        case 15: {
            const int key = std::array{Qt::Key_Escape, Qt::Key_Down, Qt::Key_Up}[std::size_t(Pick(0, 2))];
            Log(key == Qt::Key_Escape ? "Escape" : key == Qt::Key_Down ? "Down" : "Up");
            Key(w, key);
            // Each of these keys is expected to clear every tick.
            FRef.Ticked.clear();
            return;
        }
        case 16:
        case 17:
        case 18: {
            if (visible == 0)
                return;
            // Column 0 is the box column; columns 1 to 3 hold the model's three columns.
            const int row = Pick(0, visible - 1), col = Pick(0, 3);
            // A third of the presses on data cells hold Ctrl; a press on the box never does.
            const bool ctrl = col > 0 && Pick(0, 2) == 0;
            Log(std::string(col == 0 ? "press on the box"
                            : ctrl   ? "Ctrl+press on a cell"
                                     : "press on a cell") +
                " of row " + std::to_string(row));
            // first + row is the record's display position, the same order the reference view was
            // last checked against.
            const int id = FRef.View[std::size_t(first + row)];
            // TitleOffset skips the title row, so row 0 is the top record on screen.
            Click(w, CellCenter(t, col, t.TitleOffset() + row), Qt::LeftButton,
                  ctrl ? Qt::ControlModifier : Qt::NoModifier);
            // The box or a Ctrl+press toggles one record; a plain press leaves that record the
            // only one ticked.
            if (col == 0 || ctrl)
                FRef.Toggle(id);
            else
                FRef.Ticked = {id};
            return;
        }
        case 19: {
            Log("press on the header box");
            const int id = CurrentId();
            Click(w, CellCenter(t, 0, 0));
            // With two or more ticks the header box leaves only the current record ticked; with
            // fewer it ticks every shown record.
            if (FRef.Ticked.size() >= 2)
                FRef.Ticked = {id};
            else
                FRef.TickAll();
            return;
        }
        case 20: {
            const int column = Pick(0, 1);
            Log("click on the title of column " + std::to_string(column));
            // column + 1 skips the box column. Each title press cycles ascending, descending, then
            // no sort.
            Click(w, CellCenter(t, column + 1, 0));
            if (FRef.SortColumn != column) {
                FRef.SortColumn = column;
                FRef.Descending = false;
            } else if (!FRef.Descending) {
                FRef.Descending = true;
            } else {
                FRef.SortColumn = -1;
                FRef.Descending = false;
            }
            FRef.Review(*FModels.Shown);
            return;
        }
        case 21: {
            // Runs 1 time in 4, only while records are shown and the model has at least 10 rows.
            if (Pick(0, 3) > 0 || FRef.View.empty() || rows < 10)
                return;
            std::set<int> doomed = FRef.Ticked;
            // With nothing ticked, Ctrl+Delete deletes the current record.
            if (doomed.empty())
                doomed.insert(CurrentId());
            // At least 5 rows must remain after the deletion.
            if (rows - int(doomed.size()) < 5)
                return;
            Log("Ctrl+Delete, " + std::to_string(doomed.size()) + " records");
            // The grid removes the model's rows, which then sorts and filters again.
            AnswerBoxes([&] { Key(w, Qt::Key_Delete, Qt::ControlModifier); });
            // The deleted records leave the view and the stored sort order; the rowsRemoved
            // signals then have Run review the reference as for any removal.
            std::erase_if(FRef.View, [&](int Id) { return doomed.count(Id) > 0; });
            std::erase_if(FRef.Sorted, [&](int Id) { return doomed.count(Id) > 0; });
            FRef.Ticked.clear();
            return;
        }
        }
    }

    // What differs between the grid and the reference; empty when nothing.
    std::string Disagreement(bool TicksChanged) const
    {
        // A problem the step found itself is reported ahead of any comparison.
        if (!FProblem.empty())
            return FProblem;
        const std::vector<int> shown = ShownIds(FGrid);
        if (shown != FRef.View)
            return "shown " + Ids(shown) + "\nexpected " + Ids(FRef.View);
        // checkedRows is read in its own order and compared with the ticked ids in display order,
        // so the grid must list ticked rows as they are shown.
        std::vector<int> ticked, expected;
        for (int row : FGrid.checkedRows())
            ticked.push_back(IdOfRow(FGrid, row));
        for (int id : FRef.View)
            if (FRef.Ticked.count(id))
                expected.push_back(id);
        if (ticked != expected)
            return "ticked " + Ids(ticked) + "\nexpected " + Ids(expected);
        if (FGrid.checkedCount() != int(expected.size()))
            return "checkedCount " + std::to_string(FGrid.checkedCount()) + ", expected " +
                   std::to_string(expected.size());
        // Every row of the model is checked, hidden ones included, which must read as unticked.
        for (int row = 0; row < FGrid.model()->rowCount(); ++row)
            if (FGrid.isRowChecked(row) != (FRef.Ticked.count(IdOfRow(FGrid, row)) > 0))
                return "isRowChecked(" + std::to_string(row) + ") is wrong";
        // Exactly one signal for a step that changed the ticks, none for one that did not.
        if (FTold != (TicksChanged ? 1 : 0))
            return "checkedRowsChanged told " + std::to_string(FTold) + " times for " +
                   (TicksChanged ? "a change" : "no change");
        if (FGrid.dataSet()->ControlsDisabled())
            return "the dataset's controls stay disabled";
        return {};
    }

    // Declared before FGrid, so the models are built first and destroyed after the grid.
    TModels FModels;
    std::mt19937 FRandom;
    unsigned FSeed;
    CheckGrid FGrid;
    TReference FRef;
    int FTold = 0;
    int FLastId = 0;
    std::string FProblem; // what the step itself found wrong
    std::deque<std::string> FDone;
};

int StepsPerSeed()
{
    const QByteArray steps = qgetenv("TICKSHEET_MODEL_STEPS");
    // A set but non-numeric value converts to 0 and runs no steps.
    return steps.isEmpty() ? TICKSHEET_MODEL_DEFAULT_STEPS : steps.toInt();
}

struct TRunCase {
    TKind Kind;
    unsigned Seed;
};

} // namespace

class CheckGridModelRun : public testing::TestWithParam<TRunCase> {};

TEST_P(CheckGridModelRun, AgreesWithTheReferenceAfterEveryStep)
{
    TRun run(GetParam().Kind, GetParam().Seed);
    // The result is not needed here: Run has already recorded any divergence as a failure.
    run.Run(StepsPerSeed());
}

// Two seeds for each kind of model, named as in "ProxySeed2".
INSTANTIATE_TEST_SUITE_P(Models, CheckGridModelRun,
                         testing::Values(TRunCase{kStandard, 1}, TRunCase{kStandard, 2}, TRunCase{kProxy, 1},
                                         TRunCase{kProxy, 2}, TRunCase{kMoving, 1}, TRunCase{kMoving, 2}),
                         [](const auto& Info) {
                             return std::string(KindNames[Info.param.Kind]) + "Seed" + std::to_string(Info.param.Seed);
                         });
