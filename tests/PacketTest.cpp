// The data packet codec: round trips and every class of bad packet.
#include "DataPacket.h"
#include "Fixtures.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Vcl;

namespace {

using Cell = TPacketBuilder::Cell;

// Two fields (EmpNo, Name of width 4) and two records: (1, "Ann"), (2, null).
// Header: 65 bytes. Record 1 at 65 (status bits at 66, Name length at 71),
// record 2 at 75 (status bits at 76). 81 bytes in all.
std::string SmallPacket(const std::string& FirstName = "Ann", std::uint32_t Width = 4, bool StandardProperties = false)
{
    // The defaults give the layout the patched BadPacket cases rely on. Width or
    // StandardProperties change the header and move every later offset.
    TPacketBuilder b;
    b.AddField("EmpNo", pftInteger);
    b.AddField("Name", pftVarString, Width);
    if (StandardProperties)
        b.AddStandardProperties();
    b.AddRecord({Cell(std::int32_t(1)), Cell(FirstName)});
    b.AddRecord({Cell(std::int32_t(2)), Cell()});
    return b.Packet();
}

// A 64-bit integer, a decimal of scale 2 and text behind a 4-byte length
// prefix: one record (2^62 + 1, -123.45, "abc"); the text is held a byte a
// character, its 3 bytes last in the packet.
std::string WidePacket()
{
    TPacketBuilder b;
    b.AddLargeintField("Id");
    b.AddDecimalField("Amount", 2);
    b.AddField("Note", pftVarWideString, 0, 4);
    // The decimal cell is the scaled integer, -12345 for -123.45 at scale 2. The note is given as
    // UTF-16LE bytes, 6 for three characters.
    b.AddRecord({Cell((std::int64_t(1) << 62) + 1), Cell(std::int64_t(-12345)), Cell(std::string("a\0b\0c\0", 6))});
    return b.Packet();
}

// Returns the decoder's message, or "no error", so a case that does not throw shows what happened
// in the failure output.
std::string DecodeError(const std::string& Packet)
{
    try {
        TDataPacket::Decode(Packet);
    } catch (const EDBClient& e) {
        return e.Message();
    }
    return "no error";
}

// Writes Value low byte first, Size bytes starting at At.
void Put(std::string& P, std::size_t At, std::uint64_t Value, int Size)
{
    for (int i = 0; i < Size; ++i)
        P[At + std::size_t(i)] = char((Value >> (8 * i)) & 0xFF);
}

// A present fixed-size value.
template <class T> T As(TDataPacket::Value V)
{
    // Value-initialized, so a size mismatch or a null value returns zero after the EXPECT has
    // reported it, and never copies a wrong-sized value.
    T value{};
    EXPECT_EQ(V.Size, sizeof value);
    if (V.Data && V.Size == sizeof value)
        std::memcpy(&value, V.Data, sizeof value);
    return value;
}

} // namespace

TEST(Packet, RoundTripKeepsValuesNullsAndBytes)
{
    const std::string bytes = SmallPacket();
    // The offsets in SmallPacket's comment and in the Patched cases hold only at this length.
    ASSERT_EQ(bytes.size(), 81u);
    const TDataPacket p = TDataPacket::Decode(bytes);
    ASSERT_EQ(p.Fields().size(), 2u);
    EXPECT_EQ(p.Fields()[1].Name, "Name");
    EXPECT_EQ(p.Fields()[1].Width, 4u);
    ASSERT_EQ(p.RecordCount(), 2u);
    EXPECT_EQ(std::string(p.FieldValue(0, 1).Data, p.FieldValue(0, 1).Size), "Ann");
    EXPECT_TRUE(p.FieldValue(1, 1).IsNull());
    EXPECT_FALSE(p.FieldValue(1, 0).IsNull());
    // Encoding all records in their order must reproduce the decoded bytes exactly.
    EXPECT_EQ(p.Encode({0, 1}), bytes);

    // Re-encoding a subset rewrites the record count and keeps the records.
    const TDataPacket second = TDataPacket::Decode(p.Encode({1}));
    ASSERT_EQ(second.RecordCount(), 1u);
    EXPECT_TRUE(second.FieldValue(0, 1).IsNull());
}

