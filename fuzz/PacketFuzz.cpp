// Feeds arbitrary bytes to the data packet decoder, and decoded packets to
// the field readers: anything but a clean EDBClient is a finding.
#include "DataPacket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    try {
        const TDataPacket packet = TDataPacket::Decode(std::string(reinterpret_cast<const char*>(Data), Size));
        std::size_t total = 0;
        for (std::size_t r = 0; r < packet.RecordCount(); ++r)
            for (std::size_t f = 0; f < packet.Fields().size(); ++f) {
                const TDataPacket::Value v = packet.FieldValue(r, f);
                for (std::uint32_t i = 0; i < v.Size && v.Data; ++i)
                    total += std::uint8_t(v.Data[i]);
            }
        std::vector<std::uint32_t> all(packet.RecordCount());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = std::uint32_t(i);
        if (TDataPacket::Decode(packet.Encode(all)).RecordCount() != packet.RecordCount())
            __builtin_trap();
        (void)total;
    } catch (const EDBClient&) {
    }
    return 0;
}
