#include "SqlDataSet.h"

#include "DataPacket.h"
#include "SqlHelpers_p.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <span>

namespace Ticksheet {

using namespace Vcl;

namespace {
// The type of a meta type's values in a packet; booleans are 0 and 1.
TFieldType PacketTypeOfMeta(int Id)
{
    return Id == QMetaType::Bool ? ftInteger : TypeOfMeta(Id);
}

// Whether Text is an ISO 8601 date or date and time that a date-time
// field holds exactly: to the millisecond at most.
bool IsExactIsoDate(const QString& Text)
{
    // Most text is told from a date by its first characters.
    if (Text.size() < 10 || Text[4] != '-' || Text[7] != '-')
        return false;
    double ms;
    const qsizetype point = Text.indexOf('.');
    return (point < 0 || Text.size() - point - 1 <= 3) && IsoToPacketTime(Text.toStdString(), ms);
}

// The type a value of its own asks for: SQLite, whose columns take any
// value, hands out numbers in a column it calls text, and dates as ISO
// 8601 text (IsoDates). An unsigned integer past 64 bits is text.
TFieldType ValueType(const QVariant& V, bool IsoDates)
{
    const TFieldType type = PacketTypeOfMeta(V.typeId());
    if (type == ftWideString && IsoDates && V.typeId() == QMetaType::QString && IsExactIsoDate(V.toString()))
        return ftDateTime;
    if (type != ftInteger && type != ftLargeint)
        return type;
    if (V.typeId() == QMetaType::ULongLong && V.toULongLong() > qulonglong(INT64_MAX))
        return ftWideString;
    const qlonglong n = V.toLongLong();
    return n >= INT32_MIN && n <= INT32_MAX ? ftInteger : ftLargeint;
}

// A column's type turned out too narrow for one of its values: the query
// runs again with the wider one.
struct TWiderColumn {
    int Column;
    TFieldType Type;
};

// The values of a key column, one a record in the packet's order, as the
// driver read them: 64-bit integers in a vector of their own while every
// value is one, QVariants from the first that is not.
class TKeyColumn {
public:
    void Add(const QVariant& V)
    {
        if (!FMixed) {
            if (const std::optional<std::int64_t> n = Integer(V)) {
                FIntegers.push_back(*n);
                return;
            }
            FMixed = true;
            FValues.reserve(FIntegers.size() + 1);
            for (const std::int64_t n : FIntegers)
                FValues.emplace_back(qlonglong(n));
            FIntegers = {};
        }
        FValues.push_back(V);
    }
    QVariant At(std::uint32_t Record) const
    {
        return FMixed ? FValues[Record] : QVariant(qlonglong(FIntegers[Record]));
    }
    // Record's value becomes V, as a row changed to it reads.
    void Set(std::uint32_t Record, const QVariant& V)
    {
        const std::optional<std::int64_t> n = Integer(V);
        if (!FMixed && n) {
            FIntegers[Record] = *n;
            return;
        }
        if (!FMixed) {
            FMixed = true;
            for (const std::int64_t i : FIntegers)
                FValues.emplace_back(qlonglong(i));
            FIntegers = {};
        }
        FValues[Record] = V;
    }

private:
    static std::optional<std::int64_t> Integer(const QVariant& V)
    {
        if (V.isNull())
            return {};
        switch (V.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort: return V.toLongLong();
        case QMetaType::ULongLong: // PostgreSQL's driver reads a bigint above 0 so
            if (V.toULongLong() <= std::uint64_t(INT64_MAX))
                return std::int64_t(V.toULongLong());
            return {};
        default: return {};
        }
    }

    bool FMixed = false;
    std::vector<std::int64_t> FIntegers;
    std::vector<QVariant> FValues;
};
} // namespace

struct TSqlDataSet::TKeys {
    TSqlTable Table;                    // empty for a query
    std::vector<TKeyColumn> Columns;    // one a column of the table's primary key
    std::vector<std::uint32_t> Pending; // the records deleted since the deletions began, not yet from the table
    std::string Refusal;                // why the database would refuse any deletion; empty when it would not

