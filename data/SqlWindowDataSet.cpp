#include "SqlWindowDataSet.h"

#include "DataPacket.h"
#include "FieldStatistics.h"
#include "SqlHelpers_p.h"

#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace Ticksheet {

using namespace Vcl;

namespace {

// A bookmark is its key with the sign bit turned over, so that bookmarks
// order as keys do and consecutive keys have consecutive bookmarks; the
// least 64-bit integer, whose bookmark would be null, is no key here.
constexpr std::uint64_t SignBit = std::uint64_t(1) << 63;
std::uint64_t RawOfKey(std::int64_t Key)
{
    return std::uint64_t(Key) ^ SignBit;
}
std::int64_t KeyOfRaw(std::uint64_t Raw)
{
    return std::int64_t(Raw ^ SignBit);
}

// The parameters a statement of figures binds at most.
constexpr int MostBound = 998;

bool IsIntegerMeta(int Id)
{
    return Id == QMetaType::Int || Id == QMetaType::UInt || Id == QMetaType::LongLong || Id == QMetaType::ULongLong ||
           Id == QMetaType::Short || Id == QMetaType::UShort;
}

// Runs Sql with Values bound, PostgreSQL's numerics read whole.
QSqlQuery Run(QSqlDatabase& Db, const QString& Sql, const QVariantList& Values = {})
{
    return RunSql(Db, Sql, Values, true);
}

// The LIKE pattern of the text that contains Text, '\' its escape.
QString ContainsPattern(const QString& Text)
{
    QString escaped;
    for (const QChar c : Text) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return '%' + escaped + '%';
}

// Integer or decimal text ("-12.5") at Scale digits after the point, in
// 128 bits: a database's sum. False for other text.
bool TextToWide(const QString& Text, int Scale, __int128& Scaled)
{
    const QString t = Text.trimmed();
    qsizetype at = t.startsWith('-') || t.startsWith('+') ? 1 : 0;
    __int128 value = 0;
    int after = -1; // digits after the point, -1 before it
    bool digits = false;
    for (; at < t.size(); ++at) {
        const QChar c = t[at];
        if (c == '.' && after < 0) {
            after = 0;
            continue;
        }
        if (!c.isDigit())
            return false;
        if (after >= Scale)
            continue; // a sum of values at Scale has no more digits that are not 0
        value = value * 10 + c.digitValue();
        digits = true;
        if (after >= 0)
            ++after;
    }
    for (int d = std::max(after, 0); d < Scale; ++d)
        value *= 10;
    Scaled = t.startsWith('-') ? -value : value;
    return digits;
}

// UTF-16LE, as a wide string field stores it.
std::string WideBytes(const QString& Text)
{
    std::string bytes(std::size_t(Text.size()) * 2, '\0');
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t u = Text[i].unicode();
        bytes[std::size_t(2 * i)] = char(u & 0xff);
        bytes[std::size_t(2 * i + 1)] = char(u >> 8);
    }
    return bytes;
}

template <class T> std::string Bytes(T Value)
{
    return std::string(reinterpret_cast<const char*>(&Value), sizeof Value);
}

struct TColumn {
    QString Name; // with its table, so that an ORDER BY does not take a read's name for it
    QString Read; // SQL that reads it: PostgreSQL's NUMERIC as its text
    TFieldType Type;
    int Scale;
    bool NotNull = false; // so that the rows a condition matches are its values' count
};

struct TCell {
    bool Null = true;
    std::string Bytes;
};

struct TRow {
    std::int64_t Key = 0;
    QVariant Seek; // the sort column's value, as bound to find the rows past it
    std::vector<TCell> Cells;
    bool Blank = true; // a record that was not there when read
};

// The schema and the name of a table from the SQL that names it ("s"."t", or "t").
QStringList NameParts(const QString& Sql)
{
    QStringList parts{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < Sql.size(); ++i) {
        const QChar c = Sql[i];
        if (c == '"' && quoted && i + 1 < Sql.size() && Sql[i + 1] == '"')
            parts.back() += Sql[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == '.' && !quoted)
            parts << QString();
        else
            parts.back() += c;
    }
    return parts;
}

// SQLite's declared types of the columns of Table, by name.
QHash<QString, QString> DeclaredTypes(QSqlDatabase& Db, const TSqlTable& Table)
{
    const QStringList parts = NameParts(Table.Sql);
    QSqlQuery q = Run(Db, "SELECT name, type FROM pragma_table_info(?, ?)",
                      {parts.back(), parts.size() > 1 ? parts.front() : QString("main")});
    QHash<QString, QString> types;
    while (q.next())
        types.insert(q.value(0).toString(), q.value(1).toString());
    return types;
}

