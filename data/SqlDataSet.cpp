#include "SqlDataSet.h"

#include "DataPacket.h"
#include "FieldValues_p.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

namespace Ticksheet {

using namespace Vcl;

namespace {
// The most characters a text field's display width (its column's) counts.
constexpr int MostTextWidth = 40;

// The type of a meta type's values in a packet, which holds no 64-bit
// integers (they are checked as they come); booleans are 0 and 1.
TFieldType PacketTypeOfMeta(int Id)
{
    const TFieldType type = Id == QMetaType::Bool ? ftInteger : TypeOfMeta(Id);
    return type == ftLargeint ? ftInteger : type;
}

QSqlDatabase Connection(const QString& Name)
{
    return Name.isEmpty() ? QSqlDatabase::database() : QSqlDatabase::database(Name);
}

// The type a value of its own asks for: SQLite, whose columns take any
// value, hands out numbers in a column it calls text.
TFieldType ValueType(const QVariant& V)
{
    const TFieldType type = PacketTypeOfMeta(V.typeId());
    if (type != ftInteger)
        return type;
    const qlonglong n = V.toLongLong();
    return n >= INT32_MIN && n <= INT32_MAX ? ftInteger : ftFloat;
}

// A column's type turned out too narrow for one of its values: the query
// runs again with the wider one.
struct TWiderColumn {
    int Column;
    TFieldType Type;
};
} // namespace

TSqlDataSet::TSqlDataSet(TComponent* AOwner) : TClientDataSet(AOwner) {}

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
    return TClientDataSet::CanModify() && !FTableName.isEmpty() && !FKeyFields.empty();
}

std::string TSqlDataSet::ReadOnlyReason() const
{
    if (!Active())
        return "The dataset is closed";
    if (ReadOnly())
        return "The dataset is read-only";
    if (FTableName.isEmpty())
        return "The rows of a query cannot be deleted: show a table to delete its rows";
    if (FKeyFields.empty())
        return "Table '" + FTableName.toStdString() +
               "' has no primary key, so its rows cannot be found again to delete";
    return {};
}

