#pragma once

#include <QtGlobal>

// How much more memory this process can allocate, so that a load too big for the machine fails
// before it starts. With overcommit an allocation beyond the memory available does not fail:
// the kernel's out-of-memory killer ends the process later, and every unsaved tab with it.

struct MemoryFigures {
    qint64 addressSpaceLimit = -1; // RLIMIT_AS, -1 for none
    qint64 addressSpaceUsed = 0;   // VmSize
    qint64 dataLimit = -1;         // RLIMIT_DATA, -1 for none
    qint64 dataUsed = 0;           // VmData
    qint64 systemAvailable = -1;   // MemAvailable plus free swap, -1 where unknown
};

// The figures of this process and system now.
MemoryFigures currentMemoryFigures();

// The bytes that can still be allocated under the given figures: the least room left under a
// limit or in the system; a figure that is not known does not limit.
qint64 allocatableBytes(const MemoryFigures& figures);

// Whether the process can allocate `bytes` more now, keeping a margin for the rest of the
// program (the window, the other tabs, the system libraries).
bool canAllocate(qint64 bytes);