TEST(Packet, TrailingFixedFieldsReadWithAndWithoutNullsAfterThem)
{
    // Values after a string are found from the record's end unless a null
    // follows; a packet that has had no null there reads them without the
    // status bits, until a record with one comes.
    const std::vector<std::vector<Cell>> records = {{Cell(std::string("abc")), Cell(std::int32_t(7)), Cell(2.5)},
                                                    {Cell(std::string("de")), Cell(std::int32_t(8)), Cell()},
                                                    {Cell(std::string("")), Cell(), Cell(4.5)}};
    // Values are added one by one as wide strings only.
    const auto builder = [](TPacketFieldType NameType = pftVarString) {
        TPacketBuilder b;
        b.AddField("Name", NameType, 10);
        b.AddField("Number", pftInteger);
        b.AddField("Amount", pftDouble);
        return b;
    };
    const auto check = [](const TDataPacket& p, const char* How) {
        SCOPED_TRACE(How);
        ASSERT_EQ(p.RecordCount(), 3u);
        EXPECT_EQ(As<std::int32_t>(p.FieldValue(0, 1)), 7);
        EXPECT_EQ(As<double>(p.FieldValue(0, 2)), 2.5);
        EXPECT_EQ(As<std::int32_t>(p.FieldValue(1, 1)), 8);
        EXPECT_TRUE(p.FieldValue(1, 2).IsNull());
        EXPECT_TRUE(p.FieldValue(2, 1).IsNull());
        EXPECT_EQ(As<double>(p.FieldValue(2, 2)), 4.5);
        // An empty string is present with size 0, not null.
        EXPECT_EQ(p.FieldValue(2, 0).Size, 0u);
    };

    TPacketBuilder whole = builder();
    for (const auto& r : records)
        whole.AddRecord(r);
    check(TDataPacket::Decode(whole.Packet()), "decoded");

    TPacketBuilder byValue = builder(pftVarWideString);
    byValue.AddUtf8("abc"), byValue.AddInteger(7), byValue.AddDouble(2.5);
    byValue.AddUtf8("de"), byValue.AddInteger(8), byValue.AddNull();
    byValue.AddUtf8(""), byValue.AddNull(), byValue.AddDouble(4.5);
    // TakePacket hands over the built packet without an encode and decode, so this checks the
    // builder's in-memory form.
    check(byValue.TakePacket(), "built value by value");

    TPacketBuilder first = builder();
    first.AddRecord(records[0]);
    TDataPacket appended = TDataPacket::Decode(first.Packet());
    EXPECT_EQ(As<double>(appended.FieldValue(0, 2)), 2.5);
    // A record refused at its last cell, after the others were written,
    // leaves no trace.
    EXPECT_THROW(
        appended.AppendRecord(CellViews({Cell(std::string("zz")), Cell(std::int32_t(9)), Cell(std::string("x"))})),
        EDBClient);
    appended.AppendRecord(CellViews(records[1]));
    appended.AppendRecord(CellViews(records[2]));
    check(appended, "appended to");
}

TEST(Packet, TwoByteLengthPrefixesCarryLongStrings)
{
    TPacketBuilder b;
    b.AddField("Note", pftVarString, 1000, 2);
    b.AddRecord({Cell(std::string(300, 'x'))});
    b.AddRecord({Cell(std::string("short"))});
    const TDataPacket p = TDataPacket::Decode(b.Packet());
    // FieldSize carries the length prefix's size. Width is the declared limit of 1000.
    EXPECT_EQ(p.Fields()[0].FieldSize, 2u);
    EXPECT_EQ(p.Fields()[0].Width, 1000u);
    EXPECT_EQ(std::string(p.FieldValue(0, 0).Data, p.FieldValue(0, 0).Size), std::string(300, 'x'));
    EXPECT_EQ(std::string(p.FieldValue(1, 0).Data, p.FieldValue(1, 0).Size), "short");
}

