/*
 * Reads, checks and writes data packets: a 24-byte fixed header, field descriptors with their
 * properties, dataset properties, then the records, each one status byte, two status bits per
 * field, and the values of the fields that are not null. TDataPacket::Decode checks every byte
 * once and keeps each record's start offset, so ReplaceRecord, WalkedValue and Encode work on
 * record slices; Lay derives each field's layout from its type and the null bits seen so far.
 * TPacketBuilder writes the header when its first record begins, then takes a record whole through
 * EncodeRecord or value by value through AddNull, AddInteger, AddUtf8 and the rest, and its
 * records end up in TakePacket's packet or are appended to a packet or another builder. The
 * header's record count is written as 0 and set when the bytes leave the builder.
 */
#include "DataPacket.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Vcl {

namespace {

constexpr unsigned char Signature[4] = {0x96, 0x19, 0xE0, 0xBD};
constexpr std::uint32_t Version = 1;
// Signature 4, version 4, this size 4, field count 2, record count 4, header word 4 and header
// size 2 add up to 24.
constexpr std::uint32_t FixedHeaderSize = 24;
// The smallest field descriptor: a name's length byte, then the size, type, attributes and
// property count of 2 bytes each; it lets Decode refuse a field count no packet could hold before
// reserving for it.
constexpr std::uint32_t MinFieldDescriptorSize = 1 + 2 + 2 + 2 + 2;
// A property's name length byte, value size and value type, with no value counted.
constexpr std::uint32_t MinPropertySize = 1 + 2 + 2;

[[noreturn]] void Fail(const std::string& What, std::size_t Offset)
{
    // Every reading error carries the byte offset where the problem lies, for a message that
    // points into the packet.
    throw EDBClient("Data packet: " + What + " at byte offset " + std::to_string(Offset));
}

std::size_t StatusBytes(std::size_t FieldCount)
{
    // Two bits per field, rounded up to whole bytes: 4 fields take 1 byte, 5 fields take (10 + 7)
    // / 8 = 2, and 0 fields take none.
    return (FieldCount * 2 + 7) / 8;
}

// The bytes of a string value of length prefix Length: a wide string's odd
// length 2n + 1 is n bytes of Latin-1.
std::uint32_t TextBytes(std::uint32_t Length, bool Wide)
{
    // For a wide field the low bit picks the shift: a length of 7 is odd, giving 7 >> 1 = 3 bytes
    // of Latin-1, while a length of 6 stays 6 bytes of UTF-16LE. A narrow field's length is always
    // its byte count.
    return Length >> (Length & std::uint32_t(Wide));
}

// Whether UTF-16LE text holds only characters below U+0100, which a wide
// string value holds as Latin-1.
bool Latin1Units(std::string_view Utf16)
{
    // Checks every odd byte, the high byte of each little-endian unit; empty text passes.
    for (std::size_t i = 1; i < Utf16.size(); i += 2)
        if (Utf16[i])
            return false;
    return true;
}

// Adds the null bits of a record's status bytes at Status to Seen, which
// gets one byte for each of a record's; returns whether any was new.
bool SeeNulls(std::vector<std::uint8_t>& Seen, const char* Status, std::size_t Bytes)
{
    // An empty Seen is grown to the record's status size, so the first record fills it.
    Seen.resize(Bytes);
    bool more = false;
    for (std::size_t b = 0; b < Bytes; ++b) {
        // 0x55 keeps the low bit of each 2-bit pair, the null bit, so only nulls are gathered,
        // never the other status bit.
        const auto seen = std::uint8_t(Seen[b] | (Status[b] & 0x55));
        more |= seen != Seen[b];
        Seen[b] = seen;
    }
    return more;
}

// The 2 status bits of field F; field F owns bits 2F and 2F+1 of the
// little-endian number that the status bytes form.
unsigned FieldStatus(const char* StatusBits, std::size_t F)
{
    // For F = 5 this reads byte 1 shifted right by 2, which are bits 10 and 11 of the status
    // number.
    return (std::uint8_t(StatusBits[F / 4]) >> (2 * (F % 4))) & 3;
}

// Fails for the first field of record R (from 0) whose status bits, at
// Status (byte offset At), are not 0 (present) or 1 (null).
[[noreturn]] __attribute__((noinline, cold)) void BadStatus(const std::vector<TPacketField>& Fields, std::uint32_t R,
                                                            const char* Status, std::size_t At)
{
    std::size_t f = 0;
    // Only called once a bad pair was found in the record's bytes, so the loop stops at that
    // field.
    while (FieldStatus(Status, f) <= 1)
        ++f;
    Fail("record " + std::to_string(R + 1) + " has field status " + std::to_string(FieldStatus(Status, f)) +
             " for field " + Fields[f].Name,
         At);
}

// Count bytes were needed at Pos for What, and Left were left. Kept out of
// the reads, which run for every value.
[[noreturn]] __attribute__((noinline, cold)) void CutShort(std::size_t Count, std::size_t Left, std::size_t Pos,
                                                           const char* What)
{
    // Reports a read that would have gone past the packet's end, with the bytes needed and left.
    Fail(std::string("packet cut short in ") + What + " (" + std::to_string(Count) + " bytes needed, " +
             std::to_string(Left) + " left)",
         Pos);
}

// Bounds-checked little-endian reads over the packet.
class TPacketReader {
public:
    // Holds a reference: the string read must outlive the reader and must not change while it
    // reads.
    explicit TPacketReader(const std::string& Bytes) : FBytes(Bytes) {}

    std::size_t Pos() const { return FPos; }
    std::size_t Left() const { return FBytes.size() - FPos; }

    void Need(std::size_t Count, const char* What) const
    {
        // Left never goes below zero, because each read asks Need first and only moves FPos past
        // bytes that exist.
        if (Count > Left())
            CutShort(Count, Left(), FPos, What);
    }
    std::uint64_t Unsigned(std::size_t Size, const char* What)
    {
        Need(Size, What);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < Size; ++i)
            value |= std::uint64_t(std::uint8_t(FBytes[FPos + i])) << (8 * i);
        FPos += Size;
        return value;
    }
    std::uint16_t U16(const char* What) { return std::uint16_t(Unsigned(2, What)); }
    std::uint32_t U32(const char* What) { return std::uint32_t(Unsigned(4, What)); }
    std::string Text(std::size_t Size, const char* What)
    {
        Need(Size, What);
        std::string s = FBytes.substr(FPos, Size);
        FPos += Size;
        return s;
    }
    // One length byte, then that many bytes: a name of at most 255 bytes.
    std::string ShortString(const char* What) { return Text(std::size_t(Unsigned(1, What)), What); }

    void Skip(std::size_t Size, const char* What)
    {
        Need(Size, What);
        FPos += Size;
    }

private:
    const std::string& FBytes;
    std::size_t FPos = 0;
};

std::int64_t SignExtend(std::uint64_t Value, std::size_t Size)
{
    // An 8-byte value has no higher bits to fill and is already signed.
    if (Size >= 8)
        return std::int64_t(Value);
    const std::uint64_t sign = std::uint64_t(1) << (Size * 8 - 1);
    // Flipping and subtracting the sign bit spreads it upward: with Size 2, 0xFFFE gives 0x7FFE -
    // 0x8000 = -2, and 0x0005 gives 5.
    return std::int64_t((Value ^ sign) - sign);
}

