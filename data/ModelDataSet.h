// A dataset over any Qt item model.
#pragma once

#include "DB.h"

#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemModel;

namespace Ticksheet {

/// \brief The storage behind a kind of model, where its rows are deleted.
///
/// A model whose rows are those of a database table (QSqlTableModel)
/// has its rows deleted from the table itself, in one transaction, rather
/// than one removeRows() at a time. A TModelDataSet over such a model asks
/// the storage made for it by the makers added with
/// TModelDataSet::AddStorage. Ticksheet::Data adds the one for
/// QSqlTableModel as it loads; a program that shows a QSqlTableModel links
/// it.
class TModelStorage {
public:
    virtual ~TModelStorage() = default;
    /// Whether rows may be deleted and added now.
    virtual bool CanModify() const = 0;
    /// Begins a deletion of rows as one; raises Vcl::EDatabaseError when
    /// the storage cannot begin it.
    virtual void BeginDeletes() = 0;
    /// Takes the model's row \a Row into the deletion begun.
    virtual void Delete(int Row) = 0;
    /// Writes the deletion and keeps it (\a Keep), or takes it back.
    /// Raises Vcl::EDatabaseError when it cannot write it; the deletion is
    /// then still begun, and a call with \a Keep false takes it back.
    virtual void EndDeletes(bool Keep) = 0;
    /// After the model refused to submit the new values of row \a Row:
    /// puts the row back as the storage holds it and says why it was
    /// refused (empty when it cannot say).
    virtual std::string Revert(int Row) = 0;
};
/// Makes the storage of \a Model, or null when the model is not of the
/// maker's kind.
using TModelStorageMaker = std::unique_ptr<TModelStorage> (*)(QAbstractItemModel& Model);

/// \brief A dataset whose records are the rows of a QAbstractItemModel.
///
/// Rows of the model's top level are records, in the model's order;
/// columns are fields, named by the model's horizontal header data (a
/// missing or repeated title gets the column's number). Values are the
/// model's Qt::DisplayRole data. A field's type comes from the first valid
/// values of its column: `int` gives ftInteger, `qlonglong` and the other
/// 64-bit integers ftLargeint, `double` and `float` ftFloat, `QDate` and
/// `QDateTime` ftDateTime, anything else ftWideString. An invalid value, or
/// one that does not convert to its field's type, reads as Null. A column
/// without a valid value yet (a model empty when opened) is typed by the
/// first valid values that come, inserted or set.
///
/// The dataset follows the model. Bookmarks name rows, not positions: rows
/// inserted, removed or moved, and a layout change (a QSortFilterProxyModel
/// sorting again), keep every bookmark and the cursor on their rows; the
/// bookmarks of removed rows become invalid. A model reset, or a change of
/// the columns, closes the dataset and opens it again, so that anything
/// that held bookmarks (a grid's ticks) starts afresh; a sort stays on its
/// field when the model still has one of that name. Rows the model adds
/// while it is read (opening, sorting) are counted too. A model that fetches
/// lazily (`canFetchMore`) is fetched whole on opening, so that the
/// dataset's record count is the model's whole row count.
///
/// Delete removes the row from the model and AppendRecord inserts one at the
/// end and sets its values (a sorting proxy puts it in its place, and the
/// dataset shows it last until the next sort); a model that refuses, or
/// does not show the new row (a proxy whose filter hides it), raises
/// EDatabaseError and nothing changes. Over a QSqlTableModel (with
/// Ticksheet::Data linked, see TModelStorage), rows are
/// deleted from its table by the values the model holds of their primary
/// key (as its driver read them: PostgreSQL's driver reads a numeric as a
/// double), bound as parameters, many a statement, in one transaction:
/// those of one DeleteAsOne (a grid's Ctrl+Delete) together, at its end.
/// When a statement deletes other than one row for each of its keys, the
/// transaction is rolled back and EDatabaseError names the record not
/// found again. The model then selects its rows again; a table without a
/// primary key, or a model holding changes not yet submitted, cannot be
/// modified. CheckGrid's Ctrl+Delete does not come here: it calls the
/// model's removeRows(), which leaves the table to the model's edit
/// strategy. The dataset does not own the model; when the model is
/// destroyed the dataset closes.
class TModelDataSet : public Vcl::TDataSet {
    Q_OBJECT

public:
    /// A closed dataset without a model, owned by \a AOwner (may be null).
    Q_INVOKABLE explicit TModelDataSet(Vcl::TComponent* AOwner);
    /// Leaves the model as it is.
    ~TModelDataSet() override;

    /// The model shown; null for none.
    QAbstractItemModel* Model() const { return FModel; }
    /// Shows Value (null for none). An open dataset is closed and, with a
    /// model, opened again on it.
    void SetModel(QAbstractItemModel* Value);

    /// Adds a maker of storages, asked after those added before it when a
    /// model is shown. Ticksheet::Data adds the one for QSqlTableModel.
    static void AddStorage(TModelStorageMaker Maker);

