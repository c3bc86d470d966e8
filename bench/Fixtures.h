// The process's resident memory, for the benchmarks' memory cases.
#pragma once

#include <fstream>
#include <malloc.h>
#include <string>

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

// The most resident bytes the process has held since ResetPeak.
inline long PeakBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kilobytes = 0;
    while (status >> key && key != "VmHWM:")
        status.ignore(1 << 10, '\n');
    status >> kilobytes;
    return kilobytes * 1024;
}

// Starts PeakBytes again from the bytes resident now.
inline void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What Load made the process hold: the most resident bytes during it, and
// the resident bytes after it, each over those before it.
struct TLoadMemory {
    long Peak, Grown;
};
template <class F> TLoadMemory MemoryOf(F&& Load)
{
    const long before = ResidentBytes();
    ResetPeak();
    Load();
    return {PeakBytes() - before, ResidentBytes() - before};
}
