// The dataset engine's data packet: decoding with full validation, and
// encoding of the same layout.
//
// Layout (all integers little-endian):
//   fixed header    signature, version, header sizes, field and record counts
//   fields          name, field size, type, attributes, properties
//   dataset props   count, then properties
//   records         status byte, 2 status bits per field, present values
//
// An integer field (0x01) of field size 4 holds 32-bit values, of field
// size 8 64-bit ones. A decimal field (0x10) holds exact decimals: an
// 8-byte signed integer, the value times 10 to the power of its SCALE
// property (0 to 18 digits after the point; 0 when absent).
//
// A value of a string field (0x49) is a length prefix of the field size's
// width (1 or 2 bytes) and that many single-byte (Latin-1) characters. A
// value of a wide string field (0x4A) is a length prefix of the field
// size's width (2 or 4 bytes) counting bytes, then the text as that many
// bytes of UTF-16LE, surrogate pairs whole; its WIDTH property counts
// characters (code points), and so a value holds at most 16,383 of them
// with a 2-byte prefix, 1,073,741,823 with a 4-byte one. An odd length,
// 2n + 1, marks a wide string value of n characters below U+0100 held a
// byte each (Latin-1): the length its UTF-16LE would have, plus one. The
// values written here take that form whenever their characters allow it,
// so that a text has one form; a packet may hold either. Neither kind of
// value has a terminator.
#pragma once

#include "DB.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Vcl {

VCL_DECLARE_EXCEPTION(EDBClient, EDatabaseError);

// Field type codes as the packet stores them.
enum TPacketFieldType : std::uint16_t {
    pftInteger = 0x01,
    pftDouble = 0x04,
    pftDateTime = 0x08,
    pftDecimal = 0x10,
    pftVarString = 0x49,
    pftVarWideString = 0x4A,
};

// Whether values of the type are strings, with a length prefix.
constexpr bool IsStringType(std::uint16_t Type)
{
    return Type == pftVarString || Type == pftVarWideString;
}

// The most characters a wide string value holds: four bytes each at most,
// in a 2-byte length prefix; and in a 4-byte one, which text read from
// files, databases and models gets.
constexpr std::uint32_t MaxWideStringWidth = 16'383;
constexpr std::uint32_t MaxLongWideStringWidth = 1'073'741'823;

// The widest a string field of the type and length-prefix width can be.
constexpr std::uint32_t MaxStringWidth(std::uint16_t Type, std::uint16_t LengthPrefix)
{
    if (Type == pftVarWideString)
        return LengthPrefix == 4 ? MaxLongWideStringWidth : MaxWideStringWidth;
    return (1u << (8 * LengthPrefix)) - 1;
}

// The characters (code points) of UTF-16LE text; -1 when it is not
// well-formed (an odd number of bytes or a surrogate out of its pair).
std::int64_t Utf16Characters(std::string_view Bytes);

// Property value type codes; pvtArray marks an array of the base type.
enum TPacketValueType : std::uint16_t { pvtSigned = 0x01, pvtUnsigned = 0x02, pvtArray = 0x80 };

struct TPacketProperty {
    std::string Name;
    std::uint16_t ValueSize = 0;         // width of one value in bytes
    std::uint16_t ValueType = pvtSigned; // pvtSigned or pvtUnsigned, maybe with pvtArray
    std::vector<std::int64_t> Values;    // one value unless an array
};

struct TPacketField {
    std::string Name;
    std::uint16_t FieldSize = 0; // value width, or a string's length-prefix width
    std::uint16_t FieldType = pftInteger;
    std::uint16_t Attributes = 0;
    std::vector<TPacketProperty> Properties;
    std::uint32_t Width = 0; // the WIDTH property of strings, 0 when absent
    std::uint16_t Scale = 0; // the SCALE property of decimals, 0 when absent
};

// One value of a record as the packet holds it: monostate is null, a
// date-time is a double of packet milliseconds, a 64-bit integer is a
// value of a 64-bit integer field or a decimal field's scaled value.
using TPacketCell = std::variant<std::monostate, std::int32_t, double, std::string, std::int64_t>;
// A cell as a record is appended from it: a string's bytes are read where
// they are held.
using TPacketCellView = std::variant<std::monostate, std::int32_t, double, std::string_view, std::int64_t>;
// Views of Cells, which must outlive them.
std::vector<TPacketCellView> CellViews(const std::vector<TPacketCell>& Cells);