    // Deletes from the table the rows of Records.
    void Delete(QSqlDatabase& Database, std::span<const std::uint32_t> Records, const TProgress& Progress) const
    {
        DeleteRows(
            Database, Table, Records.size(),
            [&](std::size_t Row, int Column) { return Columns[std::size_t(Column)].At(Records[Row]); }, Progress);
    }
};

TSqlDataSet::TSqlDataSet(TComponent* AOwner) : TClientDataSet(AOwner), FKeys(std::make_unique<TKeys>()) {}

TSqlDataSet::~TSqlDataSet() = default;

void TSqlDataSet::CheckClosed(const char* What) const
{
    if (Active())
        DatabaseError(std::string("Cannot change the ") + What + " of an open dataset");
}

void TSqlDataSet::SetConnectionName(const QString& Value)
{
    CheckClosed("connection");
    FConnectionName = Value;
}

void TSqlDataSet::SetTableName(const QString& Value)
{
    CheckClosed("table");
    FTableName = Value;
    FSql.clear();
}

void TSqlDataSet::SetSql(const QString& Value)
{
    CheckClosed("query");
    FSql = Value;
    FTableName.clear();
}

bool TSqlDataSet::CanModify() const
{
    return TClientDataSet::CanModify() && !FTableName.isEmpty() && !FKeys->Table.Key.isEmpty() &&
           FKeys->Refusal.empty();
}

std::string TSqlDataSet::ReadOnlyReason() const
{
    if (!Active())
        return "The dataset is closed";
    if (ReadOnly())
        return "The dataset is read-only";
    if (FTableName.isEmpty())
        return "The rows of a query cannot be deleted: show a table to delete its rows";
    if (FKeys->Table.Key.isEmpty())
        return "Table '" + FTableName.toStdString() +
               "' has no primary key, so its rows cannot be found again to delete";
    return FKeys->Refusal;
}

std::vector<TFieldDef> TSqlDataSet::InternalOpen()
{
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    if (!db.isOpen())
        DatabaseError("The database connection '" + FConnectionName.toStdString() + "' is not open" +
                      (db.lastError().isValid() ? ": " + ErrorText(db, db.lastError()) : std::string()));
    QString sql = FSql;
    *FKeys = {};
    if (!FTableName.isEmpty()) {
        if (db.driver()->dbmsType() == QSqlDriver::SQLite)
            QSqlQuery(db).exec("PRAGMA foreign_keys = ON");
        // The table as the database names it, quoted; after its columns, its
        // key's as they are to be read.
        FKeys->Table = FindTable(db, FTableName);
        FTableName = FKeys->Table.Name;
        if (!FKeys->Table.Key.isEmpty())
            FKeys->Refusal = WriteRefusal(db, FKeys->Table);
        sql = "SELECT *";
        for (const QString& read : FKeys->Table.KeyRead)
            sql += ", " + read;
        sql += " FROM " + FKeys->Table.Sql;
    } else if (sql.isEmpty()) {
        DatabaseError("A database dataset needs a table or a query to show");
    }
    const int keyColumns = int(FKeys->Table.KeyRead.size());

    // PostgreSQL's NUMERIC comes as its text, every digit of it.
    const bool postgres = db.driverName().startsWith("QPSQL");
    const bool isoDates = db.driverName() == "QSQLITE";
    std::vector<TFieldType> types;
    std::vector<int> scales;       // of decimal columns
    std::vector<bool> numericText; // NUMERIC columns, whose values come as text
    std::vector<bool> fromValues;
    // A value its column's type cannot hold (an integer past 32 bits, text
    // among numbers) widens the column, and the query runs again; a text
    // column of the database takes the type of its first value.
    for (;;) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (postgres)
            query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!query.exec(sql))
            DatabaseError(ErrorText(db, query.lastError()));
        const QSqlRecord record = query.record();
        const int columns = record.count() - keyColumns;
        std::vector<TFieldDef> defs;
        if (types.empty())
            for (int c = 0; c < columns; ++c) {
                const QSqlField field = record.field(c);
                const bool numeric = postgres && field.typeID() == NumericOid;
                // NUMERIC(p, k) is a decimal of scale k, while its values fit one.
                const bool decimal = numeric && field.precision() >= 0 && field.precision() <= MaxDecimalScale;
                types.push_back(decimal ? ftFMTBcd : PacketTypeOfMeta(field.metaType().id()));
                scales.push_back(decimal ? field.precision() : 0);
                numericText.push_back(numeric);
                fromValues.push_back(types.back() == ftWideString);
            }
        for (int c = 0; c < columns; ++c)
            defs.push_back({FieldNameFor(record.fieldName(c).toStdString(), c, defs), types[std::size_t(c)],
                            types[std::size_t(c)] == ftFMTBcd ? scales[std::size_t(c)] : 0});
        try {
            std::vector<int> widest(defs.size(), 1);
            FKeys->Columns.assign(std::size_t(keyColumns), {});
            TPacketBuilder builder;
            for (const TFieldDef& d : defs)
                switch (d.DataType) {
                case ftLargeint: builder.AddLargeintField(d.Name); break;
                case ftFMTBcd: builder.AddDecimalField(d.Name, d.Size); break;
                default:
                    builder.AddField(d.Name, PacketType(d.DataType),
                                     d.DataType == ftWideString ? MaxLongWideStringWidth : 0);
                }
            for (std::size_t row = 0; query.next(); ++row) {
                if (row % (1 << 14) == 0 && FOnProgress && !FOnProgress(-1))
                    throw ECancelled();
                for (int c = 0; c < int(defs.size()); ++c) {
                    const QVariant v = query.value(c);
                    if (!v.isValid() || v.isNull()) {
                        builder.AddNull();
                        continue;
                    }
                    const TFieldType type = defs[std::size_t(c)].DataType;
                    // NUMERIC's text is a number of its column's type; only a
                    // column that may yet be dates looks for them.
                    const bool fromValue = c < int(fromValues.size()) && fromValues[std::size_t(c)];
                    const TFieldType needed = numericText[std::size_t(c)]
                                                  ? type
                                                  : ValueType(v, isoDates && (fromValue || type == ftDateTime));
                    if (fromValue && needed != type) {
                        fromValues[std::size_t(c)] = false;
                        throw TWiderColumn{c, needed};
                    }
                    if (c < int(fromValues.size()))
                        fromValues[std::size_t(c)] = false;
                    if (Wider(type, needed) != type)
                        throw TWiderColumn{c, Wider(type, needed)};
                    switch (type) {
                    case ftInteger: builder.AddInteger(std::int32_t(v.toLongLong())); break;
                    case ftLargeint: builder.AddLargeint(v.toLongLong()); break;
                    case ftFMTBcd: {
                        // A value past what the column's decimals hold makes it text, every digit kept.
                        std::int64_t scaled;
                        if (!TextToDecimal(v.toString().toStdString(), defs[std::size_t(c)].Size, scaled))
                            throw TWiderColumn{c, ftWideString};
                        builder.AddLargeint(scaled);
                        break;
                    }
                    case ftFloat: builder.AddDouble(v.toDouble()); break;
                    case ftDateTime: {
                        double ms;
                        if (ToPacketTime(v, ms))
                            builder.AddDouble(ms);
                        else
                            builder.AddNull();
                        break;
                    }
                    default: {
                        const QString text = TextOf(v);
                        const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                                        std::size_t(text.size()));
                        std::uint32_t characters = 0;
                        try {
                            characters = builder.AddUtf16(units);
                        } catch (const EDBClient&) {
                            const std::string& name = defs[std::size_t(c)].Name;
                            const qsizetype length = text.toUcs4().size();
                            DatabaseError(length > qsizetype(MaxLongWideStringWidth)
                                              ? "A value of '" + name + "' has " + std::to_string(length) +
                                                    " characters, more than the 1,073,741,823 a field holds"
                                              : "A value of '" + name + "' is not well-formed text");
                        }
                        widest[std::size_t(c)] = std::max(widest[std::size_t(c)], int(characters));
                    }
                    }
                }
                for (int k = 0; k < keyColumns; ++k)
                    FKeys->Columns[std::size_t(k)].Add(query.value(columns + k));
            }
            if (query.lastError().isValid())
                DatabaseError(ErrorText(db, query.lastError()));
            SetPacket(builder.TakePacket());
            std::vector<TFieldDef> opened = TClientDataSet::InternalOpen();
            for (std::size_t c = 0; c < opened.size(); ++c)
                if (opened[c].DataType == ftWideString)
                    opened[c].DisplayWidth = std::min(widest[c], MostTextWidth);
            return opened;
        } catch (const TWiderColumn& wider) {
            types[std::size_t(wider.Column)] = wider.Type;
            if (wider.Type == ftWideString)
                numericText[std::size_t(wider.Column)] = false; // text, no longer read as a number
        }
    }
}

