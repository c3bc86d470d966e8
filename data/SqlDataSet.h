// A table or a query of a database, read into memory.
#pragma once

#include "DBClient.h"
#include "Progress.h"

#include <QString>

#include <optional>

class QSqlDatabase;

namespace Ticksheet {

/// Sets up \a Database from a connection's description as PostgreSQL writes
/// it, "host=... port=... dbname=... user=... password=...", any of them
/// left out. Throws Vcl::EDatabaseError naming a setting it does not know.
void ApplyConnectionString(QSqlDatabase& Database, const QString& Connection);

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
/// The records of a table with a primary key can be deleted: each
/// deletion deletes the row with the same key from the table, with the
/// key's values bound as parameters. The deletions of one DeleteAsOne (a
/// grid's Ctrl+Delete of its ticked records) run in one transaction: when
/// the database refuses one, it takes back all of them, the records stay,
/// and Vcl::EDatabaseError carries the database's own message. A query, or
/// a table without a primary key, is read-only; ReadOnlyReason() says why.
/// Records cannot be added.
class TSqlDataSet : public Vcl::TClientDataSet {
    Q_OBJECT

public:
    /// A closed dataset on Qt's default connection, owned by \a AOwner.
    Q_INVOKABLE explicit TSqlDataSet(Vcl::TComponent* AOwner);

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
    /// ECancelled from Open, and the dataset stays closed.
    void SetOnProgress(TProgress Value) { FOnProgress = std::move(Value); }

    /// Whether records can be deleted: open, over a table with a primary key.
    bool CanModify() const override;
    /// Why records cannot be deleted; empty when they can.
    std::string ReadOnlyReason() const;

protected:
    /// \name Storage
    ///@{

    /// The storage operations TDataSet calls: the rows read on opening,
    /// deleted from the table one by one or in one transaction.
    std::vector<Vcl::TFieldDef> InternalOpen() override;
    void InternalDelete(int Index) override;
    void InternalAppend(std::span<const Vcl::TFieldValue> Values) override;
    void InternalBeginDeletes() override;
    void InternalEndDeletes(bool Keep) override;
    ///@}

private:
    void CheckClosed(const char* What) const;

    QString FConnectionName;
    QString FTableName;
    QString FSql;
    std::vector<QString> FKeyFields;            // the table's primary key, empty for none
    std::optional<TLiveRecords> FBeforeDeletes; // the records live when a transaction began
    TProgress FOnProgress;
};

} // namespace Ticksheet