// One decoded packet. It keeps the packet's bytes and an offset per record,
// so holding a packet costs little more than its size.
class TDataPacket {
public:
    // Raises EDBClient, naming the fault and its byte offset, for any packet
    // that is not exactly one well-formed packet.
    static TDataPacket Decode(std::string Bytes);
    // Adds a record at the end: one cell per field, of the field's type;
    // raises EDBClient, changing nothing, for cells that do not fit.
    void AppendRecord(std::span<const TPacketCellView> Cells);
    // Puts a record of Cells, as AppendRecord takes them, in place of the
    // record at Record; raises EDBClient, changing nothing, for cells that
    // do not fit. The bytes of the records after it move when its size
    // changes.
    void ReplaceRecord(std::size_t Record, std::span<const TPacketCellView> Cells);

    const std::vector<TPacketField>& Fields() const { return FFields; }
    std::size_t RecordCount() const { return FRecordStart.size() - 1; }

    // A field's value in a record: absent when null; a string's characters
    // without their prefix; otherwise the value's bytes. Narrow: a wide
    // string's value held as Latin-1, a byte a character.
    struct Value {
        const char* Data = nullptr;
        std::uint32_t Size = 0;
        bool Narrow = false;
        bool IsNull() const { return Data == nullptr; }
    };
    Value FieldValue(std::size_t Record, std::size_t Field) const
    {
        // The record was validated on decoding.
        const auto* status = reinterpret_cast<const std::uint8_t*>(FBytes.data()) + FRecordStart[Record] + 1;
        const TValueLayout layout = FLayout[Field];
        // A fixed-size value followed only by present fixed-size values
        // sits at a fixed distance from the record's end; when that holds
        // in every record the status bits need no reading.
        if (layout.Fixed || (layout.FromEnd && NoneNullFrom(status, Field)))
            return {FBytes.data() + FRecordStart[Record + 1] - layout.FromEnd, layout.Width};
        return WalkedValue(status, Field);
    }

    // The places of the values of fixed size never null in any record, by
    // field (see TDataSet::SetFixedPlaces): Ends gives each record's end in
    // Bytes. All three move as records are appended.
    const std::vector<TFixedPlace>& FixedPlaces() const { return FFixedPlaces; }
    const char* Bytes() const { return FBytes.data(); }
    const std::uint32_t* RecordEnds() const { return FRecordStart.data() + 1; }

    // The packet re-encoded with only the given records, in the given order.
    std::string Encode(const std::vector<std::uint32_t>& Records) const;

private:
    friend class TPacketBuilder;
    TDataPacket() = default;
    // Finds where each field's values sit, from the fields and from which are null in some record.
    void Lay();

    // Whether Field and every field after it are present: each field's
    // 2 status bits are 1 for null, 0 for present. Unused bits of the last
    // byte may make it false, never wrongly true.
    bool NoneNullFrom(const std::uint8_t* Status, std::size_t Field) const
    {
        std::size_t b = Field / 4;
        if (Status[b] & std::uint8_t(0x55u << (2 * (Field % 4))))
            return false;
        while (++b < FStatusBytes)
            if (Status[b] & 0x55u)
                return false;
        return true;
    }
    // A field's value found by walking the present values before it.
    Value WalkedValue(const std::uint8_t* Status, std::size_t Field) const;

    std::string FBytes;
    std::vector<TPacketField> FFields;
    std::vector<TPacketProperty> FProperties;
    std::uint32_t FHeaderWord = 0;
    std::uint32_t FHeaderSize = 0;
    // The offset of each record in FBytes, then the end of the last one.
    std::vector<std::uint32_t> FRecordStart;
    // Where a field's values sit in a record.
    struct TValueLayout {
        std::uint32_t FromEnd; // distance from the record's end when only fixed-size fields follow, else 0
        std::uint8_t Width;    // a value's width, or a string's length-prefix width
        bool String;
        bool Wide;  // a wide string, whose odd lengths mark Latin-1
        bool Fixed; // at FromEnd in every record: it and the fields after it are never null
    };
    std::vector<TValueLayout> FLayout;
    std::vector<TFixedPlace> FFixedPlaces; // of the fields whose layout is Fixed
    std::size_t FStatusBytes = 0;
    // Every record's status bytes ORed: which fields are null in some record.
    std::vector<std::uint8_t> FNullSeen;
};

// Builds packets from values: the sample data, fixtures and benchmarks.
class TPacketBuilder {
public:
    using Cell = TPacketCell;

