// A window-less owner for a selection, and the process's resident memory.
#pragma once

#include "BookmarkList.h"
#include "DataPacket.h"
#include "SampleData.h"

#include <fstream>
#include <malloc.h>
#include <string>

// The selection's grid, without a window: repaints cost nothing.
struct TNoGrid : IBookmarkListOwner {
    TDataLink Link;
    TDataLink& SelectionLink() override { return Link; }
    void InvalidateCurrentRow() override {}
    void InvalidateAll() override {}
    void SelectionChanged(bool) override {}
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
