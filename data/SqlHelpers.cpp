#include "SqlDataSet.h"
#include "SqlHelpers_p.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlQuery>

#include <algorithm>
#include <span>

namespace Ticksheet {

using namespace Vcl;

QString QuotedName(const QString& Name)
{
    return '"' + QString(Name).replace('"', "\"\"") + '"';
}

std::string ErrorText(const QSqlDatabase& Database, const QSqlError& Error)
{
    const QString own = Error.databaseText().trimmed();
    const std::string text = (own.isEmpty() ? Error.driverText().trimmed() : own).toStdString();
    // SQLite's SQLITE_BUSY and SQLITE_LOCKED, and the extended codes of both.
    const int code = Error.nativeErrorCode().toInt();
    if (Database.driver()->dbmsType() == QSqlDriver::SQLite && (code & 0xFF) >= 5 && (code & 0xFF) <= 6)
        return "The database is locked by another program: try again once it is done with it (" + text + ")";
    return text;
}

namespace {
// A table as the database's catalogue lists it; Visible when its name
// alone names it.
struct TTableEntry {
    QString Schema, Name;
    bool Visible;
    qlonglong Oid; // PostgreSQL's
};

std::vector<TTableEntry> Tables(QSqlDatabase& Database)
{
    std::vector<TTableEntry> tables;
    switch (Database.driver()->dbmsType()) {
    case QSqlDriver::SQLite: {
        // Temp first: its tables hide main's of the same name. Names
        // beginning "sqlite_" are SQLite's own.
        QSqlQuery q = RunSql(Database, "SELECT 'temp', name FROM temp.sqlite_master WHERE type = 'table' UNION ALL "
                                       "SELECT 'main', name FROM main.sqlite_master WHERE type = 'table'");
        while (q.next())
            if (!q.value(1).toString().startsWith("sqlite_", Qt::CaseInsensitive))
                tables.push_back({q.value(0).toString(), q.value(1).toString(), true, 0});
        break;
    }
    case QSqlDriver::PostgreSQL: {
        QSqlQuery q =
            RunSql(Database, "SELECT n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid), c.oid::int8 "
                             "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
                             "c.relnamespace WHERE c.relkind IN ('r', 'p') AND n.nspname <> "
                             "'information_schema' AND n.nspname !~ '^pg_' ORDER BY c.oid");
        while (q.next())
            tables.push_back(
                {q.value(0).toString(), q.value(1).toString(), q.value(2).toBool(), q.value(3).toLongLong()});
        break;
    }
    default:
        for (const QString& name : Database.tables())
            tables.push_back({{}, name, true, 0});
    }
    return tables;
}

QString ShownName(const TTableEntry& Table)
{
    return Table.Visible ? Table.Name : Table.Schema + '.' + Table.Name;
}

// Whether Name is the whole name of a visible Table, or its schema.table.
bool IsWhole(const TTableEntry& Table, const QString& Name, Qt::CaseSensitivity Case)
{
    return Table.Visible && Table.Name.compare(Name, Case) == 0;
}
bool IsQualified(const TTableEntry& Table, const QString& Name, Qt::CaseSensitivity Case)
{
    return !Table.Schema.isEmpty() && Name.size() == Table.Schema.size() + 1 + Table.Name.size() &&
           Name[Table.Schema.size()] == '.' && Name.startsWith(Table.Schema, Case) && Name.endsWith(Table.Name, Case);
}

// The values of a key as a message names them: "id is 42", "(a, b) is (1, 'x')".
QString KeyText(const TSqlTable& Table, const QVariantList& Values)
{
    QStringList values;
    for (const QVariant& v : Values)
        values << (v.isNull()                            ? QString("NULL")
                   : v.typeId() == QMetaType::QString    ? "'" + v.toString() + "'"
                   : v.typeId() == QMetaType::QByteArray ? "X'" + QString::fromLatin1(v.toByteArray().toHex()) + "'"
                                                         : v.toString());
    return Values.size() == 1 ? Table.Key[0] + " is " + values[0]
                              : "(" + Table.Key.join(", ") + ") is (" + values.join(", ") + ")";
}

QVariantList KeyOf(const TKeyValue& Key, std::size_t Row, int Columns)
{
    QVariantList values;
    for (int k = 0; k < Columns; ++k)
        values.append(Key(Row, k));
    return values;
}

// The condition that a row has the key Values: "a" = ? AND "b" IS NULL;
// the values not Null are bound in order.
QString KeyCondition(const TSqlTable& Table, const QVariantList& Values)
{
    QStringList terms;
    for (int k = 0; k < Values.size(); ++k)
        terms << QuotedName(Table.Key[k]) + (Values[k].isNull() ? " IS NULL" : " = ?");
    return terms.join(" AND ");
}

QVariantList Bound(const QVariantList& Values)
{
    QVariantList bound;
    for (const QVariant& v : Values)
        if (!v.isNull())
            bound.append(v);
    return bound;
}

// A statement deleted other than one row for each key of the rows Rows,
// and its deletions have been taken back: raises naming the first of
// those rows whose key is not that of exactly one row of the table.
[[noreturn]] void NotFoundAgain(QSqlDatabase& Database, const TSqlTable& Table, std::span<const std::size_t> Rows,
                                const TKeyValue& Key)
{
    const int columns = int(Table.Key.size());
    const std::string table = Table.Name.toStdString();
    for (const std::size_t row : Rows) {
        const QVariantList values = KeyOf(Key, row, columns);
        QSqlQuery q = RunSql(Database, "SELECT COUNT(*) FROM " + Table.Sql + " WHERE " + KeyCondition(Table, values),
                             Bound(values));
        const qlonglong found = q.next() ? q.value(0).toLongLong() : 0;
        const std::string record = "The record whose " + KeyText(Table, values).toStdString();
        if (found == 0)
            throw EDatabaseError(record + " could not be found again in the table '" + table +
                                 "': another program may have changed or deleted it since it was read. Nothing was "
                                 "deleted.");
        if (found > 1)
            throw EDatabaseError(record + " matches " + std::to_string(found) + " rows of the table '" + table +
                                 "', not one. Nothing was deleted.");
    }
    throw EDatabaseError("The rows of the table '" + table +
                         "' changed while they were deleted: another program may have changed them. Nothing was "
                         "deleted.");
}

// The most parameters a statement binds: SQLite before 3.32 takes no more.
constexpr std::size_t MostParameters = 999;
// SQLite's SQLITE_READONLY, the primary code of a write a read-only file refuses.
constexpr int SqliteReadOnly = 8;
} // namespace

QSqlQuery RunSql(QSqlDatabase& Database, const QString& Sql, const QVariantList& Values, bool Exact)
{
    QSqlQuery query(Database);
    query.setForwardOnly(true);
    if (Exact && Database.driverName().startsWith("QPSQL"))
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(Sql))
        throw EDatabaseError(ErrorText(Database, query.lastError()));
    for (const QVariant& v : Values)
        query.addBindValue(v);
    if (!query.exec())
        throw EDatabaseError(ErrorText(Database, query.lastError()));
    return query;
}