void TSqlDataSet::InternalClose()
{
    TClientDataSet::InternalClose();
    FKeys->Columns.clear();
    FKeys->Pending.clear();
}

void TSqlDataSet::DeleteRecords(std::span<const int> Indexes)
{
    // Records deleted apart from a deletion of many are a deletion of their
    // own: one transaction, at whose end their rows go from the table.
    if (FBeforeDeletes)
        TClientDataSet::DeleteRecords(Indexes);
    else
        DeleteAsOne([&] { TClientDataSet::DeleteRecords(Indexes); });
}

void TSqlDataSet::InternalDeleteRecords(std::span<const int> Storage)
{
    // The rows go from the table with the others when the deletion ends, last first.
    for (auto at = Storage.rbegin(); at != Storage.rend(); ++at)
        FKeys->Pending.push_back(Record(*at));
    TClientDataSet::InternalDeleteRecords(Storage);
}

namespace {

// A field's new value as a statement binds it: on PostgreSQL as text,
// which the server reads as the column's type (a boolean's 0 and 1, a
// numeric's every digit); elsewhere as its own type. A date and time is
// ISO 8601 text, as SQLite keeps it.
QVariant SqlValue(const TFieldValue& Value, const TField& Field, bool AsText)
{
    if (std::holds_alternative<std::monostate>(Value))
        return QVariant();
    QVariant v;
    if (const auto* n = std::get_if<std::int32_t>(&Value))
        v = *n;
    else if (const auto* l = std::get_if<std::int64_t>(&Value))
        v = Field.DataType() == ftFMTBcd ? QVariant(QString::fromStdString(DecimalToText(*l, Field.Scale())))
                                         : QVariant(qlonglong(*l));
    else if (const auto* d = std::get_if<double>(&Value))
        v = Field.DataType() == ftDateTime ? QVariant(QString::fromStdString(PacketTimeToIso(DateTimeToPacket(*d))))
            : AsText                       ? QVariant(QString::number(*d, 'g', 17))
                                           : QVariant(*d);
    else if (const auto* s = std::get_if<std::string>(&Value))
        v = Field.DataType() == ftWideString ? FromUtf16Le(*s) : QString::fromLatin1(s->data(), qsizetype(s->size()));
    return AsText ? QVariant(v.toString()) : v;
}

} // namespace

