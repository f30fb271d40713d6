#pragma once

#include <array>
#include <cstddef>

// Counts the heap allocations of the whole process between startCountingAllocations() and
// stopCountingAllocations(). It replaces malloc, calloc and realloc (which operator new and
// Qt's containers use); neither a counting operator new nor mallinfo2 sees every allocation
// by number and size.
struct AllocationCount {
    long calls = 0;                          // malloc, calloc and realloc calls
    int large = 0;                           // calls of at least the threshold's size
    std::array<std::size_t, 8> largeSizes{}; // the first of them
};

void startCountingAllocations(std::size_t largeThreshold);
AllocationCount stopCountingAllocations();