std::vector<TTableName> ListTables(QSqlDatabase& Database)
{
    std::vector<TTableName> names;
    for (const TTableEntry& table : Tables(Database))
        names.push_back({table.Schema, table.Name, ShownName(table)});
    return names;
}

QStringList TableNames(QSqlDatabase& Database)
{
    QStringList names;
    for (const TTableName& table : ListTables(Database))
        names << table.Shown;
    return names;
}

TSqlTable FindTable(QSqlDatabase& Database, const QString& Name, bool SchemaFirst)
{
    const std::vector<TTableEntry> tables = Tables(Database);
    const auto find = [&](auto Matches, Qt::CaseSensitivity Case) -> const TTableEntry* {
        const auto t =
            std::find_if(tables.begin(), tables.end(), [&](const TTableEntry& T) { return Matches(T, Name, Case); });
        return t == tables.end() ? nullptr : &*t;
    };
    const TTableEntry* found = SchemaFirst ? find(IsQualified, Qt::CaseSensitive) : find(IsWhole, Qt::CaseSensitive);
    if (!found)
        found = SchemaFirst ? find(IsWhole, Qt::CaseSensitive) : find(IsQualified, Qt::CaseSensitive);
    if (!found) {
        // Without regard to case, when that names one table only.
        const auto either = [](const TTableEntry& T, const QString& N, Qt::CaseSensitivity Case) {
            return IsWhole(T, N, Case) || IsQualified(T, N, Case);
        };
        found = find(either, Qt::CaseInsensitive);
        if (found && std::count_if(tables.begin(), tables.end(),
                                   [&](const TTableEntry& T) { return either(T, Name, Qt::CaseInsensitive); }) > 1)
            found = nullptr;
    }
    if (!found)
        throw EDatabaseError("The database has no table '" + Name.toStdString() + "'");

    TSqlTable table{ShownName(*found),
                    found->Schema.isEmpty() ? QuotedName(found->Name)
                                            : QuotedName(found->Schema) + '.' + QuotedName(found->Name),
                    {},
                    {}};
    switch (Database.driver()->dbmsType()) {
    case QSqlDriver::SQLite: {
        QSqlQuery q = RunSql(Database, "SELECT name FROM pragma_table_info(?, ?) WHERE pk > 0 ORDER BY pk",
                             {found->Name, found->Schema});
        while (q.next())
            table.Key << q.value(0).toString();
        // A table without a primary key has a rowid (only WITHOUT ROWID
        // tables have none, and they have a key), under the first of its
        // names that no column of the table takes.
        if (table.Key.isEmpty()) {
            QStringList columns;
            for (QSqlQuery c =
                     RunSql(Database, "SELECT name FROM pragma_table_info(?, ?)", {found->Name, found->Schema});
                 c.next();)
                columns << c.value(0).toString();
            for (const char* rowid : {"rowid", "_rowid_", "oid"})
                if (!columns.contains(rowid, Qt::CaseInsensitive)) {
                    table.Key << rowid;
                    break;
                }
        }
        table.KeyRead = table.Key;
        for (QString& read : table.KeyRead)
            read = QuotedName(read);
        break;
    }
    case QSqlDriver::PostgreSQL: {
        // The driver reads integers and text exactly; anything else (numeric,
        // timestamps with their microseconds) is read as the server's text of it.
        QSqlQuery q =
            RunSql(Database, "SELECT a.attname, a.atttypid IN (20, 21, 23, 25, 1043) FROM pg_catalog.pg_index i "
                             "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY "
                             "(i.indkey) WHERE i.indisprimary AND i.indrelid = " +
                                 QString::number(found->Oid) + " ORDER BY array_position(i.indkey::int2[], a.attnum)");
        while (q.next()) {
            table.Key << q.value(0).toString();
            table.KeyRead << (q.value(1).toBool() ? QuotedName(table.Key.back())
                                                  : "CAST(" + QuotedName(table.Key.back()) + " AS text)");
        }
        break;
    }
    default: {
        const QSqlIndex key = Database.primaryIndex(found->Name);
        for (int k = 0; k < key.count(); ++k) {
            table.Key << key.fieldName(k);
            table.KeyRead << QuotedName(key.fieldName(k));
        }
    }
    }
    return table;
}

