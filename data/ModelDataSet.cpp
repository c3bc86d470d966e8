#include "ModelDataSet.h"

#include "Controls.h"
#include "DataPacket.h"
#include "FieldValues_p.h"

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QDateTime>
#include <QIdentityProxyModel>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace Ticksheet {

using namespace Vcl;

namespace {
// Rows whose values decide a field's type.
constexpr int TypeSampleRows = 1000;
// The most characters a text field's display width (its column's) counts.
constexpr int MostTextSize = 40;

// The field type a value asks for; ftUnknown for an invalid one.
TFieldType TypeOf(const QVariant& V)
{
    return !V.isValid() || V.isNull() ? ftUnknown : TypeOfMeta(V.typeId());
}

template <class T> TFieldData Store(char (&Fixed)[8], T Value)
{
    static_assert(sizeof(T) <= sizeof Fixed);
    std::memcpy(Fixed, &Value, sizeof Value);
    return {Fixed, std::uint32_t(sizeof Value)};
}
} // namespace

namespace {
// The makers TModelDataSet::AddStorage added, in their order.
std::vector<TModelStorageMaker>& StorageMakers()
{
    static std::vector<TModelStorageMaker> makers;
    return makers;
}
} // namespace

void TModelDataSet::AddStorage(TModelStorageMaker Maker)
{
    StorageMakers().push_back(Maker);
}

TModelDataSet::TModelDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TModelDataSet::~TModelDataSet()
{
    Disconnect();
}

void TModelDataSet::SetModel(QAbstractItemModel* Value)
{
    if (Value == FModel)
        return;
    const bool wasActive = Active();
    Close();
    Disconnect();
    FStorage.reset();
    FModel = Value;
    if (!FModel)
        return;
    for (const TModelStorageMaker make : StorageMakers())
        if ((FStorage = make(*FModel)))
            break;
    // The model going closes the dataset; nothing may be read of it then.
    FConnections.push_back(connect(FModel, &QObject::destroyed, this, [this] {
        FModel = nullptr;
        Guarded([this] { Close(); });
        Disconnect();
        FDeleting = false;
        FStorage.reset();
    }));
    Connect();
    if (wasActive)
        Open();
}

void TModelDataSet::Disconnect()
{
    for (const QMetaObject::Connection& c : FConnections)
        disconnect(c);
    FConnections.clear();
    for (const QMetaObject::Connection& c : FSourceConnections)
        disconnect(c);
    FSourceConnections.clear();
    FSource = nullptr;
    EndHeldRemoval();
}

bool TModelDataSet::ProxiesFilter() const
{
    for (QAbstractItemModel* m = FModel; auto* proxy = qobject_cast<QAbstractProxyModel*>(m);
         m = proxy->sourceModel()) {
        const auto* sorting = qobject_cast<QSortFilterProxyModel*>(proxy);
        if (!qobject_cast<QIdentityProxyModel*>(proxy) &&
            !(sorting && sorting->filterRegularExpression().pattern().isEmpty()))
            return true;
    }
    return false;
}

void TModelDataSet::EndHeldRemoval()
{
    if (std::exchange(FHoldingRemoval, false))
        EnableControls();
}

