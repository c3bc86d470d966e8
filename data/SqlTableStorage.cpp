// Where a QSqlTableModel's rows are deleted: from its table, by their
// primary key's values, in one transaction.
#include "ModelDataSet.h"
#include "SqlHelpers_p.h"

#include <QSqlIndex>
#include <QSqlTableModel>

namespace Ticksheet {

using namespace Vcl;

namespace {

class TSqlTableStorage : public TModelStorage {
public:
    explicit TSqlTableStorage(QSqlTableModel& Model) : FModel(Model) {}

    bool CanModify() const override { return !FModel.primaryKey().isEmpty() && !FModel.isDirty(); }

    // Finds the table the model shows, with its key's columns; raises
    // without them.
    void BeginDeletes() override
    {
        QSqlDatabase db = FModel.database();
        // A dot in the name parts the schema, as the model reads it.
        TSqlTable table = FindTable(db, FModel.tableName(), true);
        if (table.Key.isEmpty())
            throw EDatabaseError("Table '" + table.Name.toStdString() +
                                 "' has no primary key, so its rows cannot be found again to delete");
        const QSqlRecord shown = FModel.record();
        std::vector<int> columns;
        for (const QString& key : table.Key) {
            int c = 0;
            while (c < shown.count() && shown.fieldName(c) != key)
                ++c;
            if (c == shown.count())
                throw EDatabaseError("The model of table '" + table.Name.toStdString() + "' shows no column '" +
                                     key.toStdString() + "' of its primary key");
            columns.push_back(c);
        }
        BeginTransaction(db);
        FTable = std::move(table);
        FColumns = std::move(columns);
        FKeys.clear();
    }

    // By the primary key's values, so that the model's own deletion (a
    // statement of its own, and a blank row left) is not needed.
    void Delete(int Row) override
    {
        for (const int c : FColumns)
            FKeys.push_back(FModel.data(FModel.index(Row, c), Qt::EditRole));
    }

    void EndDeletes(bool Keep) override
    {
        QSqlDatabase db = FModel.database();
        if (Keep) {
            const std::size_t columns = FColumns.size();
            DeleteRows(db, FTable, FKeys.size() / columns,
                       [&](std::size_t Row, int Column) { return FKeys[Row * columns + std::size_t(Column)]; });
        }
        EndTransaction(db, Keep);
        FKeys.clear();
        // The rows deleted are still the model's until it selects again.
        if (Keep)
            FModel.select();
    }

    // The model drops what it could not write from its cache.
    std::string Revert(int Row) override
    {
        const std::string why = FModel.lastError().text().toStdString();
        FModel.revertRow(Row);
        return why;
    }

private:
    QSqlTableModel& FModel;
    TSqlTable FTable;
    std::vector<int> FColumns;   // the model's column of each key column
    std::vector<QVariant> FKeys; // the rows' key values, row after row
};

std::unique_ptr<TModelStorage> TableStorage(QAbstractItemModel& Model)
{
    auto* table = qobject_cast<QSqlTableModel*>(&Model);
    return table ? std::make_unique<TSqlTableStorage>(*table) : nullptr;
}

} // namespace

// Added as the library loads. A program that links Ticksheet::Data links
// this too, also from the static library: SqlTableStorageLink.cpp, which
// the library's targets compile into the program, names it.
extern const bool SqlTableStorageAdded;
const bool SqlTableStorageAdded = (TModelDataSet::AddStorage(&TableStorage), true);

} // namespace Ticksheet