std::string WriteRefusal(QSqlDatabase& Database, const TSqlTable& Table)
{
    switch (Database.driver()->dbmsType()) {
    case QSqlDriver::SQLite: {
        // Writing the header's user version as it is, in a transaction
        // taken back, is refused by a file that SQLite opened read-only
        // (its permissions, its file system, a newer file format) and
        // changes nothing otherwise; a lock another program holds is a
        // fault of the deletion, not of the file.
        QSqlQuery q(Database);
        if (!q.exec("PRAGMA main.user_version") || !q.next())
            return {};
        const QString version = q.value(0).toString();
        q.finish();
        if (!q.exec("BEGIN"))
            return {};
        const bool written = q.exec("PRAGMA main.user_version = " + version);
        const int code = q.lastError().nativeErrorCode().toInt();
        QSqlQuery(Database).exec("ROLLBACK");
        if (written || (code & 0xFF) != SqliteReadOnly)
            return {};
        return "The database file is read-only, so rows of '" + Table.Name.toStdString() + "' cannot be deleted";
    }
    case QSqlDriver::PostgreSQL: {
        QSqlQuery q = RunSql(Database,
                             "SELECT current_setting('transaction_read_only') = 'on', "
                             "has_table_privilege(CAST(? AS regclass), 'DELETE'), current_user",
                             {Table.Sql});
        if (!q.next())
            return {};
        if (q.value(0).toBool())
            return "The server takes no changes (its transactions are read-only), so rows of '" +
                   Table.Name.toStdString() + "' cannot be deleted";
        if (!q.value(1).toBool())
            return "The user '" + q.value(2).toString().toStdString() + "' may not delete rows of '" +
                   Table.Name.toStdString() + "'";
        return {};
    }
    default: return {};
    }
}

