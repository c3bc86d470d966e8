#include "SqlWindowDataSet.h"

#include "DataPacket.h"
#include "FieldStatistics.h"
#include "SqlHelpers_p.h"
#include "SqlWork.h"

#include <QHash>
#include <QScopedValueRollback>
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
// The places between two marks of the rows shown (see ReadMarks).
constexpr int MarkStride = 1024;
// How long the interface's thread waits for work that may be quick, in
// milliseconds, before it shows that the work goes on.
constexpr int ShortWait = 15;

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

// The figures of a column over some rows, as a statement of the database
// works them out.
struct TFigures {
    int Count = 0;
    bool Exact = true; // integers and decimals: Sum, Low and High; else the floats
    __int128 Sum = 0;
    std::int64_t Low = 0, High = 0;
    double FloatSum = 0, FloatLow = 0, FloatHigh = 0;
};

// What the rows shown are and their order, as statements read them; a
// copy goes with work done on a connection of its own.
struct TShape {
    TSqlTable Table;
    QString Key; // the key column, with its table
    bool Postgres = false;
    std::vector<TColumn> Columns;
    int SortField = -1;
    bool Descending = false;
    QString Where; // the filter's condition, empty for none
    QVariantList WhereValues;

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
    // SQL that reads the sort column's value as Past binds it: PostgreSQL's
    // text of a value is exact (a timestamp's microseconds too), and is
    // bound as its column's type. NULL without a sort.
    QString Seek() const
    {
        if (SortField < 0)
            return "NULL";
        const TColumn& c = Columns[std::size_t(SortField)];
        return Postgres ? "CAST(" + c.Name + " AS text)" : c.Name;
    }
    QString Selected() const
    {
        QStringList reads;
        for (const TColumn& c : Columns)
            reads << c.Read;
        reads << Key;
        if (SortField >= 0)
            reads << Seek();
        return "SELECT " + reads.join(", ") + " FROM " + Table.Sql;
    }

    // Up to Limit rows of Db in the order shown or its reverse, where
    // Condition holds, the first Skip of them left out.
    std::vector<TRow> Read(QSqlDatabase& Db, const QString& Condition, QVariantList Values, bool Forward, int Limit,
                           int Skip = 0) const
    {
        Values = WhereValues + Values;
        QString sql = Selected() + Filtered(Condition) + OrderBy(Forward) + " LIMIT " + QString::number(Limit);
        if (Skip > 0)
            sql += " OFFSET " + QString::number(Skip);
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
    // The row at every Stride-th place in the order shown, the first at
    // Stride - 1 (key and sort value only), into Marks; returns the rows
    // shown. One pass of the database over them.
    qint64 ReadMarks(QSqlDatabase& Db, int Stride, std::vector<TRow>& Marks) const
    {
        QSqlQuery q = Run(Db,
                          "SELECT v, k, n FROM (SELECT " + Seek() + " AS v, " + Key +
                              " AS k, row_number() OVER w AS n, lead(" + Key + ") OVER w AS next FROM " + Table.Sql +
                              Filtered({}) + " WINDOW w AS (" + OrderBy(true).mid(1) + ")) AS o WHERE n % " +
                              QString::number(Stride) + " = 0 OR next IS NULL ORDER BY n",
                          WhereValues);
        qint64 rows = 0;
        while (q.next()) {
            rows = q.value(2).toLongLong();
            if (rows % Stride != 0)
                break;
            TRow& mark = Marks.emplace_back();
            mark.Seek = q.value(0);
            mark.Key = q.value(1).toLongLong();
            mark.Blank = false;
        }
        if (q.lastError().isValid())
            throw EDatabaseError(ErrorText(Db, q.lastError()));
        return rows;
    }
    // Adds to Runs the runs of consecutive keys shown where Condition holds,
    // as the database finds them.
    void AddShownRuns(QSqlDatabase& Db, const QString& Condition, const QVariantList& Values,
                      std::vector<TBookmarkRun>& Runs) const
    {
        QSqlQuery q =
            Run(Db,
                "SELECT min(k), max(k) FROM (SELECT " + Key + " AS k, " + Key + " - row_number() OVER (ORDER BY " +
                    Key + ") AS g FROM " + Table.Sql + Filtered(Condition) + ") AS shown GROUP BY g ORDER BY 1",
                WhereValues + Values);
        while (q.next()) {
            const std::int64_t from = q.value(0).toLongLong(), to = q.value(1).toLongLong();
            Runs.push_back({RawOfKey(from), std::uint64_t(to - from + 1)});
        }
    }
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

} // namespace

struct TSqlWindowDataSet::TState : TShape {
    QString Connection; // its name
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
    int Count = 0; // the records shown
    // The records kept: consecutive, from the position First.
    int First = 0;
    std::deque<TRow> Rows;
    // Whether the rows shown are being found (their first window read, then
    // Marks) after a sort or a filter; whether Count is the filter's count.
    bool Finding = false;
    bool FilterCounted = false;
    // The row at every MarkStride-th place shown (see ReadMarks), for a
    // jump far from the rows kept; known unless the rows are in key order
    // and dense, or being found.
    std::vector<TRow> Marks;
    bool MarksKnown = false;
    QString FindError;                // why they were not found
    std::function<void()> AwaitMarks; // waits for the marks being found
    // Counts the changes of the rows shown, for figures asked for before one.
    std::uint64_t Shown = 0;
    // The last figures asked for, and the database's answer once it came.
    struct TFiguresAsked {
        int Field = -1;
        std::vector<TBookmarkRun> Runs;
        std::uint64_t Shown = 0;
        bool Known = false;
        std::vector<TFigures> Answer;
        QString Error;
    } Asked;

