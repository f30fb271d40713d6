#pragma once

#include <QtGlobal>
#include <vector>

// The offsets of every line break (U+000A) in `units`, in order: one pass over the text that
// compares sixteen units at a time where the processor allows.
std::vector<qint64> findLineBreaks(const char16_t* units, qint64 length);
