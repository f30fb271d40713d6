#pragma once

#include <QtGlobal>

// Backs the pages of a buffer that is about to be written whole with memory now, in one call.
// Written page by page, a hundred megabytes of fresh memory take tens of thousands of page
// faults, which cost more than the work that fills them, and far more in a virtual machine. A
// hint only: where the system cannot do it, the pages come one fault at a time as before.
void populatePages(void* data, qsizetype bytes);

// Asks the system to back a large buffer, of which only a part may be written, with huge
// pages: a fault then brings 2 MiB instead of one page. A hint only.
void adviseHugePages(void* data, qsizetype bytes);
