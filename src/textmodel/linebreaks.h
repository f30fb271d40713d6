#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <vector>

// The number of line breaks (U+000A) in `units`: one pass that compares sixteen units at a
// time where the processor allows.
qint64 countLineBreaks(const char16_t* units, qint64 length);

// The offsets of every line break in `units`, in order, in a vector of exactly their number.
std::vector<qint64> findLineBreaks(const char16_t* units, qint64 length);
// Appends `base` plus the offset of every line break in `units` to `breaks`, in order.
void appendLineBreaks(const char16_t* units, qint64 length, qint64 base,
                      std::vector<qint64>& breaks);

// Text as the store holds it: U+0000, which it never holds, left out, then CR LF, a lone CR and
// a lone LF each one U+000A (so CR NUL LF is one break).
QString toStoreForm(QStringView text);