void TModelDataSet::ConnectSource()
{
    for (const QMetaObject::Connection& c : FSourceConnections)
        disconnect(c);
    FSourceConnections.clear();
    const auto add = [this](QMetaObject::Connection C) { FSourceConnections.push_back(std::move(C)); };
    QAbstractItemModel* source = FModel;
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(source)) {
        add(connect(proxy, &QAbstractProxyModel::sourceModelChanged, this,
                    [this]() { Guarded([&] { ConnectSource(); }); }));
        if (!proxy->sourceModel())
            break;
        source = proxy->sourceModel();
    }
    FSource = source;
    if (source != FModel.data()) {
        // A proxy passes a removal from its source on as it finds the rows
        // in its own order, in pieces, from within the source's
        // rowsAboutToBeRemoved, whose slot here comes after the proxy's:
        // the pieces are told once, there. Only a proxy that does not
        // filter removes rows just for its source; at the latest the hold
        // ends when the event loop next runs.
        add(connect(FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] {
            if (FHoldingRemoval || FChangingItself || ProxiesFilter())
                return;
            FHoldingRemoval = true;
            DisableControls();
            QMetaObject::invokeMethod(
                this, [this] { Guarded([&] { EndHeldRemoval(); }); }, Qt::QueuedConnection);
        }));
        add(connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    [this] { Guarded([&] { EndHeldRemoval(); }); }));
    }
    add(connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& Parent, int First) {
        if (FChangingItself)
            FAppendedSource = QPersistentModelIndex(FSource->index(First, 0, Parent));
    }));
}

