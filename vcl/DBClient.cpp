/*
 * Implements an in-memory dataset over a decoded data packet, and the per-field store of the texts
 * its values were read from. Contents arrive as a Data string that InternalOpen decodes, as a
 * packet through SetPacket, or as an empty packet from CreateDataSet, and each passes through
 * Install, which resets the live-record state and starts a new generation. Records are named by
 * their packet number. Until the first deletion, a storage index equals the packet number; after
 * it, FLive maps storage indexes to packet numbers in ascending order. Appends and posts can move
 * the packet's bytes, so each is followed by NoteFixedPlaces.
 */
#include "DBClient.h"

#include <algorithm>
#include <numeric>
#include <type_traits>

namespace Vcl {

VCL_REGISTER_CLASS(TClientDataSet);

// A new record's values are handed to the packet as its cells.
static_assert(std::is_same_v<TFieldValue, TPacketCell>);
VCL_REGISTER_CLASS(TDataSource);

TClientDataSet::TClientDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TClientDataSet::~TClientDataSet()
{
    MarkDestroying();
    if (Active())
        Close();
}

std::string TClientDataSet::Data() const
{
    if (!FPacket)
        return FData;
    // After a deletion only the numbers in FLive are encoded, so deleted records drop out of the
    // value.
    return DataValueFromPacket(FPacket->Encode(FSparse ? FLive : AllRecords()));
}

std::vector<std::uint32_t> TClientDataSet::AllRecords() const
{
    // For a packet of 3 records this gives {0, 1, 2}.
    std::vector<std::uint32_t> all(FPacket->RecordCount());
    std::iota(all.begin(), all.end(), 0u);
    return all;
}

int TClientDataSet::InternalRecordCount() const
{
    // Without a packet (closed and never decoded) there are 0 records.
    return FSparse ? int(FLive.size()) : FPacket ? int(FPacket->RecordCount()) : 0;
}

void TClientDataSet::SetData(std::string Value)
{
    // A closed dataset only keeps the value; InternalOpen decodes it, and the new generation makes
    // earlier bookmarks fail.
    if (!Active()) {
        FData = std::move(Value);
        FPacket.reset();
        FSparse = false;
        FLive.clear();
        ++FGeneration;
        return;
    }
    // Only a good packet replaces the records: decode before closing.
    TDataPacket packet = TDataPacket::Decode(PacketFromDataValue(Value));
    // Decode throws before Close, so a bad value leaves the dataset open on its old records.
    Close();
    FData.clear();
    Install(std::move(packet));
    Open();
}

void TSourceTexts::Add(std::size_t Field, std::uint32_t Record, std::string_view Text)
{
    // Columns grow on demand, so fields without texts get empty columns.
    if (FColumns.size() <= Field)
        FColumns.resize(Field + 1);
    TColumn& f = FColumns[Field];
    // Find and Remove binary-search Records, so each field's records must come in ascending order.
    // Ends are cumulative: adding "ab" then "cde" gives Text "abcde" and Ends {2, 5}.
    f.Records.push_back(Record);
    f.Text.append(Text);
    f.Ends.push_back(std::uint32_t(f.Text.size()));
}

void TSourceTexts::Append(const TSourceTexts& More, std::uint32_t First)
{
    for (std::size_t c = 0; c < More.FColumns.size(); ++c) {
        const TColumn& f = More.FColumns[c];
        for (std::size_t i = 0; i < f.Records.size(); ++i) {
            const std::uint32_t begin = i ? f.Ends[i - 1] : 0;
            // AppendRecords passes the old record count as First, so shifted numbers follow the
            // held ones and each column stays ascending.
            Add(c, First + f.Records[i], std::string_view(f.Text).substr(begin, f.Ends[i] - begin));
        }
    }
}

std::optional<std::string_view> TSourceTexts::Find(std::size_t Field, std::uint32_t Record) const
{
    if (Field >= FColumns.size())
        return std::nullopt;
    const TColumn& f = FColumns[Field];
    const auto it = std::lower_bound(f.Records.begin(), f.Records.end(), Record);
    if (it == f.Records.end() || *it != Record)
        return std::nullopt;
    const std::size_t i = std::size_t(it - f.Records.begin());
    const std::uint32_t begin = i ? f.Ends[i - 1] : 0;
    // With Ends {2, 5} and i = 1, the text runs from 2 for 3 bytes: "cde".
    return std::string_view(f.Text).substr(begin, f.Ends[i] - begin);
}

void TSourceTexts::Remove(std::size_t Field, std::uint32_t Record)
{
    if (Field >= FColumns.size())
        return;
    TColumn& f = FColumns[Field];
    const auto it = std::lower_bound(f.Records.begin(), f.Records.end(), Record);
    if (it == f.Records.end() || *it != Record)
        return;
    const std::size_t i = std::size_t(it - f.Records.begin());
    const std::uint32_t begin = i ? f.Ends[i - 1] : 0;
    const std::uint32_t length = f.Ends[i] - begin;
    f.Text.erase(begin, length);
    f.Records.erase(it);
    f.Ends.erase(f.Ends.begin() + std::ptrdiff_t(i));
    // Later texts move back by the removed length: removing "ab" from {2, 5} leaves Text "cde" and
    // Ends {3}.
    for (std::size_t k = i; k < f.Ends.size(); ++k)
        f.Ends[k] -= length;
}

void TClientDataSet::SetPacket(TDataPacket Packet, TSourceTexts Texts)
{
    // A closed dataset gets the packet but stays closed.
    const bool reopen = Active();
    Close();
    FData.clear();
    Install(std::move(Packet));
    // Set after Install, which clears the texts.
    FSourceTexts = std::move(Texts);
    SetSourceTexts(!FSourceTexts.Empty());
    if (reopen)
        Open();
}

QByteArray TClientDataSet::QData() const
{
    const std::string data = Data();
    return QByteArray(data.data(), qsizetype(data.size()));
}

void TClientDataSet::SetQData(const QByteArray& Value)
{
    SetData(Value.toStdString());
}

void TClientDataSet::Install(TDataPacket Packet)
{
    FSourceTexts = {};
    SetSourceTexts(false);
    FSparse = false;
    FLive.clear();
    // Dense mode needs no list, so its memory is released.
    FLive.shrink_to_fit();
    FPacket = std::move(Packet);
    ++FGeneration;
    FChangeCount = 0;
    // Marks dense bookmarks under the new generation and announces the new packet's fixed places.
    NoteSparse();
}

void TClientDataSet::AppendRecords(TPacketBuilder& Records, const TSourceTexts& Texts)
{
    CheckActive();
    // RecNo is one-based. The cursor's storage index is taken before records are added and handed
    // to RecordsChanged; it is 0 when there is no current record.
    const int current = RecNo() > 0 ? StorageIndex(RecNo() - 1) : 0;
    const auto first = std::uint32_t(FPacket->RecordCount());
    Records.AppendTo(*FPacket);
    // Only sparse mode must list the new records as live; in dense mode the count follows the
    // packet.
    if (FSparse)
        for (std::uint32_t r = first; r < FPacket->RecordCount(); ++r)
            FLive.push_back(r);
    FSourceTexts.Append(Texts, first);
    SetSourceTexts(!FSourceTexts.Empty());
    // Appending can move the packet's bytes.
    NoteFixedPlaces();
    RecordsChanged(current, false);
}

std::vector<TFieldDef> TClientDataSet::InternalOpen()
{
    if (!FPacket) {
        // Nothing to open: no packet was set and no Data value is held.
        if (FData.empty())
            DatabaseError("Missing data provider or data packet");
        Install(TDataPacket::Decode(PacketFromDataValue(FData)));
        // Data re-encodes from the packet from now on, so the raw value is freed.
        FData.clear();
        FData.shrink_to_fit();
    }
    // Runs on every open, since a reopened dataset keeps its packet and deletion state.
    NoteSparse();
    std::vector<TFieldDef> defs;
    for (const TPacketField& f : FPacket->Fields()) {
        switch (f.FieldType) {
        // 8-byte integers become ftLargeint; the others become ftInteger.
        case pftInteger: defs.push_back({f.Name, f.FieldSize == 8 ? ftLargeint : ftInteger, 0}); break;
        case pftDecimal: defs.push_back({f.Name, ftFMTBcd, f.Scale}); break;
        case pftDouble: defs.push_back({f.Name, ftFloat, 0}); break;
        case pftDateTime: defs.push_back({f.Name, ftDateTime, 0}); break;
        default: {
            // A string without a WIDTH property is as wide as its prefix allows.
            const int width = int(f.Width ? f.Width : MaxStringWidth(f.FieldType, f.FieldSize));
            defs.push_back({f.Name, f.FieldType == pftVarWideString ? ftWideString : ftString, width});
            break;
        }
        }
        // Widths apply by position: with {10}, only the first field gets one.
        if (defs.size() <= FDisplayWidths.size())
            defs.back().DisplayWidth = FDisplayWidths[defs.size() - 1];
    }
    return defs;
}

void TClientDataSet::InternalClose()
{
    // The records stay as they are, so that bookmarks taken before closing
    // name the same records after reopening.
}

TBookmark TClientDataSet::InternalBookmark(int Index) const
{
    // The high word is the generation and the low word is the packet number plus one. Record 0
    // under generation 2 gives 0x200000001, so a low word of 0 never names a record.
    return TBookmark(std::uint64_t(FGeneration) << 32 | (std::uint64_t(Record(Index)) + 1));
}

int TClientDataSet::InternalBookmarkIndex(TBookmark Value) const
{
    // A bookmark of other data, or of none, names no record here: a null
    // one's record number wraps past every record.
    const auto record = std::uint32_t(Value.Raw()) - 1;
    if ((Value.Raw() >> 32) != FGeneration || record >= FPacket->RecordCount())
        return -1;
    if (!FSparse)
        return int(record);
    // Records before the first deletion still sit at their own number.
    if (record < FLive.size() && FLive[record] == record)
        return int(record);
    // FLive stays ascending, so a binary search finds a record that moved down after deletions.
    const auto it = std::lower_bound(FLive.begin(), FLive.end(), record);
    return it != FLive.end() && *it == record ? int(it - FLive.begin()) : -1;
}

void TClientDataSet::InternalBookmarkRunIndexes(std::uint64_t First, std::size_t Count, int* Indexes) const
{
    // Until a deletion each record's bookmark counts it, so a run of them
    // counts records.
    const auto record = std::uint32_t(First) - 1;
    // Falls back when sparse, for another generation, or when the run's low words wrap. For a low
    // word of 0, record becomes 0xFFFFFFFF and a short run ends below it.
    if (FSparse || (First >> 32) != FGeneration || std::uint32_t(First + Count - 1) < record)
        return TDataSet::InternalBookmarkRunIndexes(First, Count, Indexes);
    const std::size_t records = FPacket->RecordCount();
    for (std::size_t k = 0; k < Count; ++k)
        Indexes[k] = record + k < records ? int(record + k) : -1;
}

int TClientDataSet::InternalBookmarkRunLength(int Storage, int Limit) const
{
    // A record's bookmark counts its number in the packet.
    const std::uint32_t first = Record(Storage);
    int length = 1;
    // Counts storage indexes whose packet numbers rise by one. With FLive {0, 1, 2, 5}, Storage 0
    // and Limit 4, this gives 3.
    while (length < Limit && Record(Storage + length) == first + unsigned(length))
        ++length;
    return length;
}

void TClientDataSet::CreateDataSet()
{
    if (Active())
        DatabaseError("Cannot perform this operation on an open dataset");
    if (FieldDefs().Count() == 0)
        DatabaseError("Cannot create a dataset without field definitions");
    TPacketBuilder empty;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& d = FieldDefs().Items(i);
        switch (d.DataType) {
        case ftInteger: empty.AddField(d.Name, pftInteger); break;
        case ftLargeint: empty.AddLargeintField(d.Name); break;
        // The definition's Size is passed as the decimal's scale, matching InternalOpen, which
        // maps Scale to Size.
        case ftFMTBcd: empty.AddDecimalField(d.Name, d.Size); break;
        case ftFloat: empty.AddField(d.Name, pftDouble); break;
        case ftDateTime: empty.AddField(d.Name, pftDateTime); break;
        case ftWideString: empty.AddField(d.Name, pftVarWideString, std::uint32_t(d.Size)); break;
        // Other types are stored as strings; beyond 255 characters the length prefix takes 2 bytes
        // instead of 1.
        default: empty.AddField(d.Name, pftVarString, std::uint32_t(d.Size), d.Size > 255 ? 2 : 1); break;
        }
    }
    // The builder's bytes are decoded like any other packet.
    TDataPacket packet = TDataPacket::Decode(empty.Packet());
    FData.clear();
    Install(std::move(packet));
    Open();
}

