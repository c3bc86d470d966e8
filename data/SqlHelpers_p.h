// What the datasets over database tables share: names quoted, statements
// run, tables found, rows deleted by their keys and transactions. Library
// use only.
#pragma once

#include "FieldValues_p.h"
#include "Progress.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <string>

namespace Ticksheet {

// PostgreSQL's type of NUMERIC values.
constexpr int NumericOid = 1700;

// The QSqlDatabase connection named Name; Qt's default one for an empty name.
inline QSqlDatabase DatabaseNamed(const QString& Name)
{
    return Name.isEmpty() ? QSqlDatabase::database() : QSqlDatabase::database(Name);
}

// A name as SQL quotes it, in double quotes with a double quote in it
// doubled; SQLite and PostgreSQL both read it back exactly.
QString QuotedName(const QString& Name);

// What the database said of an error: its own text, else the driver's
// (not both, which say one thing twice); for a database that another
// connection holds locked, that it is locked by another program.
std::string ErrorText(const QSqlDatabase& Database, const QSqlError& Error);

// Runs Sql with Values bound, forward only; raises EDatabaseError with the
// database's message. Exact has PostgreSQL's numerics read whole.
QSqlQuery RunSql(QSqlDatabase& Database, const QString& Sql, const QVariantList& Values = {}, bool Exact = false);

// A table of a database, found from the name a user gave.
struct TSqlTable {
    QString Name;        // as messages name it: "orders", or "sales.orders" outside the search path
    QString Sql;         // as SQL names it, quoted and with its schema: "sales"."orders"
    QStringList Key;     // its primary key's columns, in the key's order; empty for none
    QStringList KeyRead; // SQL that reads each key column exactly, as text where the driver would not
};

// Finds the table Name of Database, a table of SQLite's main or temp
// schema or one of PostgreSQL's (other drivers: one of Database.tables()):
// first a table visible without a schema whose name is Name, then Name as
// schema.table (at any of its dots), then either of them without regard to
// case when only one table matches so. An SQLite table without a primary key is
// keyed by its rowid, where a column does not take the name. SchemaFirst takes schema.table
// before the whole name, as Qt's table model reads a name with a dot.
// Raises EDatabaseError when there is none.
TSqlTable FindTable(QSqlDatabase& Database, const QString& Name, bool SchemaFirst = false);

// Why the database would refuse to delete rows of Table whatever they
// are: a read-only SQLite file, a PostgreSQL server that takes no
// changes or a user who may not delete from the table; empty when it
// would not.
std::string WriteRefusal(QSqlDatabase& Database, const TSqlTable& Table);

// The key of the Row-th row to delete, its column Column's value.
using TKeyValue = std::function<QVariant(std::size_t Row, int Column)>;
// Deletes the Rows rows of Table whose key columns hold the values Key
// gives, in statements of many keys each with the keys bound as
// parameters; a row with a Null key value by a statement of its own, IS
// NULL. Run in a transaction, which the caller ends: when the database
// refuses a statement it raises EDatabaseError with the database's
// message, and when a statement deletes other than one row for each of its
// keys it raises EDatabaseError naming the record, by its key's values,
// that it could not find again once; either way it has taken back what it
// deleted (to a savepoint), and the caller rolls the transaction back.
// Progress hears of the part done from 0 to 1, the last time of 1 also
// when the deletion failed or was cancelled (which throws ECancelled);
// with no rows, of nothing.
void DeleteRows(QSqlDatabase& Database, const TSqlTable& Table, std::size_t Rows, const TKeyValue& Key,
                const TProgress& Progress = {});
// Starts a transaction, and ends it: committed when Keep, else rolled back.
// Both raise EDatabaseError with the database's message.
void BeginTransaction(QSqlDatabase& Database);
void EndTransaction(QSqlDatabase& Database, bool Keep);

} // namespace Ticksheet