void TModelDataSet::Connect()
{
    QAbstractItemModel* m = FModel;
    const auto topLevel = [](const QModelIndex& Parent) { return !Parent.isValid(); };
    const auto add = [this](QMetaObject::Connection C) { FConnections.push_back(std::move(C)); };

    add(connect(m, &QAbstractItemModel::rowsInserted, this, [=, this](const QModelIndex& Parent, int First, int Last) {
        Guarded([&] {
            if (!Active() || !topLevel(Parent))
                return;
            if (FChangingItself)
                FAppended = QPersistentModelIndex(FModel->index(First, 0));
            const int current = CurrentRow();
            const bool after = current >= First;
            InsertIds(First, Last - First + 1);
            TypeFromRows(First, Last);
            Follow(after ? current + (Last - First + 1) : current, false);
        });
    }));
    add(connect(m, &QAbstractItemModel::rowsRemoved, this, [=, this](const QModelIndex& Parent, int First, int Last) {
        Guarded([&] {
            if (!Active() || !topLevel(Parent))
                return;
            const int current = CurrentAfterRemoval(First, Last);
            NoteIdsInOrder(false);
            for (int r = First; r <= Last; ++r)
                FRows[FIds[std::size_t(r)]] = -1;
            FIds.erase(FIds.begin() + First, FIds.begin() + Last + 1);
            RenumberFrom(First);
            Follow(current, true);
        });
    }));
    add(connect(m, &QAbstractItemModel::rowsMoved, this,
                [=, this](const QModelIndex& Parent, int Start, int End, const QModelIndex& Destination, int Row) {
                    Guarded([&] {
                        if (!Active() || !topLevel(Parent) || !topLevel(Destination))
                            return;
                        const std::uint32_t current = RecNo() > 0 ? FIds[std::size_t(CurrentRow())] : 0;
                        NoteIdsInOrder(false);
                        // Row counts before the move; the moved rows end up in front of it.
                        const auto first = FIds.begin() + Start, last = FIds.begin() + End + 1;
                        if (Row > End)
                            std::rotate(first, last, FIds.begin() + Row);
                        else
                            std::rotate(FIds.begin() + Row, first, last);
                        RenumberFrom(std::min(Start, Row));
                        Follow(RecNo() > 0 ? FRows[current] : -1, false);
                    });
                }));
    add(connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        if (!Active())
            return;
        // Persistent indexes follow their rows through the change.
        FLayout.clear();
        FLayout.reserve(FIds.size());
        for (int r = 0; r < int(FIds.size()); ++r)
            FLayout.emplace_back(FModel->index(r, 0));
        FLayoutIds = FIds;
    }));
    add(connect(m, &QAbstractItemModel::layoutChanged, this, [this]() {
        Guarded([&] {
            if (!Active() || FLayoutIds.size() != FLayout.size())
                return;
            const std::uint32_t current = RecNo() > 0 ? FIds[std::size_t(CurrentRow())] : 0;
            const int rows = FModel->rowCount();
            constexpr std::uint32_t none = UINT32_MAX;
            std::vector<std::uint32_t> ids(std::size_t(std::max(0, rows)), none);
            bool removed = false;
            for (std::size_t i = 0; i < FLayout.size(); ++i) {
                const int row = FLayout[i].isValid() ? FLayout[i].row() : -1;
                if (row >= 0 && row < rows)
                    ids[std::size_t(row)] = FLayoutIds[i];
                else {
                    FRows[FLayoutIds[i]] = -1;
                    removed = true;
                }
            }
            FLayout.clear();
            FLayoutIds.clear();
            NoteIdsInOrder(false);
            FIds.clear();
            for (std::size_t r = 0; r < ids.size(); ++r) {
                if (ids[r] == none)
                    InsertIds(int(r), 1);
                else
                    FIds.push_back(ids[r]);
            }
            RenumberFrom(0);
            Follow(RecNo() > 0 && FRows[current] >= 0 ? FRows[current] : 0, removed);
        });
    }));
    add(connect(m, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
                    Guarded([&] {
                        if (!Active() || FChangingItself)
                            return;
                        if (TopLeft.parent().isValid()) {
                            DataEvent(deRecordChange);
                            return;
                        }
                        TypeFromRows(TopLeft.row(), BottomRight.row());
                        StorageRecordsChanged(TopLeft.row(), BottomRight.row());
                    });
                }));
    add(connect(
        m, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation Orientation, int First, int Last) {
            Guarded([&] {
                if (!Active() || Orientation != Qt::Horizontal)
                    return;
                for (int c = First; c <= Last && c < FieldCount(); ++c)
                    if (FModel->headerData(c, Qt::Horizontal).toString().toStdString() != Fields(c)->FieldName()) {
                        Reopen();
                        return;
                    }
            });
        }));
    for (auto signal : {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
        add(connect(m, signal, this, [this](const QModelIndex& Parent) {
            Guarded([&] {
                if (Active() && !Parent.isValid())
                    Reopen();
            });
        }));
    add(connect(m, &QAbstractItemModel::columnsMoved, this, [this]() { Guarded([&] { Reopen(); }); }));
    add(connect(m, &QAbstractItemModel::modelReset, this, [this]() { Guarded([&] { Reopen(); }); }));
    ConnectSource();
}

void TModelDataSet::Reopen()
{
    if (!Active())
        return;
    // The sort stays on its field, found again by its name.
    const std::string sortedBy = SortField() >= 0 ? Fields(SortField())->FieldName() : std::string();
    const bool descending = SortDescending();
    Close();
    if (!FModel)
        return;
    Open();
    if (const TField* field = sortedBy.empty() ? nullptr : FindField(sortedBy)) {
        SetSort(field->Index(), descending);
        First();
    }
}

void TModelDataSet::TypeFromRows(int First, int Last)
{
    if (FUntyped.empty())
        return;
    Last = std::min(Last, First + TypeSampleRows - 1);
    std::erase_if(FUntyped, [&](int Column) {
        TFieldType type = ftUnknown;
        for (int r = First; r <= Last; ++r)
            type = Wider(type, TypeOf(FModel->data(FModel->index(r, Column))));
        if (type == ftUnknown)
            return false;
        if (type != ftWideString)
            RetypeField(Column, {Fields(Column)->FieldName(), type, 0});
        return true;
    });
}

std::vector<TFieldDef> TModelDataSet::InternalOpen()
{
    if (!FModel)
        DatabaseError("Cannot open a model dataset without a model");
    const QModelIndex root;
    while (FModel->canFetchMore(root))
        FModel->fetchMore(root);
    const int sampled = std::min(FModel->rowCount(root), TypeSampleRows);
    const int columns = FModel->columnCount(root);
    std::vector<TFieldDef> defs;
    FUntyped.clear();
    for (int c = 0; c < columns; ++c) {
        const std::string name = FieldNameFor(FModel->headerData(c, Qt::Horizontal).toString().toStdString(), c, defs);
        TFieldType type = ftUnknown;
        int longest = 1;
        for (int r = 0; r < std::min(sampled, FModel->rowCount(root)); ++r) {
            const QVariant v = FModel->data(FModel->index(r, c, root));
            type = Wider(type, TypeOf(v));
            if (type == ftWideString)
                longest = std::max(longest, int(v.toString().size()));
        }
        if (type == ftUnknown) {
            type = ftWideString;
            FUntyped.push_back(c);
        }
        // Text may be of any length; its column is as wide as the first values ask.
        defs.push_back({name, type, type == ftWideString ? int(MaxLongWideStringWidth) : 0,
                        type == ftWideString ? std::min(longest, MostTextSize) : 0});
    }
    // Counted after the reads: a model may add rows as it is read.
    const int rows = FModel->rowCount(root);
    ++FGeneration;
    FIds.clear();
    FRows.clear();
    NoteIdsInOrder(true);
    InsertIds(0, rows);
    FCells.assign(defs.size(), TCell());
    return defs;
}

void TModelDataSet::InternalClose()
{
    NoteIdsInOrder(false);
    FIds.clear();
    FIds.shrink_to_fit();
    FRows.clear();
    FRows.shrink_to_fit();
    FCells.clear();
    FLayout.clear();
    FLayoutIds.clear();
    FUntyped.clear();
}

void TModelDataSet::InternalBookmarkIndexes(const TBookmark* Values, std::size_t Count, int* Indexes) const
{
    // The members in locals: the stores could otherwise alias them.
    const std::uint64_t generation = FGeneration;
    const int* rows = FRows.data();
    const std::size_t ids = FRows.size();
    for (std::size_t i = 0; i < Count; ++i) {
        const std::uint64_t raw = Values[i].Raw();
        const std::uint64_t id = (raw & 0xFFFFFFFFu) - 1;
        Indexes[i] = raw >> 32 == generation && id < ids ? rows[id] : -1;
    }
}

void TModelDataSet::InternalBookmarkRunIndexes(std::uint64_t First, std::size_t Count, int* Indexes) const
{
    // Consecutive bookmarks name consecutive ids, whose rows are read in order.
    const std::uint64_t id = (First & 0xFFFFFFFFu) - 1;
    if (First >> 32 != FGeneration || id + Count > 0xFFFFFFFFu)
        return TDataSet::InternalBookmarkRunIndexes(First, Count, Indexes);
    // Ids past the last row name rows gone.
    const std::size_t present = id < FRows.size() ? std::min(Count, std::size_t(FRows.size() - id)) : 0;
    if (present)
        std::copy_n(FRows.data() + id, present, Indexes);
    std::fill(Indexes + present, Indexes + Count, -1);
}

int TModelDataSet::InternalBookmarkRunLength(int Storage, int Limit) const
{
    // A row's bookmark counts its id: rows never moved have consecutive ones.
    const std::uint32_t* ids = FIds.data() + Storage;
    int length = 1;
    while (length < Limit && ids[length] == ids[0] + unsigned(length))
        ++length;
    return length;
}

void TModelDataSet::InsertIds(int Row, int Count)
{
    const auto first = std::uint32_t(FRows.size());
    // Rows added after the last, with every id still a row's, keep the order.
    if (FIdsInOrder && (Row != int(FIds.size()) || FRows.size() != FIds.size()))
        NoteIdsInOrder(false);
    FRows.resize(FRows.size() + std::size_t(Count));
    FIds.insert(FIds.begin() + Row, std::size_t(Count), 0);
    std::iota(FIds.begin() + Row, FIds.begin() + Row + Count, first);
    RenumberFrom(Row);
}

void TModelDataSet::RenumberFrom(int From)
{
    for (std::size_t r = std::size_t(From); r < FIds.size(); ++r)
        FRows[FIds[r]] = int(r);
}

int TModelDataSet::CurrentAfterRemoval(int From, int To) const
{
    const int current = CurrentRow();
    if (current > To)
        return current - (To - From + 1);
    // The current row went: the row that took its place, or the one before.
    return current >= From ? From : current;
}

void TModelDataSet::Follow(int Current, bool Removed)
{
    if (FChangingItself)
        return; // Delete or AppendRecord tells the controls itself
    RecordsChanged(Current, Removed);
}

void TModelDataSet::Refused(const std::string& Action) const
{
    DatabaseError("The model refused to " + Action);
}

bool TModelDataSet::CanModify() const
{
    return TDataSet::CanModify() && (!FStorage || FStorage->CanModify());
}

void TModelDataSet::InternalBeginDeletes()
{
    if (!FStorage || !CanModify())
        return;
    FStorage->BeginDeletes();
    FDeleting = true;
}

void TModelDataSet::InternalEndDeletes(bool Keep)
{
    if (!FDeleting)
        return;
    // A failed deletion or commit raises, and is taken back by the call
    // with Keep false. Kept, the storage has the model select its rows
    // again, which resets it; taken back, they are as they were.
    FStorage->EndDeletes(Keep);
    FDeleting = false;
}

void TModelDataSet::DeleteRecords(std::span<const int> Indexes)
{
    if (!FStorage || FDeleting) {
        TDataSet::DeleteRecords(Indexes);
        return;
    }
    // The rows go from the model when it selects its rows again, which
    // resets it: that waits for the end of the deletion, and the cursor
    // comes back to its place.
    int at = 0;
    const TDisableControlsGuard disabled(*this);
    DeleteAsOne([&] {
        TDataSet::DeleteRecords(Indexes);
        at = RecNo();
    });
    if (Active() && !IsEmpty())
        MoveBy(std::min(at, RecordCount()) - RecNo());
}

void TModelDataSet::InternalDelete(int Index)
{
    if (FStorage) {
        // With the others of the deletion (DeleteRecords makes its rows a
        // deletion of their own), at its end.
        FStorage->Delete(Index);
        return;
    }
    ++FChangingItself;
    const TFinally done([this] { --FChangingItself; });
    const std::uint32_t generation = FGeneration;
    if (!FModel->removeRows(Index, 1))
        Refused("remove row " + std::to_string(Index));
    // A model that resets as it removes a row has been shown anew, and the
    // bookmarks of the rows still to be deleted name none.
    if (FGeneration != generation)
        DatabaseError("The model reset itself as it removed row " + std::to_string(Index) +
                      ": its rows are shown as they are now");
}

namespace {

// A value of a field of type Type as the model's data.
QVariant ModelValue(const TFieldValue& Value, TFieldType Type)
{
    if (const auto* n = std::get_if<std::int32_t>(&Value))
        return Type == ftFloat ? QVariant(double(*n)) : QVariant(*n);
    if (const auto* l = std::get_if<std::int64_t>(&Value))
        return QVariant(qlonglong(*l));
    if (const auto* d = std::get_if<double>(&Value))
        return Type == ftDateTime ? QVariant(FromDateTime(*d)) : QVariant(*d);
    if (const auto* s = std::get_if<std::string>(&Value))
        return Type == ftWideString ? FromUtf16Le(*s) : QString::fromLatin1(s->data(), qsizetype(s->size()));
    return QVariant();
}

} // namespace

void TModelDataSet::InternalPost(int Index, std::span<const std::optional<TFieldValue>> Values)
{
    ++FChangingItself;
    const TFinally done([this] { --FChangingItself; });
    std::vector<std::pair<QModelIndex, QVariant>> before;
    const auto putBack = [&] {
        for (auto at = before.rbegin(); at != before.rend(); ++at)
            FModel->setData(at->first, at->second, Qt::EditRole);
    };
    for (std::size_t f = 0; f < Values.size(); ++f) {
        if (!Values[f])
            continue;
        const QModelIndex cell = FModel->index(Index, int(f));
        const QVariant old = FModel->data(cell, Qt::EditRole);
        if (!(FModel->flags(cell) & Qt::ItemIsEditable) ||
            !FModel->setData(cell, ModelValue(*Values[f], Fields(int(f))->DataType()), Qt::EditRole)) {
            putBack();
            Refused("set field '" + Fields(int(f))->FieldName() + "' of row " + std::to_string(Index));
        }
        before.emplace_back(cell, old);
    }
    if (!FModel->submit()) {
        // A storage drops what it could not write from the model's cache.
        std::string why;
        if (FStorage)
            why = FStorage->Revert(Index);
        else
            putBack();
        Refused("write the row's new values" + (why.empty() ? why : ": " + why));
    }
}

void TModelDataSet::InternalAppend(std::span<const TFieldValue> Values)
{
    ++FChangingItself;
    const TFinally done([this] { --FChangingItself; });
    // Where the row went is heard from the model (a sorting proxy puts it
    // in its place) and from its source (where a filtering one may hide it).
    FAppended = FAppendedSource = QPersistentModelIndex();
    if (!FModel->insertRows(FModel->rowCount(), 1))
        Refused("add a row");
    const auto refused = [this](const std::string& Action) {
        if (FAppendedSource.isValid())
            FSource->removeRows(FAppendedSource.row(), 1, FAppendedSource.parent());
        else if (FAppended.isValid())
            FModel->removeRows(FAppended.row(), 1);
        Refused(Action);
    };
    // A row that the model does not show yet is written in its source,
    // column for column when the source has the model's columns.
    const bool sourceAlike = FSource != FModel.data() && FSource->columnCount() == FModel->columnCount();
    for (std::size_t i = 0; i < Values.size(); ++i) {
        const QVariant value = ModelValue(Values[i], Fields(int(i))->DataType());
        const bool set =
            FAppended.isValid() ? FModel->setData(FModel->index(FAppended.row(), int(i)), value)
            : FAppendedSource.isValid() && sourceAlike
                ? FSource->setData(FSource->index(FAppendedSource.row(), int(i), FAppendedSource.parent()), value)
                : false;
        if (!set)
            refused(FAppended.isValid() || FAppendedSource.isValid()
                        ? "set field '" + Fields(int(i))->FieldName() + "' of a new row"
                        : "add a row: it does not show the new row");
    }
    if (!FAppended.isValid())
        refused("add a row: it does not show the new row");
}

int TModelDataSet::InternalAppendedIndex() const
{
    return FAppended.isValid() ? FAppended.row() : InternalRecordCount() - 1;
}

TFieldData TModelDataSet::InternalFieldData(int Index, int FieldIndex) const
{
    const QVariant v = FModel->data(FModel->index(Index, FieldIndex));
    if (!v.isValid() || v.isNull())
        return {};
    TCell& cell = FCells[std::size_t(FieldIndex)];
    bool ok = true;
    switch (Fields(FieldIndex)->DataType()) {
    case ftInteger: {
        const int n = v.toInt(&ok);
        return ok ? Store(cell.Fixed, std::int32_t(n)) : TFieldData();
    }
    case ftLargeint: {
        const qlonglong n = v.toLongLong(&ok);
        return ok ? Store(cell.Fixed, std::int64_t(n)) : TFieldData();
    }
    case ftFloat: {
        const double d = v.toDouble(&ok);
        return ok ? Store(cell.Fixed, d) : TFieldData();
    }
    case ftDateTime: {
        double ms;
        return ToPacketTime(v, ms) ? Store(cell.Fixed, ms) : TFieldData();
    }
    default: {
        cell.Text = v.toString();
        if constexpr (std::endian::native == std::endian::big)
            for (QChar& c : cell.Text)
                c = QChar(char16_t(c.unicode() >> 8 | c.unicode() << 8));
        return {reinterpret_cast<const char*>(cell.Text.utf16()), std::uint32_t(cell.Text.size() * 2)};
    }
    }
}

} // namespace Ticksheet
