#include "SqlDataSet.h"

#include "DataPacket.h"
#include "FieldValues_p.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace Ticksheet {

using namespace Vcl;

namespace {
// The most characters a text field's display width (its column's) counts.
constexpr int MostTextWidth = 40;

// PostgreSQL's type of NUMERIC values.
constexpr int NumericOid = 1700;

// The type of a meta type's values in a packet; booleans are 0 and 1.
TFieldType PacketTypeOfMeta(int Id)
{
    return Id == QMetaType::Bool ? ftInteger : TypeOfMeta(Id);
}

QSqlDatabase Connection(const QString& Name)
{
    return Name.isEmpty() ? QSqlDatabase::database() : QSqlDatabase::database(Name);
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

// The text a value shows: a BLOB's when it is valid UTF-8, else what it
// is and its size ("BLOB, 1.2 kB").
QString TextOf(const QVariant& V)
{
    if (V.typeId() != QMetaType::QByteArray)
        return V.toString();
    const QByteArray bytes = V.toByteArray();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return "BLOB, " + QLocale::c().formattedDataSize(bytes.size(), 1, QLocale::DataSizeSIFormat);
}

// A column's type turned out too narrow for one of its values: the query
// runs again with the wider one.
struct TWiderColumn {
    int Column;
    TFieldType Type;
};
} // namespace

void ApplyConnectionString(QSqlDatabase& Database, const QString& Connection)
{
    for (const QString& part : Connection.split(' ', Qt::SkipEmptyParts)) {
        const QString key = part.section('=', 0, 0), value = part.section('=', 1);
        if (key == "host")
            Database.setHostName(value);
        else if (key == "port")
            Database.setPort(value.toInt());
        else if (key == "dbname")
            Database.setDatabaseName(value);
        else if (key == "user")
            Database.setUserName(value);
        else if (key == "password")
            Database.setPassword(value);
        else
            throw EDatabaseError("Unknown connection setting '" + key.toStdString() +
                                 "': give host, port, dbname, user and password");
    }
}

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
            DatabaseError(query.lastError().text().toStdString());
        const QSqlRecord record = query.record();
        std::vector<TFieldDef> defs;
        if (types.empty())
            for (int c = 0; c < record.count(); ++c) {
                const QSqlField field = record.field(c);
                const bool numeric = postgres && field.typeID() == NumericOid;
                // NUMERIC(p, k) is a decimal of scale k, while its values fit one.
                const bool decimal = numeric && field.precision() >= 0 && field.precision() <= MaxDecimalScale;
                types.push_back(decimal ? ftFMTBcd : PacketTypeOfMeta(field.metaType().id()));
                scales.push_back(decimal ? field.precision() : 0);
                numericText.push_back(numeric);
                fromValues.push_back(types.back() == ftWideString);
            }
        for (int c = 0; c < record.count(); ++c)
            defs.push_back({FieldNameFor(record.fieldName(c).toStdString(), c, defs), types[std::size_t(c)],
                            types[std::size_t(c)] == ftFMTBcd ? scales[std::size_t(c)] : 0});
        try {
            std::vector<int> widest(defs.size(), 1);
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
            if (wider.Type == ftWideString)
                numericText[std::size_t(wider.Column)] = false; // text, no longer read as a number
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