namespace {

// A value as the packet's cell, a string read where it is: floats given
// as integers widen, date-times become packet milliseconds; 64-bit
// integers are already their fields' (see AppendValues).
TPacketCellView PacketCell(const TFieldValue& Value, TFieldType Type)
{
    if (const auto* n = std::get_if<std::int32_t>(&Value))
        return Type == ftFloat ? TPacketCellView(double(*n)) : TPacketCellView(*n);
    if (const auto* d = std::get_if<double>(&Value))
        return Type == ftDateTime ? DateTimeToPacket(*d) : *d;
    if (const auto* s = std::get_if<std::string>(&Value))
        return std::string_view(*s);
    if (const auto* l = std::get_if<std::int64_t>(&Value))
        return *l;
    // An empty value becomes a null cell.
    return std::monostate();
}

} // namespace

void TClientDataSet::InternalAppend(std::span<const TFieldValue> Values)
{
    // Reused between appends to keep its capacity; the cells view strings in Values, which are
    // valid only during this call.
    FAppendCells.resize(Values.size());
    for (std::size_t i = 0; i < Values.size(); ++i)
        FAppendCells[i] = PacketCell(Values[i], Fields(int(i))->DataType());
    // The packet's bytes may move, also when the record does not fit.
    const TFinally placed([this] { NoteFixedPlaces(); });
    FPacket->AppendRecord(FAppendCells);
    ++FChangeCount;
    if (FSparse)
        FLive.push_back(std::uint32_t(FPacket->RecordCount() - 1));
}

