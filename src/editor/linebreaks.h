#pragma once

#include <QtGlobal>
#include <vector>

// The number of line breaks (U+000A) in `units`: one pass that compares sixteen units at a
// time where the processor allows.
qint64 countLineBreaks(const char16_t* units, qint64 length);

// The offsets of every line break in `units`, in order, in a vector of exactly their number;
// `count` is that number when the caller has counted them, or -1 to count them here.
std::vector<qint64> findLineBreaks(const char16_t* units, qint64 length, qint64 count = -1);
