#include "DB.h"

#include "DataPacket.h"

#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QScopedValueRollback>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace Vcl {

// ---------------------------------------------------------------- TField

TField::TField(TDataSet* ADataSet, int AFieldNo, std::string AName, TFieldType AType, int ASize, int ADisplayWidth)
    : FDataSet(ADataSet), FIndex(AFieldNo), FFieldName(std::move(AName)), FDataType(AType), FSize(ASize),
      FDisplayWidth(ADisplayWidth)
{
}

int TField::DisplayWidth() const
{
    if (FDisplayWidth > 0)
        return FDisplayWidth;
    switch (FDataType) {
    case ftString: return FSize;
    // Text of any length asks for no more than the longest of 2-byte length prefixes.
    case ftWideString: return std::min(FSize, int(MaxWideStringWidth));
    case ftDateTime: return 10;
    // Room for every digit of the widest, "-9223372036854775808".
    case ftLargeint:
    case ftFMTBcd: return 20;
    default: return 10;
    }
}

TAlignment TField::Alignment() const
{
    return FDataType == ftInteger || FDataType == ftLargeint || FDataType == ftFloat || FDataType == ftFMTBcd
               ? taRightJustify
               : taLeftJustify;
}

bool TField::IsNull() const
{
    return Data().Data == nullptr;
}

void TField::ConvertError(const char* Target) const
{
    throw EConvertError("Field '" + FFieldName + "' cannot be read as " + Target);
}

namespace {
// Makes Text the text of a present string value, Latin-1 or UTF-16LE for
// a wide string not held narrow, in the room Text has when it is enough.
void SetStoredText(QString& Text, TFieldType Type, const TFieldData& D)
{
    const bool wide = !D.SingleByte(Type);
    Text.resize(qsizetype(wide ? D.Size / 2 : D.Size));
    char16_t* to = reinterpret_cast<char16_t*>(Text.data());
    const auto* from = reinterpret_cast<const std::uint8_t*>(D.Data);
    for (qsizetype i = 0; i < Text.size(); ++i)
        to[i] = wide ? char16_t(from[2 * i] | from[2 * i + 1] << 8) : char16_t(from[i]);
}

// The text of a present string value: Latin-1, or UTF-16LE for a wide
// string not held narrow.
QString StoredText(TFieldType Type, const TFieldData& D)
{
    if (D.SingleByte(Type))
        return QString::fromLatin1(D.Data, qsizetype(D.Size));
    QString text;
    SetStoredText(text, Type, D);
    return text;
}

// A decimal stored as Scaled at Scale, rounded to a whole number half away
// from zero.
std::int64_t RoundedDecimal(std::int64_t Scaled, int Scale)
{
    const std::int64_t unit = PowerOfTen(Scale), whole = Scaled / unit, rest = Scaled % unit;
    // Compared as rest against the half left over, which cannot overflow.
    if (rest >= unit - rest)
        return whole + 1;
    if (-rest >= unit + rest)
        return whole - 1;
    return whole;
}
} // namespace

std::int64_t PowerOfTen(int Scale)
{
    // Read for every decimal converted: looked up, not multiplied out.
    static constexpr auto powers = [] {
        std::array<std::int64_t, MaxDecimalScale + 1> p{1};
        for (std::size_t i = 1; i < p.size(); ++i)
            p[i] = p[i - 1] * 10;
        return p;
    }();
    return powers.at(std::size_t(Scale));
}

namespace {
// The text of a decimal of the magnitude Magnitude, an unsigned integer as
// wide as the value needs, so that a 64-bit one divides in 64 bits.
template <class Unsigned> std::string DecimalText(Unsigned Magnitude, bool Negative, int Scale, char Separator)
{
    // The digits from the last, at least one before the point.
    char digits[64];
    char* at = digits + sizeof digits;
    for (int n = 0; n <= Scale || Magnitude != 0; ++n) {
        if (n == Scale && Scale > 0)
            *--at = Separator;
        *--at = char('0' + int(Magnitude % 10));
        Magnitude /= 10;
    }
    if (Negative)
        *--at = '-';
    return std::string(at, digits + sizeof digits);
}
} // namespace

std::string DecimalToText(__int128 Scaled, int Scale, char Separator)
{
    using U = unsigned __int128;
    return DecimalText(Scaled < 0 ? -U(Scaled) : U(Scaled), Scaled < 0, Scale, Separator);
}

std::string DecimalToText(std::int64_t Scaled, int Scale, char Separator)
{
    return DecimalText(Scaled < 0 ? 0 - std::uint64_t(Scaled) : std::uint64_t(Scaled), Scaled < 0, Scale, Separator);
}

bool TextToDecimal(std::string_view Text, int Scale, std::int64_t& Scaled, char Separator)
{
    std::size_t at = 0;
    const bool negative = !Text.empty() && Text[0] == '-';
    if (!Text.empty() && (Text[0] == '-' || Text[0] == '+'))
        ++at;
    // The magnitude gathers as unsigned, one more than INT64_MAX allowed
    // for the least value.
    const std::uint64_t most = std::uint64_t(INT64_MAX) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    const auto add = [&](int Digit) {
        if (value > (most - std::uint64_t(Digit)) / 10)
            return false;
        value = value * 10 + std::uint64_t(Digit);
        return true;
    };
    for (; at < Text.size(); ++at) {
        const char c = Text[at];
        if (c == Separator && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        ++digits;
        if (point && ++decimals > Scale) {
            if (c != '0')
                return false;
            continue;
        }
        if (!add(c - '0'))
            return false;
    }
    if (digits == 0)
        return false;
    for (int d = std::min(decimals, Scale); d < Scale; ++d)
        if (!add(0))
            return false;
    Scaled = negative ? std::int64_t(0 - value) : std::int64_t(value);
    return true;
}

std::int32_t TField::AsInteger() const
{
    const TFieldData d = Data();
    if (!d.Data)
        return 0;
    switch (FDataType) {
    case ftInteger: return d.As<std::int32_t>();
    case ftLargeint: {
        const std::int64_t v = d.As<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX)
            ConvertError("an integer (out of range)");
        return std::int32_t(v);
    }
    case ftFloat: {
        const double v = d.As<double>();
        if (!(v >= INT32_MIN && v <= INT32_MAX))
            ConvertError("an integer (out of range)");
        return std::int32_t(std::lround(v));
    }
    case ftFMTBcd: {
        const std::int64_t v = RoundedDecimal(d.As<std::int64_t>(), FSize);
        if (v < INT32_MIN || v > INT32_MAX)
            ConvertError("an integer (out of range)");
        return std::int32_t(v);
    }
    default: ConvertError("an integer");
    }
}

