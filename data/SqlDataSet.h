// A table or a query of a database, read into memory.
#pragma once

#include "DBClient.h"
#include "Progress.h"

#include <QString>

#include <optional>

namespace Ticksheet {

/// \brief A dataset holding the rows of a database table or query.
///
/// Opening runs the query once with a forward-only QSqlQuery on the
/// connection named ConnectionName() (Qt's default connection when empty)
/// and keeps every row in memory, so the record count, the header box and
/// select-all cover the whole result.
///
/// A field's type comes from the database's type of its column: integers
/// give ftInteger (ftFloat when a value does not fit 32 bits), floating
/// point ftFloat, dates and date-times ftDateTime, booleans ftInteger (0,
/// 1), the rest ftWideString. NULL is Null.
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
