#pragma once

#include "textmodel/textstore.h"

#include <QtGlobal>

// The direction a paragraph is laid out in when the layout chooses it, as QTextLayout does:
// that of its first strong character outside isolates, left to right when none has one.
// An edit that starts at `decidedBy` or later leaves the direction as it is: it is the offset
// after that character, or past the paragraph's end when no character decides it.
struct ParagraphDirection {
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qint64 decidedBy = 0;
};

ParagraphDirection paragraphDirection(const TextStore& store, qint64 from, qint64 length);