// The columns of Table that hold no Null.
QSet<QString> NotNullColumns(QSqlDatabase& Db, const TSqlTable& Table)
{
    QSqlQuery q = Db.driver()->dbmsType() == QSqlDriver::SQLite
                      ? Run(Db, "SELECT name FROM pragma_table_info(?, ?) WHERE \"notnull\"",
                            {NameParts(Table.Sql).back(),
                             NameParts(Table.Sql).size() > 1 ? NameParts(Table.Sql).front() : QString("main")})
                      : Run(Db,
                            "SELECT attname FROM pg_catalog.pg_attribute WHERE attrelid = CAST(? AS regclass) AND "
                            "attnum > 0 AND attnotnull",
                            {Table.Sql});
    QSet<QString> names{Table.Key.value(0)};
    while (q.next())
        names.insert(q.value(0).toString());
    return names;
}

// The field type of an SQLite column of the declared type Declared, by
// SQLite's own rules of affinity: a column of numeric affinity holds
// floating point, a date's text as it is.
TFieldType SqliteType(const QString& Declared)
{
    const QString t = Declared.toUpper();
    if (t.contains("INT"))
        return ftLargeint;
    if (t.isEmpty() || t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT") || t.contains("BLOB") ||
        t.contains("DATE") || t.contains("TIME"))
        return ftWideString;
    return t.contains("BOOL") ? ftInteger : ftFloat;
}

// Why Table of Db cannot be read in windows, empty when it can; its key
// column's least and greatest values into Low and High (High below Low for
// an empty table).
QString Unsuited(QSqlDatabase& Db, const TSqlTable& Table, std::int64_t& Low, std::int64_t& High)
{
    const QString needs = "Table '" + Table.Name + "' needs a primary key of one integer column to be read in windows";
    if (Table.Key.size() != 1)
        return needs;
    const QString key = QuotedName(Table.Key[0]);
    if (Db.driver()->dbmsType() == QSqlDriver::SQLite) {
        if (SqliteType(DeclaredTypes(Db, Table).value(Table.Key[0])) != ftLargeint)
            return needs;
    } else if (!IsIntegerMeta(
                   Run(Db, "SELECT " + key + " FROM " + Table.Sql + " LIMIT 0").record().field(0).metaType().id())) {
        return needs;
    }
    QSqlQuery span = Run(Db, "SELECT (SELECT min(" + key + ") FROM " + Table.Sql + "), (SELECT max(" + key + ") FROM " +
                                 Table.Sql + ")");
    span.next();
    if (span.value(0).isNull()) {
        Low = 0;
        High = -1;
        return {};
    }
    if (!IsIntegerMeta(span.value(0).typeId()) || !IsIntegerMeta(span.value(1).typeId()))
        return needs;
    Low = span.value(0).toLongLong();
    High = span.value(1).toLongLong();
    if (Low == INT64_MIN)
        return needs;
    return {};
}

} // namespace

struct TSqlWindowDataSet::TState {
    QString Connection; // its name
    TSqlTable Table;
    QString Key; // the key column, with its table
    bool Postgres = false;
    std::vector<TColumn> Columns;
    // The key's least and greatest values when the table was opened, and
    // the ranges of keys deleted since, ascending and apart, each with the
    // keys deleted before it.
    std::int64_t Low = 0, High = -1;
    std::vector<std::pair<std::int64_t, std::int64_t>> Gone;
    std::vector<std::int64_t> GoneBefore;
    // Every row of the table, -1 until the count answers; whether its keys
    // are every integer from Low to High but those gone (taken to be so
    // while the count has not answered).
    qint64 All = -1;
    bool Dense = true;
    std::uint64_t Generation = 0;    // counts the openings, for a count that answers late
    std::atomic<qint64> Counted{-1}; // the count's answer: -2 when it failed
    std::atomic<qint64> Backend{0};  // the PostgreSQL server process of the count
    int SortField = -1;
    bool Descending = false;
    QString Where; // the filter's condition, empty for none
    QVariantList WhereValues;
    int Count = 0; // the records shown
    // The records kept: consecutive, from the position First.
    int First = 0;
    std::deque<TRow> Rows;

    bool KeyOrder() const { return SortField < 0 && Where.isEmpty() && Dense; }
    qint64 Span() const { return High - Low + 1 - (GoneBefore.empty() ? 0 : GoneBefore.back()); }

    // The key of the record at Rank in key order, of dense keys.
    std::int64_t KeyAt(qint64 Rank) const
    {
        std::int64_t key = Low + Rank;
        for (const auto& [from, to] : Gone) {
            if (from > key)
                break;
            key += to - from + 1;
        }
        return key;
    }
    // The rank of Key in key order, of dense keys; -1 for none.
    qint64 RankOf(std::int64_t Key) const
    {
        if (Key < Low || Key > High)
            return -1;
        const auto gone = std::lower_bound(Gone.begin(), Gone.end(), Key,
                                           [](const auto& Range, std::int64_t K) { return Range.second < K; });
        if (gone != Gone.end() && gone->first <= Key)
            return -1;
        const std::size_t before = std::size_t(gone - Gone.begin());
        return Key - Low - (before ? GoneBefore[before - 1] : 0);
    }
    void AddGone(std::int64_t From, std::int64_t To)
    {
        Gone.emplace_back(From, To);
        std::sort(Gone.begin(), Gone.end());
        std::size_t kept = 0;
        for (std::size_t i = 1; i < Gone.size(); ++i)
            if (Gone[i].first <= Gone[kept].second + 1)
                Gone[kept].second = std::max(Gone[kept].second, Gone[i].second);
            else
                Gone[++kept] = Gone[i];
        Gone.resize(kept + 1);
        GoneBefore.clear();
        std::int64_t total = 0;
        for (const auto& [from, to] : Gone)
            GoneBefore.push_back(total += to - from + 1);
    }

