// Datasets, fields, data sources and data links: the data half of the
// library, independent of any window.
//
// A dataset has a cursor (the current record) and notifies the data
// sources attached to it, which pass the events on to their data links.
// A data link is how a control sees a dataset: it keeps a window of
// buffered records (a grid's visible rows) and an active record within it.
#pragma once

#include "Classes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace Vcl {

VCL_DECLARE_EXCEPTION(EDatabaseError, Exception);

// ftString holds single-byte (Latin-1) characters, ftWideString any
// Unicode text; both take and give text as UTF-8. ftInteger holds 32-bit
// integers, ftLargeint 64-bit ones. ftFMTBcd holds exact decimals of a
// fixed number of digits after the point, the field's scale (its Size, 0
// to 18): a value is a 64-bit integer, the decimal times 10^scale, so
// that 123.45 at scale 2 is 12345 (see DecimalToText).
enum TFieldType { ftUnknown, ftInteger, ftString, ftFloat, ftDateTime, ftWideString, ftLargeint, ftFMTBcd };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// dsEdit between a dataset's Edit and its Post or Cancel.
enum TDataSetState { dsInactive, dsBrowse, dsEdit };

enum TDataEvent { deActiveChange, deDataSetChange, deDataSetScroll, deRecordChange, deLayoutChange };

// An opaque identity of one record. Only the dataset that made it reads it;
// bookmarks are ordered as the dataset's storage orders its records, which
// a sort (TDataSet::SetSort) leaves as it was.
class TBookmark {
public:
    TBookmark() = default;
    explicit TBookmark(std::uint64_t Raw) : FRaw(Raw) {}

    bool IsNull() const { return FRaw == 0; }
    std::uint64_t Raw() const { return FRaw; }
    friend bool operator==(TBookmark, TBookmark) = default;

private:
    std::uint64_t FRaw = 0;
};

// Where a storage keeps one field's values when each sits at the same
// distance before its record's end and none is null: FromEnd, 0 when not so.
struct TFixedPlace {
    std::uint32_t FromEnd = 0;
    std::uint32_t Width = 0;
};

class TDataSet;
class TDataSource;
class TDataLink;

// Bookmarks of consecutive raw values: Length of them from First.
struct TBookmarkRun {
    std::uint64_t First;
    std::uint64_t Length;
};

// The most digits after the point a decimal field has: its values are
// 64-bit integers, which hold 18 digits whole.
constexpr int MaxDecimalScale = 18;

// The text of a decimal stored as Scaled at Scale digits after the point:
// every one of those digits, a minus sign when below zero, and a
// zero before the point ("-0.05", "12.30", "7" at scale 0).
std::string DecimalToText(std::int64_t Scaled, int Scale, char Separator = '.');
// The same for a 128-bit value, such as a sum of decimals.
std::string DecimalToText(__int128 Scaled, int Scale, char Separator = '.');
// Reads decimal text ("-12.3", "+0.05", "7", ".5", "5.") as its value at
// Scale digits after the point into Scaled; false, leaving Scaled as it
// was, for other text, more digits after the point than Scale (unless
// zeros) or a value past 64 bits. Separator is the point.
bool TextToDecimal(std::string_view Text, int Scale, std::int64_t& Scaled, char Separator = '.');
// 10 to the power of Scale (0 to 18).
std::int64_t PowerOfTen(int Scale);

// A field's stored bytes in one record; Data is null for a null value. A
// string field's are Latin-1, a wide string field's UTF-16LE, or Latin-1
// where Narrow says so (a byte a character, each below U+0100).
struct TFieldData {
    const char* Data = nullptr;
    std::uint32_t Size = 0;
    bool Narrow = false;

    // Whether a string value of Type is held a byte a character.
    bool SingleByte(TFieldType Type) const { return Type == ftString || Narrow; }

    // A present fixed-size value as the type it is stored as.
    template <class T> T As() const
    {
        T value;
        std::memcpy(&value, Data, sizeof value);
        return value;
    }
};

// One column of a dataset. Values are those of the dataset's active record:
// the current record, or the record a data link points its reads at.
class TField {
public:
    // ADisplayWidth, when above 0, is the width in characters the field's
    // text usually needs; else the type and size tell.
    TField(TDataSet* ADataSet, int AFieldNo, std::string AName, TFieldType AType, int ASize, int ADisplayWidth = 0);

    TDataSet* DataSet() const { return FDataSet; }
    const std::string& FieldName() const { return FFieldName; }
    int Index() const { return FIndex; }
    TFieldType DataType() const { return FDataType; }
    // A string's most characters; a decimal's scale.
    int Size() const { return FSize; }
    // The digits after the point of a decimal field, 0 for the other types.
    int Scale() const { return FDataType == ftFMTBcd ? FSize : 0; }
    // The width in characters the field's text usually needs.
    int DisplayWidth() const;
    TAlignment Alignment() const;