std::int64_t TField::AsLargeInt() const
{
    const TFieldData d = Data();
    if (!d.Data)
        return 0;
    if (FDataType == ftLargeint)
        return d.As<std::int64_t>();
    if (FDataType == ftInteger)
        return d.As<std::int32_t>();
    if (FDataType == ftFMTBcd)
        return RoundedDecimal(d.As<std::int64_t>(), FSize);
    if (FDataType == ftFloat) {
        const double v = d.As<double>();
        // -2^63 is a double; 2^63, the first past the range, is too.
        if (!(v >= -0x1p63 && v < 0x1p63))
            ConvertError("a 64-bit integer (out of range)");
        return std::llround(v);
    }
    ConvertError("a 64-bit integer");
}

double TField::ConvertedToFloat(TFieldData D) const
{
    switch (FDataType) {
    case ftInteger: return D.As<std::int32_t>();
    case ftLargeint: return double(D.As<std::int64_t>());
    // Rounded once where the value and the power are exact doubles (below
    // 2^53 and 10^22), as nearly every decimal is.
    case ftFMTBcd: return double(D.As<std::int64_t>()) / double(PowerOfTen(FSize));
    case ftDateTime: return AsDateTime();
    case ftString:
    case ftWideString: {
        bool ok = false;
        const QString text = StoredText(FDataType, D);
        const double v = QLocale().toDouble(text, &ok);
        if (!ok)
            throw EConvertError("'" + text.toStdString() + "' in field '" + FFieldName +
                                "' is not a valid floating point value");
        return v;
    }
    default: ConvertError("a number");
    }
}

TDateTime TField::AsDateTime() const
{
    const TFieldData d = Data();
    if (!d.Data)
        return 0;
    if (FDataType != ftDateTime)
        ConvertError("a date and time");
    return PacketToDateTime(d.As<double>());
}

std::string TField::AsString() const
{
    return AsString(Data());
}

std::string TField::AsString(const TFieldData& d) const
{
    if (!d.Data)
        return {};
    switch (FDataType) {
    case ftInteger: return std::to_string(d.As<std::int32_t>());
    case ftLargeint: return std::to_string(d.As<std::int64_t>());
    case ftFMTBcd: return DecimalToText(d.As<std::int64_t>(), FSize, DecimalSeparator());
    case ftFloat: return FloatToStr(d.As<double>());
    case ftString:
    case ftWideString: {
        // Single-byte characters, handed on as UTF-8.
        const std::string_view stored(d.Data, d.Size);
        if (d.SingleByte(FDataType) && IsAscii(stored))
            return std::string(stored);
        return StoredText(FDataType, d).toStdString();
    }
    case ftDateTime: {
        const double ms = d.As<double>();
        const double days = std::floor(ms / MSecsPerDay);
        if (!(days >= 1 && days <= 3'652'059)) // 1 January 1 to 31 December 9999
            return {};
        const QDate date = QDate(1, 1, 1).addDays(qint64(days) - 1);
        const qint64 msOfDay = qint64(ms - days * MSecsPerDay);
        QString text = QLocale().toString(date, QLocale::ShortFormat);
        if (msOfDay != 0)
            text += ' ' + QLocale().toString(QTime::fromMSecsSinceStartOfDay(int(msOfDay)), QLocale::ShortFormat);
        return text.toStdString();
    }
    default: return {};
    }
}

std::string TField::DisplayText() const
{
    return DisplayText(Data(), FDataSet->SourceText(FIndex));
}

std::string TField::DisplayText(const TFieldData& D, std::optional<std::string_view> source) const
{
    if (source) {
        std::string text(*source);
        // A number read with a point shows the user's decimal separator, as the others do.
        if (FDataType == ftFloat || FDataType == ftFMTBcd)
            std::replace(text.begin(), text.end(), '.', DecimalSeparator());
        return text;
    }
    return AsString(D);
}

// ---------------------------------------------------------------- TFieldDefs

void TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size)
{
    if (Name.empty())
        throw EDatabaseError("A field needs a name");
    for (const TFieldDef& d : FItems)
        if (SameText(d.Name, Name))
            throw EDatabaseError("Duplicate field name '" + Name + "'");
    switch (DataType) {
    case ftString:
    case ftWideString: {
        const int most = DataType == ftString ? 65535 : int(MaxLongWideStringWidth);
        if (Size < 1 || Size > most)
            throw EDatabaseError(std::string(DataType == ftString ? "String" : "Wide string") + " field '" + Name +
                                 "' needs a size of 1 to " + std::to_string(most) + " characters, not " +
                                 std::to_string(Size));
        break;
    }
    case ftInteger:
    case ftLargeint:
    case ftFloat:
    case ftDateTime:
        if (Size != 0)
            throw EDatabaseError("Field '" + Name + "' has a size of its own; give 0, not " + std::to_string(Size));
        break;
    case ftFMTBcd:
        if (Size < 0 || Size > MaxDecimalScale)
            throw EDatabaseError("Decimal field '" + Name + "' needs a scale (its size) of 0 to " +
                                 std::to_string(MaxDecimalScale) + " digits after the point, not " +
                                 std::to_string(Size));
        break;
    default: throw EDatabaseError("Field '" + Name + "' has an unknown type (" + std::to_string(int(DataType)) + ")");
    }
    FItems.push_back({Name, DataType, Size});
}