    QString Filtered(const QString& Condition) const
    {
        QStringList terms;
        if (!Where.isEmpty())
            terms << "(" + Where + ")";
        if (!Condition.isEmpty())
            terms << Condition;
        return terms.isEmpty() ? QString() : " WHERE " + terms.join(" AND ");
    }
    QString OrderBy(bool Forward) const
    {
        const QString key = Key + (Forward ? " ASC" : " DESC");
        if (SortField < 0)
            return " ORDER BY " + key;
        const bool up = Forward != Descending;
        return " ORDER BY " + Columns[std::size_t(SortField)].Name +
               (up ? " ASC NULLS FIRST, " : " DESC NULLS LAST, ") + key;
    }
    // The condition of the rows past Row in the order shown (Forward) or
    // before it, its values added to Values. Null comes below every value.
    QString Past(const TRow& Row, bool Forward, QVariantList& Values) const
    {
        const QString key = Key + (Forward ? " > ?" : " < ?");
        if (SortField < 0) {
            Values << qlonglong(Row.Key);
            return key;
        }
        const QString& c = Columns[std::size_t(SortField)].Name;
        const bool up = Forward != Descending;
        if (Row.Seek.isNull()) {
            Values << qlonglong(Row.Key);
            return up ? "((" + c + " IS NULL AND " + key + ") OR " + c + " IS NOT NULL)"
                      : "(" + c + " IS NULL AND " + key + ")";
        }
        Values << Row.Seek << Row.Seek << qlonglong(Row.Key);
        return "(" + c + (up ? " > ?" : " < ?") + " OR (" + c + " = ? AND " + key + ")" +
               (up ? QString() : " OR " + c + " IS NULL") + ")";
    }
    QString Selected() const
    {
        QStringList reads;
        for (const TColumn& c : Columns)
            reads << c.Read;
        reads << Key;
        if (SortField >= 0) {
            const TColumn& c = Columns[std::size_t(SortField)];
            // PostgreSQL's text of a value is exact (a timestamp's microseconds too), and is bound as its column's
            // type.
            reads << (Postgres ? "CAST(" + c.Name + " AS text)" : c.Name);
        }
        return "SELECT " + reads.join(", ") + " FROM " + Table.Sql;
    }

    // Up to Limit rows past Offset in the order shown or its reverse, where Condition holds.
    std::vector<TRow> Read(const QString& Condition, QVariantList Values, bool Forward, int Limit,
                           qint64 Offset = 0) const
    {
        QSqlDatabase Db = DatabaseNamed(Connection);
        Values = WhereValues + Values;
        QString sql = Selected() + Filtered(Condition) + OrderBy(Forward) + " LIMIT " + QString::number(Limit);
        if (Offset > 0)
            sql += " OFFSET " + QString::number(Offset);
        QSqlQuery q = Run(Db, sql, Values);
        std::vector<TRow> rows;
        const int fields = int(Columns.size());
        while (q.next()) {
            TRow& row = rows.emplace_back();
            row.Blank = false;
            row.Key = q.value(fields).toLongLong();
            if (SortField >= 0)
                row.Seek = q.value(fields + 1);
            row.Cells.resize(Columns.size());
            for (int f = 0; f < fields; ++f)
                Convert(q.value(f), Columns[std::size_t(f)], row.Cells[std::size_t(f)]);
        }
        if (q.lastError().isValid())
            throw EDatabaseError(ErrorText(Db, q.lastError()));
        return rows;
    }
    // Adds to Runs the runs of consecutive keys shown where Condition holds,
    // as the database finds them.
    void AddShownRuns(const QString& Condition, const QVariantList& Values, std::vector<TBookmarkRun>& Runs) const
    {
        QSqlDatabase db = DatabaseNamed(Connection);
        QSqlQuery q =
            Run(db,
                "SELECT min(k), max(k) FROM (SELECT " + Key + " AS k, " + Key + " - row_number() OVER (ORDER BY " +
                    Key + ") AS g FROM " + Table.Sql + Filtered(Condition) + ") AS shown GROUP BY g ORDER BY 1",
                WhereValues + Values);
        while (q.next()) {
            const std::int64_t from = q.value(0).toLongLong(), to = q.value(1).toLongLong();
            Runs.push_back({RawOfKey(from), std::uint64_t(to - from + 1)});
        }
    }
    // The record at Index, read with the window about it unless kept.
    const TRow& At(int Index);
    static void Convert(const QVariant& V, const TColumn& Column, TCell& Cell)
    {
        if (!V.isValid() || V.isNull())
            return;
        bool ok = true;
        switch (Column.Type) {
        case ftInteger: Cell.Bytes = Bytes(std::int32_t(V.toLongLong(&ok))); break;
        case ftLargeint: Cell.Bytes = Bytes(std::int64_t(V.toLongLong(&ok))); break;
        case ftFloat: Cell.Bytes = Bytes(V.toDouble(&ok)); break;
        case ftDateTime: {
            double ms = 0;
            ok = ToPacketTime(V, ms);
            Cell.Bytes = Bytes(ms);
            break;
        }
        case ftFMTBcd: {
            std::int64_t scaled = 0;
            ok = TextToDecimal(V.toString().toStdString(), Column.Scale, scaled);
            Cell.Bytes = Bytes(scaled);
            break;
        }
        default: Cell.Bytes = WideBytes(TextOf(V));
        }
        Cell.Null = !ok;
    }
};