void DeleteRows(QSqlDatabase& Database, const TSqlTable& Table, std::size_t Rows, const TKeyValue& Key,
                const TProgress& Progress)
{
    if (Rows == 0)
        return;
    const int columns = int(Table.Key.size());
    // Rows whose key holds a Null are matched by IS NULL, one statement each.
    std::vector<std::size_t> keyed, nulls;
    for (std::size_t r = 0; r < Rows; ++r) {
        bool null = false;
        for (int k = 0; k < columns && !null; ++k)
            null = Key(r, k).isNull();
        (null ? nulls : keyed).push_back(r);
    }
    const std::size_t perStatement = std::max<std::size_t>(1, MostParameters / std::size_t(columns));
    const std::size_t statements = (keyed.size() + perStatement - 1) / perStatement + nulls.size();
    // The part done, told last; the end is told also when the deletion fails.
    double told = 0;
    const TFinally end([&] {
        if (Progress && told < 1)
            Progress(1);
    });
    std::size_t done = 0;
    const auto tell = [&](double Done) {
        told = Done;
        if (Progress && !Progress(Done))
            throw ECancelled();
    };
    tell(0);

    // One column: "k" IN (?, ?); more: ("a", "b") IN ((?, ?), (?, ?)),
    // whose list SQLite takes as VALUES.
    QStringList names;
    for (const QString& k : Table.Key)
        names << QuotedName(k);
    const QString one = columns == 1 ? "?" : "(" + QStringList(columns, "?").join(", ") + ")";
    const bool sqlite = Database.driver()->dbmsType() == QSqlDriver::SQLite;
    const auto statement = [&](std::size_t Count) {
        const QString list = QStringList(qsizetype(Count), one).join(", ");
        return "DELETE FROM " + Table.Sql + " WHERE " +
               (columns == 1 ? names[0] + " IN (" + list + ")"
                             : "(" + names.join(", ") + ") IN (" + (sqlite ? "VALUES " : "") + list + ")");
    };
    // What the statements delete can be taken back apart from the rest of
    // the transaction (and PostgreSQL's transaction made usable again after
    // a refusal), to look for a row not found again, or before the
    // statements' queries are let go.
    QSqlQuery(Database).exec("SAVEPOINT ticksheet_deletion");
    const auto takeBack = [&] { QSqlQuery(Database).exec("ROLLBACK TO SAVEPOINT ticksheet_deletion"); };
    // Runs Query, prepared and bound, which deletes the rows of Rows.
    const auto run = [&](QSqlQuery& Query, std::span<const std::size_t> Rows) {
        if (!Query.exec()) {
            const std::string refusal = ErrorText(Database, Query.lastError());
            takeBack();
            throw EDatabaseError(refusal);
        }
        if (Query.numRowsAffected() != int(Rows.size())) {
            takeBack();
            NotFoundAgain(Database, Table, Rows, Key);
        }
        tell(double(++done) / double(statements));
    };
    const auto prepare = [&](QSqlQuery& Query, const QString& Sql) {
        if (!Query.prepare(Sql))
            throw EDatabaseError(ErrorText(Database, Query.lastError()));
    };
    QSqlQuery full(Database), rest(Database);
    for (std::size_t first = 0; first < keyed.size(); first += perStatement) {
        const std::size_t count = std::min(perStatement, keyed.size() - first);
        QSqlQuery& q = count == perStatement ? full : rest;
        if (first == 0 || count != perStatement)
            prepare(q, statement(count));
        for (std::size_t i = 0; i < count; ++i)
            for (int k = 0; k < columns; ++k)
                q.bindValue(int(i) * columns + k, Key(keyed[first + i], k));
        run(q, std::span(keyed).subspan(first, count));
    }
    for (const std::size_t& row : nulls) {
        const QVariantList values = KeyOf(Key, row, columns);
        prepare(rest, "DELETE FROM " + Table.Sql + " WHERE " + KeyCondition(Table, values));
        for (const QVariant& v : Bound(values))
            rest.addBindValue(v);
        run(rest, std::span(&row, 1));
    }
}

void BeginTransaction(QSqlDatabase& Database)
{
    if (!Database.transaction())
        throw EDatabaseError("The database could not start a transaction: " +
                             ErrorText(Database, Database.lastError()));
}

void EndTransaction(QSqlDatabase& Database, bool Keep)
{
    if (!Keep) {
        Database.rollback();
        return;
    }
    if (!Database.commit())
        throw EDatabaseError(ErrorText(Database, Database.lastError()));
}

} // namespace Ticksheet