    bool IsNull() const;
    // Integers as they are; floats and decimals rounded to the nearest,
    // half away from zero. Raise EConvertError for a value out of range.
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    // A decimal as the double nearest its value.
    double AsFloat() const;
    std::string AsString() const;
    // AsString of the field's value D, read from any record; safe on any
    // thread.
    std::string AsString(const TFieldData& D) const;
    TDateTime AsDateTime() const;
    // Sets the value of the record being edited (TDataSet::Edit) from
    // Text: empty text is Null; an integer or a decimal in the user's
    // locale (its decimal separator, or a point), a date and time in ISO
    // 8601 or the user's short date (and time) format, a string as it is.
    // Raises EConvertError for text that is no value of the field's type,
    // EDatabaseError for a string that does not fit or a dataset that is
    // not being edited; the value is then as it was.
    void SetAsString(const std::string& Text);
    // The default text form: the text the value was read from where the
    // dataset keeps one (TDataSet::SourceText), else decimal integers,
    // strings as stored, dates in the user's short date format, doubles as
    // FloatToStr, decimals with every digit of their scale (DecimalToText,
    // the user's decimal separator), null as "".
    std::string DisplayText() const;
    // DisplayText of the field's value D, read from any record, whose
    // source text is Source; safe on any thread.
    std::string DisplayText(const TFieldData& D, std::optional<std::string_view> Source) const;

private:
    TFieldData Data() const;
    [[noreturn]] void ConvertError(const char* Target) const;
    // A present value of another type than ftFloat as a double.
    double ConvertedToFloat(TFieldData D) const;

    TDataSet* FDataSet;
    int FIndex;
    std::string FFieldName;
    TFieldType FDataType;
    int FSize;
    int FDisplayWidth;
};

// Describes one field to create when a dataset opens.
struct TFieldDef {
    std::string Name;
    TFieldType DataType;
    int Size;             // a string's most characters, a decimal's scale; 0 for the other types
    int DisplayWidth = 0; // the characters its text usually needs; 0: as the type and size say
};

// The fields a dataset made by a program is to have.
class TFieldDefs {
public:
    // Adds a field: a string needs a Size of 1 to 65,535 characters, a wide
    // string 1 to 1,073,741,823 (MaxLongWideStringWidth), a decimal its
    // scale (0 to 18 digits after the point), the other types none (0).
    // Raises EDatabaseError for an empty or repeated name, an unknown type
    // or a bad size.
    void Add(const std::string& Name, TFieldType DataType, int Size = 0);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const TFieldDef& Items(int Index) const { return FItems.at(std::size_t(Index)); }

private:
    std::vector<TFieldDef> FItems;
};

// A value of a new record: Null, an integer, a double (for float fields;
// for date-time fields a TDateTime), a string or a 64-bit integer.
using TFieldValue = std::variant<std::monostate, std::int32_t, double, std::string, std::int64_t>;
inline constexpr std::monostate Null{};

// Decides whether the dataset's active record is shown while a filter is on.
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

// Base of datasets: the cursor, bookmarks, fields and notifications.
// Storage is the subclass's, through the Internal operations.
//
// The records a dataset shows, and their order, may differ from its
// storage's: a sort orders them by a field, a filter leaves some out. Both
// are an index of storage positions kept beside the storage, so they work
// over every storage. Positions (RecNo, MoveBy, BookmarkIndex, FieldDataAt)
// count the records shown, in their shown order; bookmarks stay the
// storage's.
class TDataSet : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)