TEST(Packet, WideIntegersDecimalsAndLongTextKeepEveryBit)
{
    // Text past what a 2-byte length prefix counts, with a character
    // outside the basic plane at its end.
    const std::u16string longText = std::u16string(50'000, u'x') + u"\U0001F600";
    const auto fields = [](TPacketBuilder& B) {
        B.AddLargeintField("Id");
        B.AddDecimalField("Amount", 18);
        B.AddField("Note", pftVarWideString, 0, 4);
        B.AddField("N", pftInteger);
    };
    TPacketBuilder byValue;
    fields(byValue);
    for (const std::int64_t id : {INT64_MIN, std::int64_t(108387226798598941), INT64_MAX}) {
        byValue.AddLargeint(id);
        byValue.AddLargeint(-id / 7); // a decimal's scaled value
        // Returns characters, not UTF-16 units: the surrogate pair counts once, so 50,001 for
        // 50,002 units.
        EXPECT_EQ(byValue.AddUtf16(longText), 50'001u);
        byValue.AddInteger(7);
    }
    byValue.AddNull(), byValue.AddNull(), byValue.AddUtf8(""), byValue.AddNull();
    // Packet keeps the builder's content, so TakePacket afterwards still yields the same records.
    const std::string bytes = byValue.Packet();
    for (const TDataPacket& p : {TDataPacket::Decode(bytes), byValue.TakePacket()}) {
        ASSERT_EQ(p.RecordCount(), 4u);
        EXPECT_EQ(p.Fields()[0].FieldSize, 8u);
        EXPECT_EQ(p.Fields()[1].FieldType, pftDecimal);
        EXPECT_EQ(p.Fields()[1].Scale, 18u);
        EXPECT_EQ(p.Fields()[2].FieldSize, 4u);
        EXPECT_EQ(As<std::int64_t>(p.FieldValue(0, 0)), INT64_MIN);
        EXPECT_EQ(As<std::int64_t>(p.FieldValue(1, 0)), 108387226798598941);
        EXPECT_EQ(As<std::int64_t>(p.FieldValue(2, 1)), -INT64_MAX / 7);
        // Text with a character outside the basic plane stays UTF-16LE, 2 bytes a unit.
        EXPECT_EQ(p.FieldValue(1, 2).Size, 2 * longText.size());
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p.FieldValue(1, 2).Data), longText.size()),
                  longText);
        EXPECT_EQ(As<std::int32_t>(p.FieldValue(2, 3)), 7); // found from the record's end, past the text
        EXPECT_TRUE(p.FieldValue(3, 0).IsNull());
        // The fourth record's text is an empty string, present with size 0, while its other fields
        // are null.
        EXPECT_EQ(p.FieldValue(3, 2).Size, 0u);
    }
    // Each value's type and width is its field's.
    TPacketBuilder wrong;
    fields(wrong);
    // The first value must match Id, a large integer, so an integer is refused. Two large
    // integers, for Id and the decimal, and a text are accepted. The fourth field is an integer,
    // so a large integer is refused.
    EXPECT_THROW(wrong.AddInteger(1), EDBClient);
    wrong.AddLargeint(1);
    wrong.AddLargeint(1);
    wrong.AddUtf8("");
    EXPECT_THROW(wrong.AddLargeint(1), EDBClient);
    // Scales run 0 to 18, and a decimal field must be declared with its scale.
    EXPECT_THROW(TPacketBuilder().AddDecimalField("Scale19", 19), EDBClient);
    EXPECT_THROW(TPacketBuilder().AddField("NoScale", pftDecimal), EDBClient);
}

