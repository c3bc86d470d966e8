// Packets of the sample's shape, and a window-less owner for a selection.
#pragma once

#include "BookmarkList.h"
#include "DataPacket.h"

#include <fstream>
#include <malloc.h>
#include <string>

// A Data value of Count records shaped like the sample employees.
inline std::string EmployeesData(int Count)
{
    TPacketBuilder b;
    b.AddField("EmpNo", pftInteger);
    b.AddField("LastName", pftVarString, 20);
    b.AddField("FirstName", pftVarString, 15);
    b.AddField("PhoneExt", pftVarString, 4);
    b.AddField("HireDate", pftDateTime);
    b.AddField("Salary", pftDouble);
    b.AddStandardProperties();
    using Cell = TPacketBuilder::Cell;
    for (int i = 1; i <= Count; ++i)
        b.AddRecord({Cell(std::int32_t(i)), Cell("Lastname" + std::to_string(i % 1000)),
                     Cell("First" + std::to_string(i % 100)), i % 14 == 0 ? Cell() : Cell(std::to_string(i % 1000)),
                     Cell(PacketDateTime(1990, 1 + i % 12, 1 + i % 28)), Cell(20000.0 + (i % 5000) * 7.25)});
    return b.DataValue();
}

// The selection's grid, without a window: repaints cost nothing.
struct TNoGrid : IBookmarkListOwner {
    TDataLink Link;
    TDataLink& SelectionLink() override { return Link; }
    void InvalidateCurrentRow() override {}
    void InvalidateAll() override {}
};

// Resident bytes of this process, after the allocator has handed back
// what it only keeps cached.
inline long ResidentBytes()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}