TPacketProperty ReadProperty(TPacketReader& In)
{
    TPacketProperty p;
    p.Name = In.ShortString("a property name");
    const std::size_t sizeAt = In.Pos();
    p.ValueSize = In.U16("a property value size");
    if (p.ValueSize != 1 && p.ValueSize != 2 && p.ValueSize != 4 && p.ValueSize != 8)
        Fail("property " + p.Name + " has unsupported value size " + std::to_string(p.ValueSize), sizeAt);
    const std::size_t typeAt = In.Pos();
    p.ValueType = In.U16("a property value type");
    // Anything left beyond pvtArray and the two lowest bits, or a base that is neither signed nor
    // unsigned, is refused with the offset of the type.
    const std::uint16_t base = p.ValueType & ~pvtArray;
    if ((base != pvtSigned && base != pvtUnsigned) || (p.ValueType & ~(pvtArray | 0x03)))
        Fail("property " + p.Name + " has unknown value type " + std::to_string(p.ValueType), typeAt);
    std::uint64_t count = 1;
    if (p.ValueType & pvtArray) {
        const std::size_t countAt = In.Pos();
        count = In.U32("a property element count");
        // The count came from 4 bytes and the size is at most 8, so the 64-bit product cannot
        // overflow; the check also keeps the reserve below within the packet's size.
        if (count * p.ValueSize > In.Left())
            Fail("property " + p.Name + " has " + std::to_string(count) + " elements, more than the packet holds",
                 countAt);
    }
    // A property that is not an array holds exactly one value.
    p.Values.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t raw = In.Unsigned(p.ValueSize, "a property value");
        p.Values.push_back(base == pvtSigned ? SignExtend(raw, p.ValueSize) : std::int64_t(raw));
    }
    return p;
}

// Reads Count properties; Offsets, when given, gets where each one starts.
std::vector<TPacketProperty> ReadProperties(TPacketReader& In, std::uint16_t Count,
                                            std::vector<std::size_t>* Offsets = nullptr)
{
    // Each property needs at least MinPropertySize bytes, so a count that cannot fit is refused
    // before reserving.
    if (std::size_t(Count) * MinPropertySize > In.Left())
        Fail(std::to_string(Count) + " properties cannot fit in the " + std::to_string(In.Left()) + " bytes left",
             In.Pos());
    std::vector<TPacketProperty> properties;
    properties.reserve(Count);
    for (std::uint16_t i = 0; i < Count; ++i) {
        if (Offsets)
            Offsets->push_back(In.Pos());
        properties.push_back(ReadProperty(In));
    }
    return properties;
}

TPacketField ReadField(TPacketReader& In)
{
    TPacketField f;
    f.Name = In.ShortString("a field name");
    const std::size_t sizeAt = In.Pos();
    f.FieldSize = In.U16("a field size");
    const std::size_t typeAt = In.Pos();
    f.FieldType = In.U16("a field type");
    f.Attributes = In.U16("field attributes");
    const std::uint16_t propertyCount = In.U16("a field property count");
    std::vector<std::size_t> propertyAt;
    // The offsets let a WIDTH or SCALE property that is refused below report where that property
    // starts.
    f.Properties = ReadProperties(In, propertyCount, &propertyAt);

    std::uint16_t expectedSize = 0;
    switch (f.FieldType) {
    // An integer field is 4 or 8 bytes; any other size fails the comparison below.
    case pftInteger: expectedSize = f.FieldSize == 8 ? 8 : 4; break;
    case pftDouble:
    case pftDateTime:
    case pftDecimal: expectedSize = 8; break;
    case pftVarString:
        if (f.FieldSize != 1 && f.FieldSize != 2)
            Fail("string field " + f.Name + " has unsupported length-prefix width " + std::to_string(f.FieldSize),
                 sizeAt);
        expectedSize = f.FieldSize;
        break;
    case pftVarWideString: expectedSize = f.FieldSize == 4 ? 4 : 2; break;
    default: Fail("field " + f.Name + " has unknown field type " + std::to_string(f.FieldType), typeAt);
    }
    if (f.FieldSize != expectedSize)
        Fail("field " + f.Name + " has size " + std::to_string(f.FieldSize) + " where its type needs " +
                 std::to_string(expectedSize),
             sizeAt);
    // A string's width is at most what its length prefix can count.
    for (std::size_t i = 0; i < f.Properties.size() && IsStringType(f.FieldType); ++i) {
        const TPacketProperty& p = f.Properties[i];
        if (p.Name != "WIDTH")
            continue;
        // The bound comes from MaxStringWidth for the field's type and length-prefix width.
        const std::int64_t maxWidth = MaxStringWidth(f.FieldType, f.FieldSize);
        if (p.Values.size() != 1 || p.Values.front() < 0 || p.Values.front() > maxWidth)
            Fail("string field " + f.Name + " has width " +
                     (p.Values.size() == 1 ? std::to_string(p.Values.front())
                                           : "of " + std::to_string(p.Values.size()) + " values") +
                     ", more than its " + std::to_string(f.FieldSize) + "-byte length prefix can hold (" +
                     std::to_string(maxWidth) + ")",
                 propertyAt[i]);
        f.Width = std::uint32_t(p.Values.front());
    }
    for (std::size_t i = 0; i < f.Properties.size() && f.FieldType == pftDecimal; ++i) {
        const TPacketProperty& p = f.Properties[i];
        if (p.Name != "SCALE")
            continue;
        // A decimal field's Scale, from its SCALE property, is a single value from 0 to
        // MaxDecimalScale.
        if (p.Values.size() != 1 || p.Values.front() < 0 || p.Values.front() > MaxDecimalScale)
            Fail("decimal field " + f.Name + " has a scale of " +
                     (p.Values.size() == 1 ? std::to_string(p.Values.front())
                                           : std::to_string(p.Values.size()) + " values") +
                     ", not 0 to " + std::to_string(MaxDecimalScale) + " digits",
                 propertyAt[i]);
        f.Scale = std::uint16_t(p.Values.front());
    }
    return f;
}

void PutUnsigned(std::string& Out, std::uint64_t Value, std::size_t Size)
{
    char bytes[8];
    for (std::size_t i = 0; i < Size; ++i)
        bytes[i] = char((Value >> (8 * i)) & 0xFF);
    Out.append(bytes, Size);
}

// The largest count a field of Size bytes holds.
std::uint64_t MaxCount(std::size_t Size)
{
    // 1 byte holds 255, 2 hold 65535, 4 hold 4294967295; 8 bytes hold every 64-bit value, and the
    // shift by 64 it would take is avoided.
    return Size >= 8 ? UINT64_MAX : (std::uint64_t(1) << (8 * Size)) - 1;
}

[[noreturn]] __attribute__((noinline, cold)) void CountError(std::uint64_t Value, std::size_t Size,
                                                             std::string_view What, std::string_view Name)
{
    throw EDBClient("Data packet: " + std::string(What) + std::string(Name) + " is " + std::to_string(Value) +
                    ", more than the " + std::to_string(MaxCount(Size)) + " its " + std::to_string(Size) +
                    "-byte field can hold");
}

