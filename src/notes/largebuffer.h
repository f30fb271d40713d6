#pragma once

#include <QtGlobal>

// Asks the system to back a large buffer that is about to be filled with huge pages. Filling
// a hundred megabytes of fresh memory otherwise takes tens of thousands of page faults, which
// cost more than decoding the text into it. A hint only: where the system does not take it,
// nothing changes.
void adviseHugePages(void* data, qsizetype bytes);

// Gives the pages wholly inside the buffer back to the system while the buffer stays allocated:
// a big file's bytes can go as soon as they are decoded. What those pages held is lost.
void discardPages(void* data, qsizetype bytes);