TEST(Packet, EncoderRefusesWhatItsFieldsCannotHold)
{
    TPacketBuilder b;
    b.AddField("Name", pftVarString);
    // 255 is the most a 1-byte length prefix counts.
    EXPECT_NO_THROW(b.AddRecord({Cell(std::string(255, 'a'))}));
    try {
        b.AddRecord({Cell(std::string(256, 'a'))});
        ADD_FAILURE() << "a 256-character value was written behind a 1-byte length";
    } catch (const EDBClient& e) {
        EXPECT_EQ(e.Message(), "Data packet: the length of a value of Name is 256, more than the 255 its 1-byte "
                               "field can hold");
    }
    TPacketBuilder narrow;
    narrow.AddField("Code", pftVarString, 4);
    EXPECT_THROW(narrow.AddRecord({Cell(std::string("toolong"))}), EDBClient);
    // A width over 255 is refused when the field is declared, not first at a record.
    EXPECT_THROW(narrow.AddField("Wide", pftVarString, 256), EDBClient);

    // A header past 65,535 bytes cannot be described by its 2-byte size.
    TPacketBuilder wide;
    // 300 fields with names of about 253 bytes take the header well past 65,535 bytes. The error
    // comes when the packet is built.
    for (int i = 0; i < 300; ++i)
        wide.AddField(std::string(250, 'f') + std::to_string(i), pftInteger);
    EXPECT_THROW(wide.Packet(), EDBClient);
}

TEST(Packet, RecordsAddedValueByValueAreTheCellsRecords)
{
    const auto fields = [](TPacketBuilder& B) {
        B.AddField("N", pftInteger);
        B.AddField("X", pftDouble);
        B.AddField("When", pftDateTime);
        B.AddField("Text", pftVarWideString, 8);
    };
    TPacketBuilder cells, values;
    fields(cells);
    fields(values);
    // "Zoë 😀" in UTF-16LE: the emoji is a surrogate pair, one character.
    const std::string utf16 = std::string("Z\0o\0\xEB\0 \0\x3D\xD8\x00\xDE", 12);
    // The second record is three nulls and an empty, non-null text.
    cells.AddRecord({Cell(std::int32_t(-5)), Cell(2.5), Cell(86'400'000.0), Cell(utf16)});
    cells.AddRecord({Cell(), Cell(), Cell(), Cell(std::string())});
    values.AddInteger(-5);
    values.AddDouble(2.5);
    values.AddDouble(86'400'000.0);
    // Five characters, though the emoji takes four UTF-8 bytes and two UTF-16 units, so the text
    // fits width 8.
    EXPECT_EQ(values.AddUtf8("Zo\xC3\xAB \xF0\x9F\x98\x80"), 5u);
    for (int i = 0; i < 3; ++i)
        values.AddNull();
    EXPECT_EQ(values.AddUtf16(u""), 0u);
    // Cells and values must encode to identical bytes.
    EXPECT_EQ(values.Packet(), cells.Packet());

    TPacketBuilder utf16Values;
    fields(utf16Values);
    utf16Values.AddInteger(-5);
    utf16Values.AddDouble(2.5);
    utf16Values.AddDouble(86'400'000.0);
    EXPECT_EQ(utf16Values.AddUtf16(u"Zo\u00EB \U0001F600"), 5u);
    for (int i = 0; i < 3; ++i)
        utf16Values.AddNull();
    // An empty UTF-8 text and an empty UTF-16 text encode alike.
    utf16Values.AddUtf8("");
    const std::string bytes = utf16Values.Packet();
    EXPECT_EQ(bytes, cells.Packet());
    // Taken without encoding, the packet reads as the decoded one does.
    const TDataPacket taken = utf16Values.TakePacket(), decoded = TDataPacket::Decode(bytes);
    ASSERT_EQ(taken.RecordCount(), 2u);
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t f = 0; f < 4; ++f) {
            const TDataPacket::Value a = taken.FieldValue(r, f), b = decoded.FieldValue(r, f);
            EXPECT_EQ(a.IsNull(), b.IsNull());
            EXPECT_EQ(std::string(a.Data ? a.Data : "", a.Size), std::string(b.Data ? b.Data : "", b.Size));
        }
    // TakePacket leaves the builder empty for a new packet with the same fields.
    EXPECT_EQ(utf16Values.TakePacket().RecordCount(), 0u); // the builder starts again
    // Fields cannot be added once records exist.
    EXPECT_THROW(cells.AddField("Late", pftInteger), EDBClient);
}