// Refuses a count or size of What (with Name after it) that Size bytes cannot hold.
void CheckCount(std::uint64_t Value, std::size_t Size, std::string_view What, std::string_view Name = {})
{
    // Shared by every count written, so an oversize count is refused before any of its bytes go
    // out.
    if (Value > MaxCount(Size))
        CountError(Value, Size, What, Name);
}

// Writes a count or size of Size bytes, refusing one that does not fit.
void PutCount(std::string& Out, std::uint64_t Value, std::size_t Size, std::string_view What,
              std::string_view Name = {})
{
    CheckCount(Value, Size, What, Name);
    PutUnsigned(Out, Value, Size);
}

void PutShortString(std::string& Out, const std::string& Text)
{
    // The name's length takes a single byte.
    if (Text.size() > 255)
        throw EDBClient("Data packet: name " + Text.substr(0, 20) + "... is longer than 255 characters");
    Out.push_back(char(Text.size()));
    Out += Text;
}

void PutProperties(std::string& Out, const std::vector<TPacketProperty>& Properties)
{
    // Written in ReadProperty's order: name, value size, value type, then the element count for an
    // array only.
    PutCount(Out, Properties.size(), 2, "the property count");
    for (const TPacketProperty& p : Properties) {
        PutShortString(Out, p.Name);
        PutUnsigned(Out, p.ValueSize, 2);
        PutUnsigned(Out, p.ValueType, 2);
        if (p.ValueType & pvtArray)
            PutCount(Out, p.Values.size(), 4, "the element count of property ", p.Name);
        for (std::int64_t v : p.Values)
            PutUnsigned(Out, std::uint64_t(v), p.ValueSize);
    }
}

// Refuses a string value its field cannot hold.
void CheckText(const TPacketField& Field, std::string_view Text)
{
    // A wide string's limit counts UTF-16 characters, a surrogate pair as one; a narrow string's
    // counts bytes. A Width of 0 sets no limit.
    const std::int64_t characters =
        Field.FieldType == pftVarWideString ? Utf16Characters(Text) : std::int64_t(Text.size());
    if (characters < 0)
        throw EDBClient("Data packet: the value of " + Field.Name + " is not well-formed UTF-16LE");
    if (Field.Width && characters > Field.Width)
        throw EDBClient("Data packet: the value of " + Field.Name + " has " + std::to_string(characters) +
                        " characters, more than the field's width of " + std::to_string(Field.Width));
    // The prefix holds the byte count: a 1-byte prefix allows at most 255 bytes of text.
    CheckCount(Text.size(), Field.FieldSize, "the length of a value of ", Field.Name);
}

// Whether a wide string field's value of UTF-16LE text is written as Latin-1.
bool WrittenNarrow(const TPacketField& Field, std::string_view Text)
{
    // Empty wide text passes Latin1Units too; EncodeRecord writes it as a length of 0 all the
    // same.
    return Field.FieldType == pftVarWideString && Latin1Units(Text);
}

// Appends one record of Cells to Out; raises EDBClient, leaving Out as it
// was, for a wrong count, a value of the wrong type or a string too long.
// Each cell is checked as it is written, and the record taken back at the
// first that does not fit.
void EncodeRecord(const std::vector<TPacketField>& Fields, std::span<const TPacketCellView> Cells, std::string& Out)
{
    // The cells must match the fields one for one, in field order.
    if (Cells.size() != Fields.size())
        throw EDBClient("Data packet: a record needs " + std::to_string(Fields.size()) + " values, not " +
                        std::to_string(Cells.size()));
    // Held apart from the vectors: the writes below go through char
    // pointers, which the compiler must assume may change anything.
    const std::size_t count = Cells.size();
    const TPacketField* fields = Fields.data();
    const TPacketCellView* cells = Cells.data();
    // The cells' alternatives, in TPacketCellView's order, and their sizes
    // but for a string's.
    enum : std::size_t { Null, Integer, Double, Text, Large };
    constexpr std::size_t sizes[] = {0, 4, 8, 0, 8};
    const std::size_t statusBytes = StatusBytes(count);
    // The record's size when its cells fit their fields, as checked below.
    std::size_t size = 1 + statusBytes;
    // First pass: the exact record size, so Out grows once. Fields Integer and a 1-byte-prefix
    // string holding "abc" give 1 + 1 + 4 + 1 + 3 = 10 bytes.
    for (std::size_t f = 0; f < count; ++f) {
        const TPacketCellView& c = cells[f];
        size += sizes[c.index()];
        if (const auto* s = std::get_if<Text>(&c))
            size += fields[f].FieldSize + (WrittenNarrow(fields[f], *s) ? s->size() / 2 : s->size());
    }
    // The record is written in place: the record status and the field
    // status bits start at zero, every value present.
    const std::size_t at = Out.size();
    // The resize fills the new bytes with zeros, which is what gives every status bit its starting
    // 0.
    Out.resize(at + size);
    char* status = Out.data() + at + 1;
    char* p = status + statusBytes;
    // Little-endian, as the host is (a packet's values are read in place).
    static_assert(std::endian::native == std::endian::little);
    // put copies raw host bytes; the static_assert above makes them little-endian.
    const auto put = [&p](const void* Value, std::size_t Size) {
        std::memcpy(p, Value, Size);
        p += Size;
    };
    try {
        for (std::size_t f = 0; f < count; ++f) {
            const TPacketField& field = fields[f];
            const TPacketCellView& c = cells[f];
            bool fits = true;
            switch (c.index()) {
            // Only the null bit of field f is set; the value takes no bytes.
            case Null: status[f / 4] = char(status[f / 4] | (1 << (2 * (f % 4)))); break;
            case Integer:
                // The value is put before its type is checked; a misfit throws below and the catch
                // takes back the whole record.
                fits = field.FieldType == pftInteger && field.FieldSize == 4;
                put(std::get_if<Integer>(&c), 4);
                break;
            case Large:
                fits = (field.FieldType == pftInteger && field.FieldSize == 8) || field.FieldType == pftDecimal;
                put(std::get_if<Large>(&c), 8);
                break;
            case Double:
                fits = field.FieldType == pftDouble || field.FieldType == pftDateTime;
                put(std::get_if<Double>(&c), 8);
                break;
            default:
                fits = IsStringType(field.FieldType);
                if (!fits)
                    break;
                const std::string_view s = *std::get_if<Text>(&c);
                CheckText(field, s);
                if (WrittenNarrow(field, s) && !s.empty()) {
                    // 2n + 1 for n characters: no more than CheckText saw fit.
                    const auto length = std::uint32_t(s.size() + 1);
                    put(&length, field.FieldSize);
                    for (std::size_t i = 0; i < s.size(); i += 2)
                        *p++ = s[i];
                    break;
                }
                const auto length = std::uint32_t(s.size()); // CheckText saw it fit its prefix
                // put copies only the low FieldSize bytes of length, which are the first ones on a
                // little-endian host.
                put(&length, field.FieldSize);
                if (!s.empty())
                    put(s.data(), s.size());
            }
            if (!fits)
                throw EDBClient("Data packet: value of the wrong type for field " + field.Name);
        }
    } catch (...) {
        // Takes back the record's bytes, the first pass's size included, so Out is as it was
        // before the call.
        Out.resize(at);
        throw;
    }
}

// The header word of the packets made here.
constexpr std::uint32_t HeaderWord = 3;
// Where the fixed header holds the record count.
constexpr std::size_t RecordCountAt = 14;