public:
    explicit TDataSet(TComponent* AOwner);
    ~TDataSet() override;

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    virtual void First();
    virtual void Next() { MoveBy(1); }
    virtual void Prior() { MoveBy(-1); }
    virtual void Last();
    // Moves up to Distance records (negative: back); returns how far it moved.
    int MoveBy(int Distance)
    {
        CheckActive();
        if (FRecordCount == 0) {
            FEof = FBof = true;
            return 0;
        }
        // Widen before adding: Distance may be anything an int holds.
        const long long target = (long long)FRecNo + Distance;
        FEof = target >= FRecordCount;
        FBof = target < 0;
        const int index = FEof ? FRecordCount - 1 : FBof ? 0 : int(target);
        const int moved = index - FRecNo;
        MoveTo(index);
        return moved;
    }
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    bool IsEmpty() const;
    int RecordCount() const;
    // The current record's number from 1, 0 when there is none.
    int RecNo() const;

    // The bookmark of the active record (null when the dataset is empty).
    virtual TBookmark Bookmark() const
    {
        CheckActive();
        const int index = ActiveIndex();
        return index >= 0 && index < FRecordCount ? BookmarkOfStorage(Stored(index)) : TBookmark();
    }
    void SetBookmark(TBookmark Value) { GotoBookmark(Value); }
    // The bookmark of the record at Index (from 0), without moving the
    // cursor; raises for a position with no record.
    TBookmark BookmarkAt(int Index) const
    {
        CheckActive();
        if (unsigned(Index) >= unsigned(FRecordCount))
            PositionError(Index);
        return BookmarkOfStorage(Stored(Index));
    }
    virtual void GotoBookmark(TBookmark Value)
    {
        CheckActive();
        int index;
        if (FDenseBookmarks && !FViewOn) [[likely]] {
            // A counted bookmark of a record shown in the storage's order is
            // its position; any other wraps past the records.
            const std::uint64_t storage = Value.Raw() - FBookmarkBase - 1;
            if (storage >= std::uint64_t(unsigned(FRecordCount)))
                BookmarkNotFound();
            index = int(storage);
        } else if (index = Shown(StorageOfBookmark(Value)); index < 0)
            BookmarkNotFound();
        FEof = FBof = false;
        MoveTo(index);
    }
    // Bookmarks order as their raw values do: a storage gives ascending
    // bookmarks to the records in their order.
    int CompareBookmarks(TBookmark A, TBookmark B) const { return A.Raw() < B.Raw() ? -1 : A.Raw() > B.Raw() ? 1 : 0; }
    bool BookmarkValid(TBookmark Value) const { return BookmarkIndex(Value) >= 0; }
    // The position (from 0) of the bookmarked record, or -1.
    int BookmarkIndex(TBookmark Value) const
    {
        return FActive && !Value.IsNull() ? Shown(StorageOfBookmark(Value)) : -1;
    }
    // The positions of Count bookmarks into Indexes, as BookmarkIndex gives them.
    void BookmarkIndexes(const TBookmark* Values, std::size_t Count, int* Indexes) const
    {
        if (!FActive) {
            std::fill(Indexes, Indexes + Count, -1);
            return;
        }
        InternalBookmarkIndexes(Values, Count, Indexes);
        ShowAll(Indexes, Count);
    }
    // BookmarkIndexes for the Count bookmarks of consecutive raw values from First.
    void BookmarkRunIndexes(std::uint64_t First, std::size_t Count, int* Indexes) const
    {
        if (!FActive) {
            std::fill(Indexes, Indexes + Count, -1);
            return;
        }
        InternalBookmarkRunIndexes(First, Count, Indexes);
        ShowAll(Indexes, Count);
    }

    // Whether the Count bookmarks of consecutive raw values from First are
    // those of as many consecutive records shown, the first at Index: so
    // while bookmarks count the records and no sort or filter is on, for
    // a run whose records are all still there.
    bool RunOfRecords(std::uint64_t First, std::size_t Count, int& Index) const
    {
        if (!FActive || !FDenseBookmarks || FViewOn)
            return false;
        const std::uint64_t storage = First - FBookmarkBase - 1;
        if (storage >= unsigned(FRecordCount) || Count > unsigned(FRecordCount) - storage)
            return false;
        Index = int(storage);
        return true;
    }

    // The bookmarks of every record shown, ascending, as runs, without
    // moving the cursor: as a walk from First to Eof would read them, in
    // one run while bookmarks count the records and nothing is filtered.
    // False, giving none, for a dataset whose class steps through its
    // records or makes its bookmarks in a way of its own (see
    // PlainSteppingClass), or whose bookmarks do not ascend with the
    // records: the caller then walks them. A storage that finds its
    // records without reading each gives them itself.
    virtual bool ShownBookmarkRuns(std::vector<TBookmarkRun>& Runs) const;

    int FieldCount() const { return int(FFields.size()); }
    TField* Fields(int Index) const { return FFields.at(std::size_t(Index)).get(); }
    // Field names compare without regard to case.
    TField* FindField(std::string_view FieldName) const;
    TField* FieldByName(std::string_view FieldName) const
    {
        // Loops ask for one field again and again: the last one found, by
        // its exact name (a copy kept here), comes before the general lookup.
        if (FLastField && SameBytes(FLastName, FieldName)) [[likely]]
            return FLastField;
        return FindFieldOrRaise(FieldName);
    }

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Deletes the current record; the cursor stays at its place, or moves
    // back onto the new last record.
    virtual void Delete();
    // Deletes the records at the positions Indexes (from 0, as shown, in
    // any order, repeats counted once) at once; the cost is one pass over
    // the records beside the storage's deletions. The cursor goes where a
    // Delete of each, from the last bookmark to the first, would leave it.
    // Raises for a position with no record, or a read-only dataset, before
    // deleting any. When the storage raises part way, the records it
    // deleted stay deleted (unless within DeleteAsOne) and are shown so.
    virtual void DeleteRecords(std::span<const int> Indexes);
    // Runs Work, which deletes records, as one change of the storage: a
    // storage that can (a database in a transaction) keeps all of the
    // deletions or, when Work raises, none. Either way the exception
    // travels on.
    void DeleteAsOne(const std::function<void()>& Work);
    // Adds a record at the end with one value per field, in field order,
    // and makes it current. Strings are UTF-8; a string field keeps
    // Latin-1 characters. Integers of either width are taken for the
    // integer fields whose range holds them and for float fields; a
    // decimal field takes an integer or decimal text (TextToDecimal) of at
    // most its scale's digits after the point. Any other
    // value of another type than its field's, a string of more characters
    // than its field holds or with one it cannot hold, a wrong number of
    // values or a closed or read-only dataset raise EDatabaseError and add
    // nothing.
    void AppendRecord(std::initializer_list<TFieldValue> Values) { AppendValues({Values.begin(), Values.size()}); }
    void AppendRecord(const std::vector<TFieldValue>& Values) { AppendValues(Values); }
    virtual bool CanModify() const { return FActive; }
    // What a storage that finds its records without reading each (a
    // database's table read in windows) does itself; the others answer
    // nullopt or false, and their records are walked, deleted by position
    // and filtered through OnFilterRecord. DeleteBookmarkRuns
    // deletes the records of the bookmarks in Runs (ascending) as one
    // change of the storage, all or none. FilterByText shows only the
    // records where a value of one of the fields Fields contains Text (all
    // of them for an empty Text), the cursor on the first; ShownAmong then
    // gives the bookmarks of Runs whose records it shows.
    virtual std::vector<TBookmarkRun> ShownAmong(std::span<const TBookmarkRun> Runs) const
    {
        return {Runs.begin(), Runs.end()};
    }
    virtual bool DeleteBookmarkRuns(std::span<const TBookmarkRun> Runs)
    {
        (void)Runs;
        return false;
    }
    virtual bool FilterByText(const std::string& Text, std::span<const int> Fields)
    {
        (void)Text;
        (void)Fields;
        return false;
    }

    // Editing the current record: Edit starts it, the fields' SetAsString
    // change its values (which its fields then read), Post writes them to
    // the storage and Cancel drops them. A Post the storage refuses
    // raises and leaves the record being edited, as it was in the
    // storage. Closing the dataset, deleting or adding records and changes
    // of the storage's records cancel the edit.
    TDataSetState State() const { return FActive ? FEditing ? dsEdit : dsBrowse : dsInactive; }
    // Whether the records' values can be changed; here when CanModify says so.
    virtual bool CanEdit() const { return CanModify(); }
    // Raises EDatabaseError on a closed or empty dataset or one whose
    // values cannot be changed; does nothing while editing.
    void Edit();
    // Raises EDatabaseError when not editing; with no value changed it
    // ends the edit without writing.
    void Post();
    void Cancel();

    TFieldDefs& FieldDefs() { return FFieldDefs; }

    // Orders the records by the values of field FieldIndex, ascending or
    // descending; -1 returns to the storage's order. The sort is stable:
    // records of equal values keep the storage's order either way. Null
    // comes first ascending, text compares as the user's locale collates
    // it. The current record stays current (a storage that sorts itself,
    // see InternalSort, puts the cursor on the first). Records added later go to the
    // end, and values changed later keep their place, until the next sort.
    // Raises for a field that does not exist.
    // Order, when given, is SortOrder(FieldIndex, Descending) for the
    // storage as it is, used in place of the sort's own work.
    void SetSort(int FieldIndex, bool Descending = false, std::vector<int> Order = {});
    // The storage's positions in the order SetSort(FieldIndex, Descending)
    // shows them, worked out without changing the dataset: another thread
    // may call it while this one reads and changes nothing (see
    // ConcurrentReads).
    std::vector<int> SortOrder(int FieldIndex, bool Descending) const;
    int SortField() const { return FSortField; }
    bool SortDescending() const { return FSortDescending; }
    // While Filtered is on (and OnFilterRecord is set), only the records
    // OnFilterRecord accepts are shown; it reads the record to decide from
    // the fields. Setting either evaluates the filter again; so does
    // Refilter, for a handler whose answers changed. The current record
    // stays current when it is still shown, else the first becomes
    // current. A record the filter newly leaves out counts as deleted for
    // the holders of bookmarks (DeleteGeneration), so that a selection
    // drops it.
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool Value);
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    void SetOnFilterRecord(TFilterRecordEvent Value);
    void Refilter();
    // A filter's answers, one flag a storage record, and the records they
    // show in the storage's order with each storage record's place among
    // them (-1: left out), made from Accepted by FilterAnswers on any thread.
    struct TFilterAnswers {
        std::vector<char> Accepted;
        std::vector<int> View, ShownAt;
    };
    static TFilterAnswers FilterAnswers(std::vector<char> Accepted);
    // SetOnFilterRecord(Filter) and SetFiltered(true) in one, with Answers
    // for the storage as it is taken as Filter's in place of asking it for
    // each record: they may have been found on other threads. The records
    // shown, the cursor and the events are those the two calls give.
    void SetFilterAnswers(TFilterRecordEvent Filter, TFilterAnswers Answers);
    // Whether other threads may read the storage's records (StorageFieldData,
    // StorageSourceText, SortOrder) while this one reads and changes
    // nothing; not here.
    virtual bool ConcurrentReads() const { return false; }
    // The storage's position of the record shown at Index (from 0), and
    // the shown position of the storage's record at Storage, -1 when the
    // filter leaves it out; both raise for a position with no record.
    int StorageIndex(int Index) const
    {
        CheckActive();
        if (unsigned(Index) >= unsigned(FRecordCount))
            PositionError(Index);
        return Stored(Index);
    }
    int IndexOfStorage(int Storage) const;
    // Records in the storage, shown or not.
    int StorageRecordCount() const;
    // The bookmark of the storage's record at Storage, shown or not.
    TBookmark StorageBookmark(int Storage) const;
    // The stored value and the source text of field FieldIndex in the
    // storage's record at Storage, shown or not, as FieldDataAt and
    // SourceTextAt give them.
    TFieldData StorageFieldData(int Storage, int FieldIndex) const;
    std::optional<std::string_view> StorageSourceText(int Storage, int FieldIndex) const;
    // The same without their checks, for a pass over the records that made
    // them once: Storage below StorageRecordCount, FieldIndex below FieldCount.
    TFieldData StoredFieldData(int Storage, int FieldIndex) const
    {
        if (unsigned(FieldIndex) < FFixedCount)
            if (const TFixedPlace place = FFixedPlaces[FieldIndex]; place.FromEnd)
                return {FFixedBytes + FFixedEnds[Storage] - place.FromEnd, place.Width};
        return InternalFieldData(Storage, FieldIndex);
    }
    std::optional<std::string_view> StoredSourceText(int Storage, int FieldIndex) const
    {
        return FSourceTexts ? InternalSourceText(Storage, FieldIndex) : std::nullopt;
    }

    // Grows with every deletion: holders of bookmarks check it to drop stale ones.
    std::uint64_t DeleteGeneration() const { return FDeleteGeneration; }
    // While a change of values is told (deRecordChange): the first and the
    // last storage position of the records whose values changed; {-1, -1}
    // when it may concern any record.
    std::pair<int, int> ChangedStorage() const { return FChangedStorage; }
    // While RecordsChanged tells the controls (deDataSetChange): records
    // only came, went or moved, those that stayed keeping their values.
    bool RecordsOnlyMoved() const { return FRecordsOnlyMoved; }

    // Index (from 0) of the record that field reads and Bookmark refer to.
    int ActiveIndex() const { return FActiveOverride >= 0 ? FActiveOverride : FRecNo; }
    TFieldData FieldData(int FieldIndex) const
    {
        const int index = ActiveIndex();
        if (!FActive || unsigned(index) >= unsigned(FRecordCount)) [[unlikely]]
            return {};
        const int storage = Stored(index);
        if (FEditing && storage == FEditStorage && FEdits[std::size_t(FieldIndex)].Changed) [[unlikely]]
            return EditedData(FieldIndex);
        if (unsigned(FieldIndex) < FFixedCount) [[likely]]
            if (const TFixedPlace place = FFixedPlaces[FieldIndex]; place.FromEnd) [[likely]] {
                const char* value = FFixedBytes + FFixedEnds[storage] - place.FromEnd;
                // Walks mostly go forward through the storage: the records
                // some way on are asked into the cache as this one is read
                // (a hint, which never faults, so past the end too).
                __builtin_prefetch(reinterpret_cast<const void*>(std::uintptr_t(value) + ReadAhead));
                return {value, place.Width};
            }
        return InternalFieldData(storage, FieldIndex);
    }
    // The stored value of field FieldIndex in the record at Index (both from
    // 0), without moving the cursor; it stays valid until the field is read
    // again. Raises for a position with no record or field.
    TFieldData FieldDataAt(int Index, int FieldIndex) const
    {
        CheckActive();
        if (unsigned(Index) >= unsigned(FRecordCount))
            PositionError(Index);
        if (unsigned(FieldIndex) >= FFields.size())
            FieldIndexError(FieldIndex);
        return InternalFieldData(Stored(Index), FieldIndex);
    }
    // The text a value of the active record, or of the record at Index, was
    // read from, where the storage keeps one: it does where the value's own
    // text would differ from what its source held ("57744.40" of a number
    // 57744.4, "NA" of a Null). Empty when it keeps none. The view stays
    // valid until the storage changes.
    std::optional<std::string_view> SourceText(int FieldIndex) const
    {
        const int index = ActiveIndex();
        if (FEditing && index >= 0 && index < FRecordCount && Stored(index) == FEditStorage &&
            FEdits[std::size_t(FieldIndex)].Changed)
            return std::nullopt;
        return FSourceTexts && FActive && index >= 0 && index < FRecordCount
                   ? InternalSourceText(Stored(index), FieldIndex)
                   : std::nullopt;
    }
    std::optional<std::string_view> SourceTextAt(int Index, int FieldIndex) const
    {
        CheckActive();
        if (unsigned(Index) >= unsigned(FRecordCount))
            PositionError(Index);
        if (unsigned(FieldIndex) >= FFields.size())
            FieldIndexError(FieldIndex);
        return FSourceTexts ? InternalSourceText(Stored(Index), FieldIndex) : std::nullopt;
    }

    void Loaded() override;