    // Adds a field; Width is the WIDTH property of a string field, and
    // LengthPrefix the width of its values' lengths: 1 or 2 bytes for a
    // string, 2 or 4 for a wide string (2 unless 4 is given, or a Width
    // that needs it). An integer field holds 32-bit values.
    void AddField(const std::string& Name, TPacketFieldType Type, std::uint32_t Width = 0,
                  std::uint16_t LengthPrefix = 1);
    // Adds an integer field of 64-bit values, and a decimal field of Scale
    // digits after the point (0 to MaxDecimalScale).
    void AddLargeintField(const std::string& Name);
    void AddDecimalField(const std::string& Name, int Scale);
    // Fields and properties come before the records: once a record is
    // added they raise EDBClient.
    void AddProperty(TPacketProperty Property);
    // Adds the primary-key, default-order and locale properties on field 1.
    void AddStandardProperties();
    // A row's cells in field order; monostate is null, a date-time is a
    // double of packet milliseconds.
    void AddRecord(const std::vector<Cell>& Cells);

    // Add records a value at a time, one for each field in field order, the
    // fast way to many records: a record is added with its last field's
    // value. AddDouble takes a float field's value or a date-time field's
    // packet milliseconds; AddLargeint a 64-bit integer field's value or a
    // decimal field's, scaled (see DecimalToText); the texts are a wide
    // string field's, in UTF-8 or UTF-16, and give back their characters
    // (code points). A value of
    // another type than its field's, text that is not well-formed or longer
    // than its field's width raise EDBClient and drop the record begun.
    void AddNull();
    void AddInteger(std::int32_t Value);
    void AddLargeint(std::int64_t Value);
    void AddDouble(double Value);
    std::uint32_t AddUtf8(std::string_view Text);
    std::uint32_t AddUtf16(std::u16string_view Text);
    // Adds the records of Records, a builder of the same fields, after
    // these, and leaves it with its fields, no records and its room for
    // more: records built apart (on other threads) join in order. Raises
    // EDBClient while a record is half added on either side, for other
    // fields, or when the packet would pass 4 GiB.
    void Append(TPacketBuilder& Records);

    // Adds the records of this builder after those of Packet, a packet of
    // the same fields, and leaves the builder as Append leaves Records; the
    // packet's Bytes and RecordEnds may move. Raises EDBClient as Append.
    void AppendTo(TDataPacket& Packet);

    // Makes room for Records more records of Bytes in all, so that adding
    // them moves nothing.
    void Reserve(std::size_t Bytes, std::size_t Records);

    std::string Packet() const;
    // The form description's Data value: a 4-byte length, then the packet.
    std::string DataValue() const;
    // The packet itself, without encoding and decoding it; the builder is
    // left with its fields and no records. Raises EDBClient while a record
    // is half added or when the packet would pass 4 GiB.
    TDataPacket TakePacket();

private:
    // Raises unless the records of a builder or packet of Fields can join these.
    void CheckJoins(const std::vector<TPacketField>& Fields) const;
    // Raises once records have begun.
    void CheckNoRecords() const;
    // Starts a record: the header comes first, then the records, so that
    // the bytes become the packet's as they are.
    void BeginRecord();
    // Starts the next value, and at the first field a record; raises unless
    // the field is of one of Types (none: any type).
    void NextField(std::initializer_list<std::uint16_t> Types);
    // Drops the record begun, and Drop raises EDBClient for Fault.
    void Abandon();
    [[noreturn]] void Drop(const std::string& Fault);
    // Ends the value just written, and with the last field the record.
    void Added();
    // Makes room for a wide string's length prefix and Bytes after it, and
    // returns where the prefix is.
    std::size_t BeginText(std::size_t Bytes);
    // Writes a wide string's length, Narrow for Latin-1, and checks its
    // characters; drops the record and raises when it does not fit.
    std::uint32_t EndText(std::size_t LengthAt, std::int64_t Characters, bool Narrow, const char* Fault);

    std::vector<TPacketField> FFields;
    std::vector<TPacketProperty> FProperties;
    std::string FBytes; // the header and the records, once a record is begun
    std::size_t FRecordCount = 0;
    std::vector<std::uint32_t> FRecordEnds; // each record's end in FBytes
    std::size_t FNextField = 0;             // fields of the record being added so far
    std::size_t FRecordBegin = 0;           // where it begins in FBytes
    std::uint32_t FHeaderSize = 0;          // the header's bytes at the start of FBytes
    std::vector<std::uint8_t> FNullSeen;    // the records' status bytes ORed
};

// The form description's binary Data value (4-byte length + packet) to the
// packet, and back.
std::string PacketFromDataValue(std::string_view Value);
std::string DataValueFromPacket(std::string_view Packet);

} // namespace Vcl