std::string EncodeHeader(const std::vector<TPacketField>& Fields, const std::vector<TPacketProperty>& Properties,
                         std::uint32_t HeaderWord, std::size_t RecordCount)
{
    // The descriptors come first in their own string, because the header's size field has to count
    // them.
    std::string body;
    for (const TPacketField& f : Fields) {
        PutShortString(body, f.Name);
        PutUnsigned(body, f.FieldSize, 2);
        PutUnsigned(body, f.FieldType, 2);
        PutUnsigned(body, f.Attributes, 2);
        PutProperties(body, f.Properties);
    }
    PutProperties(body, Properties);

    std::string header(reinterpret_cast<const char*>(Signature), 4);
    PutUnsigned(header, Version, 4);
    PutUnsigned(header, FixedHeaderSize, 4);
    PutCount(header, Fields.size(), 2, "the field count");
    PutCount(header, RecordCount, 4, "the record count");
    PutUnsigned(header, HeaderWord, 4);
    // The header size has two bytes, so fields and properties that would make the header longer
    // than 65535 bytes are refused here.
    PutCount(header, FixedHeaderSize + body.size(), 2, "the header size");
    return header + body;
}

// Sets the record count of a packet's bytes.
void SetRecordCount(std::string& Packet, std::size_t Count)
{
    std::string count;
    PutCount(count, Count, 4, "the record count");
    // Overwrites the 4 bytes at offset 14; the packet must already hold its fixed header.
    Packet.replace(RecordCountAt, 4, count);
}

} // namespace

TDataPacket TDataPacket::Decode(std::string Bytes)
{
    TDataPacket packet;
    TPacketReader in(Bytes);
    // The 24 bytes are checked to be there before the signature is compared and any header field
    // is read.
    in.Need(FixedHeaderSize, "the fixed header");
    if (std::memcmp(Bytes.data(), Signature, 4) != 0)
        Fail("wrong signature", 0);
    // The comma runs the Skip over the signature first, then reads the version after it.
    if (const std::uint32_t v = (in.Skip(4, "the signature"), in.U32("the version")); v != Version)
        Fail("unsupported version " + std::to_string(v), 4);
    if (const std::uint32_t size = in.U32("the fixed header size"); size != FixedHeaderSize)
        Fail("fixed header size " + std::to_string(size) + " is not " + std::to_string(FixedHeaderSize), 8);
    const std::uint16_t fieldCount = in.U16("the field count");
    const std::uint32_t recordCount = in.U32("the record count");
    packet.FHeaderWord = in.U32("the header word");
    packet.FHeaderSize = in.U16("the header size");
    // The header size is checked against the packet before the descriptors are read, and against
    // where they end below.
    if (packet.FHeaderSize < FixedHeaderSize || packet.FHeaderSize > Bytes.size())
        Fail("header size " + std::to_string(packet.FHeaderSize) + " does not fit the packet's " +
                 std::to_string(Bytes.size()) + " bytes",
             22);
    // Each field needs at least MinFieldDescriptorSize bytes, so an impossible count fails before
    // reserving.
    if (std::size_t(fieldCount) * MinFieldDescriptorSize > in.Left())
        Fail(std::to_string(fieldCount) + " fields cannot fit in the " + std::to_string(in.Left()) + " bytes left", 12);

    packet.FFields.reserve(fieldCount);
    for (std::uint16_t i = 0; i < fieldCount; ++i)
        packet.FFields.push_back(ReadField(in));
    const std::uint16_t propertyCount = in.U16("the dataset property count");
    packet.FProperties = ReadProperties(in, propertyCount);
    if (in.Pos() != packet.FHeaderSize)
        Fail("header size " + std::to_string(packet.FHeaderSize) + " disagrees with the header's " +
                 std::to_string(in.Pos()) + " bytes",
             22);

    const std::size_t statusBytes = StatusBytes(fieldCount);
    // Each record takes at least its status byte and status bits: 1000 records of 5 fields need
    // 3000 bytes or more. This refuses a large count before FRecordStart is sized for it.
    if (std::uint64_t(recordCount) * (1 + statusBytes) > in.Left())
        Fail("record count " + std::to_string(recordCount) + " disagrees with the " + std::to_string(in.Left()) +
                 " bytes that follow",
             14);
    // Record offsets are kept as 32-bit values.
    if (Bytes.size() > UINT32_MAX)
        Fail("packet larger than 4 GiB", 0);

    // What the record loop needs of each field, apart from the packet's
    // vectors: the loop reads through pointers of its own, which its stores
    // cannot be taken to move.
    struct TValuePlan {
        std::uint32_t Size; // a fixed value's bytes, or a string's length prefix
        std::uint32_t Width;
        // A string field's length prefix is read in the loop; other fields are skipped by their
        // fixed Size.
        bool String;
        bool Wide;
    };
    std::vector<TValuePlan> plans;
    for (const TPacketField& f : packet.FFields)
        plans.push_back({f.FieldSize, f.Width, IsStringType(f.FieldType), f.FieldType == pftVarWideString});
    const TValuePlan* const plan = plans.data();
    // The status bits of the fields there are; those after the last field
    // are not looked at.
    const auto lastFields = std::uint8_t(fieldCount % 4 ? (1u << (2 * (fieldCount % 4))) - 1 : 0xFF);
    std::vector<std::uint8_t> nullSeen(statusBytes, 0);
    std::uint8_t* const seen = nullSeen.data();
    // One entry more than the records: entry r is where record r starts, and the last is where the
    // records end.
    packet.FRecordStart.resize(std::size_t(recordCount) + 1);
    std::uint32_t* const starts = packet.FRecordStart.data();

    const char* const begin = Bytes.data();
    const char* const end = begin + Bytes.size();
    const char* p = begin + in.Pos();
    const auto need = [&p, begin, end](std::size_t Count, const char* What) {
        if (Count > std::size_t(end - p))
            CutShort(Count, std::size_t(end - p), std::size_t(p - begin), What);
    };
    // Each record is walked once, field by field, so every string is checked for its width and
    // form before any value is read.
    for (std::uint32_t r = 0; r < recordCount; ++r) {
        starts[r] = std::uint32_t(p - begin);
        need(1, "a record status");
        ++p;
        need(statusBytes, "the field status bits");
        const char* status = p;
        for (std::size_t b = 0; b < statusBytes; ++b) {
            // Bits past the last field are masked off, so whatever they hold is accepted.
            const auto bits = std::uint8_t(std::uint8_t(status[b]) & (b + 1 == statusBytes ? lastFields : 0xFF));
            // 0xAA picks the high bit of each pair, set only for status 2 or 3.
            if (bits & 0xAA) [[unlikely]]
                BadStatus(packet.FFields, r, status, std::size_t(p - begin));
            // After the check only null bits remain, so seen gathers the fields found null in any
            // record.
            seen[b] |= bits;
        }
        p += statusBytes;
        for (std::size_t f = 0; f < fieldCount; ++f) {
            // Null fields take no bytes in the record.
            if (FieldStatus(status, f) != 0) // null: the bits were checked above
                continue;
            const TValuePlan& field = plan[f];
            if (!field.String) {
                need(field.Size, "a field value");
                p += field.Size;
                continue;
            }
            const std::size_t lengthAt = std::size_t(p - begin);
            need(field.Size, "a string length");
            std::uint32_t length = 0;
            // length starts at zero, so a 1- or 2-byte prefix gives its value as is.
            std::memcpy(&length, p, field.Size); // little-endian, as the host is
            p += field.Size;
            const bool narrow = field.Wide && (length & 1);
            length = TextBytes(length, field.Wide);
            need(length, "a string value");
            std::int64_t characters = std::int64_t(length);
            // Latin-1 text counts a character per byte, as does narrow text; UTF-16 text has to be
            // well-formed, with every surrogate paired.
            if (field.Wide && !narrow) {
                characters = Utf16Characters(std::string_view(p, length));
                if (characters < 0)
                    Fail("wide string in field " + packet.FFields[f].Name + " is not well-formed UTF-16LE", lengthAt);
            }
            if (field.Width && characters > field.Width)
                Fail("string of " + std::to_string(characters) + " characters in field " + packet.FFields[f].Name +
                         " is longer than its width " + std::to_string(field.Width),
                     lengthAt);
            p += length;
        }
    }
    // The last record has to end exactly at the packet's end.
    if (p != end)
        Fail(std::to_string(end - p) + " trailing bytes after the last record", std::size_t(p - begin));
    starts[recordCount] = std::uint32_t(p - begin);
    packet.FNullSeen = std::move(nullSeen);
    // The bytes go into the packet only when all checks passed; the offsets taken are positions
    // within them, and stay good after the move.
    packet.FBytes = std::move(Bytes);
    packet.Lay();
    return packet;
}