protected:
    // Storage operations of the subclass.
    virtual std::vector<TFieldDef> InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual int InternalRecordCount() const = 0;
    virtual TBookmark InternalBookmark(int Index) const = 0;
    virtual int InternalBookmarkIndex(TBookmark Value) const = 0;
    // InternalBookmarkIndex for many; a storage may do it in one loop of its own.
    virtual void InternalBookmarkIndexes(const TBookmark* Values, std::size_t Count, int* Indexes) const
    {
        for (std::size_t i = 0; i < Count; ++i)
            Indexes[i] = Values[i].IsNull() ? -1 : InternalBookmarkIndex(Values[i]);
    }
    // InternalBookmarkIndexes for a run of raw values; a storage whose
    // bookmarks count its records may answer without a lookup each.
    virtual void InternalBookmarkRunIndexes(std::uint64_t First, std::size_t Count, int* Indexes) const;
    // How many of the storage's records from Storage on, at most Limit (1
    // or more), have bookmarks of consecutive raw values; here asked of
    // InternalBookmark a record at a time.
    virtual int InternalBookmarkRunLength(int Storage, int Limit) const;
    // The class whose stepping (First, Next, Bookmark, GotoBookmark) is
    // TDataSet's own: for a dataset of exactly that class ShownBookmarkRuns
    // gives the bookmarks without stepping. A subclass inherits its base's
    // answer, which is not its own class, so that the stepping it may
    // override is still walked.
    virtual const std::type_info& PlainSteppingClass() const { return typeid(TDataSet); }
    virtual void InternalDelete(int Index) = 0;
    // Deletes the storage's records at Storage, ascending and distinct.
    // Here InternalDelete deletes them one at a time, from the last, so that
    // the positions of those before stay as they were; a storage that can
    // deletes them in one pass.
    virtual void InternalDeleteRecords(std::span<const int> Storage)
    {
        for (auto at = Storage.rbegin(); at != Storage.rend(); ++at)
            InternalDelete(*at);
    }
    // Adds a record whose values were checked against the fields, its
    // strings in the form their fields store.
    virtual void InternalAppend(std::span<const TFieldValue> Values) = 0;
    // The storage's position of the record InternalAppend added: here the
    // last. A storage that orders its records itself (a sorting model) may
    // put it among the others, which keep their order.
    virtual int InternalAppendedIndex() const { return InternalRecordCount() - 1; }
    virtual TFieldData InternalFieldData(int Index, int FieldIndex) const = 0;
    // The source text of the storage's record at Index (see SourceText);
    // asked only while SetSourceTexts says there are some.
    virtual std::optional<std::string_view> InternalSourceText(int Index, int FieldIndex) const
    {
        (void)Index;
        (void)FieldIndex;
        return std::nullopt;
    }
    // Writes the values Post was given to the storage's record at Index:
    // Values holds one per field, those left unchanged empty; they are of
    // their field's type in the form InternalAppend takes them. Raises when
    // the storage refuses, leaving the record as it was. Here: raises, as
    // a storage that cannot change its records does.
    virtual void InternalPost(int Index, std::span<const std::optional<TFieldValue>> Values);
    // Says whether the storage keeps source texts.
    void SetSourceTexts(bool Kept) { FSourceTexts = Kept; }
    // Orders the storage itself by field FieldIndex (-1: its own order),
    // for SetSort, which then puts the cursor on the first record; false,
    // here, has the dataset keep an index of the sort over the storage.
    virtual bool InternalSort(int FieldIndex, bool Descending)
    {
        (void)FieldIndex;
        (void)Descending;
        return false;
    }
    // DeleteAsOne's start and end; Keep is false when its work raised, and
    // a storage that can then takes back the deletions made since the
    // start. Here: nothing, so what was deleted stays deleted.
    virtual void InternalBeginDeletes() {}
    virtual void InternalEndDeletes(bool Keep) { (void)Keep; }

    void CheckActive() const
    {
        if (!FActive)
            NotActiveError();
    }
    [[noreturn]] void DatabaseError(const std::string& Message) const;
    void DataEvent(TDataEvent Event);
    // Tells that the values of the storage's records First to Last changed.
    void StorageRecordsChanged(int First, int Last);
    // The storage's records changed behind the dataset's back (rows of a
    // model came, went or were reordered): recounts them, sorts and filters
    // them again, puts the cursor on the storage's record now at Current
    // (the nearest shown one) and tells the controls. Removed grows the delete generation, so that holders of
    // bookmarks drop those of records gone.
    void RecordsChanged(int Current, bool Removed);
    // Gives the field at Index the definition Def in place (a pointer to it
    // stays valid), for a storage that learns its fields' types from values
    // only once they come; tells the controls the layout changed.
    void RetypeField(int Index, const TFieldDef& Def);
    // Says whether, until said otherwise, the bookmark of the storage's
    // record at Index is Base + Index + 1; while it is, the dataset makes
    // and reads bookmarks without asking the storage.
    void SetDenseBookmarks(bool Dense, std::uint64_t Base = 0)
    {
        FDenseBookmarks = Dense;
        FBookmarkBase = Base;
    }
    // Says where the storage keeps the values of fixed size that are never
    // null, so that reading one of them asks it nothing: field f's value in
    // the storage's record at s is Places[f].Width bytes at Bytes + Ends[s]
    // - Places[f].FromEnd, for each f of Places whose FromEnd is not 0. The
    // storage says it again whenever any of them moves; no Places (as at
    // first) asks the storage for every value.
    void SetFixedPlaces(const char* Bytes, const std::uint32_t* Ends, std::span<const TFixedPlace> Places)
    {
        FFixedBytes = Bytes;
        FFixedEnds = Ends;
        FFixedPlaces = Places.data();
        FFixedCount = unsigned(Places.size());
    }
    // Sets the cursor to Index and tells the controls.
    void MoveTo(int Index)
    {
        FActiveOverride = -1;
        FRecNo = Index;
        if (FDisableCount == 0) [[unlikely]]
            DataEvent(deDataSetScroll);
    }