void TSqlDataSet::InternalPost(int Index, std::span<const std::optional<TFieldValue>> Values)
{
    if (!CanModify())
        DatabaseError("Cannot change the row: " + ReadOnlyReason());
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    const bool postgres = db.driverName().startsWith("QPSQL");
    const std::uint32_t record = Record(Index);
    const TSqlTable& table = FKeys->Table;
    QStringList sets, where;
    QVariantList bound;
    for (std::size_t f = 0; f < Values.size(); ++f)
        if (Values[f]) {
            sets << QuotedName(QString::fromStdString(Fields(int(f))->FieldName())) + " = ?";
            bound.push_back(SqlValue(*Values[f], *Fields(int(f)), postgres));
        }
    // The row by its key's values as they were read.
    std::string key;
    for (qsizetype k = 0; k < table.Key.size(); ++k) {
        const QVariant v = FKeys->Columns[std::size_t(k)].At(record);
        where << QuotedName(table.Key[k]) + (v.isNull() ? " IS NULL" : " = ?");
        if (!v.isNull())
            bound.push_back(v);
        key += (k ? ", " : "") + table.Key[k].toStdString() + " = " +
               (v.isNull() ? std::string("NULL") : v.toString().toStdString());
    }
    const QString sql = "UPDATE " + table.Sql + " SET " + sets.join(", ") + " WHERE " + where.join(" AND ");
    BeginTransaction(db);
    try {
        if (RunSql(db, sql, bound).numRowsAffected() != 1)
            throw EDatabaseError("The row of " + table.Name.toStdString() + " with " + key +
                                 " was not found again: another program changed or deleted it since it was "
                                 "read, and nothing was changed");
        EndTransaction(db, true);
    } catch (...) {
        EndTransaction(db, false);
        throw;
    }
    TClientDataSet::InternalPost(Index, Values);
    // A key changed is the row's key from now on, as it was bound.
    for (std::size_t f = 0; f < Values.size(); ++f) {
        const qsizetype k = Values[f] ? table.Key.indexOf(QString::fromStdString(Fields(int(f))->FieldName())) : -1;
        if (k >= 0)
            FKeys->Columns[std::size_t(k)].Set(record, SqlValue(*Values[f], *Fields(int(f)), postgres));
    }
}

void TSqlDataSet::InternalAppend(std::span<const TFieldValue>)
{
    DatabaseError("Records cannot be added to a database's rows here");
}

void TSqlDataSet::InternalBeginDeletes()
{
    if (!CanModify())
        return;
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    BeginTransaction(db);
    FBeforeDeletes = LiveRecords();
}

void TSqlDataSet::InternalEndDeletes(bool Keep)
{
    if (!FBeforeDeletes)
        return;
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    // A failed deletion or commit raises, and is taken back by the call with Keep false.
    if (Keep)
        FKeys->Delete(db, FKeys->Pending, FOnProgress);
    FKeys->Pending.clear();
    EndTransaction(db, Keep);
    if (!Keep)
        RestoreLiveRecords(std::move(*FBeforeDeletes));
    FBeforeDeletes.reset();
}

} // namespace Ticksheet