void TDataPacket::Lay()
{
    // Run after Decode and whenever new null bits are seen, since the Fixed flags depend on them.
    FStatusBytes = StatusBytes(FFields.size());
    FNullSeen.resize(FStatusBytes);
    FLayout.clear();
    for (const TPacketField& f : FFields)
        FLayout.push_back(
            {0, std::uint8_t(f.FieldSize), IsStringType(f.FieldType), f.FieldType == pftVarWideString, false});
    std::uint32_t fromEnd = 0;
    // Walks back from the last field until the first string field: for a record ending in an
    // integer then a double, the double gets FromEnd 8 and the integer 12, the sum of its width
    // and those after it. NoneNullFrom, given the null bits seen, sets Fixed for each.
    for (std::size_t f = FLayout.size(); f-- > 0 && !FLayout[f].String;) {
        FLayout[f].FromEnd = fromEnd += FLayout[f].Width;
        FLayout[f].Fixed = NoneNullFrom(FNullSeen.data(), f);
    }
    // Fields that are not Fixed keep an empty place.
    FFixedPlaces.assign(FLayout.size(), {});
    for (std::size_t f = 0; f < FLayout.size(); ++f)
        if (FLayout[f].Fixed)
            FFixedPlaces[f] = {FLayout[f].FromEnd, FLayout[f].Width};
}

std::vector<TPacketCellView> CellViews(const std::vector<TPacketCell>& Cells)
{
    std::vector<TPacketCellView> views;
    views.reserve(Cells.size());
    for (const TPacketCell& c : Cells)
        std::visit([&views](const auto& Value) { views.emplace_back(Value); }, c);
    return views;
}

void TDataPacket::AppendRecord(std::span<const TPacketCellView> Cells)
{
    const std::size_t start = FBytes.size();
    // EncodeRecord leaves FBytes as it was when the record is refused.
    EncodeRecord(FFields, Cells, FBytes);
    if (FBytes.size() > UINT32_MAX) {
        FBytes.resize(start);
        throw EDBClient("Data packet: no more records fit in a packet of 4 GiB");
    }
    // The new record's end, which is also where the next one will start.
    FRecordStart.push_back(std::uint32_t(FBytes.size()));
    // Lay runs again only when this record has a null no earlier record had.
    if (SeeNulls(FNullSeen, FBytes.data() + start + 1, FStatusBytes))
        Lay();
}

void TDataPacket::ReplaceRecord(std::size_t Record, std::span<const TPacketCellView> Cells)
{
    std::string bytes;
    // Encoded into a separate string first, so a refused record leaves the packet unchanged.
    EncodeRecord(FFields, Cells, bytes);
    const std::uint32_t start = FRecordStart[Record];
    const std::uint32_t size = FRecordStart[Record + 1] - start;
    if (FBytes.size() - size + bytes.size() > UINT32_MAX)
        throw EDBClient("Data packet: the record does not fit in a packet of 4 GiB");
    FBytes.replace(start, size, bytes);
    if (bytes.size() != size) {
        const std::uint32_t grown = std::uint32_t(bytes.size()) - size; // wraps when it shrank
        // Every later record moves by the change in size: a record growing from 10 to 13 bytes
        // adds 3 to each later start; shrinking from 13 to 10 adds 2^32 - 3, which in 32-bit
        // arithmetic is subtracting 3.
        for (std::size_t r = Record + 1; r < FRecordStart.size(); ++r)
            FRecordStart[r] += grown;
    }
    // Null bits only gather: a null in the record replaced stays counted as seen.
    if (SeeNulls(FNullSeen, FBytes.data() + start + 1, FStatusBytes))
        Lay();
}

TDataPacket::Value TDataPacket::WalkedValue(const std::uint8_t* Status, std::size_t Field) const
{
    // The low bit of field F's pair, as FieldStatus would give it.
    const auto isNull = [Status](std::size_t F) { return (Status[F >> 2] >> ((F & 3) * 2)) & 1; };
    if (isNull(Field))
        return {};
    const auto length = [](const std::uint8_t* At, std::uint8_t Width) {
        std::uint32_t n = 0;
        std::memcpy(&n, At, Width); // little-endian, as the host is
        return n;
    };
    const std::uint8_t* p = Status + FStatusBytes;
    // Every present field before Field moves p past its width, the value or the length prefix,
    // plus a string's text bytes; null fields take no bytes.
    for (std::size_t f = 0; f < Field; ++f)
        if (!isNull(f))
            p += FLayout[f].Width + (FLayout[f].String ? TextBytes(length(p, FLayout[f].Width), FLayout[f].Wide) : 0);
    const TValueLayout layout = FLayout[Field];
    if (layout.String) {
        const std::uint32_t n = length(p, layout.Width);
        // A string's bytes start just past its prefix; the last member says the text is Latin-1,
        // from the odd length of a wide field.
        return {reinterpret_cast<const char*>(p + layout.Width), TextBytes(n, layout.Wide), layout.Wide && (n & 1)};
    }
    return {reinterpret_cast<const char*>(p), layout.Width};
}

std::int64_t Utf16Characters(std::string_view Bytes)
{
    // UTF-16LE units take two bytes each, so an odd size is malformed.
    if (Bytes.size() % 2 != 0)
        return -1;
    std::int64_t characters = 0;
    bool highPending = false; // a high surrogate waits for its low one
    for (std::size_t i = 0; i < Bytes.size(); i += 2) {
        const unsigned unit = std::uint8_t(Bytes[i]) | std::uint8_t(Bytes[i + 1]) << 8;
        const bool high = unit >= 0xD800 && unit < 0xDC00, low = unit >= 0xDC00 && unit < 0xE000;
        // A low surrogate must follow a high one, and only a low one may follow a high one; either
        // break gives -1.
        if (highPending != low)
            return -1;
        highPending = high;
        // A pair counts once, at its high unit: a high then a low surrogate add up to 1 character.
        characters += low ? 0 : 1;
    }
    // Text that ends after a high surrogate is malformed.
    return highPending ? -1 : characters;
}