void TClientDataSet::InternalDeleteRecords(std::span<const int> Storage)
{
    FChangeCount += int(Storage.size());
    if (!FSparse) {
        // The first deletion lists every record as live, then turns off dense bookmarks and fixed
        // places.
        FLive = AllRecords();
        FSparse = true;
        NoteSparse();
    }
    // The live records left close up in one pass.
    auto kept = FLive.begin() + Storage.front();
    for (std::size_t i = 0; i < Storage.size(); ++i) {
        const auto next = i + 1 < Storage.size() ? FLive.begin() + Storage[i + 1] : FLive.end();
        kept = std::copy(FLive.begin() + Storage[i] + 1, next, kept);
    }
    FLive.erase(kept, FLive.end());
}

void TClientDataSet::InternalPost(int Index, std::span<const std::optional<TFieldValue>> Values)
{
    // Checked here as well, so a direct post cannot bypass it.
    if (FReadOnly)
        DatabaseError("Cannot modify a read-only dataset");
    // The cells of the record as it stands, the new values in place of the old.
    const std::uint32_t record = Record(Index);
    const std::vector<TPacketField>& fields = FPacket->Fields();
    std::vector<TPacketCellView> cells(Values.size());
    // A wide string kept that is held as Latin-1, as the UTF-16LE a cell gives.
    std::vector<std::string> widened(Values.size());
    for (std::size_t f = 0; f < Values.size(); ++f) {
        if (Values[f]) {
            cells[f] = PacketCell(*Values[f], Fields(int(f))->DataType());
            continue;
        }
        const TDataPacket::Value v = FPacket->FieldValue(record, f);
        const TFieldData d{v.Data, v.Size};
        if (v.IsNull()) {
            cells[f] = std::monostate();
        } else if (v.Narrow) {
            // The zero-filled string takes each byte as the low byte, so "A" becomes 'A', 0.
            widened[f].resize(2 * std::size_t(v.Size));
            for (std::uint32_t i = 0; i < v.Size; ++i)
                widened[f][2 * i] = v.Data[i];
            cells[f] = std::string_view(widened[f]);
        } else if (IsStringType(fields[f].FieldType)) {
            cells[f] = std::string_view(v.Data, v.Size);
        } else if (fields[f].FieldType == pftDouble || fields[f].FieldType == pftDateTime) {
            cells[f] = d.As<double>();
        } else if (fields[f].FieldSize == 8) {
            cells[f] = d.As<std::int64_t>();
        } else {
            cells[f] = d.As<std::int32_t>();
        }
    }
    // The strings kept are views into the packet: the record is encoded
    // aside before the packet changes, whose bytes may move.
    const TFinally placed([this] { NoteFixedPlaces(); });
    FPacket->ReplaceRecord(record, cells);
    // Only changed fields lose their texts; unchanged values keep theirs.
    for (std::size_t f = 0; f < Values.size(); ++f)
        if (Values[f])
            FSourceTexts.Remove(f, record);
    ++FChangeCount;
}

TFieldData TClientDataSet::InternalFieldData(int Index, int FieldIndex) const
{
    const TDataPacket::Value v = FPacket->FieldValue(Record(Index), std::size_t(FieldIndex));
    // Narrow is passed on so that readers can tell Latin-1 bytes from UTF-16LE.
    return {v.Data, v.Size, v.Narrow};
}

std::optional<std::string_view> TClientDataSet::InternalSourceText(int Index, int FieldIndex) const
{
    // Texts are keyed by packet number, which stays fixed across deletions.
    return FSourceTexts.Find(std::size_t(FieldIndex), Record(Index));
}

} // namespace Vcl