TSqlWindowDataSet::TSqlWindowDataSet(TComponent* AOwner) : TDataSet(AOwner), FState(std::make_unique<TState>()) {}

TSqlWindowDataSet::~TSqlWindowDataSet()
{
    MarkDestroying();
    if (Active())
        Close();
    StopCount();
}

void TSqlWindowDataSet::CheckClosed(const char* What) const
{
    if (Active())
        DatabaseError(std::string("Cannot change the ") + What + " of an open dataset");
}

void TSqlWindowDataSet::SetConnectionName(const QString& Value)
{
    CheckClosed("connection");
    FConnectionName = Value;
}

void TSqlWindowDataSet::SetTableName(const QString& Value)
{
    CheckClosed("table");
    FTableName = Value;
}

bool TSqlWindowDataSet::Suits(QSqlDatabase& Database, const QString& Table, qint64 Rows)
{
    try {
        const TSqlTable table = FindTable(Database, Table);
        std::int64_t low, high;
        return Unsuited(Database, table, low, high).isEmpty() && high - low + 1 > Rows;
    } catch (const EDatabaseError&) {
        return false;
    }
}

std::vector<TFieldDef> TSqlWindowDataSet::InternalOpen()
{
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    if (!db.isOpen())
        DatabaseError("The database connection '" + FConnectionName.toStdString() + "' is not open");
    if (FTableName.isEmpty())
        DatabaseError("A database dataset needs a table to show");
    if (db.driver()->dbmsType() == QSqlDriver::SQLite)
        QSqlQuery(db).exec("PRAGMA foreign_keys = ON");
    const std::uint64_t generation = FState->Generation + 1;
    FState = std::make_unique<TState>();
    TState& s = *FState;
    s.Generation = generation;
    s.Connection = FConnectionName;
    s.Table = FindTable(db, FTableName);
    FTableName = s.Table.Name;
    if (const QString why = Unsuited(db, s.Table, s.Low, s.High); !why.isEmpty())
        DatabaseError(why.toStdString());
    s.Key = s.Table.Sql + '.' + QuotedName(s.Table.Key[0]);
    s.Postgres = db.driverName().startsWith("QPSQL");

    const QSqlRecord record = Run(db, "SELECT * FROM " + s.Table.Sql + " LIMIT 0").record();
    const QSet<QString> notNull = NotNullColumns(db, s.Table);
    const QHash<QString, QString> declared = s.Postgres ? QHash<QString, QString>() : DeclaredTypes(db, s.Table);
    std::vector<TFieldDef> defs;
    for (int c = 0; c < record.count(); ++c) {
        const QSqlField field = record.field(c);
        const int id = field.metaType().id();
        TColumn column{s.Table.Sql + '.' + QuotedName(field.name()), QuotedName(field.name()), ftWideString, 0,
                       notNull.contains(field.name())};
        if (!s.Postgres) {
            column.Type = SqliteType(declared.value(field.name()));
        } else if (field.typeID() == NumericOid) {
            // NUMERIC(p, k) is a decimal of scale k when p digits fit 64 bits; else its text.
            column.Read = "CAST(" + column.Read + " AS text)";
            if (field.length() > 0 && field.length() <= MaxDecimalScale && field.precision() >= 0) {
                column.Type = ftFMTBcd;
                column.Scale = field.precision();
            }
        } else if (id == QMetaType::Bool) {
            column.Type = ftInteger;
        } else if (IsIntegerMeta(id)) {
            column.Type = ftLargeint;
        } else if (id != QMetaType::QByteArray) {
            column.Type = TypeOfMeta(id);
        }
        s.Columns.push_back(column);
        defs.push_back({FieldNameFor(field.name().toStdString(), c, defs), column.Type,
                        column.Type == ftWideString ? int(MaxLongWideStringWidth) : column.Scale});
    }

    // The first window; a table that fits in it is counted by it.
    s.Count = int(std::min<qint64>(s.High - s.Low + 1, INT32_MAX));
    std::vector<TRow> first = s.Read(s.Key + " >= ?", {qlonglong(s.Low)}, true, Window);
    if (first.size() < std::size_t(Window)) {
        s.All = s.Count = int(first.size());
        s.Dense = s.All == s.High - s.Low + 1;
    } else {
        // Once the first screen is painted: the count's reading would slow it.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == FState->Generation && Active() && FState->All < 0 && !FCounting.joinable())
                StartCount();
        });
    }
    std::vector<int> widest(defs.size(), 1);
    for (TRow& row : first) {
        for (std::size_t f = 0; f < defs.size(); ++f)
            if (defs[f].DataType == ftWideString && !row.Cells[f].Null)
                widest[f] = std::max(widest[f], int(row.Cells[f].Bytes.size() / 2));
        s.Rows.push_back(std::move(row));
    }
    for (std::size_t f = 0; f < defs.size(); ++f)
        if (defs[f].DataType == ftWideString)
            defs[f].DisplayWidth = std::min(widest[f], MostTextWidth);
    return defs;
}