std::string TDataPacket::Encode(const std::vector<std::uint32_t>& Records) const
{
    // The header counts the records asked for, which are copied in the order given: {2, 0} writes
    // record 2, then record 0, and an index may appear more than once.
    std::string out = EncodeHeader(FFields, FProperties, FHeaderWord, Records.size());
    for (std::uint32_t r : Records)
        out.append(FBytes, FRecordStart[r], FRecordStart[r + 1] - FRecordStart[r]);
    return out;
}

void TPacketBuilder::AddField(const std::string& Name, TPacketFieldType Type, std::uint32_t Width,
                              std::uint16_t LengthPrefix)
{
    // Fields may be added only before the first record begins, since the header holding them is
    // written then.
    CheckNoRecords();
    TPacketField f;
    f.Name = Name;
    f.FieldType = Type;
    if (Type == pftVarWideString)
        LengthPrefix = LengthPrefix == 4 || Width > MaxWideStringWidth ? 4 : 2;
    // An integer field is 4 bytes, a string field its prefix, every other type 8 bytes.
    f.FieldSize = Type == pftInteger ? 4 : IsStringType(Type) ? LengthPrefix : 8;
    if (Type == pftDecimal)
        throw EDBClient("Data packet: decimal field " + Name + " needs its scale: add it with AddDecimalField");
    if (IsStringType(Type)) {
        // A narrow string's prefix must be 1 or 2 bytes.
        if (LengthPrefix != 1 && LengthPrefix != 2 && Type == pftVarString)
            throw EDBClient("Data packet: string field " + Name + " needs a length prefix of 1 or 2 bytes, not " +
                            std::to_string(LengthPrefix));
        const std::uint32_t maxWidth = MaxStringWidth(Type, LengthPrefix);
        if (Width > maxWidth)
            throw EDBClient("Data packet: string field " + Name + " has width " + std::to_string(Width) +
                            ", more than its " + std::to_string(LengthPrefix) + "-byte length prefix can hold (" +
                            std::to_string(maxWidth) + ")");
        f.Width = Width;
        // The WIDTH property's value takes 4 bytes when the width is more than 0xFFFF, else 2.
        f.Properties.push_back({"WIDTH", std::uint16_t(Width > 0xFFFF ? 4 : 2), pvtUnsigned, {std::int64_t(Width)}});
    }
    FFields.push_back(std::move(f));
}

void TPacketBuilder::AddLargeintField(const std::string& Name)
{
    CheckNoRecords();
    // An integer field of 8 bytes, which only AddLargeint and whole records with 8-byte cells
    // fill.
    FFields.push_back({Name, 8, pftInteger, 0, {}});
}

void TPacketBuilder::AddDecimalField(const std::string& Name, int Scale)
{
    CheckNoRecords();
    if (Scale < 0 || Scale > MaxDecimalScale)
        throw EDBClient("Data packet: decimal field " + Name + " needs a scale of 0 to " +
                        std::to_string(MaxDecimalScale) + " digits, not " + std::to_string(Scale));
    // The scale is also kept as the field's SCALE property, which ReadField reads back.
    TPacketField f{Name, 8, pftDecimal, 0, {{"SCALE", 2, pvtUnsigned, {Scale}}}};
    f.Scale = std::uint16_t(Scale);
    FFields.push_back(std::move(f));
}

void TPacketBuilder::AddProperty(TPacketProperty Property)
{
    CheckNoRecords();
    FProperties.push_back(std::move(Property));
}

void TPacketBuilder::AddStandardProperties()
{
    CheckNoRecords();
    FProperties.push_back({"DEFAULT_ORDER", 2, pvtUnsigned | pvtArray, {1}});
    FProperties.push_back({"PRIMARY_KEY", 2, pvtUnsigned | pvtArray, {1}});
    FProperties.push_back({"LCID", 4, pvtSigned, {1033}});
}

void TPacketBuilder::AddRecord(const std::vector<Cell>& Cells)
{
    // A record begun value by value has to be finished before a whole one goes in.
    if (FNextField != 0)
        throw EDBClient("Data packet: a record is added while another is half added");
    BeginRecord();
    try {
        // On failure EncodeRecord has already taken back its bytes; Abandon also drops the header
        // when no record was finished.
        EncodeRecord(FFields, CellViews(Cells), FBytes);
    } catch (...) {
        Abandon();
        throw;
    }
    // Set to the last field, so Added completes the record just as the last value added would.
    FNextField = FFields.size() - 1;
    Added();
}

void TPacketBuilder::CheckNoRecords() const
{
    // FBytes holds the header from the first record on, so an empty FBytes means no record has
    // begun.
    if (!FBytes.empty())
        throw EDBClient("Data packet: fields and properties come before the records");
}

void TPacketBuilder::BeginRecord()
{
    if (FBytes.empty()) {
        FBytes.append(EncodeHeader(FFields, FProperties, HeaderWord, 0)); // into the room kept
        FHeaderSize = std::uint32_t(FBytes.size());
    }
    // Where the record being added starts, for Abandon, AddNull and Added.
    FRecordBegin = FBytes.size();
}

void TPacketBuilder::NextField(std::initializer_list<std::uint16_t> Types)
{
    if (FFields.empty())
        throw EDBClient("Data packet: a record needs fields to hold its values");
    if (FNextField == 0) {
        BeginRecord();
        // The record status byte and the status bits, all zero: the record starts with every field
        // present.
        FBytes.append(1 + StatusBytes(FFields.size()), '\0');
    }
    const std::uint16_t type = FFields[FNextField].FieldType;
    // An empty Types accepts any field; a misfit value drops the whole record it belongs to.
    if (Types.size() && std::none_of(Types.begin(), Types.end(), [type](std::uint16_t T) { return T == type; }))
        Drop("value of the wrong type for field " + FFields[FNextField].Name);
}

void TPacketBuilder::Abandon()
{
    // Without records the header goes too, so that fields may still be added.
    FBytes.resize(FRecordEnds.empty() ? 0 : FRecordBegin);
    FNextField = 0;
}

void TPacketBuilder::Drop(const std::string& Fault)
{
    Abandon();
    throw EDBClient("Data packet: " + Fault);
}

void TPacketBuilder::Added()
{
    // Only the last field's value completes a record.
    if (++FNextField < FFields.size())
        return;
    if (FBytes.size() > UINT32_MAX)
        Drop("no more records fit in a packet of 4 GiB");
    FNextField = 0;
    FRecordEnds.push_back(std::uint32_t(FBytes.size()));
    ++FRecordCount;
    // The null bits of the finished record join those seen, for the packet's layout.
    SeeNulls(FNullSeen, FBytes.data() + FRecordBegin + 1, StatusBytes(FFields.size()));
}

void TPacketBuilder::AddNull()
{
    NextField({});
    // The current field's status byte: for field 5 it is byte 1 after the record status byte, and
    // the null bit set is bit 2.
    const std::size_t status = FRecordBegin + 1 + FNextField / 4;
    FBytes[status] = char(FBytes[status] | 1 << (2 * (FNextField % 4)));
    Added();
}

