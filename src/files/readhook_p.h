#pragma once

#include <QtGlobal>
#include <atomic>

// For tests only: called before each read of a ReadableFile with the offset about to be read,
// on the reading thread, so that a test can change the file between the open and any read.
// Null in the program.
extern std::atomic<void (*)(qint64 offset)> beforeEachRead;