TEST(Packet, WideTextBelowU0100IsHeldAByteACharacterHoweverItIsGiven)
{
    // Each text given as UTF-8, as UTF-16 and as a record's UTF-16LE cell
    // makes the same packet, and reads back as Latin-1 exactly when every
    // character is below U+0100.
    for (const char* utf8 : {"", "abc", "Zo\xC3\xAB", "\xC3\xBF", "\xC4\x80",
                             "\xC5\x81\xC3\xB3"
                             "d\xC5\xBA",
                             "a\xF0\x9F\x98\x80", "tab\there"}) {
        SCOPED_TRACE(utf8);
        const QString text = QString::fromUtf8(utf8);
        const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
        const std::string utf16le(reinterpret_cast<const char*>(units.data()), 2 * units.size());
        // The empty text counts as not narrow, so it is stored as zero UTF-16LE bytes and reads
        // back with Narrow false.
        const bool latin1 =
            !text.isEmpty() && std::all_of(units.begin(), units.end(), [](char16_t U) { return U < 0x100; });
        const std::string stored = latin1 ? text.toLatin1().toStdString() : utf16le;
        const auto fields = [](TPacketBuilder& B) {
            B.AddField("Text", pftVarWideString, 10);
            B.AddField("N", pftInteger);
        };
        TPacketBuilder fromUtf8, fromUtf16, fromCells;
        fields(fromUtf8), fields(fromUtf16), fields(fromCells);
        // The count is in code points, the size of the UCS-4 form, for UTF-8 and UTF-16 input
        // alike.
        EXPECT_EQ(fromUtf8.AddUtf8(utf8), std::uint32_t(text.toUcs4().size()));
        EXPECT_EQ(fromUtf16.AddUtf16(units), std::uint32_t(text.toUcs4().size()));
        fromUtf8.AddInteger(7), fromUtf16.AddInteger(7);
        fromCells.AddRecord({Cell(utf16le), Cell(std::int32_t(7))});
        const std::string bytes = fromUtf8.Packet();
        EXPECT_EQ(fromUtf16.Packet(), bytes);
        EXPECT_EQ(fromCells.Packet(), bytes);
        TDataPacket decoded = TDataPacket::Decode(bytes);
        const TDataPacket taken = fromUtf8.TakePacket();
        for (const TDataPacket* p : {const_cast<const TDataPacket*>(&decoded), &taken}) {
            const TDataPacket::Value v = p->FieldValue(0, 0);
            EXPECT_EQ(v.Narrow, latin1);
            EXPECT_EQ(std::string(v.Data, v.Size), stored);
            EXPECT_EQ(As<std::int32_t>(p->FieldValue(0, 1)), 7); // past the text, however long
        }
        // Replaced by a text of the other form and back, and encoded again.
        decoded.ReplaceRecord(0, CellViews({Cell(std::string("\x00\x01", 2)), Cell(std::int32_t(8))}));
        EXPECT_FALSE(decoded.FieldValue(0, 0).Narrow);
        decoded.AppendRecord(CellViews({Cell(utf16le), Cell(std::int32_t(9))}));
        // Encoding in reverse order puts the appended record first and the replaced one, with 8,
        // second.
        const TDataPacket again = TDataPacket::Decode(decoded.Encode({1, 0}));
        EXPECT_EQ(std::string(again.FieldValue(0, 0).Data, again.FieldValue(0, 0).Size), stored);
        EXPECT_EQ(again.FieldValue(0, 0).Narrow, latin1);
        EXPECT_EQ(As<std::int32_t>(again.FieldValue(1, 1)), 8);
    }
    // A packet may hold such text as UTF-16LE too, as packets written
    // elsewhere do: "\u0100" patched to "A".
    TPacketBuilder b;
    b.AddField("Text", pftVarWideString, 10);
    b.AddUtf8("\xC4\x80");
    std::string bytes = b.Packet();
    // The last two bytes of the packet are the wide text.
    ASSERT_EQ(bytes.substr(bytes.size() - 2), std::string("\x00\x01", 2));
    // Patched to a character below U+0100, still stored as two bytes. Decode keeps it wide instead
    // of narrowing it.
    bytes[bytes.size() - 2] = 'A', bytes[bytes.size() - 1] = 0;
    const TDataPacket p = TDataPacket::Decode(bytes);
    EXPECT_FALSE(p.FieldValue(0, 0).Narrow);
    EXPECT_EQ(std::string(p.FieldValue(0, 0).Data, p.FieldValue(0, 0).Size), std::string("A\0", 2));
}

