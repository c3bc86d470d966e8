// A table or a query of a database, read into memory.
#pragma once

#include "DBClient.h"
#include "Progress.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QSqlDatabase;

namespace Ticksheet {

/// The tables of \a Database, in the order they were made, by the names
/// TSqlDataSet::SetTableName takes: a PostgreSQL table outside the schema
/// search path as schema.table. Throws Vcl::EDatabaseError with the
/// database's message when it cannot say (a SQLite file that another
/// program holds locked says so).
QStringList TableNames(QSqlDatabase& Database);

/// A table of a database, as ListTables lists it.
struct TTableName {
    /// Its schema: SQLite's main or temp, a PostgreSQL schema; empty for
    /// other drivers.
    QString Schema;
    /// Its own name.
    QString Name;
    /// The name TableNames gives it.
    QString Shown;
};
/// The tables of \a Database as TableNames lists them, each with its
/// schema apart. Throws as TableNames does.
std::vector<TTableName> ListTables(QSqlDatabase& Database);

/// \brief A dataset holding the rows of a database table or query.
///
/// Opening runs the query once with a forward-only QSqlQuery on the
/// connection named ConnectionName() (Qt's default connection when empty)
/// and keeps every row in memory, so the record count, the header box and
/// select-all cover the whole result.
///
/// A field's type comes from the database's type of its column: integers
/// give ftInteger (ftLargeint when the column is 64-bit or a value does not
/// fit 32 bits), PostgreSQL's NUMERIC(p, k) ftFMTBcd of scale k (read as
/// text, every digit; text when a value passes 18 digits), floating point
/// ftFloat, dates and date-times ftDateTime, booleans ftInteger (0, 1), the
/// rest ftWideString, of any length. SQLite's text that is ISO 8601 dates
/// (to the millisecond) in every row gives ftDateTime; a BLOB is its text
/// when it is valid UTF-8, else what it is and its size ("BLOB, 1.2 kB").
/// NULL is Null.
///
/// A table is named as the database names it: its exact name (a dot, a
/// quote or a bracket in it as any other character), else schema.table
/// (PostgreSQL's "sales.orders", SQLite's "temp.t"), else either without
/// regard to case when only one table answers to it. Names go into SQL
/// quoted, never as given. On SQLite, opening a table turns on the
/// connection's foreign keys (PRAGMA foreign_keys), so that a deletion is
/// refused as the schema says.
///
/// The records of a table with a primary key (on SQLite, or its rowid)
/// can be deleted, unless the database would refuse any deletion from it
/// (a read-only SQLite file, a PostgreSQL user without the right to
/// delete, a server that takes no changes), which opening asks. Each record
/// keeps its key's values as the database driver read them (64-bit
/// integers, text and SQLite's values of any type as they are; on
/// PostgreSQL, any other type as the server's text of it, so that a
/// numeric keeps every digit and a timestamp its microseconds), whatever
/// the type of its fields. A deletion deletes the rows with those keys,
/// bound as parameters, many a statement: those of one DeleteAsOne (a
/// grid's Ctrl+Delete of its ticked records) when it ends, in one
/// transaction. When the database refuses one, or a statement deletes
/// other than one row for each of its keys (another program changed or
/// deleted a row since it was read), the transaction is rolled back, the
/// records stay, and Vcl::EDatabaseError carries the database's own
/// message or names the record not found again by its key. A query, or a
/// table without a primary key, is read-only; ReadOnlyReason() says why.
/// Records cannot be added. A record's values are changed (Edit, Post) by
/// an UPDATE of the row with its key's values, bound as parameters, in a
/// transaction that is rolled back, the record left as it was, unless it
/// changed exactly one row.
class TSqlDataSet : public Vcl::TClientDataSet {
    Q_OBJECT

public:
    /// A closed dataset on Qt's default connection, owned by \a AOwner.
    Q_INVOKABLE explicit TSqlDataSet(Vcl::TComponent* AOwner);
    ~TSqlDataSet() override;

    /// The QSqlDatabase connection's name; empty for the default one.
    const QString& ConnectionName() const { return FConnectionName; }
    /// Sets the connection's name, on a closed dataset.
    void SetConnectionName(const QString& Value);
    /// The table shown, or empty when a query is.
    const QString& TableName() const { return FTableName; }
    /// Shows every row of the table \a Value, on a closed dataset. Opening
    /// raises when the database has no such table.
    void SetTableName(const QString& Value);
    /// The query shown, or empty when a table is.
    const QString& Sql() const { return FSql; }
    /// Shows the rows of the query \a Value, on a closed dataset.
    void SetSql(const QString& Value);

    /// Hears of the rows read while the dataset opens, with -1 for the part
    /// done (the whole is not known before the end); cancelling throws
    /// ECancelled from Open, and the dataset stays closed. Hears too of the
    /// rows deleted from the table, from 0 to 1, the last time of 1 also
    /// when the deletion failed; cancelling throws ECancelled and deletes
    /// nothing.
    void SetOnProgress(TProgress Value) { FOnProgress = std::move(Value); }

    /// Whether records can be deleted: open, over a table with a key, that
    /// the database lets the user delete from.
    bool CanModify() const override;
    /// Deletes the records at \a Indexes as one deletion (DeleteAsOne)
    /// unless they are part of one already.
    void DeleteRecords(std::span<const int> Indexes) override;
    /// Why records cannot be deleted; empty when they can.
    std::string ReadOnlyReason() const;

protected:
    /// \name Storage
    ///@{

    /// The storage operations TDataSet calls: the rows read on opening,
    /// deleted from the table in one transaction when a deletion ends.
    std::vector<Vcl::TFieldDef> InternalOpen() override;
    void InternalClose() override;
    void InternalDeleteRecords(std::span<const int> Storage) override;
    const std::type_info& PlainSteppingClass() const override { return typeid(TSqlDataSet); }
    void InternalAppend(std::span<const Vcl::TFieldValue> Values) override;
    /// An UPDATE of the row with the record's key, in a transaction of its
    /// own, rolled back unless it changed exactly one row.
    void InternalPost(int Index, std::span<const std::optional<Vcl::TFieldValue>> Values) override;
    void InternalBeginDeletes() override;
    void InternalEndDeletes(bool Keep) override;
    ///@}

private:
    void CheckClosed(const char* What) const;

    QString FConnectionName;
    QString FTableName;
    QString FSql;
    struct TKeys;
    std::unique_ptr<TKeys> FKeys;               // the table's primary key and every record's values of it
    std::optional<TLiveRecords> FBeforeDeletes; // the records live when a transaction began
    TProgress FOnProgress;
};

} // namespace Ticksheet