private:
    friend class TDataSource;
    friend class TDataLink;

    // Whether A and B hold the same bytes: for up to 16 bytes, two
    // overlapping words of each equal, without a call; longer ones are
    // compared by memcmp.
    static bool SameBytes(std::string_view A, std::string_view B)
    {
        const std::size_t n = A.size();
        if (n != B.size())
            return false;
        const auto same = [&]<class T>(T) {
            T a0, a1, b0, b1;
            std::memcpy(&a0, A.data(), sizeof(T));
            std::memcpy(&a1, A.data() + n - sizeof(T), sizeof(T));
            std::memcpy(&b0, B.data(), sizeof(T));
            std::memcpy(&b1, B.data() + n - sizeof(T), sizeof(T));
            return ((a0 ^ b0) | (a1 ^ b1)) == 0;
        };
        if (n > 16)
            return std::memcmp(A.data(), B.data(), n) == 0;
        if (n >= 8)
            return same(std::uint64_t());
        if (n >= 4)
            return same(std::uint32_t());
        for (std::size_t i = 0; i < n; ++i)
            if (A[i] != B[i])
                return false;
        return true;
    }
    // How far past a fixed-size value read its storage's bytes are asked
    // into the cache: about 40 records of a few short fields.
    static constexpr std::uintptr_t ReadAhead = 2048;
    // The storage's position of the shown record at Index, and the shown
    // position of the storage's at Storage (-1 stays -1).
    int Stored(int Index) const { return FViewOn ? FView[std::size_t(Index)] : Index; }
    int Shown(int Storage) const { return !FViewOn || Storage < 0 ? Storage : FShownAt[std::size_t(Storage)]; }
    void ShowAll(int* Indexes, std::size_t Count) const
    {
        if (FViewOn)
            for (std::size_t i = 0; i < Count; ++i)
                Indexes[i] = Shown(Indexes[i]);
    }
    TBookmark BookmarkOfStorage(int Storage) const
    {
        return FDenseBookmarks ? TBookmark(FBookmarkBase + unsigned(Storage) + 1) : InternalBookmark(Storage);
    }
    // The storage's position of the bookmarked record, or -1.
    int StorageOfBookmark(TBookmark Value) const
    {
        if (!FDenseBookmarks)
            return InternalBookmarkIndex(Value);
        // A null bookmark, or one of other contents, wraps past every record.
        const std::uint64_t storage = Value.Raw() - FBookmarkBase - 1;
        return storage < (FViewOn ? FShownAt.size() : std::size_t(FRecordCount)) ? int(storage) : -1;
    }
    // Builds the index of the records shown from the sort and the filter,
    // keeping the storage's record at Current current (-1: the first);
    // tells the controls when Notify is set. Asked for again while it reads
    // the records (by a filter handler, or a storage that changes as it is
    // read), it builds the index again once the pass is over.
    void ApplyView(int Current, bool Notify);
    // The storage's positions of its Count records in the sort's order.
    std::vector<int> SortedRecords(int Count, int FieldIndex, bool Descending) const;
    [[noreturn]] void NotActiveError() const;
    // The edited value of field FieldIndex, in the form the storage keeps it.
    TFieldData EditedData(int FieldIndex) const;
    // Ends an edit without writing it, telling the controls when Notify is set.
    void DropEdit(bool Notify);
    void AppendValues(std::span<const TFieldValue> Values);
    // Turns Text into what a string field stores (Latin-1 characters, or
    // UTF-16LE for a wide string); raises when it does not fit.
    void StoreString(const TField& Field, std::string& Text) const;
    [[noreturn]] void BookmarkNotFound() const;
    [[noreturn]] void PositionError(int Index) const;
    [[noreturn]] void FieldIndexError(int Index) const;
    // FieldByName past its last answer; cold, as ItemOfOtherBlock is.
    [[gnu::cold]] TField* FindFieldOrRaise(std::string_view FieldName) const;

    bool FActive = false;
    bool FStreamedActive = false;
    int FRecNo = -1;      // current record, -1 when there is none
    int FRecordCount = 0; // the storage's, kept while open
    bool FEof = true;
    bool FBof = true;
    int FActiveOverride = -1;
    int FDisableCount = 0;
    std::uint64_t FDeleteGeneration = 0;
    std::pair<int, int> FChangedStorage{-1, -1};
    bool FRecordsOnlyMoved = false;
    std::vector<std::unique_ptr<TField>> FFields;
    TFieldDefs FFieldDefs;
    // The field FindField found last and its name, which FieldByName
    // compares first; a short name sits in the string itself, so that the
    // comparison reads no other memory.
    mutable TField* FLastField = nullptr;
    mutable std::string FLastName;
    std::vector<TDataSource*> FDataSources;
    bool FDenseBookmarks = false;
    std::uint64_t FBookmarkBase = 0;
    bool FSourceTexts = false;
    const char* FFixedBytes = nullptr;
    const std::uint32_t* FFixedEnds = nullptr;
    const TFixedPlace* FFixedPlaces = nullptr;
    unsigned FFixedCount = 0;

    int FSortField = -1;
    bool FSortDescending = false;
    bool FStorageSorts = false; // the storage orders itself by the sort (InternalSort)
    // The storage's positions in the sort's order, kept while the storage
    // and the sort stay as they are, so that a new filter does not sort
    // again; empty when not made.
    std::vector<int> FSorted;
    bool FFiltered = false;
    TFilterRecordEvent FOnFilterRecord;
    // While a sort or a filter is on, FView lists the storage's positions
    // of the records shown, in order, and FShownAt the shown position of
    // each storage record (-1: left out).
    bool FViewOn = false;
    std::vector<int> FView;
    std::vector<int> FShownAt;
    TFilterAnswers FFilterAnswers; // the filter's answers, while SetFilterAnswers installs it
    bool FApplyingView = false;    // ApplyView is reading the records
    bool FViewAgain = false;       // asked for again meanwhile

    friend class TField;
    // The values being edited, by field, while FEditing.
    struct TEditedValue {
        bool Changed = false;
        TFieldValue Value;
        char Fixed[8] = {}; // a fixed-size value as the storage keeps it
    };
    bool FEditing = false;
    int FEditStorage = -1; // the storage's position of the record edited
    std::vector<TEditedValue> FEdits;
};