TEST(Packet, AValueThatDoesNotFitDropsItsRecordOnly)
{
    const std::vector<std::pair<const char*, std::function<void(TPacketBuilder&)>>> faults = {
        {"wrong type", [](TPacketBuilder& B) { B.AddDouble(1); }},
        {"overlong", [](TPacketBuilder& B) { B.AddUtf8("\xC0\x80"); }},
        {"surrogate in UTF-8", [](TPacketBuilder& B) { B.AddUtf8("\xED\xA0\x80"); }},
        {"cut short", [](TPacketBuilder& B) { B.AddUtf8("ab\xE2\x82"); }},
        {"past U+10FFFF", [](TPacketBuilder& B) { B.AddUtf8("\xF4\x90\x80\x80"); }},
        {"lone continuation", [](TPacketBuilder& B) { B.AddUtf8("abcdefgh\x80"); }},
        {"lone surrogate", [](TPacketBuilder& B) { B.AddUtf16(u"a\xD800"); }},
        {"too wide", [](TPacketBuilder& B) { B.AddUtf8("abcde"); }},
    };
    // Each fault strikes after record 1 and the first cell of record 2. The partial record 2 is
    // dropped, and the next two values form the packet's second record.
    for (const auto& [name, fault] : faults) {
        TPacketBuilder b;
        b.AddField("N", pftInteger);
        b.AddField("Code", pftVarWideString, 4);
        b.AddInteger(1);
        b.AddUtf8("ok");
        b.AddInteger(2);
        EXPECT_THROW(fault(b), EDBClient) << name;
        b.AddInteger(3);
        // Three characters in UTF-8, within width 4.
        b.AddUtf8("\xC3\xA9t\xC3\xA9");
        const TDataPacket p = b.TakePacket();
        ASSERT_EQ(p.RecordCount(), 2u) << name;
        // The second record's N must be 3, little-endian, showing that the record holding 2 was
        // dropped.
        EXPECT_EQ(std::string(p.FieldValue(1, 0).Data, 4), std::string("\3\0\0\0", 4)) << name;
    }
}