void TPacketBuilder::AddInteger(std::int32_t Value)
{
    NextField({pftInteger});
    // A 32-bit value fits only a 4-byte integer field.
    if (FFields[FNextField].FieldSize != 4)
        Drop("a 32-bit value for the 64-bit integer field " + FFields[FNextField].Name + ": add it with AddLargeint");
    PutUnsigned(FBytes, std::uint32_t(Value), 4);
    Added();
}

void TPacketBuilder::AddLargeint(std::int64_t Value)
{
    // An 8-byte integer field or a decimal field, which is always 8 bytes, takes a 64-bit value.
    NextField({pftInteger, pftDecimal});
    if (FFields[FNextField].FieldSize != 8)
        Drop("a 64-bit value for the 32-bit integer field " + FFields[FNextField].Name);
    PutUnsigned(FBytes, std::uint64_t(Value), 8);
    Added();
}

void TPacketBuilder::AddDouble(double Value)
{
    NextField({pftDouble, pftDateTime});
    std::uint64_t raw;
    // The double's bits, written little-endian like every other value.
    std::memcpy(&raw, &Value, 8);
    PutUnsigned(FBytes, raw, 8);
    Added();
}

std::size_t TPacketBuilder::BeginText(std::size_t Bytes)
{
    // Text goes only to wide string fields. The room is the prefix and Bytes of text, and the
    // prefix's offset comes back for EndText.
    NextField({pftVarWideString});
    const std::size_t lengthAt = FBytes.size();
    FBytes.resize(lengthAt + FFields[FNextField].FieldSize + Bytes);
    return lengthAt;
}

std::uint32_t TPacketBuilder::EndText(std::size_t LengthAt, std::int64_t Characters, bool Narrow, const char* Fault)
{
    const TPacketField& field = FFields[FNextField];
    const std::size_t prefix = field.FieldSize;
    // The text's size comes from FBytes, which the caller may have shrunk after BeginText.
    const std::size_t bytes = FBytes.size() - LengthAt - prefix;
    // Latin-1 is counted as the UTF-16LE it stands for, plus one.
    const std::size_t length = Narrow ? 2 * bytes + 1 : bytes;
    std::string problem;
    if (Characters < 0)
        problem = Fault;
    else if ((field.Width && Characters > field.Width) || length > MaxCount(prefix))
        problem = "has " + std::to_string(Characters) + " characters, more than the field's width of " +
                  std::to_string(field.Width ? field.Width : MaxStringWidth(pftVarWideString, field.FieldSize));
    if (!problem.empty())
        Drop("the value of " + field.Name + " " + problem);
    const auto written = std::uint32_t(length); // little-endian, as the host is
    // Writes the prefix's low bytes, 2 or 4 of them, into the room BeginText left.
    std::memcpy(FBytes.data() + LengthAt, &written, prefix);
    Added();
    // The character count, as given; a malformed text never gets here, because Drop throws.
    return std::uint32_t(Characters);
}

std::uint32_t TPacketBuilder::AddUtf16(std::u16string_view Text)
{
    // Empty text is written as UTF-16 of no bytes, whose length is 0.
    const bool narrow = !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char16_t U) { return U < 0x100; });
    // One byte per unit as Latin-1, else two.
    const std::size_t lengthAt = BeginText((narrow ? 1 : 2) * Text.size());
    const std::size_t textAt = FBytes.size() - (narrow ? 1 : 2) * Text.size();
    char* at = FBytes.data() + textAt;
    for (const char16_t unit : Text) {
        *at++ = char(unit & 0xFF);
        if (!narrow)
            *at++ = char(unit >> 8);
    }
    // Without surrogates, the usual case, every unit is a character.
    const bool surrogates = std::any_of(Text.begin(), Text.end(), [](char16_t U) { return U >= 0xD800 && U < 0xE000; });
    const std::int64_t characters =
        surrogates ? Utf16Characters(std::string_view(FBytes).substr(textAt)) : std::int64_t(Text.size());
    return EndText(lengthAt, characters, narrow, "is not well-formed UTF-16");
}

