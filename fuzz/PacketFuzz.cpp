// Feeds arbitrary bytes to the data packet decoder, decoded packets to the
// field readers and the encoder, and every packet that decodes to a dataset
// and a grid laid out over it: anything but a clean EDBClient from the
// decoder is a finding.
#include "DBClient.h"
#include "DBGrids.h"
#include "DataPacket.h"
#include "Forms.h"

#include <QApplication>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <numeric>

using namespace Vcl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "packet_fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // One good packet through every step first: the font machinery fills
    // its caches once, which is no leak of any input's.
    TPacketBuilder warmUp;
    warmUp.AddField("Name", pftVarString, 10);
    warmUp.AddField("When", pftDateTime);
    warmUp.AddRecord({TPacketBuilder::Cell(std::string("text")), TPacketBuilder::Cell(PacketDateTime(2000, 1, 1))});
    const std::string packet = warmUp.Packet();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);
    std::size_t records = 0;
    try {
        const TDataPacket packet = TDataPacket::Decode(bytes);
        records = packet.RecordCount();
        std::size_t total = 0;
        for (std::size_t r = 0; r < packet.RecordCount(); ++r)
            for (std::size_t f = 0; f < packet.Fields().size(); ++f) {
                const TDataPacket::Value v = packet.FieldValue(r, f);
                for (std::uint32_t i = 0; i < v.Size && v.Data; ++i)
                    total += std::uint8_t(v.Data[i]);
            }
        std::vector<std::uint32_t> all(packet.RecordCount());
        std::iota(all.begin(), all.end(), 0u);
        if (TDataPacket::Decode(packet.Encode(all)).RecordCount() != packet.RecordCount())
            __builtin_trap();
        (void)total;
    } catch (const EDBClient&) {
        return 0;
    }

    // What decodes opens, shows its text forms and lays a grid out.
    TForm form(nullptr);
    form.SetBounds(0, 0, 640, 480);
    auto* dataSet = new TClientDataSet(&form);
    dataSet->SetData(DataValueFromPacket(bytes));
    dataSet->Open();
    if (std::size_t(dataSet->RecordCount()) != records)
        __builtin_trap();
    auto* source = new TDataSource(&form);
    source->SetDataSet(dataSet);
    auto* grid = new TDBGrid(&form);
    grid->SetParent(&form);
    grid->SetBounds(0, 0, 600, 400);
    grid->SetDataSource(source);
    for (int i = 0; i < dataSet->FieldCount() && i < 64; ++i)
        (void)dataSet->Fields(i)->DisplayText();
    dataSet->Last();
    grid->Widget()->repaint();
    return 0;
}
