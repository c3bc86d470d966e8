// The process's resident memory, for the benchmarks' memory cases.
#pragma once

#include <fstream>
#include <malloc.h>

using namespace Vcl;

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