inline TFieldData TField::Data() const
{
    return FDataSet->FieldData(FIndex);
}

inline double TField::AsFloat() const
{
    const TFieldData d = Data();
    if (!d.Data) [[unlikely]]
        return 0;
    if (FDataType != ftFloat) [[unlikely]]
        return ConvertedToFloat(d);
    // A float field's value as it stands, read where it is stored.
    double value;
    std::memcpy(&value, d.Data, sizeof value);
    return value;
}

class TDataSource : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)

public:
    Q_INVOKABLE explicit TDataSource(TComponent* AOwner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* Value);

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent Event);

    TDataSet* FDataSet = nullptr;
    std::vector<TDataLink*> FLinks;
    bool FDataSetGoing = false; // telling the links that the dataset is being destroyed
};

// A control's view of a dataset through a data source. The window of
// BufferCount records starts at FirstRecord; ActiveRecord indexes it.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* Value);
    TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
    bool Active() const;
    // Whether the data source or its dataset is being destroyed: what the
    // link hears meanwhile is their going, which nobody is to act on.
    bool DataGoing() const;

    // Which buffered record field reads and Bookmark refer to. Writing it
    // repoints them without moving the dataset's cursor.
    int ActiveRecord() const;
    void SetActiveRecord(int Value);
    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int Value);
    // Records in the window: at most BufferCount.
    int RecordCount() const;
    // Dataset position (from 0) of the window's first record.
    int FirstRecord() const { return FFirstRecord; }
    // Moves the window to start at Index, keeping the current record.
    void ScrollTo(int Index);

