#pragma once

#include <QtGlobal>

// Asks the system to back a large buffer that is about to be filled with huge pages. Filling
// a hundred megabytes of fresh memory otherwise takes tens of thousands of page faults, which
// cost more than decoding the text into it. A hint only: where the system does not take it,
// nothing changes.
void adviseHugePages(void* data, qsizetype bytes);