namespace {
// Tells every one of Listeners, also when telling one raises; the first
// exception travels on once all have heard.
template <class T, class F> void TellEach(const std::vector<T*>& Listeners, F&& Tell)
{
    std::exception_ptr first;
    for (T* listener : std::vector<T*>(Listeners)) {
        try {
            Tell(listener);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}
} // namespace

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet()
{
    MarkDestroying();
    for (TDataSource* ds : std::vector<TDataSource*>(FDataSources))
        ds->SetDataSet(nullptr);
}

void TDataSet::NotActiveError() const
{
    DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::DatabaseError(const std::string& Message) const
{
    throw EDatabaseError(Name().empty() ? Message : Name() + ": " + Message);
}

void TDataSet::SetActive(bool Value)
{
    if (IsLoading()) {
        FStreamedActive = Value;
        return;
    }
    if (Value == FActive)
        return;
    if (Value) {
        std::vector<TFieldDef> defs = InternalOpen();
        FLastField = nullptr;
        FFields.clear();
        for (std::size_t i = 0; i < defs.size(); ++i)
            FFields.push_back(std::make_unique<TField>(this, int(i), defs[i].Name, defs[i].DataType, defs[i].Size,
                                                       defs[i].DisplayWidth));
        FActive = true;
        ApplyView(-1, false);
    } else {
        DropEdit(false);
        FActive = false;
        FActiveOverride = -1;
        // A sort names a field of these contents; a filter stays for the next.
        FSortField = -1;
        FStorageSorts = false;
        FSorted = {};
        FViewOn = false;
        FView = {};
        FShownAt = {};
        InternalClose();
        FLastField = nullptr;
        FFields.clear();
        FRecordCount = 0;
        FRecNo = -1;
        FBof = FEof = true;
    }
    DataEvent(deActiveChange);
}

void TDataSet::Loaded()
{
    TComponent::Loaded();
    if (FStreamedActive)
        SetActive(true);
}

bool TDataSet::IsEmpty() const
{
    CheckActive();
    return FRecordCount == 0;
}

int TDataSet::RecordCount() const
{
    CheckActive();
    return FRecordCount;
}

int TDataSet::RecNo() const
{
    CheckActive();
    return FRecNo + 1;
}

void TDataSet::First()
{
    CheckActive();
    const bool empty = FRecordCount == 0;
    FBof = true;
    FEof = empty;
    MoveTo(empty ? -1 : 0);
}

void TDataSet::Last()
{
    CheckActive();
    const int count = FRecordCount;
    FEof = true;
    FBof = count == 0;
    MoveTo(count - 1);
}

TField* TDataSet::FindField(std::string_view FieldName) const
{
    for (std::size_t i = 0; i < FFields.size(); ++i)
        if (SameText(FFields[i]->FieldName(), FieldName)) {
            // FieldByName tries it first from now on.
            FLastField = FFields[i].get();
            FLastName = FLastField->FieldName();
            return FLastField;
        }
    return nullptr;
}

void TDataSet::PositionError(int Index) const
{
    DatabaseError("There is no record " + std::to_string(Index) + ": the dataset has " + std::to_string(FRecordCount) +
                  " records, numbered from 0");
}

void TDataSet::InternalBookmarkRunIndexes(std::uint64_t First, std::size_t Count, int* Indexes) const
{
    // The bookmarks are made a piece at a time.
    constexpr std::size_t Piece = 1024;
    TBookmark made[Piece];
    for (std::size_t from = 0; from < Count; from += Piece) {
        const std::size_t n = std::min(Piece, Count - from);
        for (std::size_t k = 0; k < n; ++k)
            made[k] = TBookmark(First + from + k);
        InternalBookmarkIndexes(made, n, Indexes + from);
    }
}

int TDataSet::InternalBookmarkRunLength(int Storage, int Limit) const
{
    const std::uint64_t first = InternalBookmark(Storage).Raw();
    int length = 1;
    while (length < Limit && InternalBookmark(Storage + length).Raw() == first + unsigned(length))
        ++length;
    return length;
}

bool TDataSet::ShownBookmarkRuns(std::vector<TBookmarkRun>& Runs) const
{
    Runs.clear();
    if (typeid(*this) != PlainSteppingClass())
        return false;
    CheckActive();
    const int stored = FViewOn ? int(FShownAt.size()) : FRecordCount;
    // The shown records in the storage's order, a stretch of shown ones at a
    // time, each split where its bookmarks stop counting up by one.
    for (int s = 0; s < stored;) {
        if (FViewOn && FShownAt[std::size_t(s)] < 0) {
            ++s;
            continue;
        }
        int end = s + 1;
        if (FViewOn)
            while (end < stored && FShownAt[std::size_t(end)] >= 0)
                ++end;
        else
            end = stored;
        while (s < end) {
            const std::uint64_t first = BookmarkOfStorage(s).Raw();
            const int length = FDenseBookmarks ? end - s : InternalBookmarkRunLength(s, end - s);
            if (!Runs.empty() && first < Runs.back().First + Runs.back().Length) {
                Runs.clear(); // bookmarks out of the records' order
                return false;
            }
            if (!Runs.empty() && first == Runs.back().First + Runs.back().Length)
                Runs.back().Length += std::uint64_t(length);
            else
                Runs.push_back({first, std::uint64_t(length)});
            s += length;
        }
    }
    return true;
}

void TDataSet::FieldIndexError(int Index) const
{
    DatabaseError("There is no field " + std::to_string(Index) + ": the dataset has " + std::to_string(FFields.size()) +
                  " fields, numbered from 0");
}

void TDataSet::BookmarkNotFound() const
{
    DatabaseError("Record not found: the bookmark refers to no record of this dataset");
}

TField* TDataSet::FindFieldOrRaise(std::string_view FieldName) const
{
    if (TField* f = FindField(FieldName))
        return f;
    DatabaseError("Field '" + std::string(FieldName) + "' not found");
}

void TDataSet::DisableControls()
{
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    if (FDisableCount == 0)
        return;
    if (--FDisableCount == 0)
        DataEvent(deDataSetChange);
}

void TDataSet::Delete()
{
    CheckActive();
    if (FRecordCount == 0)
        DatabaseError("Cannot perform this operation on an empty dataset");
    const int current = FRecNo;
    DeleteRecords({&current, 1});
}

void TDataSet::DeleteRecords(std::span<const int> Indexes)
{
    CheckActive();
    if (!CanModify())
        DatabaseError("Cannot modify a read-only dataset");
    if (Indexes.empty())
        return;
    DropEdit(false);
    FActiveOverride = -1;
    // The storage's positions, in its order. The cursor ends where a
    // deletion of one record at a time from the last bookmark would leave
    // it: at the place of the record of the first.
    std::vector<int> storage(Indexes.size());
    int anchor = -1;
    for (std::size_t i = 0; i < Indexes.size(); ++i) {
        if (unsigned(Indexes[i]) >= unsigned(FRecordCount))
            PositionError(Indexes[i]);
        storage[i] = Stored(Indexes[i]);
        if (anchor < 0 || BookmarkOfStorage(storage[i]).Raw() < BookmarkOfStorage(anchor).Raw())
            anchor = storage[i];
    }
    std::sort(storage.begin(), storage.end());
    storage.erase(std::unique(storage.begin(), storage.end()), storage.end());
    const int anchorShown = Shown(anchor);
    const std::size_t stored = FViewOn ? FShownAt.size() : std::size_t(FRecordCount);
    try {
        InternalDeleteRecords(storage);
    } catch (...) {
        // What the storage deleted before it raised is shown as it is now.
        if (FActive)
            RecordsChanged(FRecordCount > 0 ? Stored(FRecNo) : -1, true);
        throw;
    }
    ++FDeleteGeneration;
    int at = anchorShown;
    if (!FViewOn)
        at -= int(std::lower_bound(storage.begin(), storage.end(), anchor) - storage.begin());
    if (FViewOn || !FSorted.empty()) {
        // Each storage position left, moved up past the deleted before it;
        // -1 for one deleted.
        std::vector<int> moved(stored);
        for (std::size_t s = 0, gone = 0; s < stored; ++s) {
            const bool deleted = gone < storage.size() && storage[gone] == int(s);
            moved[s] = deleted ? -1 : int(s - gone);
            gone += deleted;
        }
        // The others keep the order of the last sort until the next.
        const auto keep = [&](std::vector<int>& Order) {
            std::size_t kept = 0;
            for (const int s : Order)
                if (moved[std::size_t(s)] >= 0)
                    Order[kept++] = moved[std::size_t(s)];
            Order.resize(kept);
        };
        if (!FSorted.empty())
            keep(FSorted);
        if (FViewOn) {
            at -= int(std::count_if(FView.begin(), FView.begin() + anchorShown,
                                    [&](int S) { return moved[std::size_t(S)] < 0; }));
            keep(FView);
            FShownAt.assign(stored - storage.size(), -1);
            for (std::size_t i = 0; i < FView.size(); ++i)
                FShownAt[std::size_t(FView[i])] = int(i);
        }
    }
    const int count = FRecordCount = FViewOn ? int(FView.size()) : InternalRecordCount();
    FRecNo = std::min(at, count - 1);
    FBof = FRecNo <= 0;
    FEof = count == 0;
    DataEvent(deDataSetChange);
}

void TDataSet::DeleteAsOne(const std::function<void()>& Work)
{
    CheckActive();
    InternalBeginDeletes();
    try {
        Work();
        InternalEndDeletes(true);
    } catch (...) {
        const int current = FRecordCount > 0 ? Stored(FRecNo) : -1;
        try {
            InternalEndDeletes(false);
        } catch (...) {
            // C++ carries one exception: Work's, which says what went wrong first.
        }
        // The records may be back: the count and the cursor follow them,
        // and every holder of bookmarks looks at them again.
        RecordsChanged(current, true);
        throw;
    }
}

void TDataSet::RecordsChanged(int Current, bool Removed)
{
    CheckActive();
    DropEdit(false);
    FActiveOverride = -1;
    if (Removed)
        ++FDeleteGeneration;
    if (FSortField >= FieldCount())
        FSortField = -1;
    FSorted.clear();
    const QScopedValueRollback moved(FRecordsOnlyMoved, true);
    ApplyView(std::clamp(Current, 0, std::max(0, InternalRecordCount() - 1)), true);
}

void TDataSet::RetypeField(int Index, const TFieldDef& Def)
{
    *FFields.at(std::size_t(Index)) = TField(this, Index, Def.Name, Def.DataType, Def.Size, Def.DisplayWidth);
    FLastField = nullptr; // its name may be another now
    FSorted.clear();
    DataEvent(deLayoutChange);
}

// ---------------------------------------------------------------- sort and filter

namespace {
// A record's place in a sort: its key, then its storage position, which
// keeps records of equal keys in the storage's order.
struct TSortEntry {
    std::uint64_t Key;
    int Storage;
};

// Keys whose unsigned order is the values' order.
std::uint64_t OrderedKey(std::int64_t Value)
{
    return std::uint64_t(Value) ^ (std::uint64_t(1) << 63);
}

std::uint64_t OrderedKey(double Value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    return bits >> 63 ? ~bits : bits | std::uint64_t(1) << 63;
}

// How many slices of Count items to work on at once: one a core (more
// when PerCore says so, so that the threads the system runs late leave
// theirs to the others), each of a few thousand items at least.
std::size_t SliceCount(std::size_t Count, std::size_t PerCore = 1)
{
    constexpr std::size_t Least = 4096;
    return std::clamp<std::size_t>(Count / Least, 1, PerCore * std::max(1u, std::thread::hardware_concurrency()));
}

// Runs Work(0) to Work(Slices - 1) on up to a thread a core, this one
// among them; each thread takes the next slice not yet taken, so that the
// threads the system runs late leave theirs to the others. What a slice
// raises is raised here once every slice is done.
void InParallel(std::size_t Slices, const std::function<void(std::size_t)>& Work)
{
    std::vector<std::exception_ptr> failures(Slices);
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t s; (s = next.fetch_add(1)) < Slices;)
            try {
                Work(s);
            } catch (...) {
                failures[s] = std::current_exception();
            }
    };
    const std::size_t threads = std::min<std::size_t>(Slices, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    pool.reserve(threads);
    // Slices a thread that could not be started would have taken go to the others.
    for (std::size_t t = 1; t < threads; ++t)
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    work();
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// Runs Work(From, To) on slices of [0, Count) of Chunk items, on every core.
void InParallelRanges(std::size_t Count, std::size_t Chunk, const std::function<void(std::size_t, std::size_t)>& Work)
{
    InParallel((Count + Chunk - 1) / Chunk, [&](std::size_t S) { Work(S * Chunk, std::min(Count, (S + 1) * Chunk)); });
}

// Sorts Items stably by Less on every core: slices sorted at once, then
// merged in pairs until one is left, each pair's merge cut into pieces
// that the threads take as they come, so that every core works on the
// last merges too.
template <class T, class TLess> void SortInParallel(std::vector<T>& Items, TLess Less)
{
    const std::size_t slices = SliceCount(Items.size(), 4);
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i <= slices; ++i)
        bounds.push_back(Items.size() * i / slices);
    InParallel(slices, [&](std::size_t S) {
        std::stable_sort(Items.begin() + std::ptrdiff_t(bounds[S]), Items.begin() + std::ptrdiff_t(bounds[S + 1]),
                         Less);
    });
    std::vector<T> merged(Items.size());
    while (bounds.size() > 2) {
        const std::size_t runs = bounds.size() - 1, pairs = runs / 2;
        const std::size_t pieces = std::max<std::size_t>(1, SliceCount(Items.size(), 4) / pairs);
        const auto at = [&](std::size_t I) { return Items.begin() + std::ptrdiff_t(I); };
        InParallel(pairs * pieces, [&](std::size_t W) {
            const std::size_t p = W / pieces, piece = W % pieces;
            const std::size_t first = bounds[2 * p], middle = bounds[2 * p + 1], last = bounds[2 * p + 2];
            // A piece starts at an item of the first run and at the first
            // item of the second that does not go before it, so that the
            // first run's items go before the second's equal ones.
            const auto start = [&](std::size_t Piece) -> std::pair<std::size_t, std::size_t> {
                if (Piece == 0)
                    return {first, middle};
                if (Piece == pieces)
                    return {middle, last};
                const std::size_t a = first + (middle - first) * Piece / pieces;
                if (a == middle) // an empty first run
                    return {middle, middle};
                return {a, std::size_t(std::lower_bound(at(middle), at(last), Items[a], Less) - at(0))};
            };
            const auto [a, b] = start(piece);
            const auto [aEnd, bEnd] = start(piece + 1);
            std::merge(at(a), at(aEnd), at(b), at(bEnd),
                       merged.begin() + std::ptrdiff_t(a - first + b - middle + first), Less);
        });
        if (runs % 2 != 0)
            std::copy(Items.begin() + std::ptrdiff_t(bounds[runs - 1]), Items.end(),
                      merged.begin() + std::ptrdiff_t(bounds[runs - 1]));
        Items.swap(merged);
        std::vector<std::size_t> joined;
        for (std::size_t i = 0; i < bounds.size(); i += 2)
            joined.push_back(bounds[i]);
        if (joined.back() != Items.size())
            joined.push_back(Items.size());
        bounds = std::move(joined);
    }
}

// The texts of a column's records, copied as they are read, then ranked in
// the collation of the user's locale on every core: equal ranks for texts
// the collator finds equal. Each distinct text gets one collation key: the
// texts are dealt by their hashes into groups, and each group finds its
// distinct texts and makes their keys on a thread of its own.
class TTextRanks {
public:
    // For at most Most texts.
    TTextRanks(TFieldType AType, std::size_t Most) : FType(AType) { FTexts.reserve(Most); }

    // Adds D's text, copying its bytes: a storage's bytes may last only
    // until its next read. Returns its number, from 0 in the order added.
    std::uint32_t Add(const TFieldData& D)
    {
        FTexts.push_back(Keep({D.Data, D.Size}));
        FNarrow.push_back(D.Narrow);
        return std::uint32_t(FTexts.size() - 1);
    }

    // The rank of each text added, by its number.
    std::vector<std::uint32_t> Ranks() const
    {
        const std::size_t count = FTexts.size();
        constexpr std::size_t Chunk = 16384;
        const std::size_t slices = (count + Chunk - 1) / Chunk;
        // The hashes, and how many texts of each slice go to each group.
        std::vector<std::uint64_t> hashes(count);
        std::vector<std::size_t> at(slices * Groups);
        InParallelRanges(count, Chunk, [&](std::size_t From, std::size_t To) {
            std::size_t* counts = &at[From / Chunk * Groups];
            for (std::size_t i = From; i < To; ++i)
                ++counts[GroupOf(hashes[i] = TextHash(i))];
        });
        // Each group's texts in their order, a slice's after the slice's before.
        std::array<std::size_t, Groups + 1> groupStart{};
        for (std::size_t p = 0, total = 0; p < Groups; ++p) {
            groupStart[p] = total;
            for (std::size_t s = 0; s < slices; ++s)
                total = std::exchange(at[s * Groups + p], total) + total;
        }
        groupStart[Groups] = count;
        std::vector<std::uint32_t> byGroup(count);
        InParallelRanges(count, Chunk, [&](std::size_t From, std::size_t To) {
            std::size_t* next = &at[From / Chunk * Groups];
            for (std::size_t i = From; i < To; ++i)
                byGroup[next[GroupOf(hashes[i])]++] = std::uint32_t(i);
        });
        // Each group's distinct texts, with their keys; Local gives a text's
        // number among its group's distinct ones.
        std::vector<std::uint32_t> local(count);
        std::array<std::vector<QCollatorSortKey>, Groups> keys;
        InParallel(Groups, [&](std::size_t P) {
            std::vector<std::uint32_t> firsts; // a text of each distinct one, by its number in the group
            TSlots table;
            for (std::size_t k = groupStart[P]; k < groupStart[P + 1]; ++k) {
                const std::uint32_t i = byGroup[k];
                local[i] = table.Find(
                    hashes[i], firsts.size(),
                    [&](std::uint32_t Id) {
                        return FTexts[firsts[Id]] == FTexts[i] && FNarrow[firsts[Id]] == FNarrow[i];
                    },
                    [&](std::uint32_t Id) { return hashes[firsts[Id]]; });
                if (local[i] == firsts.size())
                    firsts.push_back(i);
            }
            // A collator is set up lazily and is not to be shared.
            const QCollator collator;
            QString text; // its room is reused from text to text
            keys[P].reserve(firsts.size());
            for (const std::uint32_t i : firsts) {
                SetStoredText(text, FType, {FTexts[i].data(), std::uint32_t(FTexts[i].size()), bool(FNarrow[i])});
                keys[P].push_back(collator.sortKey(text));
            }
        });
        // The distinct texts by their keys, ranked.
        std::array<std::size_t, Groups + 1> base{};
        for (std::size_t p = 0; p < Groups; ++p)
            base[p + 1] = base[p] + keys[p].size();
        struct TKeyed {
            const QCollatorSortKey* Key;
            std::uint32_t Id; // base[group] + the number in the group
        };
        std::vector<TKeyed> byKey(base[Groups]);
        InParallel(Groups, [&](std::size_t P) {
            for (std::size_t k = 0; k < keys[P].size(); ++k)
                byKey[base[P] + k] = {&keys[P][k], std::uint32_t(base[P] + k)};
        });
        SortInParallel(byKey, [](const TKeyed& A, const TKeyed& B) { return A.Key->compare(*B.Key) < 0; });
        // A rank starts at each key unlike the one before: the starts are
        // found and counted a slice at a time, then the ranks given.
        const std::size_t distinct = byKey.size(), rankSlices = (distinct + Chunk - 1) / Chunk;
        std::vector<std::uint8_t> starts(distinct);
        std::vector<std::uint32_t> ranksBefore(rankSlices + 1);
        InParallelRanges(distinct, Chunk, [&](std::size_t From, std::size_t To) {
            std::uint32_t n = 0;
            for (std::size_t i = From; i < To; ++i)
                n += starts[i] = i > 0 && byKey[i - 1].Key->compare(*byKey[i].Key) != 0;
            ranksBefore[From / Chunk + 1] = n;
        });
        std::partial_sum(ranksBefore.begin(), ranksBefore.end(), ranksBefore.begin());
        std::vector<std::uint32_t> rankOfId(distinct);
        InParallelRanges(distinct, Chunk, [&](std::size_t From, std::size_t To) {
            std::uint32_t rank = ranksBefore[From / Chunk];
            for (std::size_t i = From; i < To; ++i)
                rankOfId[byKey[i].Id] = rank += starts[i];
        });
        std::vector<std::uint32_t> ranks(count);
        InParallelRanges(count, Chunk, [&](std::size_t From, std::size_t To) {
            for (std::size_t i = From; i < To; ++i)
                ranks[i] = rankOfId[base[GroupOf(hashes[i])] + local[i]];
        });
        // A key is two blocks of memory: they are let go of on every core too.
        InParallel(Groups, [&](std::size_t P) { std::vector<QCollatorSortKey>().swap(keys[P]); });
        return ranks;
    }

private:
    static constexpr std::size_t Groups = 64; // a power of two: the hash's top 6 bits
    static std::size_t GroupOf(std::uint64_t Hash) { return std::size_t(Hash >> 58); }

    // The lowest bit of a text's hash is whether its bytes are held narrow,
    // so that equal hashes and bytes are one text.
    std::uint64_t TextHash(std::size_t I) const
    {
        return (std::hash<std::string_view>()(FTexts[I]) & ~std::uint64_t(1)) | FNarrow[I];
    }

    // An open-addressing table of a group's distinct texts: a slot holds a
    // text's number plus one (0 when free) and 32 bits of its hash, so that
    // most texts unlike the one sought are passed over without reading them.
    class TSlots {
    public:
        // The number of the text of hash Hash that Same finds equal, or
        // Count, the number a new text gets; HashOf gives a number's hash.
        template <class TSame, class THashOf>
        std::uint32_t Find(std::uint64_t Hash, std::size_t Count, TSame Same, THashOf HashOf)
        {
            if (2 * (Count + 1) > FSlots.size())
                Grow(Count, HashOf);
            const std::size_t mask = FSlots.size() - 1;
            const std::uint64_t tag = Hash >> 26 << 32;
            for (std::size_t at = Hash & mask;; at = (at + 1) & mask) {
                const std::uint64_t slot = FSlots[at];
                if (slot == 0) {
                    FSlots[at] = tag | (Count + 1);
                    return std::uint32_t(Count);
                }
                if ((slot & ~std::uint64_t(0xFFFFFFFF)) == tag && Same(std::uint32_t(slot) - 1))
                    return std::uint32_t(slot) - 1;
            }
        }

    private:
        template <class THashOf> void Grow(std::size_t Count, THashOf HashOf)
        {
            FSlots.assign(std::max<std::size_t>(1024, 2 * FSlots.size()), 0);
            const std::size_t mask = FSlots.size() - 1;
            for (std::uint32_t id = 0; id < Count; ++id) {
                const std::uint64_t hash = HashOf(id);
                std::size_t at = hash & mask;
                while (FSlots[at] != 0)
                    at = (at + 1) & mask;
                FSlots[at] = hash >> 26 << 32 | (id + 1);
            }
        }

        std::vector<std::uint64_t> FSlots;
    };

    std::string_view Keep(std::string_view Bytes)
    {
        constexpr std::size_t Chunk = 1 << 20;
        if (FChunks.empty() || FUsed + Bytes.size() > FChunkSize) {
            FChunkSize = std::max(Chunk, Bytes.size());
            FChunks.push_back(std::make_unique_for_overwrite<char[]>(FChunkSize));
            FUsed = 0;
        }
        char* at = FChunks.back().get() + FUsed;
        std::memcpy(at, Bytes.data(), Bytes.size());
        FUsed += Bytes.size();
        return {at, Bytes.size()};
    }

    TFieldType FType;
    std::vector<std::string_view> FTexts; // by number
    std::vector<std::uint8_t> FNarrow;    // whether each text is held narrow
    std::vector<std::unique_ptr<char[]>> FChunks;
    std::size_t FChunkSize = 0;
    std::size_t FUsed = 0;
};
} // namespace

void TDataSet::SetSort(int FieldIndex, bool Descending, std::vector<int> Order)
{
    CheckActive();
    if (FieldIndex < -1 || FieldIndex >= FieldCount())
        FieldIndexError(FieldIndex);
    FSortField = FieldIndex;
    FSortDescending = FieldIndex >= 0 && Descending;
    FSorted = FieldIndex >= 0 ? std::move(Order) : std::vector<int>();
    FStorageSorts = InternalSort(FSortField, FSortDescending);
    ApplyView(FRecordCount > 0 && !FStorageSorts ? Stored(FRecNo) : -1, true);
}

std::vector<int> TDataSet::SortOrder(int FieldIndex, bool Descending) const
{
    CheckActive();
    if (FieldIndex < 0 || FieldIndex >= FieldCount())
        FieldIndexError(FieldIndex);
    return SortedRecords(InternalRecordCount(), FieldIndex, Descending);
}

TDataSet::TFilterAnswers TDataSet::FilterAnswers(std::vector<char> Accepted)
{
    TFilterAnswers answers{std::move(Accepted), {}, {}};
    answers.ShownAt.assign(answers.Accepted.size(), -1);
    for (std::size_t s = 0; s < answers.Accepted.size(); ++s)
        if (answers.Accepted[s]) {
            answers.ShownAt[s] = int(answers.View.size());
            answers.View.push_back(int(s));
        }
    return answers;
}

void TDataSet::SetFilterAnswers(TFilterRecordEvent Filter, TFilterAnswers Answers)
{
    FFilterAnswers = std::move(Answers);
    const TFinally forget([this] { FFilterAnswers = {}; });
    FOnFilterRecord = std::move(Filter);
    FFiltered = true;
    Refilter();
}

void TDataSet::SetFiltered(bool Value)
{
    if (Value == FFiltered)
        return;
    FFiltered = Value;
    Refilter();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value)
{
    FOnFilterRecord = std::move(Value);
    if (FFiltered)
        Refilter();
}

void TDataSet::Refilter()
{
    if (FActive)
        ApplyView(FRecordCount > 0 ? Stored(FRecNo) : -1, true);
}

int TDataSet::IndexOfStorage(int Storage) const
{
    CheckActive();
    if (unsigned(Storage) >= unsigned(InternalRecordCount()))
        PositionError(Storage);
    return Shown(Storage);
}

int TDataSet::StorageRecordCount() const
{
    CheckActive();
    return InternalRecordCount();
}

TBookmark TDataSet::StorageBookmark(int Storage) const
{
    CheckActive();
    if (unsigned(Storage) >= unsigned(InternalRecordCount()))
        PositionError(Storage);
    return BookmarkOfStorage(Storage);
}

TFieldData TDataSet::StorageFieldData(int Storage, int FieldIndex) const
{
    StorageBookmark(Storage);
    if (unsigned(FieldIndex) >= FFields.size())
        FieldIndexError(FieldIndex);
    return InternalFieldData(Storage, FieldIndex);
}

std::optional<std::string_view> TDataSet::StorageSourceText(int Storage, int FieldIndex) const
{
    StorageFieldData(Storage, FieldIndex);
    return FSourceTexts ? InternalSourceText(Storage, FieldIndex) : std::nullopt;
}

void TDataSet::ApplyView(int Current, bool Notify)
{
    if (FApplyingView) {
        FViewAgain = true;
        return;
    }
    // The current record by its bookmark: the storage may change during the pass.
    const TBookmark current =
        Current >= 0 && Current < InternalRecordCount() ? BookmarkOfStorage(Current) : TBookmark();
    int count = 0;
    std::vector<int> view, shownAt;
    bool viewOn = false;
    {
        const QScopedValueRollback applying(FApplyingView, true);
        FViewAgain = false;
        do {
            if (std::exchange(FViewAgain, false))
                FSorted.clear();
            count = InternalRecordCount();
            // A handler may set another, or none, while it runs: this pass uses this one.
            const TFilterRecordEvent filter = FFiltered ? FOnFilterRecord : nullptr;
            const bool sorted = FSortField >= 0 && !FStorageSorts;
            viewOn = sorted || filter;
            view.clear();
            shownAt.clear();
            if (!viewOn)
                continue;
            // The fields read the storage's records directly while the index is
            // built; a handler that raises leaves the index as it was.
            const QScopedValueRollback viewOff(FViewOn, false);
            const QScopedValueRollback records(FRecordCount, count);
            const TFinally noOverride([this] { FActiveOverride = -1; });
            // Answers found beforehand for these records; a pass asked for again reads them.
            const bool answered = filter && FFilterAnswers.Accepted.size() == std::size_t(count);
            if (answered && !sorted) {
                view = std::move(FFilterAnswers.View);
                shownAt = std::move(FFilterAnswers.ShownAt);
            } else {
                if (sorted) {
                    if (FSorted.size() != std::size_t(count))
                        FSorted = SortedRecords(count, FSortField, FSortDescending);
                    view = FSorted;
                } else {
                    view.resize(std::size_t(count));
                    std::iota(view.begin(), view.end(), 0);
                }
                if (answered)
                    std::erase_if(view, [&](int Storage) { return !FFilterAnswers.Accepted[std::size_t(Storage)]; });
                else if (filter)
                    std::erase_if(view, [&](int Storage) {
                        FActiveOverride = Storage;
                        bool accept = true;
                        filter(this, accept);
                        return !accept;
                    });
                shownAt.assign(std::size_t(count), -1);
                for (std::size_t i = 0; i < view.size(); ++i)
                    shownAt[std::size_t(view[i])] = int(i);
            }
            FFilterAnswers = {};
            // Records left out are gone for holders of bookmarks.
            if (filter && int(view.size()) < count)
                ++FDeleteGeneration;
        } while (FViewAgain);
    }
    FViewOn = viewOn;
    FView = std::move(view);
    FShownAt = std::move(shownAt);
    FRecordCount = FViewOn ? int(FView.size()) : count;
    FActiveOverride = -1;
    const int at = current.IsNull() ? -1 : Shown(StorageOfBookmark(current));
    FRecNo = at >= 0 ? at : FRecordCount > 0 ? 0 : -1;
    FBof = FRecNo <= 0;
    FEof = FRecordCount == 0;
    if (Notify)
        DataEvent(deDataSetChange);
}

std::vector<int> TDataSet::SortedRecords(int Count, int FieldIndex, bool Descending) const
{
    const TFieldType type = FFields[std::size_t(FieldIndex)]->DataType();
    std::vector<TSortEntry> keyed;
    keyed.reserve(std::size_t(Count));
    std::vector<int> nulls;
    const bool text = type == ftString || type == ftWideString;
    TTextRanks texts(type, text ? std::size_t(Count) : 0);
    for (int s = 0; s < Count; ++s) {
        const TFieldData d = InternalFieldData(s, FieldIndex);
        if (!d.Data) {
            nulls.push_back(s);
            continue;
        }
        std::uint64_t key = 0;
        switch (type) {
        case ftInteger: key = OrderedKey(std::int64_t(d.As<std::int32_t>())); break;
        case ftLargeint:
        case ftFMTBcd: key = OrderedKey(d.As<std::int64_t>()); break;
        case ftFloat:
        case ftDateTime: key = OrderedKey(d.As<double>()); break;
        default: key = text ? texts.Add(d) : 0;
        }
        keyed.push_back({key, s});
    }
    const bool descending = Descending;
    // Null is below every value: first ascending, last descending.
    std::vector<int> order;
    order.reserve(std::size_t(Count));
    if (!descending)
        order = nulls;
    if (text) {
        // The ranks are dense, so the records are counted into place, each
        // rank's in the storage's order as they come.
        const std::vector<std::uint32_t> ranks = texts.Ranks();
        const std::size_t rankCount = ranks.empty() ? 0 : *std::max_element(ranks.begin(), ranks.end()) + 1;
        const auto place = [&](const TSortEntry& E) {
            const std::uint32_t rank = ranks[std::size_t(E.Key)];
            return descending ? rankCount - 1 - rank : rank;
        };
        std::vector<std::size_t> next(rankCount + 1, 0);
        for (const TSortEntry& e : keyed)
            ++next[place(e) + 1];
        std::partial_sum(next.begin(), next.end(), next.begin());
        const std::size_t base = order.size();
        order.resize(base + keyed.size());
        for (const TSortEntry& e : keyed)
            order[base + next[place(e)]++] = e.Storage;
    } else {
        std::sort(keyed.begin(), keyed.end(), [descending](const TSortEntry& A, const TSortEntry& B) {
            if (A.Key != B.Key)
                return descending ? A.Key > B.Key : A.Key < B.Key;
            return A.Storage < B.Storage;
        });
        for (const TSortEntry& e : keyed)
            order.push_back(e.Storage);
    }
    if (descending)
        order.insert(order.end(), nulls.begin(), nulls.end());
    return order;
}

namespace {

std::string TooLong(const TField& Field, qsizetype Characters)
{
    return "Field '" + Field.FieldName() + "' holds at most " + std::to_string(Field.Size()) + " characters, not " +
           std::to_string(Characters);
}

// Whether Text, given as UTF-8, is what Field stores: ASCII, the usual
// case, is stored as it stands in a string field.
bool StoredAsGiven(const TField& Field, std::string_view Text)
{
    return Field.DataType() == ftString && IsAscii(Text);
}

} // namespace

void TDataSet::StoreString(const TField& Field, std::string& Text) const
{
    const bool ascii = IsAscii(Text);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = utf8(QByteArrayView(Text.data(), qsizetype(Text.size())));
    if (utf8.hasError())
        DatabaseError("Field '" + Field.FieldName() + "' was given text that is not valid UTF-8");
    if (Field.DataType() == ftWideString) {
        const qsizetype characters = ascii ? decoded.size() : qsizetype(decoded.toUcs4().size());
        if (characters > Field.Size())
            DatabaseError(TooLong(Field, characters));
        Text.resize(std::size_t(decoded.size()) * 2);
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const char16_t unit = decoded[i].unicode();
            Text[std::size_t(2 * i)] = char(unit & 0xFF);
            Text[std::size_t(2 * i + 1)] = char(unit >> 8);
        }
        return;
    }
    for (qsizetype i = 0; i < decoded.size(); ++i)
        if (decoded[i].unicode() > 0xFF) {
            const char32_t code = decoded.mid(i, 2).toUcs4().value(0);
            DatabaseError("Field '" + Field.FieldName() + "' cannot hold the character '" +
                          QString::fromUcs4(&code, 1).toStdString() + "' (U+" +
                          QString::number(quint32(code), 16).toUpper().rightJustified(4, '0').toStdString() +
                          "): its characters are Latin-1; a wide string field holds any");
        }
    if (decoded.size() > Field.Size())
        DatabaseError(TooLong(Field, decoded.size()));
    const QByteArray latin1 = decoded.toLatin1();
    Text.assign(latin1.constData(), std::size_t(latin1.size()));
}

void TDataSet::AppendValues(std::span<const TFieldValue> Values)
{
    CheckActive();
    DropEdit(false);
    if (!CanModify())
        DatabaseError("Cannot modify a read-only dataset");
    if (Values.size() != FFields.size())
        DatabaseError("A record needs " + std::to_string(FFields.size()) + " values, one per field, not " +
                      std::to_string(Values.size()));
    // A string stored in another form than given is converted in a copy of the record.
    std::vector<TFieldValue> stored;
    for (std::size_t i = 0; i < Values.size(); ++i) {
        const TField& f = *FFields[i];
        const TFieldValue& v = Values[i];
        const auto wrong = [&](const char* Needed) {
            DatabaseError("Field '" + f.FieldName() + "' needs " + Needed + " or Null");
        };
        // Integers of the other width and decimals are stored as their
        // field's type in the copy.
        const auto store = [&](TFieldValue Value) {
            if (stored.empty())
                stored.assign(Values.begin(), Values.end());
            stored[i] = std::move(Value);
        };
        const auto* n32 = std::get_if<std::int32_t>(&v);
        const auto* n64 = std::get_if<std::int64_t>(&v);
        switch (f.DataType()) {
        case ftInteger:
            if (n64 && *n64 >= INT32_MIN && *n64 <= INT32_MAX)
                store(std::int32_t(*n64));
            else if (n64)
                DatabaseError("Field '" + f.FieldName() + "' holds 32-bit integers, not " + std::to_string(*n64));
            else if (!std::holds_alternative<std::monostate>(v) && !n32)
                wrong("an integer");
            break;
        case ftLargeint:
            if (n32)
                store(std::int64_t(*n32));
            else if (!std::holds_alternative<std::monostate>(v) && !n64)
                wrong("an integer");
            break;
        case ftFMTBcd: {
            if (std::holds_alternative<std::monostate>(v))
                break;
            const std::int64_t unit = PowerOfTen(f.Scale());
            std::int64_t scaled = 0;
            const auto* text = std::get_if<std::string>(&v);
            const bool fits = text  ? TextToDecimal(*text, f.Scale(), scaled)
                              : n32 ? !__builtin_mul_overflow(std::int64_t(*n32), unit, &scaled)
                              : n64 ? !__builtin_mul_overflow(*n64, unit, &scaled)
                                    : (wrong("an integer, decimal text"), false);
            if (!fits)
                DatabaseError("Field '" + f.FieldName() + "' holds decimals of 18 digits at most, " +
                              std::to_string(f.Scale()) + " of them after the point, not " +
                              (text ? "'" + *text + "'" : std::to_string(n32 ? *n32 : *n64)));
            store(scaled);
            break;
        }
        case ftFloat:
            if (std::holds_alternative<std::string>(v))
                wrong("a number");
            if (n64)
                store(double(*n64));
            break;
        case ftDateTime:
            if (!std::holds_alternative<std::monostate>(v) && !std::holds_alternative<double>(v))
                wrong("a date and time (TDateTime)");
            break;
        case ftString:
        case ftWideString:
            if (const auto* text = std::get_if<std::string>(&v)) {
                if (StoredAsGiven(f, *text)) {
                    if (text->size() > std::size_t(f.Size()))
                        DatabaseError(TooLong(f, qsizetype(text->size())));
                    break;
                }
                if (stored.empty())
                    stored.assign(Values.begin(), Values.end());
                StoreString(f, std::get<std::string>(stored[i]));
            } else if (!std::holds_alternative<std::monostate>(v)) {
                wrong("a string");
            }
            break;
        default: wrong("a value of a known type");
        }
    }
    InternalAppend(stored.empty() ? Values : std::span<const TFieldValue>(stored));
    const int added = InternalAppendedIndex();
    if (FViewOn) {
        // Shown last until the next sort, wherever the storage put it.
        if (added != int(FShownAt.size())) {
            for (int& s : FView)
                s += s >= added;
            for (int& s : FSorted)
                s += s >= added;
        }
        FShownAt.insert(FShownAt.begin() + added, int(FView.size()));
        FView.push_back(added);
        if (!FSorted.empty())
            FSorted.push_back(added);
    }
    FRecordCount = FViewOn ? int(FView.size()) : InternalRecordCount();
    FActiveOverride = -1;
    FRecNo = FViewOn ? FRecordCount - 1 : added;
    FBof = FEof = false;
    DataEvent(deDataSetChange);
}

void TDataSet::StorageRecordsChanged(int First, int Last)
{
    const QScopedValueRollback changed(FChangedStorage, std::pair{First, Last});
    DataEvent(deRecordChange);
}

void TDataSet::DataEvent(TDataEvent Event)
{
    // While controls are disabled only activation gets through; the last
    // EnableControls sends one deDataSetChange in place of the rest.
    if (FDisableCount > 0 && Event != deActiveChange)
        return;
    TellEach(FDataSources, [Event](TDataSource* Source) { Source->DataEvent(Event); });
}

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource()
{
    MarkDestroying();
    SetDataSet(nullptr);
    for (TDataLink* link : std::vector<TDataLink*>(FLinks))
        link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* Value)
{
    if (Value == FDataSet)
        return;
    const QScopedValueRollback going(FDataSetGoing, FDataSet && (FDataSet->ComponentState() & csDestroying));
    if (FDataSet)
        std::erase(FDataSet->FDataSources, this);
    FDataSet = Value;
    if (FDataSet)
        FDataSet->FDataSources.push_back(this);
    DataEvent(deActiveChange);
}

void TDataSource::DataEvent(TDataEvent Event)
{
    TellEach(FLinks, [Event](TDataLink* Link) { Link->DataEvent(Event); });
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink()
{
    if (FDataSource)
        std::erase(FDataSource->FLinks, this);
}

void TDataLink::SetDataSource(TDataSource* Value)
{
    if (Value == FDataSource)
        return;
    if (FDataSource)
        std::erase(FDataSource->FLinks, this);
    FDataSource = Value;
    if (FDataSource)
        FDataSource->FLinks.push_back(this);
    DataEvent(deActiveChange);
}

bool TDataLink::Active() const
{
    const TDataSet* ds = DataSet();
    return ds && ds->Active();
}

bool TDataLink::DataGoing() const
{
    if (!FDataSource)
        return false;
    const TDataSet* ds = FDataSource->DataSet();
    return FDataSource->FDataSetGoing || (FDataSource->ComponentState() & csDestroying) ||
           (ds && (ds->ComponentState() & csDestroying));
}

int TDataLink::ActiveRecord() const
{
    const TDataSet* ds = DataSet();
    return ds && ds->Active() ? ds->ActiveIndex() - FFirstRecord : 0;
}

void TDataLink::SetActiveRecord(int Value)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    const long long index = (long long)FFirstRecord + Value;
    ds->FActiveOverride = index == ds->FRecNo || index < 0 || index > INT32_MAX ? -1 : int(index);
}

void TDataLink::SetBufferCount(int Value)
{
    if (std::max(1, Value) == FBufferCount)
        return;
    FBufferCount = std::max(1, Value);
    if (Active()) {
        FollowCursor();
        ClampWindow();
    }
}

int TDataLink::RecordCount() const
{
    if (!Active())
        return 0;
    return std::clamp(DataSet()->FRecordCount - FFirstRecord, 0, FBufferCount);
}

void TDataLink::ScrollTo(int Index)
{
    FFirstRecord = Index;
    ClampWindow();
}

void TDataLink::ClampWindow()
{
    const int count = Active() ? DataSet()->FRecordCount : 0;
    FFirstRecord = std::clamp(FFirstRecord, 0, std::max(0, count - FBufferCount));
}

void TDataLink::FollowCursor()
{
    const int current = DataSet()->FRecNo;
    if (current < FFirstRecord)
        FFirstRecord = current;
    else if (current >= FFirstRecord + FBufferCount)
        FFirstRecord = current - FBufferCount + 1;
    ClampWindow();
}

void TDataLink::DataEvent(TDataEvent Event)
{
    if (Event == deActiveChange) {
        FFirstRecord = 0;
        ActiveChanged();
        return;
    }
    if (!Active())
        return;
    FollowCursor();
    switch (Event) {
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(); break;
    case deRecordChange: RecordChanged(); break;
    case deLayoutChange: LayoutChanged(); break;
    case deActiveChange: break;
    }
}

} // namespace Vcl
