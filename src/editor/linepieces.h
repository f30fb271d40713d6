#pragma once

#include "textmodel/paragraphdirection.h"
#include "textmodel/textstore.h"

#include <QtGlobal>
#include <vector>

// A line longer than kMaxPiece units is laid out in pieces, each its own QTextLayout, so that
// an edit re-lays out one piece and not the whole line. A line is cut where it may break
// between rows, in the last half of each piece's room (the last two share what is left where
// the last would be a sliver), else between two graphemes, so that no
// cluster or word is cut for want of a better place. Once laid out at a width, a cut moves on
// to the end of the row that crosses it (ViewLayout::layoutOf), so that rows are whole on both
// sides; caret steps look across cuts.
struct LinePiece {
    qint64 length = 0;
    qint64 rows = 0;      // as laid out at the current width; 0 until then
    bool settled = false; // its start is a row start at the current width (the first piece's is)
};

inline constexpr qint64 kMaxPiece = 4096;
// The furthest a piece is laid out into the next to find where its last row ends: a few rows.
// Two rows of the width's estimate are tried first (ViewLayout::seamReach).
inline constexpr qint64 kSeamReach = 384;
// A row that starts this near the end of the text laid out might start elsewhere with the
// text after it.
inline constexpr qint64 kSeamContext = 16;

// The pieces of the `length` units from `from` (a whole line, or a piece grown too long).
std::vector<LinePiece> cutIntoPieces(const TextStore& store, qint64 from, qint64 length);

// A long line's pieces and its direction, which every piece is laid out in.
struct LongLine {
    std::vector<LinePiece> pieces;
    ParagraphDirection direction;
};