    QSqlDatabase Db() const { return DatabaseNamed(Connection); }
    // Whether Ticked are every row shown, by a count that is not the span's.
    bool Whole(std::span<const TBookmarkRun> Ticked) const;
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

    // The record at Index, read with the window about it unless kept.
    const TRow& At(int Index);
};

TSqlWindowDataSet::TSqlWindowDataSet(TComponent* AOwner) : TDataSet(AOwner), FState(std::make_unique<TState>()) {}

TSqlWindowDataSet::~TSqlWindowDataSet()
{
    MarkDestroying();
    if (Active())
        Close();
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
    FState = std::make_unique<TState>();
    TState& s = *FState;
    s.AwaitMarks = [this] {
        const QScopedValueRollback starting(FStarting, true);
        while (FState->Finding && FFinding)
            FFinding->Finish(INT_MAX);
    };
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
    std::vector<TRow> first = s.Read(db, s.Key + " >= ?", {qlonglong(s.Low)}, true, Window);
    if (first.size() < std::size_t(Window)) {
        s.All = s.Count = int(first.size());
        s.Dense = s.All == s.High - s.Low + 1;
        s.MarksKnown = true; // every row is kept
    } else {
        // Once the first screen is painted: the count's reading would slow it.
        QTimer::singleShot(0, this, [this] {
            if (Active() && FState->All < 0 && !FCount)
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
    FFigures.reset();
    FFiguresLine.reset();
    FFinding.reset();
    FCount.reset();
    FState->Rows.clear();
}

void TSqlWindowDataSet::SetOnWorkDone(std::function<void()> Value)
{
    FOnWorkDone = std::move(Value);
}

void TSqlWindowDataSet::Changed()
{
    if (FStarting) {
        // Not inside the work's starter, nor inside a read.
        QTimer::singleShot(0, this, [this] { Changed(); });
        return;
    }
    if (!Active())
        return;
    RecordsChanged(RecNo() - 1, false);
    if (FOnWorkDone)
        FOnWorkDone();
}

void TSqlWindowDataSet::StartCount()
{
    auto counted = std::make_shared<qint64>(-1);
    FCount = std::make_unique<TSqlWork>(
        FConnectionName,
        [counted, table = FState->Table.Sql](QSqlDatabase& Db) {
            QSqlQuery q = Run(Db, "SELECT count(*) FROM " + table);
            if (q.next())
                *counted = q.value(0).toLongLong();
        },
        this, [this, counted](const QString&) { CountArrived(*counted); });
}

bool TSqlWindowDataSet::CountKnown() const
{
    return FState->All >= 0 && (FState->Where.isEmpty() || FState->FilterCounted);
}

void TSqlWindowDataSet::WaitForCount()
{
    if (!Active() || FState->All >= 0)
        return;
    if (!FCount)
        StartCount();
    FCount->Finish(INT_MAX);
}

void TSqlWindowDataSet::WaitForWork()
{
    WaitForCount();
    while (FState->Finding && FFinding)
        FFinding->Finish(INT_MAX); // the first window, then the marks
    if (FFigures)
        FFigures->Finish(INT_MAX);
}

void TSqlWindowDataSet::CountArrived(qint64 Counted)
{
    TState& s = *FState;
    if (s.All >= 0)
        return;
    if (Counted < 0) {
        // The connection of its own failed: this one counts.
        QSqlDatabase db = s.Db();
        QSqlQuery q = Run(db, "SELECT count(*) FROM " + s.Table.Sql);
        Counted = q.next() ? q.value(0).toLongLong() : 0;
    }
    s.All = Counted;
    ++s.Shown;
    const bool dense = Counted == s.Span();
    if (dense && s.Where.isEmpty() && s.Count == Counted) {
        if (FOnWorkDone)
            FOnWorkDone();
        return; // as shown already
    }
    s.Dense = dense;
    if (s.Where.isEmpty()) {
        s.Count = int(std::min<qint64>(Counted, INT32_MAX));
        if (s.SortField < 0)
            StartFinding(true); // kept at the places of keys without gaps; with gaps, found by marks
    }
    Changed();
}

void TSqlWindowDataSet::StartFinding(bool KeepFirst)
{
    TState& s = *FState;
    FFinding.reset();
    ++s.Shown;
    const bool keep = KeepFirst && s.First == 0 && !s.Rows.empty();
    if (!keep) {
        s.Rows.clear();
        s.First = 0;
    }
    s.Marks.clear();
    s.MarksKnown = false;
    s.FindError.clear();
    s.Finding = !s.KeyOrder();
    if (!s.Finding)
        return;
    if (keep) {
        FirstFound({});
        return;
    }
    auto rows = std::make_shared<std::vector<TRow>>();
    FFinding = std::make_unique<TSqlWork>(
        FConnectionName, [rows, shape = TShape(s)](QSqlDatabase& Db) { *rows = shape.Read(Db, {}, {}, true, Window); },
        this,
        [this, rows](const QString& Error) {
            FState->Rows.assign(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
            FirstFound(Error);
        });
    // Quick work shows at once, without blank rows before.
    const QScopedValueRollback starting(FStarting, true);
    FFinding->Finish(ShortWait);
}

void TSqlWindowDataSet::FirstFound(const QString& Error)
{
    TState& s = *FState;
    if (!Error.isEmpty()) {
        s.Finding = false;
        s.FindError = Error;
        Changed();
        return;
    }

    const bool all = s.Rows.size() < std::size_t(Window);
    s.First = 0;
    if (!s.Where.isEmpty() && !s.FilterCounted) {
        s.Count = int(s.Rows.size()); // Window till the marks count them
        s.FilterCounted = all;
    }
    if (all) {
        s.Finding = false;
        s.MarksKnown = true;
        Changed();
        return;
    }
    auto marks = std::make_shared<std::vector<TRow>>();
    auto shown = std::make_shared<qint64>(0);
    FFinding = std::make_unique<TSqlWork>(
        FConnectionName,
        [marks, shown, shape = TShape(s)](QSqlDatabase& Db) { *shown = shape.ReadMarks(Db, MarkStride, *marks); }, this,
        [this, marks, shown](const QString& Failure) {
            TState& s = *FState;
            s.Finding = false;
            s.FindError = Failure;
            if (Failure.isEmpty()) {
                s.Marks = std::move(*marks);
                s.MarksKnown = true;
                if (!s.Where.isEmpty()) {
                    s.Count = int(std::min<qint64>(*shown, INT32_MAX));
                    s.FilterCounted = true;
                    ++s.Shown;
                }
            }
            Changed();
        });
    Changed();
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
    if (Index < 0 || Index >= s.Count || (s.Finding && s.Rows.empty()))
        return BlankRow(s.Columns.size()); // the first window comes
    QSqlDatabase db = s.Db();
    const int end = s.First + int(s.Rows.size());
    if (!s.Rows.empty() && Index >= end && Index < end + MostKept) {
        // Onward from the last row kept.
        QVariantList values;
        const QString past = s.Past(s.Rows.back(), true, values);
        for (TRow& row : s.Read(db, past, values, true, std::min(Index - end + Window, s.Count - end)))
            s.Rows.push_back(std::move(row));
        while (int(s.Rows.size()) > MostKept) {
            s.Rows.pop_front();
            ++s.First;
        }
    } else if (!s.Rows.empty() && Index < s.First && Index >= s.First - MostKept) {
        // Back from the first row kept.
        QVariantList values;
        const QString before = s.Past(s.Rows.front(), false, values);
        for (TRow& row : s.Read(db, before, values, false, std::min(s.First - Index + Window, s.First))) {
            s.Rows.push_front(std::move(row));
            --s.First;
        }
        while (int(s.Rows.size()) > MostKept)
            s.Rows.pop_back();
    } else {
        // A window about Index: by its key when the keys have no gaps, else
        // past the mark before it, the rows up to it (fewer than a stride)
        // left out; the first such jump waits for the marks.
        const int start = std::clamp(Index - Window / 2, 0, std::max(0, s.Count - Window));
        const int size = std::min(Window, s.Count - start);
        std::vector<TRow> rows;
        if (s.KeyOrder()) {
            rows = s.Read(db, s.Key + " >= ?", {qlonglong(s.KeyAt(start))}, true, size);
        } else if (s.AwaitMarks(), s.MarksKnown) {
            const int mark = std::min(start / MarkStride, int(s.Marks.size()));
            QVariantList values;
            const QString past = mark > 0 ? s.Past(s.Marks[std::size_t(mark - 1)], true, values) : QString();
            rows = s.Read(db, past, values, true, size, start - mark * MarkStride);
        } else {
            throw EDatabaseError(s.FindError.isEmpty() ? "The rows of this order are not found yet"
                                                       : s.FindError.toStdString());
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
    QSqlDatabase db = s.Db();
    TRow probe;
    probe.Key = key;
    QSqlQuery found = Run(db, "SELECT " + s.Seek() + " FROM " + s.Table.Sql + s.Filtered(s.Key + " = ?"),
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
    StartFinding();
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
    // The database counts the rows the filter keeps as it finds their marks;
    // none are shown till its first window comes.
    s.FilterCounted = s.Where.isEmpty();
    s.Count = s.Where.isEmpty() ? int(std::min<qint64>(s.All >= 0 ? s.All : s.Span(), INT32_MAX)) : 0;
    StartFinding();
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
    QSqlDatabase db = s.Db();
    s.AddShownRuns(db, {}, {}, Runs);
    return true;
}

std::vector<TBookmarkRun> TSqlWindowDataSet::ShownAmong(std::span<const TBookmarkRun> Runs) const
{
    const TState& s = *FState;
    if (!Active() || s.Where.isEmpty())
        return {Runs.begin(), Runs.end()};
    std::vector<TBookmarkRun> shown;
    QSqlDatabase db = s.Db();
    QStringList ranges;
    QVariantList values;
    for (std::size_t r = 0; r < Runs.size(); ++r) {
        ranges << s.Key + " BETWEEN ? AND ?";
        values << qlonglong(KeyOfRaw(Runs[r].First)) << qlonglong(KeyOfRaw(Runs[r].First + Runs[r].Length - 1));
        if (values.size() + s.WhereValues.size() >= MostBound || r + 1 == Runs.size()) {
            s.AddShownRuns(db, "(" + ranges.join(" OR ") + ")", values, shown);
            ranges.clear();
            values.clear();
        }
    }
    return shown;
}

namespace {

// The figures of Shape's column Field (named FieldName) over the rows of
// the keys in Runs, as Db works them out; Whole: Runs are every row shown.
std::vector<TFigures> ReadFigures(QSqlDatabase& Db, const TShape& Shape, int Field, const std::string& FieldName,
                                  std::span<const TBookmarkRun> Runs, bool Whole)
{
    const TColumn& column = Shape.Columns.at(std::size_t(Field));
    const QString& c = column.Name;
    const bool exact = column.Type != ftFloat;
    const auto text = [&](const QString& Figure) {
        return Shape.Postgres && exact ? "CAST(" + Figure + " AS text)" : Figure;
    };
    // A column without Nulls has a value in each row matched: the figures are the fewer.
    const QString count = column.NotNull ? "NULL" : "count(" + c + ")";
    const QString figures = count + ", " + text("sum(" + c + ")") + ", " +
                            (column.Type == ftFMTBcd ? text("min(" + c + ")") + ", " + text("max(" + c + ")")
                                                     : "min(" + c + "), max(" + c + ")");
    // SQLite's sum of 64-bit integers stops at their range: then the sums of their halves.
    const QString halves =
        count + ", sum(" + c + " >> 32), min(" + c + "), max(" + c + "), sum(" + c + " & 4294967295)";
    std::vector<TFigures> found;
    const auto add = [&](const QString& Condition, const QVariantList& Values, std::uint64_t Rows) {
        const QString from = " FROM " + Shape.Table.Sql + (Condition.isEmpty() ? QString() : " WHERE " + Condition);
        QSqlQuery q(Db);
        bool split = false;
        try {
            q = Run(Db, "SELECT " + figures + from, Values);
        } catch (const EDatabaseError&) {
            if (Shape.Postgres || !exact)
                throw;
            split = true;
            q = Run(Db, "SELECT " + halves + from, Values);
        }
        if (!q.next() && q.lastError().isValid())
            throw EDatabaseError(ErrorText(Db, q.lastError()));
        TFigures& f = found.emplace_back();
        f.Exact = exact;
        f.Count = int(column.NotNull ? Rows : q.value(0).toULongLong());
        if (f.Count == 0 || q.value(1).isNull()) {
            found.pop_back();
            return;
        }
        if (!exact) {
            f.FloatSum = q.value(1).toDouble();
            f.FloatLow = q.value(2).toDouble();
            f.FloatHigh = q.value(3).toDouble();
            return;
        }
        if (split)
            f.Sum = __int128(q.value(1).toLongLong()) * (__int128(1) << 32) + q.value(4).toLongLong();
        else if (!TextToWide(q.value(1).toString(), column.Scale, f.Sum))
            throw EDatabaseError("The database's sum of '" + FieldName + "' is not a number");
        if (column.Type == ftFMTBcd) {
            TextToDecimal(q.value(2).toString().toStdString(), column.Scale, f.Low);
            TextToDecimal(q.value(3).toString().toStdString(), column.Scale, f.High);
        } else {
            f.Low = q.value(2).toLongLong();
            f.High = q.value(3).toLongLong();
        }
    };
    // Every row shown: the rows of the filter, or of the table, without the keys.
    std::uint64_t ticked = 0;
    for (const TBookmarkRun& run : Runs)
        ticked += run.Length;
    if (Whole) {
        add(Shape.Where, Shape.WhereValues, ticked);
        return found;
    }
    // Ranges of keys as BETWEEN, lone keys in a list, many a statement.
    QStringList ranges;
    QVariantList values, lone;
    std::uint64_t rows = 0;
    const auto flush = [&] {
        if (!lone.isEmpty())
            ranges << Shape.Key + " IN (" + QStringList(lone.size(), "?").join(", ") + ")";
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
            ranges << Shape.Key + " BETWEEN ? AND ?";
            values << qlonglong(KeyOfRaw(run.First)) << qlonglong(KeyOfRaw(run.First + run.Length - 1));
        }
        if (values.size() + lone.size() >= MostBound)
            flush();
    }
    flush();
    return found;
}

void AddFigures(const std::vector<TFigures>& Figures, TFieldStatistics& Into)
{
    for (const TFigures& f : Figures)
        if (f.Exact)
            Into.AddFigures(f.Count, f.Sum, f.Low, f.High);
        else
            Into.AddFigures(f.Count, f.FloatSum, f.FloatLow, f.FloatHigh);
}

} // namespace

bool TSqlWindowDataSet::TState::Whole(std::span<const TBookmarkRun> Ticked) const
{
    std::uint64_t ticked = 0;
    for (const TBookmarkRun& run : Ticked)
        ticked += run.Length;
    return ticked == std::uint64_t(Count) && (Where.isEmpty() ? All == Count : FilterCounted);
}

void TSqlWindowDataSet::Figures(const TField& Field, std::span<const TBookmarkRun> Runs, TFieldStatistics& Into) const
{
    const TState& s = *FState;
    QSqlDatabase db = s.Db();
    AddFigures(ReadFigures(db, s, Field.Index(), Field.FieldName(), Runs, s.Whole(Runs)), Into);
}

bool TSqlWindowDataSet::FiguresReady(const TField& Field, std::span<const TBookmarkRun> Runs, TFieldStatistics& Into)
{
    TState& s = *FState;
    TState::TFiguresAsked& asked = s.Asked;
    const auto same = [](const TBookmarkRun& A, const TBookmarkRun& B) {
        return A.First == B.First && A.Length == B.Length;
    };
    if (!FFigures || asked.Field != Field.Index() || asked.Shown != s.Shown ||
        !std::equal(asked.Runs.begin(), asked.Runs.end(), Runs.begin(), Runs.end(), same)) {
        FFigures.reset();
        asked = {Field.Index(), {Runs.begin(), Runs.end()}, s.Shown, false, {}, {}};
        auto answer = std::make_shared<std::vector<TFigures>>();
        if (!FFiguresLine)
            FFiguresLine = std::make_unique<TSqlLine>(FConnectionName);
        FFigures = std::make_unique<TSqlWork>(
            *FFiguresLine,
            [answer, shape = TShape(s), field = Field.Index(), name = Field.FieldName(), runs = asked.Runs,
             whole = s.Whole(Runs)](QSqlDatabase& Db) { *answer = ReadFigures(Db, shape, field, name, runs, whole); },
            this,
            [this, answer](const QString& Error) {
                TState::TFiguresAsked& asked = FState->Asked;
                asked.Known = true;
                asked.Answer = std::move(*answer);
                asked.Error = Error;
                if (!FStarting && FOnWorkDone)
                    FOnWorkDone();
            });
        const QScopedValueRollback starting(FStarting, true);
        FFigures->Finish(ShortWait);
    }
    if (!asked.Known)
        return false;
    if (!asked.Error.isEmpty())
        throw EDatabaseError(asked.Error.toStdString());
    AddFigures(asked.Answer, Into);
    return true;
}

void TSqlWindowDataSet::CancelFigures()
{
    FFigures.reset();
}

namespace {

// Deletes the rows of the keys in Runs from Table in one transaction of Db,
// and returns once it is committed; raises, having deleted none, when the
// database refuses or a key is not found.
void DeleteKeyRuns(QSqlDatabase& Db, const TSqlTable& Table, const QString& Key, std::span<const TBookmarkRun> Runs)
{
    if (Db.driver()->dbmsType() == QSqlDriver::SQLite)
        QSqlQuery(Db).exec("PRAGMA foreign_keys = ON");
    BeginTransaction(Db);
    std::vector<qlonglong> lone;
    try {
        QSqlQuery range(Db);
        if (!range.prepare("DELETE FROM " + Table.Sql + " WHERE " + Key + " BETWEEN ? AND ?"))
            throw EDatabaseError(ErrorText(Db, range.lastError()));
        for (const TBookmarkRun& run : Runs) {
            if (run.Length == 1) {
                lone.push_back(KeyOfRaw(run.First));
                continue;
            }
            const qlonglong from = KeyOfRaw(run.First), to = KeyOfRaw(run.First + run.Length - 1);
            range.bindValue(0, from);
            range.bindValue(1, to);
            if (!range.exec())
                throw EDatabaseError(ErrorText(Db, range.lastError()));
            if (std::uint64_t(range.numRowsAffected()) != run.Length)
                throw EDatabaseError("Of the " + std::to_string(run.Length) + " rows with '" +
                                     Table.Key[0].toStdString() + "' from " + std::to_string(from) + " to " +
                                     std::to_string(to) + ", " + std::to_string(range.numRowsAffected()) +
                                     " are in the table: another program changed or deleted the others since "
                                     "they were read. Nothing was deleted");
        }
        DeleteRows(Db, Table, lone.size(), [&](std::size_t Row, int) { return QVariant(lone[Row]); });
        EndTransaction(Db, true);
    } catch (...) {
        EndTransaction(Db, false);
        throw;
    }
}

} // namespace

void TSqlWindowDataSet::DeleteKeys(std::span<const TBookmarkRun> Runs)
{
    WaitForCount();
    // Readers on connections of their own would hold the deletion off.
    FFigures.reset();
    const bool finding = FState->Finding;
    FFinding.reset();
    TState& s = *FState;
    // On a connection of its own, OnProgress asked now and then whether to go on.
    auto committed = std::make_shared<std::atomic<bool>>(false);
    QString error;
    bool go = true;
    {
        TSqlWork work(
            FConnectionName,
            [committed, table = s.Table, key = s.Key,
             runs = std::vector<TBookmarkRun>(Runs.begin(), Runs.end())](QSqlDatabase& Db) {
                DeleteKeyRuns(Db, table, key, runs);
                *committed = true;
            },
            this, [&error](const QString& Error) { error = Error; });
        go = !FOnProgress || FOnProgress(0);
        while (go && !work.Finish(50))
            go = !FOnProgress || FOnProgress(-1);
        if (!go)
            work.Cancel();
    }
    if (FOnProgress)
        FOnProgress(1);
    if (!*committed) {
        if (finding)
            StartFinding();
        if (!go)
            throw ECancelled();
        throw EDatabaseError(error.toStdString());
    }
    std::uint64_t deleted = 0;
    for (const TBookmarkRun& run : Runs) {
        deleted += run.Length;
        if (s.Dense)
            s.AddGone(KeyOfRaw(run.First), KeyOfRaw(run.First + run.Length - 1));
    }
    s.All -= qint64(deleted);
    s.Count = int(std::max<qint64>(0, s.Count - qint64(deleted)));
    StartFinding();
}

void TSqlWindowDataSet::SetOnProgress(TProgress Value)
{
    FOnProgress = std::move(Value);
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
