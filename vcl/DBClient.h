// The in-memory dataset, filled from a data packet.
#pragma once

#include "DataPacket.h"

#include <QByteArray>

#include <optional>

namespace Vcl {

// The texts some values of a packet were read from, for
// TDataSet::SourceText: by field, the records' numbers in the packet in
// ascending order and their texts one after another.
class TSourceTexts {
public:
    // Adds the text of Record's value of Field, after those of the field's
    // records before it.
    void Add(std::size_t Field, std::uint32_t Record, std::string_view Text);
    std::optional<std::string_view> Find(std::size_t Field, std::uint32_t Record) const;
    // Forgets the text of Record's value of Field, when there is one.
    void Remove(std::size_t Field, std::uint32_t Record);
    bool Empty() const { return FColumns.empty(); }
    // Adds the texts of More, whose records are numbered from First here,
    // after those held.
    void Append(const TSourceTexts& More, std::uint32_t First);

private:
    struct TColumn {
        std::vector<std::uint32_t> Records, Ends; // Ends: each text's end in Text
        std::string Text;
    };
    std::vector<TColumn> FColumns;
};

class TClientDataSet : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(QByteArray Data READ QData WRITE SetQData)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(TCollection* Aggregates READ Aggregates)
    Q_PROPERTY(TCollection* Params READ Params)

public:
    Q_INVOKABLE explicit TClientDataSet(TComponent* AOwner);
    ~TClientDataSet() override;

    // The contents as the form description's binary value: a 4-byte
    // length, then the packet. Setting it on an open dataset decodes it
    // first, and reopens the dataset on it only when it is a good packet.
    std::string Data() const;
    void SetData(std::string Value);

    // Makes Packet the contents, as SetData does with a packet's bytes,
    // without encoding and decoding them; Texts are the source texts of
    // some of its values (see TDataSet::SourceText). Records appended later
    // have none.
    void SetPacket(TDataPacket Packet, TSourceTexts Texts = {});

    // Adds the records of Records, a builder of the packet's fields, after
    // the others, and Texts, the source texts of some of their values
    // numbered from the first of them. The cursor, the bookmarks and a
    // selection of the records before stay; the controls hear of the new
    // records. Raises EDBClient, adding nothing, for other fields.
    void AppendRecords(TPacketBuilder& Records, const TSourceTexts& Texts);
    // The characters each field's text usually needs (TField::DisplayWidth),
    // by field, for the packets set from now on; 0 or none: as the field's
    // type and size say.
    void SetDisplayWidths(std::vector<int> Widths) { FDisplayWidths = std::move(Widths); }

    // Opens the dataset empty, with the fields of FieldDefs. Raises
    // EDatabaseError on an open dataset or without field definitions.
    void CreateDataSet();

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool CanModify() const override { return TDataSet::CanModify() && !FReadOnly; }
    // The packet is read without changing it.
    bool ConcurrentReads() const override { return true; }

    // The records changed, added or deleted since the contents were set or
    // MergeChangeLog was called; MergeChangeLog takes the changes as the
    // contents' own (a program saved them).
    int ChangeCount() const { return FChangeCount; }
    void MergeChangeLog() { FChangeCount = 0; }

    // Always empty: no aggregates, no parameters.
    TCollection* Aggregates() { return &FAggregates; }
    TCollection* Params() { return &FParams; }

protected:
    std::vector<TFieldDef> InternalOpen() override;
    void InternalClose() override;
    int InternalRecordCount() const override;
    TBookmark InternalBookmark(int Index) const override;
    int InternalBookmarkIndex(TBookmark Value) const override;
    void InternalBookmarkRunIndexes(std::uint64_t First, std::size_t Count, int* Indexes) const override;
    int InternalBookmarkRunLength(int Storage, int Limit) const override;
    const std::type_info& PlainSteppingClass() const override { return typeid(TClientDataSet); }
    void InternalDelete(int Index) override { InternalDeleteRecords({&Index, 1}); }
    void InternalDeleteRecords(std::span<const int> Storage) override;
    void InternalAppend(std::span<const TFieldValue> Values) override;
    // The record is encoded again with the new values; a value changed
    // loses its source text.
    void InternalPost(int Index, std::span<const std::optional<TFieldValue>> Values) override;
    TFieldData InternalFieldData(int Index, int FieldIndex) const override;
    std::optional<std::string_view> InternalSourceText(int Index, int FieldIndex) const override;

    // Which records are live, for a subclass that takes deletions back.
    struct TLiveRecords {
        bool Sparse;
        std::vector<std::uint32_t> Live;
    };
    TLiveRecords LiveRecords() const { return {FSparse, FLive}; }
    void RestoreLiveRecords(TLiveRecords Saved)
    {
        FSparse = Saved.Sparse;
        FLive = std::move(Saved.Live);
        NoteSparse();
    }
    // The packet's number of the record at Index, which stays the record's
    // while others are deleted.
    std::uint32_t Record(int Index) const { return FSparse ? FLive[std::size_t(Index)] : std::uint32_t(Index); }

private:
    QByteArray QData() const;
    void SetQData(const QByteArray& Value);
    // Makes Packet the contents, every record live, under a new generation.
    void Install(TDataPacket Packet);
    // Every packet record's number, in order.
    std::vector<std::uint32_t> AllRecords() const;
    // Tells the dataset how bookmarks are made: until a deletion each
    // record's counts it.
    // The same for where values of fixed size are read from: the packet's
    // places, which count records, until a deletion.
    void NoteSparse()
    {
        SetDenseBookmarks(!FSparse, std::uint64_t(FGeneration) << 32);
        NoteFixedPlaces();
    }
    void NoteFixedPlaces()
    {
        if (FPacket && !FSparse)
            SetFixedPlaces(FPacket->Bytes(), FPacket->RecordEnds(), FPacket->FixedPlaces());
        else
            SetFixedPlaces(nullptr, nullptr, {});
    }

    std::string FData;                  // the Data value until it is first decoded
    std::optional<TDataPacket> FPacket; // the decoded contents, kept while closed
    TSourceTexts FSourceTexts;          // of the packet's records
    // The cells of the record being appended, views of its values read only
    // while it is; kept for their room.
    std::vector<TPacketCellView> FAppendCells;
    // Until a record is deleted every packet record is live at its own
    // number; from then on FLive lists the live ones, in order.
    bool FSparse = false;
    std::vector<std::uint32_t> FLive;
    // Counts the contents set; bookmarks carry it, so that one made on other
    // contents is found invalid rather than naming another record.
    std::uint32_t FGeneration = 0;
    bool FReadOnly = false;
    int FChangeCount = 0;
    std::vector<int> FDisplayWidths;
    TCollection FAggregates;
    TCollection FParams;
};

} // namespace Vcl