protected:
    // What the link hears from its dataset; the window already follows the
    // cursor when these run. While the dataset's controls are disabled only
    // ActiveChanged arrives, and the matching last EnableControls sends one
    // DataSetChanged in place of everything held back.
    virtual void ActiveChanged() {}   // opened, closed, or another data source or dataset
    virtual void DataSetChanged() {}  // records came or went, or controls were enabled again
    virtual void DataSetScrolled() {} // the cursor moved
    virtual void RecordChanged() {}   // the current record's values changed
    virtual void LayoutChanged() {}   // the fields changed

private:
    friend class TDataSource;
    void DataEvent(TDataEvent Event);
    // Moves the window as little as needed to show the current record.
    void FollowCursor();
    void ClampWindow();

    TDataSource* FDataSource = nullptr;
    int FBufferCount = 1;
    int FFirstRecord = 0;
};

// Restores a data link's active record when it leaves scope.
class TActiveRecordGuard {
public:
    explicit TActiveRecordGuard(TDataLink& ALink) : FLink(ALink), FSaved(ALink.ActiveRecord()) {}
    ~TActiveRecordGuard() { FLink.SetActiveRecord(FSaved); }
    TActiveRecordGuard(const TActiveRecordGuard&) = delete;
    TActiveRecordGuard& operator=(const TActiveRecordGuard&) = delete;

private:
    TDataLink& FLink;
    int FSaved;
};

struct TEnableControls {
    TDataSet* DataSet;
    void operator()() const { DataSet->EnableControls(); }
};

// Keeps a dataset's controls disabled while it is in scope. Enabling them
// again refreshes the controls, which may raise: as with TFinally, that
// exception travels on unless another one is already on its way.
class TDisableControlsGuard : private TFinally<TEnableControls> {
public:
    explicit TDisableControlsGuard(TDataSet& ADataSet) : TFinally(Disable(ADataSet)) {}

private:
    static TEnableControls Disable(TDataSet& ADataSet)
    {
        ADataSet.DisableControls();
        return {&ADataSet};
    }
};

} // namespace Vcl