    /// Whether records can be deleted and added: open, and over a
    /// QSqlTableModel one with a primary key and nothing unsubmitted.
    bool CanModify() const override;
    /// Whether values can be changed: open; a cell that the model does
    /// not let edit refuses its value on Post.
    bool CanEdit() const override { return Active(); }
    /// Deletes the records at Indexes (Delete the current one); from a
    /// QSqlTableModel in a transaction of their own, after which the model
    /// selects its rows again and the sort stays, the cursor at the place
    /// of the record it would be on after deleting them one by one. Rows
    /// of another model go one removeRows each, from the last row to the
    /// first.
    void DeleteRecords(std::span<const int> Indexes) override;

protected:
    /// \name Storage
    ///@{

    /// The storage operations TDataSet calls, over the model's rows.
    std::vector<Vcl::TFieldDef> InternalOpen() override;
    void InternalClose() override;
    int InternalRecordCount() const override { return int(FIds.size()); }
    Vcl::TBookmark InternalBookmark(int Index) const override
    {
        return Vcl::TBookmark(std::uint64_t(FGeneration) << 32 | (FIds[std::size_t(Index)] + 1));
    }
    int InternalBookmarkIndex(Vcl::TBookmark Value) const override
    {
        int row;
        InternalBookmarkIndexes(&Value, 1, &row);
        return row;
    }
    void InternalBookmarkIndexes(const Vcl::TBookmark* Values, std::size_t Count, int* Indexes) const override;
    void InternalBookmarkRunIndexes(std::uint64_t First, std::size_t Count, int* Indexes) const override;
    int InternalBookmarkRunLength(int Storage, int Limit) const override;
    const std::type_info& PlainSteppingClass() const override { return typeid(TModelDataSet); }
    void InternalDelete(int Index) override;
    void InternalAppend(std::span<const Vcl::TFieldValue> Values) override;
    /// Sets each value on the row with setData and then has the model
    /// submit it, as an item view does when its editor closes. A value the
    /// model refuses raises EDatabaseError, the values set before it put
    /// back as they were.
    void InternalPost(int Index, std::span<const std::optional<Vcl::TFieldValue>> Values) override;
    int InternalAppendedIndex() const override;
    Vcl::TFieldData InternalFieldData(int Index, int FieldIndex) const override;
    void InternalBeginDeletes() override;
    void InternalEndDeletes(bool Keep) override;
    ///@}

private:
    // A field's value as last read: what InternalFieldData points at.
    struct TCell {
        char Fixed[8] = {};
        QString Text;
    };
    void Connect();
    void Disconnect();
    // Hears the model at the bottom of a chain of proxies (the model itself
    // when it is none): a removal there reaches the model as one or more.
    void ConnectSource();
    // Whether a proxy between the model and its source may leave rows out.
    bool ProxiesFilter() const;
    // Tells the controls of the removal held back, if one is.
    void EndHeldRemoval();
    // Types the fields that had no value to be typed by from the values
    // in rows First to Last, when these have some.
    void TypeFromRows(int First, int Last);
    // Ids for Count new rows, inserted into FIds at Row.
    void InsertIds(int Row, int Count);
    // Says whether each row's id is its row's number, as the ids are made
    // at opening and rows added after the last keep them: bookmarks then
    // count the rows (TDataSet::SetDenseBookmarks). A row moved, removed
    // or put among the others ends it until the next opening.
    void NoteIdsInOrder(bool InOrder)
    {
        FIdsInOrder = InOrder;
        SetDenseBookmarks(InOrder, std::uint64_t(FGeneration) << 32);
    }
    // The rows' ids and cursor after a change; Removed when rows went.
    void Follow(int Current, bool Removed);
    // Renumbers FRows for the ids at rows From and later.
    void RenumberFrom(int From);
    // Closes and, with a model, opens again.
    void Reopen();
    // The cursor's row after rows From to To (inclusive) went.
    int CurrentAfterRemoval(int From, int To) const;
    // The model's row of the current record, -1 for none.
    int CurrentRow() const { return RecNo() > 0 ? StorageIndex(RecNo() - 1) : -1; }
    // Raises EDatabaseError with the model's refusal of Action.
    [[noreturn]] void Refused(const std::string& Action) const;

    QPointer<QAbstractItemModel> FModel;
    std::vector<QMetaObject::Connection> FConnections;
    QPointer<QAbstractItemModel> FSource;                    // the bottom of the proxies, or the model
    std::vector<QMetaObject::Connection> FSourceConnections; // to it and to the proxies above it
    bool FHoldingRemoval = false;    // the controls wait for the end of a removal from the source
    std::vector<int> FUntyped;       // fields typed as text for want of values
    QPersistentModelIndex FAppended; // the row AppendRecord added, in the model and in its source
    QPersistentModelIndex FAppendedSource;
    std::uint32_t FGeneration = 0;   // grows at every opening: older bookmarks name no row
    std::vector<std::uint32_t> FIds; // each row's id, in row order
    std::vector<int> FRows;          // each id's row, -1 once its row is gone
    bool FIdsInOrder = false;        // see NoteIdsInOrder
    mutable std::vector<TCell> FCells;
    int FChangingItself = 0;                    // inside Delete or AppendRecord: the model's news is ours
    std::unique_ptr<TModelStorage> FStorage;    // where the model's rows are deleted, if not by removeRows
    bool FDeleting = false;                     // a deletion of the storage's is begun
    std::vector<QPersistentModelIndex> FLayout; // each row during a layout change, in the old order
    std::vector<std::uint32_t> FLayoutIds;      // their ids
};

} // namespace Ticksheet