TEST(Packet, DateTimesCountMillisecondsOverTheGregorianOrdinal)
{
    // Day 1 is 0001-01-01, so its value is one day of milliseconds.
    EXPECT_EQ(PacketDateTime(1, 1, 1), 86'400'000.0);
    EXPECT_EQ(PacketDateTime(1988, 12, 28), 726'099.0 * 86'400'000.0);
    EXPECT_EQ(PacketDateTime(2000, 3, 1) - PacketDateTime(2000, 2, 28), 2 * 86'400'000.0); // 2000 is a leap year
    // PacketToDateTime maps 1899-12-30 to 0.0.
    EXPECT_EQ(PacketToDateTime(PacketDateTime(1899, 12, 30)), 0.0);
}

struct BadPacketCase {
    const char* Name;
    std::function<std::string()> Make;
    const char* Expected; // a part of the message
};

// Lets the test output name a case by its Name instead of printing its bytes.
void PrintTo(const BadPacketCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class BadPacket : public testing::TestWithParam<BadPacketCase> {};

TEST_P(BadPacket, RaisesWithWhatAndWhere)
{
    // DecodeError runs a second time only to show the whole message on failure.
    EXPECT_NE(DecodeError(GetParam().Make()).find(GetParam().Expected), std::string::npos)
        << DecodeError(GetParam().Make());
}

// Returns a maker that patches a fresh SmallPacket, so every case starts from the same 81 bytes.
const auto Patched = [](std::size_t At, std::uint64_t Value, int Size) {
    return [=] {
        std::string p = SmallPacket();
        Put(p, At, Value, Size);
        return p;
    };
};

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPacket,
    testing::Values(
        BadPacketCase{"Signature", Patched(0, 0x97, 1), "wrong signature at byte offset 0"},
        BadPacketCase{"Version", Patched(4, 2, 4), "unsupported version 2 at byte offset 4"},
        BadPacketCase{"FixedHeaderSize", Patched(8, 25, 4), "fixed header size 25 is not 24 at byte offset 8"},
        BadPacketCase{"HeaderSizeDisagrees", Patched(22, 66, 2), "header size 66 disagrees with the header's 65 bytes"},
        BadPacketCase{"HeaderSizeBeyondPacket", Patched(22, 9999, 2), "header size 9999 does not fit"},
        BadPacketCase{"FieldCountTooLarge", Patched(12, 0xFFFF, 2), "65535 fields cannot fit"},
        BadPacketCase{"RecordCountTooLarge", Patched(14, 1000, 4), "record count 1000 disagrees"},
        BadPacketCase{"RecordCountOneMore", Patched(14, 3, 4), "cut short in a record status"},
        BadPacketCase{"RecordCountOneLess", Patched(14, 1, 4),
                      "6 trailing bytes after the last record at byte offset 75"},
        BadPacketCase{"TrailingBytes", [] { return SmallPacket() + '\0'; },
                      "1 trailing bytes after the last record at byte offset 81"},
        BadPacketCase{"StringLongerThanWidth",
                      [] {
                          std::string p = SmallPacket("Annab", 5);
                          // Built wide enough to hold "Annab", then the declared width is cut to
                          // 4. The width value sits 9 bytes after the WIDTH name, its value type
                          // at 7.
                          Put(p, p.find("WIDTH") + 9, 4, 2); // WIDTH 4
                          return p;
                      },
                      "longer than its width 4 at byte offset 71"},
        BadPacketCase{"StringLongerThanLeft",
                      [] {
                          std::string p = SmallPacket();
                          Put(p, p.find("WIDTH") + 9, 255, 2); // WIDTH 255
                          // 200 bytes are claimed with only 9 left after the length byte, from 72
                          // to 81.
                          Put(p, 71, 200, 1);
                          return p;
                      },
                      "cut short in a string value (200 bytes needed, 9 left) at byte offset 72"},
        BadPacketCase{"WidthBeyondItsLengthPrefix",
                      [] {
                          std::string p = SmallPacket();
                          Put(p, p.find("WIDTH") + 9, 256, 2);
                          return p;
                      },
                      "string field Name has width 256, more than its 1-byte length prefix can hold (255) at byte "
                      "offset 51"},
        BadPacketCase{"NegativeWidth",
                      [] {
                          std::string p = SmallPacket();
                          // Retyped as signed, 0xFFFF reads as -1.
                          Put(p, p.find("WIDTH") + 7, pvtSigned, 2);
                          Put(p, p.find("WIDTH") + 9, 0xFFFF, 2);
                          return p;
                      },
                      "string field Name has width -1, more than"},
        BadPacketCase{"FieldStatusTwo", Patched(66, 0x02, 1),
                      "record 1 has field status 2 for field EmpNo at byte offset 66"},
        BadPacketCase{"FieldStatusThree", Patched(76, 0x0C, 1),
                      "record 2 has field status 3 for field Name at byte offset 76"},
        BadPacketCase{"UnknownFieldType", Patched(32, 7, 2), "unknown field type 7 at byte offset 32"},
        BadPacketCase{"FieldSizeForType", Patched(30, 2, 2), "has size 2 where its type needs 4 at byte offset 30"},
        BadPacketCase{"DecimalScaleBeyond18",
                      [] {
                          std::string p = WidePacket();
                          Put(p, p.find("SCALE") + 9, 19, 2);
                          return p;
                      },
                      "decimal field Amount has a scale of 19, not 0 to 18 digits"},
        BadPacketCase{"DecimalOfFourBytes",
                      [] {
                          std::string p = WidePacket();
                          Put(p, p.find("Amount") + 6, 4, 2);
                          return p;
                      },
                      "field Amount has size 4 where its type needs 8"},
        BadPacketCase{"LongTextLongerThanLeft",
                      [] {
                          std::string p = WidePacket();
                          // The 4-byte length prefix sits just before the note's 3 bytes at the
                          // packet's end.
                          Put(p, p.size() - 3 - 4, 0x01000000, 4);
                          return p;
                      },
                      "cut short in a string value (16777216 bytes needed, 3 left)"},
        BadPacketCase{"Latin1TextWiderThanItsField",
                      [] {
                          TPacketBuilder b;
                          b.AddField("Name", pftVarWideString, 3);
                          b.AddUtf8("Zo\xC3\xAB");
                          std::string p = b.Packet();
                          Put(p, p.find("WIDTH") + 9, 2, 2);
                          return p;
                      },
                      "string of 3 characters in field Name is longer than its width 2"},
        BadPacketCase{"UnknownPropertyType",
                      [] {
                          std::string p = SmallPacket();
                          Put(p, p.find("WIDTH") + 7, 5, 2);
                          return p;
                      },
                      "unknown value type 5 at byte offset 59"},
        BadPacketCase{"ArrayCountTooLarge",
                      [] {
                          std::string p = SmallPacket("Ann", 4, true);
                          // Patches the element count 4 bytes past the DEFAULT_ORDER name, which
                          // the standard properties add.
                          Put(p, p.find("DEFAULT_ORDER") + 13 + 4, 0x7FFFFFFF, 4);
                          return p;
                      },
                      "2147483647 elements, more than the packet holds"},
        BadPacketCase{"Empty", [] { return std::string(); }, "cut short in the fixed header"}),
    [](const testing::TestParamInfo<BadPacketCase>& info) { return std::string(info.param.Name); });

TEST(Packet, SampleCutAtEveryLengthRaisesAndNeverReadsPast)
{
    // Every shorter prefix of a real packet must raise. The full packet must decode.
    const std::string packet = PacketFromDataValue(CommittedSampleData());
    for (std::size_t length = 0; length < packet.size(); ++length) {
        // A copy of exactly that length, so a read past it is a sanitizer report.
        const std::string cut(packet.data(), length);
        EXPECT_THROW(TDataPacket::Decode(cut), EDBClient) << "length " << length;
    }
    EXPECT_NO_THROW(TDataPacket::Decode(packet));
}

TEST(Packet, DataValueLengthMustMatch)
{
    std::string value = CommittedSampleData();
    // One byte short of its stated length, and a two-byte value, are both refused.
    value.pop_back();
    EXPECT_THROW(PacketFromDataValue(value), EDBClient);
    EXPECT_THROW(PacketFromDataValue("ab"), EDBClient);
}
