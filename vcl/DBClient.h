// The in-memory dataset, filled from a data packet.
#pragma once

#include "DataPacket.h"

#include <QByteArray>

#include <optional>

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
    // length, then the packet. Setting it on an open dataset reopens it.
    std::string Data() const;
    void SetData(std::string Value);

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool CanModify() const override { return TDataSet::CanModify() && !FReadOnly; }

    // Always empty: no aggregates, no parameters.
    TCollection* Aggregates() { return &FAggregates; }
    TCollection* Params() { return &FParams; }


protected:
    std::vector<TFieldDef> InternalOpen() override;
    void InternalClose() override;
    int InternalRecordCount() const override { return int(FLive.size()); }
    TBookmark InternalBookmark(int Index) const override;
    int InternalBookmarkIndex(TBookmark Value) const override;
    void InternalDelete(int Index) override;
    TFieldData InternalFieldData(int Index, int FieldIndex) const override;

private:
    QByteArray QData() const;
    void SetQData(const QByteArray& Value);

    std::string FData;                  // the Data value while closed
    std::optional<TDataPacket> FPacket; // the decoded contents while open
    std::vector<std::uint32_t> FLive;   // packet records not deleted, in order
    bool FReadOnly = false;
    TCollection FAggregates;
    TCollection FParams;
};