void TSqlWindowDataSet::InternalClose()
{
    StopCount();
    FState->Rows.clear();
}

void TSqlWindowDataSet::StartCount()
{
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    TState& s = *FState;
    const QString table = s.Table.Sql;
    const QString file = db.databaseName();
    if (db.driver()->dbmsType() == QSqlDriver::SQLite &&
        (file.isEmpty() || file == ":memory:" || db.connectOptions().contains("QSQLITE_OPEN_URI"))) {
        // A database in memory is this connection's alone.
        QSqlQuery q = Run(db, "SELECT count(*) FROM " + table);
        s.Counted = q.next() ? q.value(0).toLongLong() : -2;
        CountArrived(s.Generation);
        return;
    }
    const QString source = FConnectionName.isEmpty() ? QString(QSqlDatabase::defaultConnection) : FConnectionName;
    const std::uint64_t generation = s.Generation;
    const bool postgres = s.Postgres;
    FCounting = std::thread([this, &s, source, table, generation, postgres] {
        const QString name = QString("ticksheet-count-%1-%2").arg(quintptr(&s)).arg(generation);
        qint64 counted = -2;
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
            if (db.open()) {
                QSqlQuery q(db);
                if (postgres && q.exec("SELECT pg_backend_pid()") && q.next())
                    s.Backend = q.value(0).toLongLong();
                if (q.exec("SELECT count(*) FROM " + table) && q.next())
                    counted = q.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(name);
        s.Counted = counted;
        QMetaObject::invokeMethod(
            this, [this, generation] { CountArrived(generation); }, Qt::QueuedConnection);
    });
}

void TSqlWindowDataSet::StopCount()
{
    if (!FCounting.joinable())
        return;
    // A server's count is cancelled; SQLite's ends soon.
    if (const qint64 backend = FState->Backend; backend > 0 && FState->Counted == -1) {
        QSqlDatabase db = DatabaseNamed(FConnectionName);
        if (db.isOpen())
            QSqlQuery(db).exec("SELECT pg_cancel_backend(" + QString::number(backend) + ")");
    }
    FCounting.join();
}

bool TSqlWindowDataSet::CountKnown() const
{
    return FState->All >= 0;
}

void TSqlWindowDataSet::WaitForCount()
{
    if (!Active() || FState->All >= 0)
        return;
    if (!FCounting.joinable())
        StartCount();
    if (FCounting.joinable())
        FCounting.join();
    CountArrived(FState->Generation);
}

void TSqlWindowDataSet::CountArrived(std::uint64_t Generation)
{
    TState& s = *FState;
    if (Generation != s.Generation || s.All >= 0)
        return;
    if (FCounting.joinable())
        FCounting.join();
    qint64 counted = s.Counted;
    if (counted < 0) {
        // The connection of its own failed: this one counts.
        QSqlDatabase db = DatabaseNamed(FConnectionName);
        QSqlQuery q = Run(db, "SELECT count(*) FROM " + s.Table.Sql);
        counted = q.next() ? q.value(0).toLongLong() : 0;
    }
    s.All = counted;
    const bool dense = counted == s.Span();
    if (dense && s.Where.isEmpty() && s.Count == counted)
        return; // as shown already
    s.Dense = dense;
    if (s.Where.isEmpty()) {
        s.Count = int(std::min<qint64>(counted, INT32_MAX));
        if (s.SortField < 0)
            s.Rows.clear(); // kept at the places of keys without gaps
    }
    if (Active())
        RecordsChanged(RecNo() - 1, false);
}

qint64 TSqlWindowDataSet::HiddenByFilter() const
{
    const TState& s = *FState;
    return Active() && !s.Where.isEmpty() && s.All >= 0 ? s.All - s.Count : 0;
}

int TSqlWindowDataSet::RecordsKept() const
{
    return int(FState->Rows.size());
}

int TSqlWindowDataSet::InternalRecordCount() const
{
    return FState->Count;
}

namespace {
const TRow& BlankRow(std::size_t Fields)
{
    static thread_local TRow blank;
    blank.Cells.resize(std::max(blank.Cells.size(), Fields));
    return blank;
}
} // namespace

const TRow& TSqlWindowDataSet::TState::At(int Index)
{
    TState& s = *this;
    const auto kept = [&]() -> const TRow* {
        return Index >= s.First && Index < s.First + int(s.Rows.size()) ? &s.Rows[std::size_t(Index - s.First)]
                                                                        : nullptr;
    };
    if (const TRow* row = kept())
        return *row;
    if (Index < 0 || Index >= s.Count)
        return BlankRow(s.Columns.size());
    const int end = s.First + int(s.Rows.size());
    if (!s.Rows.empty() && Index >= end && Index < end + MostKept) {
        // Onward from the last row kept.
        QVariantList values;
        const QString past = s.Past(s.Rows.back(), true, values);
        for (TRow& row : s.Read(past, values, true, std::min(Index - end + Window, s.Count - end)))
            s.Rows.push_back(std::move(row));
        while (int(s.Rows.size()) > MostKept) {
            s.Rows.pop_front();
            ++s.First;
        }
    } else if (!s.Rows.empty() && Index < s.First && Index >= s.First - MostKept) {
        // Back from the first row kept.
        QVariantList values;
        const QString before = s.Past(s.Rows.front(), false, values);
        for (TRow& row : s.Read(before, values, false, std::min(s.First - Index + Window, s.First))) {
            s.Rows.push_front(std::move(row));
            --s.First;
        }
        while (int(s.Rows.size()) > MostKept)
            s.Rows.pop_back();
    } else {
        // A window about Index: by its key when the keys have no gaps, else
        // counted from the nearer end.
        const int start = std::clamp(Index - Window / 2, 0, std::max(0, s.Count - Window));
        const int size = std::min(Window, s.Count - start);
        std::vector<TRow> rows;
        if (s.KeyOrder()) {
            rows = s.Read(s.Key + " >= ?", {qlonglong(s.KeyAt(start))}, true, size);
        } else if (start <= s.Count - start - size) {
            rows = s.Read({}, {}, true, size, start);
        } else {
            rows = s.Read({}, {}, false, size, s.Count - start - size);
            std::reverse(rows.begin(), rows.end());
        }
        s.Rows.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        s.First = start;
    }
    // Rows another program deleted since they were counted show blank.
    if (const TRow* row = kept())
        return *row;
    return BlankRow(s.Columns.size());
}

Vcl::TBookmark TSqlWindowDataSet::InternalBookmark(int Index) const
{
    const TRow& row = FState->At(Index);
    return row.Blank ? TBookmark() : TBookmark(RawOfKey(row.Key));
}

int TSqlWindowDataSet::InternalBookmarkIndex(TBookmark Value) const
{
    const TState& s = *FState;
    if (Value.IsNull())
        return -1;
    const std::int64_t key = KeyOfRaw(Value.Raw());
    if (s.KeyOrder()) {
        const qint64 rank = s.RankOf(key);
        return rank < s.Count ? int(rank) : -1;
    }
    for (std::size_t r = 0; r < s.Rows.size(); ++r)
        if (s.Rows[r].Key == key && !s.Rows[r].Blank)
            return s.First + int(r);
    // Found again, and its place counted.
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    TRow probe;
    probe.Key = key;
    QString seek = "1";
    if (s.SortField >= 0) {
        const TColumn& c = s.Columns[std::size_t(s.SortField)];
        seek = s.Postgres ? "CAST(" + c.Name + " AS text)" : c.Name;
    }
    QSqlQuery found = Run(db, "SELECT " + seek + " FROM " + s.Table.Sql + s.Filtered(s.Key + " = ?"),
                          s.WhereValues + QVariantList{qlonglong(key)});
    if (!found.next())
        return -1;
    probe.Seek = found.value(0);
    QVariantList values = s.WhereValues;
    const QString before = s.Past(probe, false, values);
    QSqlQuery counted = Run(db, "SELECT count(*) FROM " + s.Table.Sql + s.Filtered(before), values);
    return counted.next() ? int(counted.value(0).toLongLong()) : -1;
}

TFieldData TSqlWindowDataSet::InternalFieldData(int Index, int FieldIndex) const
{
    const TCell& cell = FState->At(Index).Cells[std::size_t(FieldIndex)];
    return cell.Null ? TFieldData() : TFieldData{cell.Bytes.data(), std::uint32_t(cell.Bytes.size())};
}

bool TSqlWindowDataSet::InternalSort(int FieldIndex, bool Descending)
{
    FState->SortField = FieldIndex;
    FState->Descending = Descending;
    FState->Rows.clear();
    return true;
}

bool TSqlWindowDataSet::FilterByText(const std::string& Text, std::span<const int> Fields)
{
    TState& s = *FState;
    if (!Active())
        return true;
    s.Where.clear();
    s.WhereValues.clear();
    if (!Text.empty()) {
        const QString pattern = ContainsPattern(QString::fromStdString(Text));
        QStringList terms;
        for (const int f : Fields) {
            terms << "CAST(" + s.Columns[std::size_t(f)].Name + " AS text)" +
                         (s.Postgres ? " ILIKE ?" : " LIKE ? ESCAPE '\\'");
            s.WhereValues << pattern;
        }
        s.Where = terms.isEmpty() ? "1 = 0" : terms.join(" OR ");
    }
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    if (!s.Where.isEmpty()) {
        QSqlQuery q = Run(db, "SELECT count(*) FROM " + s.Table.Sql + s.Filtered({}), s.WhereValues);
        s.Count = q.next() ? int(std::min<qint64>(q.value(0).toLongLong(), INT32_MAX)) : 0;
    } else {
        s.Count = int(std::min<qint64>(s.All >= 0 ? s.All : s.Span(), INT32_MAX));
    }
    s.Rows.clear();
    RecordsChanged(0, false);
    return true;
}

bool TSqlWindowDataSet::ShownBookmarkRuns(std::vector<TBookmarkRun>& Runs) const
{
    Runs.clear();
    if (!Active())
        return true;
    const_cast<TSqlWindowDataSet*>(this)->WaitForCount();
    const TState& s = *FState;
    if (s.Where.isEmpty() && s.Dense) {
        std::int64_t from = s.Low;
        for (const auto& [goneFrom, goneTo] : s.Gone) {
            if (goneFrom > from)
                Runs.push_back({RawOfKey(from), std::uint64_t(goneFrom - from)});
            from = goneTo + 1;
        }
        if (from <= s.High)
            Runs.push_back({RawOfKey(from), std::uint64_t(s.High - from + 1)});
        return true;
    }
    s.AddShownRuns({}, {}, Runs);
    return true;
}

std::vector<TBookmarkRun> TSqlWindowDataSet::ShownAmong(std::span<const TBookmarkRun> Runs) const
{
    const TState& s = *FState;
    if (!Active() || s.Where.isEmpty())
        return {Runs.begin(), Runs.end()};
    std::vector<TBookmarkRun> shown;
    QStringList ranges;
    QVariantList values;
    for (std::size_t r = 0; r < Runs.size(); ++r) {
        ranges << s.Key + " BETWEEN ? AND ?";
        values << qlonglong(KeyOfRaw(Runs[r].First)) << qlonglong(KeyOfRaw(Runs[r].First + Runs[r].Length - 1));
        if (values.size() + s.WhereValues.size() >= MostBound || r + 1 == Runs.size()) {
            s.AddShownRuns("(" + ranges.join(" OR ") + ")", values, shown);
            ranges.clear();
            values.clear();
        }
    }
    return shown;
}

void TSqlWindowDataSet::Figures(const TField& Field, std::span<const TBookmarkRun> Runs, TFieldStatistics& Into) const
{
    const TState& s = *FState;
    const TColumn& column = s.Columns.at(std::size_t(Field.Index()));
    const QString& c = column.Name;
    const bool exact = column.Type != ftFloat;
    const auto text = [&](const QString& Figure) {
        return s.Postgres && exact ? "CAST(" + Figure + " AS text)" : Figure;
    };
    // A column without Nulls has a value in each row matched: the figures are the fewer.
    const QString count = column.NotNull ? "NULL" : "count(" + c + ")";
    const QString figures = count + ", " + text("sum(" + c + ")") + ", " +
                            (column.Type == ftFMTBcd ? text("min(" + c + ")") + ", " + text("max(" + c + ")")
                                                     : "min(" + c + "), max(" + c + ")");
    // SQLite's sum of 64-bit integers stops at their range: then the sums of their halves.
    const QString halves =
        count + ", sum(" + c + " >> 32), min(" + c + "), max(" + c + "), sum(" + c + " & 4294967295)";
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    const auto add = [&](const QString& Condition, const QVariantList& Values, std::uint64_t Rows) {
        const QString from = " FROM " + s.Table.Sql + (Condition.isEmpty() ? QString() : " WHERE " + Condition);
        QSqlQuery q(db);
        bool split = false;
        try {
            q = Run(db, "SELECT " + figures + from, Values);
        } catch (const EDatabaseError&) {
            if (s.Postgres || !exact)
                throw;
            split = true;
            q = Run(db, "SELECT " + halves + from, Values);
        }
        if (!q.next() && q.lastError().isValid())
            throw EDatabaseError(ErrorText(db, q.lastError()));
        const int count = int(column.NotNull ? Rows : q.value(0).toULongLong());
        if (count == 0 || q.value(1).isNull())
            return;
        if (!exact) {
            Into.AddFigures(count, q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble());
            return;
        }
        __int128 sum = 0;
        if (split)
            sum = __int128(q.value(1).toLongLong()) * (__int128(1) << 32) + q.value(4).toLongLong();
        else if (!TextToWide(q.value(1).toString(), column.Scale, sum))
            throw EDatabaseError("The database's sum of '" + Field.FieldName() + "' is not a number");
        std::int64_t low = 0, high = 0;
        if (column.Type == ftFMTBcd) {
            TextToDecimal(q.value(2).toString().toStdString(), column.Scale, low);
            TextToDecimal(q.value(3).toString().toStdString(), column.Scale, high);
        } else {
            low = q.value(2).toLongLong();
            high = q.value(3).toLongLong();
        }
        Into.AddFigures(count, sum, low, high);
    };
    // Every row shown: the rows of the filter, or of the table, without the keys.
    std::uint64_t ticked = 0;
    for (const TBookmarkRun& run : Runs)
        ticked += run.Length;
    if (ticked == std::uint64_t(s.Count) && (!s.Where.isEmpty() || s.All == s.Count)) {
        add(s.Where, s.WhereValues, ticked);
        return;
    }
    // Ranges of keys as BETWEEN, lone keys in a list, many a statement.
    QStringList ranges;
    QVariantList values, lone;
    std::uint64_t rows = 0;
    const auto flush = [&] {
        if (!lone.isEmpty())
            ranges << s.Key + " IN (" + QStringList(lone.size(), "?").join(", ") + ")";
        if (ranges.isEmpty())
            return;
        add(ranges.join(" OR "), values + lone, rows);
        rows = 0;
        ranges.clear();
        values.clear();
        lone.clear();
    };
    for (const TBookmarkRun& run : Runs) {
        rows += run.Length;
        if (run.Length == 1) {
            lone << qlonglong(KeyOfRaw(run.First));
        } else {
            ranges << s.Key + " BETWEEN ? AND ?";
            values << qlonglong(KeyOfRaw(run.First)) << qlonglong(KeyOfRaw(run.First + run.Length - 1));
        }
        if (values.size() + lone.size() >= MostBound)
            flush();
    }
    flush();
}

void TSqlWindowDataSet::DeleteKeys(std::span<const TBookmarkRun> Runs)
{
    WaitForCount();
    TState& s = *FState;
    QSqlDatabase db = DatabaseNamed(FConnectionName);
    BeginTransaction(db);
    std::vector<qlonglong> lone;
    try {
        QSqlQuery range(db);
        if (!range.prepare("DELETE FROM " + s.Table.Sql + " WHERE " + s.Key + " BETWEEN ? AND ?"))
            throw EDatabaseError(ErrorText(db, range.lastError()));
        for (const TBookmarkRun& run : Runs) {
            if (run.Length == 1) {
                lone.push_back(KeyOfRaw(run.First));
                continue;
            }
            const qlonglong from = KeyOfRaw(run.First), to = KeyOfRaw(run.First + run.Length - 1);
            range.bindValue(0, from);
            range.bindValue(1, to);
            if (!range.exec())
                throw EDatabaseError(ErrorText(db, range.lastError()));
            if (std::uint64_t(range.numRowsAffected()) != run.Length)
                throw EDatabaseError("Of the " + std::to_string(run.Length) + " rows with '" +
                                     s.Table.Key[0].toStdString() + "' from " + std::to_string(from) + " to " +
                                     std::to_string(to) + ", " + std::to_string(range.numRowsAffected()) +
                                     " are in the table: another program changed or deleted the others since "
                                     "they were read. Nothing was deleted");
        }
        DeleteRows(db, s.Table, lone.size(), [&](std::size_t Row, int) { return QVariant(lone[Row]); });
        EndTransaction(db, true);
    } catch (...) {
        EndTransaction(db, false);
        throw;
    }
    std::uint64_t deleted = 0;
    for (const TBookmarkRun& run : Runs) {
        deleted += run.Length;
        if (s.Dense)
            s.AddGone(KeyOfRaw(run.First), KeyOfRaw(run.First + run.Length - 1));
    }
    s.All -= qint64(deleted);
    s.Count = int(std::max<qint64>(0, s.Count - qint64(deleted)));
    s.Rows.clear();
}

bool TSqlWindowDataSet::DeleteBookmarkRuns(std::span<const TBookmarkRun> Runs)
{
    if (!CanModify())
        DatabaseError("Cannot modify a read-only dataset");
    if (Runs.empty())
        return true;
    const int current = RecNo() - 1;
    DeleteKeys(Runs);
    RecordsChanged(current, true);
    return true;
}

void TSqlWindowDataSet::InternalDeleteRecords(std::span<const int> Storage)
{
    std::vector<std::int64_t> keys;
    for (const int index : Storage)
        if (const TRow& row = FState->At(index); !row.Blank)
            keys.push_back(row.Key);
    std::sort(keys.begin(), keys.end());
    std::vector<TBookmarkRun> runs;
    for (const std::int64_t key : keys)
        if (!runs.empty() && KeyOfRaw(runs.back().First + runs.back().Length) == key)
            ++runs.back().Length;
        else
            runs.push_back({RawOfKey(key), 1});
    DeleteKeys(runs);
}

void TSqlWindowDataSet::InternalAppend(std::span<const TFieldValue>)
{
    DatabaseError("Records cannot be added to a database's rows here");
}

} // namespace Ticksheet
