#include "DBClient.h"

#include <algorithm>
#include <numeric>

VCL_REGISTER_CLASS(TClientDataSet);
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
    const std::string packet = FPacket->Encode(FLive);
    std::string value(4, '\0');
    for (int i = 0; i < 4; ++i)
        value[std::size_t(i)] = char((packet.size() >> (8 * i)) & 0xFF);
    return value + packet;
}

void TClientDataSet::SetData(std::string Value)
{
    const bool reopen = Active();
    if (reopen)
        Close();
    FData = std::move(Value);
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

std::vector<TFieldDef> TClientDataSet::InternalOpen()
{
    if (FData.empty())
        DatabaseError("Missing data provider or data packet");
    TDataPacket packet = TDataPacket::Decode(PacketFromDataValue(FData));

    std::vector<TFieldDef> defs;
    for (const TPacketField& f : packet.Fields()) {
        switch (f.FieldType) {
        case pftInteger: defs.push_back({f.Name, ftInteger, 0}); break;
        case pftDouble: defs.push_back({f.Name, ftFloat, 0}); break;
        case pftDateTime: defs.push_back({f.Name, ftDateTime, 0}); break;
        default: defs.push_back({f.Name, ftString, int(f.Width ? f.Width : (1u << (8 * f.FieldSize)) - 1)}); break;
        }
    }
    FLive.resize(packet.RecordCount());
    std::iota(FLive.begin(), FLive.end(), 0u);
    FPacket = std::move(packet);
    FData.clear();
    FData.shrink_to_fit();
    return defs;
}

void TClientDataSet::InternalClose()
{
    FData = Data();
    FPacket.reset();
    FLive.clear();
    FLive.shrink_to_fit();
}

TBookmark TClientDataSet::InternalBookmark(int Index) const
{
    return TBookmark(std::uint64_t(FLive[std::size_t(Index)]) + 1);
}

int TClientDataSet::InternalBookmarkIndex(TBookmark Value) const
{
    if (Value.IsNull() || Value.Raw() > UINT32_MAX)
        return -1;
    const auto record = std::uint32_t(Value.Raw() - 1);
    // Until something is deleted every record sits at its own number.
    if (record < FLive.size() && FLive[record] == record)
        return int(record);
    const auto it = std::lower_bound(FLive.begin(), FLive.end(), record);
    return it != FLive.end() && *it == record ? int(it - FLive.begin()) : -1;
}

void TClientDataSet::InternalDelete(int Index)
{
    FLive.erase(FLive.begin() + Index);
}

TFieldData TClientDataSet::InternalFieldData(int Index, int FieldIndex) const
{
    const TDataPacket::Value v = FPacket->FieldValue(FLive[std::size_t(Index)], std::size_t(FieldIndex));
    return {v.Data, v.Size};
}