std::vector<TFieldDef> TSqlDataSet::InternalOpen()
{
    QSqlDatabase db = Connection(FConnectionName);
    if (!db.isOpen())
        DatabaseError("The database connection '" + FConnectionName.toStdString() + "' is not open" +
                      (db.lastError().isValid() ? ": " + db.lastError().text().toStdString() : std::string()));
    QString sql = FSql;
    FKeyFields.clear();
    if (!FTableName.isEmpty()) {
        // The table as the database names it; only a name it has is pasted into SQL.
        const QStringList tables = db.tables();
        const auto found = std::find_if(tables.begin(), tables.end(), [&](const QString& T) {
            return T.compare(FTableName, Qt::CaseInsensitive) == 0;
        });
        if (found == tables.end())
            DatabaseError("The database has no table '" + FTableName.toStdString() + "'");
        FTableName = *found;
        sql = "SELECT * FROM " + db.driver()->escapeIdentifier(FTableName, QSqlDriver::TableName);
        const QSqlIndex key = db.primaryIndex(FTableName);
        for (int i = 0; i < key.count(); ++i)
            FKeyFields.push_back(key.fieldName(i));
    } else if (sql.isEmpty()) {
        DatabaseError("A database dataset needs a table or a query to show");
    }

    std::vector<TFieldType> types;
    std::vector<bool> fromValues;
    // A value its column's type cannot hold (an integer past 32 bits, text
    // among numbers) widens the column, and the query runs again; a text
    // column of the database takes the type of its first value.
    for (;;) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(sql))
            DatabaseError(query.lastError().text().toStdString());
        const QSqlRecord record = query.record();
        std::vector<TFieldDef> defs;
        if (types.empty())
            for (int c = 0; c < record.count(); ++c) {
                types.push_back(PacketTypeOfMeta(record.field(c).metaType().id()));
                fromValues.push_back(types.back() == ftWideString);
            }
        for (int c = 0; c < record.count(); ++c)
            defs.push_back({FieldNameFor(record.fieldName(c).toStdString(), c, defs), types[std::size_t(c)], 0});
        try {
            std::vector<int> widest(defs.size(), 1);
            TPacketBuilder builder;
            for (const TFieldDef& d : defs)
                builder.AddField(d.Name, PacketType(d.DataType), d.DataType == ftWideString ? MaxWideStringWidth : 0);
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
                    const TFieldType needed = ValueType(v);
                    if (c < int(fromValues.size()) && fromValues[std::size_t(c)] && needed != type) {
                        fromValues[std::size_t(c)] = false;
                        throw TWiderColumn{c, needed};
                    }
                    if (c < int(fromValues.size()))
                        fromValues[std::size_t(c)] = false;
                    if (Wider(type, needed) != type)
                        throw TWiderColumn{c, Wider(type, needed)};
                    switch (type) {
                    case ftInteger: builder.AddInteger(std::int32_t(v.toLongLong())); break;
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
                        const QString text = v.toString();
                        const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                                        std::size_t(text.size()));
                        std::uint32_t characters = 0;
                        try {
                            characters = builder.AddUtf16(units);
                        } catch (const EDBClient&) {
                            const std::string& name = defs[std::size_t(c)].Name;
                            const qsizetype length = text.toUcs4().size();
                            DatabaseError(length > qsizetype(MaxWideStringWidth)
                                              ? "A value of '" + name + "' has " + std::to_string(length) +
                                                    " characters, more than the 16,383 a field holds"
                                              : "A value of '" + name + "' is not well-formed text");
                        }
                        widest[std::size_t(c)] = std::max(widest[std::size_t(c)], int(characters));
                    }
                    }
                }
            }
            if (query.lastError().isValid())
                DatabaseError(query.lastError().text().toStdString());
            SetPacket(builder.TakePacket());
            std::vector<TFieldDef> opened = TClientDataSet::InternalOpen();
            for (std::size_t c = 0; c < opened.size(); ++c)
                if (opened[c].DataType == ftWideString)
                    opened[c].DisplayWidth = std::min(widest[c], MostTextWidth);
            return opened;
        } catch (const TWiderColumn& wider) {
            types[std::size_t(wider.Column)] = wider.Type;
        }
    }
}

void TSqlDataSet::InternalDelete(int Index)
{
    QSqlDatabase db = Connection(FConnectionName);
    QSqlRecord key;
    for (const QString& name : FKeyFields) {
        const TField& f = *FieldByName(name.toStdString());
        QSqlField field(name);
        if (!f.IsNull())
            switch (f.DataType()) {
            case ftInteger: field.setValue(f.AsInteger()); break;
            case ftFloat: field.setValue(f.AsFloat()); break;
            case ftDateTime: field.setValue(FromDateTime(f.AsDateTime())); break;
            default: field.setValue(QString::fromStdString(f.AsString()));
            }
        key.append(field);
    }
    DeleteRow(db, FTableName, key);
    TClientDataSet::InternalDelete(Index);
}

void TSqlDataSet::InternalAppend(std::span<const TFieldValue>)
{
    DatabaseError("Records cannot be added to a database's rows here");
}

void TSqlDataSet::InternalBeginDeletes()
{
    if (!CanModify())
        return;
    QSqlDatabase db = Connection(FConnectionName);
    BeginTransaction(db);
    FBeforeDeletes = LiveRecords();
}

void TSqlDataSet::InternalEndDeletes(bool Keep)
{
    if (!FBeforeDeletes)
        return;
    QSqlDatabase db = Connection(FConnectionName);
    // A failed commit raises, and is taken back by the call with Keep false.
    EndTransaction(db, Keep);
    if (!Keep)
        RestoreLiveRecords(std::move(*FBeforeDeletes));
    FBeforeDeletes.reset();
}

} // namespace Ticksheet