std::uint32_t TPacketBuilder::AddUtf8(std::string_view Text)
{
    const auto* in = reinterpret_cast<const std::uint8_t*>(Text.data());
    const auto* const end = in + Text.size();
    // ASCII, the usual case, is found eight bytes at a time and copied as
    // it stands.
    for (std::uint64_t eight; end - in >= 8; in += 8) {
        std::memcpy(&eight, in, 8);
        // Any byte of the eight with its high bit set ends the fast scan; the byte loop below
        // finds which one.
        if (eight & 0x8080'8080'8080'8080u)
            break;
    }
    while (in < end && *in < 0x80)
        ++in;
    const auto ascii = std::size_t(in - reinterpret_cast<const std::uint8_t*>(Text.data()));
    if (ascii == Text.size()) {
        const std::size_t lengthAt = BeginText(ascii);
        if (ascii)
            std::memcpy(FBytes.data() + FBytes.size() - ascii, Text.data(), ascii);
        // Pure ASCII is Latin-1 as it stands: 3 bytes are written with the length 7. Empty text
        // has a length of 0.
        return EndText(lengthAt, std::int64_t(ascii), ascii > 0, "");
    }
    // Else as UTF-16, each byte of UTF-8 at most one unit, and made Latin-1
    // afterwards when every unit allows it.
    const std::size_t lengthAt = BeginText(2 * Text.size());
    char* const textAt = FBytes.data() + FBytes.size() - 2 * Text.size();
    char* at = textAt;
    const auto put = [&at](char32_t Unit) {
        *at++ = char(Unit & 0xFF);
        *at++ = char(Unit >> 8);
    };
    for (std::size_t i = 0; i < ascii; ++i)
        put(char32_t(Text[i]));
    std::int64_t characters = std::int64_t(ascii);
    char32_t most = 0; // the greatest character
    while (in < end) {
        for (; in < end && *in < 0x80; ++in, ++characters)
            put(*in);
        if (in == end)
            break;
        const std::uint8_t lead = *in;
        // The sequence's length, and the least value it may encode.
        const int length = lead >= 0xC2 && lead < 0xE0   ? 2
                           : lead >= 0xE0 && lead < 0xF0 ? 3
                           : lead >= 0xF0 && lead < 0xF5 ? 4
                                                         : 0;
        if (length == 0 || end - in < length) {
            characters = -1;
            break;
        }
        // The lead's value bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. The bytes 0xC3 0xA9
        // give 0x03 << 6 | 0x29 = 0xE9.
        char32_t c = lead & (0x7F >> length);
        bool good = true;
        for (int k = 1; k < length; ++k) {
            good = good && (in[k] & 0xC0) == 0x80;
            c = c << 6 | (in[k] & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // A value below its length's least is an overlong form; values above 0x10FFFF and
        // surrogates are refused too.
        if (!good || c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            characters = -1;
            break;
        }
        most = std::max(most, c);
        if (c >= 0x10000) {
            // Above 0xFFFF, a surrogate pair: 0x1F600 minus 0x10000 is 0xF600, giving 0xD800 +
            // 0x3D and 0xDC00 + 0x200.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
        in += length;
        ++characters;
    }
    // Latin-1 only when the text was well-formed and no character reached 0x100.
    const bool narrow = characters >= 0 && most < 0x100;
    if (narrow) {
        // Each unit's low byte, in place.
        const auto units = std::size_t(at - textAt) / 2;
        for (std::size_t i = 0; i < units; ++i)
            textAt[i] = textAt[2 * i];
        at = textAt + units;
    }
    // Shrinks FBytes to the bytes written, which may be fewer than the room kept; for malformed
    // text EndText then drops the record.
    FBytes.resize(std::size_t(at - FBytes.data()));
    return EndText(lengthAt, characters, narrow, "is not well-formed UTF-8");
}

void TPacketBuilder::CheckJoins(const std::vector<TPacketField>& Fields) const
{
    // A builder with an unfinished record cannot be joined.
    if (FNextField != 0)
        throw EDBClient("Data packet: a record is half added");
    if (Fields.size() != FFields.size() ||
        !std::equal(FFields.begin(), FFields.end(), Fields.begin(), [](const auto& A, const auto& B) {
            // The fields must match in type and size, field by field; names and properties are not
            // compared.
            return A.FieldType == B.FieldType && A.FieldSize == B.FieldSize;
        }))
        throw EDBClient("Data packet: records of other fields cannot be appended");
}

void TPacketBuilder::AppendTo(TDataPacket& Packet)
{
    CheckJoins(Packet.FFields);
    if (FRecordEnds.empty())
        return;
    // The builder's records, without its header.
    const std::size_t added = FBytes.size() - FHeaderSize;
    if (Packet.FBytes.size() + added > UINT32_MAX)
        throw EDBClient("Data packet: no more records fit in a packet of 4 GiB");
    // Builder offsets count its header; in the packet each moves by the packet's size less that
    // header: a 100-byte packet and a 40-byte header turn an end at 55 into 115.
    const auto shift = std::uint32_t(Packet.FBytes.size() - FHeaderSize);
    Packet.FBytes.append(FBytes, FHeaderSize);
    Packet.FRecordStart.reserve(Packet.FRecordStart.size() + FRecordEnds.size());
    for (const std::uint32_t end : FRecordEnds)
        Packet.FRecordStart.push_back(end + shift);
    // The packet's header counts the appended records too.
    SetRecordCount(Packet.FBytes, Packet.RecordCount());
    bool nulls = false; // fields null for the first time
    for (std::size_t b = 0; b < FNullSeen.size() && b < Packet.FNullSeen.size(); ++b) {
        nulls = nulls || (FNullSeen[b] & ~Packet.FNullSeen[b]);
        Packet.FNullSeen[b] |= FNullSeen[b];
    }
    // Only new null bits change the layout Lay derives.
    if (nulls)
        Packet.Lay();
    // The builder keeps its fields and properties; its next record writes a new header.
    FBytes.clear();
    FRecordEnds.clear();
    FNullSeen.clear();
    FRecordCount = 0;
}

void TPacketBuilder::Append(TPacketBuilder& Records)
{
    // Checked both ways, so neither builder may be halfway through a record.
    Records.CheckJoins(FFields);
    CheckJoins(Records.FFields);
    if (Records.FRecordEnds.empty())
        return;
    if (FBytes.empty())
        BeginRecord();
    const std::size_t added = Records.FBytes.size() - Records.FHeaderSize;
    if (FBytes.size() + added > UINT32_MAX)
        throw EDBClient("Data packet: no more records fit in a packet of 4 GiB");
    // The same shift as in AppendTo, from the other builder's offsets to this one's.
    const auto shift = std::uint32_t(FBytes.size() - Records.FHeaderSize);
    FBytes.append(Records.FBytes, Records.FHeaderSize);
    FRecordEnds.reserve(FRecordEnds.size() + Records.FRecordEnds.size());
    for (const std::uint32_t end : Records.FRecordEnds)
        FRecordEnds.push_back(end + shift);
    FRecordCount += Records.FRecordCount;
    // Grown so null bits from a builder with more status bytes are kept.
    FNullSeen.resize(std::max(FNullSeen.size(), Records.FNullSeen.size()));
    for (std::size_t b = 0; b < Records.FNullSeen.size(); ++b)
        FNullSeen[b] |= Records.FNullSeen[b];
    Records.FBytes.clear();
    Records.FRecordEnds.clear();
    Records.FNullSeen.clear();
    Records.FRecordCount = 0;
}

void TPacketBuilder::Reserve(std::size_t Bytes, std::size_t Records)
{
    // The header goes in before the room, so the room kept is for records.
    if (FBytes.empty())
        BeginRecord(); // the header, before the room
    FBytes.reserve(FBytes.size() + Bytes);
    FRecordEnds.reserve(FRecordEnds.size() + Records);
}

TDataPacket TPacketBuilder::TakePacket()
{
    if (FNextField != 0)
        throw EDBClient("Data packet: a record is half added");
    TDataPacket packet;
    // A builder with no records still gives a packet: its header with a count of 0.
    if (FBytes.empty())
        BeginRecord();
    SetRecordCount(FBytes, FRecordCount);
    packet.FBytes = std::move(FBytes);
    packet.FHeaderSize = FHeaderSize;
    packet.FRecordStart.reserve(FRecordEnds.size() + 1);
    // The first record starts right after the header; each record end then serves as the next
    // one's start.
    packet.FRecordStart.push_back(FHeaderSize);
    packet.FRecordStart.insert(packet.FRecordStart.end(), FRecordEnds.begin(), FRecordEnds.end());
    packet.FFields = FFields;
    packet.FProperties = FProperties;
    packet.FHeaderWord = HeaderWord;
    packet.FNullSeen = std::move(FNullSeen);
    packet.Lay();
    // New, empty containers in place of the moved ones; the builder starts over with its fields
    // and properties kept.
    FBytes = std::string();
    FRecordEnds = std::vector<std::uint32_t>();
    FNullSeen = {};
    FRecordCount = 0;
    return packet;
}

std::string TPacketBuilder::Packet() const
{
    // Without records, only the header with a count of 0.
    if (FBytes.empty())
        return EncodeHeader(FFields, FProperties, HeaderWord, 0);
    std::string bytes = FBytes;
    // A copy, so the builder's own count stays 0 until TakePacket.
    SetRecordCount(bytes, FRecordCount);
    return bytes;
}

std::string TPacketBuilder::DataValue() const
{
    return DataValueFromPacket(Packet());
}

std::string DataValueFromPacket(std::string_view Packet)
{
    std::string value;
    // A 4-byte little-endian length before the packet: a packet of 4294967296 bytes or more is
    // refused.
    PutCount(value, Packet.size(), 4, "the packet's size");
    return value.append(Packet);
}

std::string PacketFromDataValue(std::string_view Value)
{
    if (Value.size() < 4)
        Fail("Data value shorter than its 4-byte length", 0);
    std::uint64_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= std::uint64_t(std::uint8_t(Value[std::size_t(i)])) << (8 * i);
    // The length has to match the bytes after it exactly; no trailing bytes are accepted.
    if (length != Value.size() - 4)
        Fail("Data value's length " + std::to_string(length) + " disagrees with its " +
                 std::to_string(Value.size() - 4) + " bytes",
             0);
    return std::string(Value.substr(4));
}

} // namespace Vcl
