#pragma once

#include "editor/paragraphdirection.h"
#include "editor/textstore.h"

#include <QtGlobal>
#include <vector>

// A line longer than kMaxPiece units is laid out in pieces, each its own QTextLayout, so that
// an edit re-lays out one piece and not the whole line. A piece ends after a blank where the
// last half of its room has one, else at kMaxPiece units without splitting a surrogate pair;
// either way its end is a grapheme boundary, so caret moves that reach it go on into the next
// piece as they would inside one layout.
struct LinePiece {
    qint64 length = 0;
    qint64 rows = 0; // as laid out at the current width; 0 until then
};

inline constexpr qint64 kMaxPiece = 4096;

// A long line's pieces and its direction, which every piece is laid out in.
struct LongLine {
    std::vector<LinePiece> pieces;
    ParagraphDirection direction;
};

// The pieces of the `length` units from `from` (a whole line, or a piece grown too long).
std::vector<LinePiece> cutIntoPieces(const TextStore& store, qint64 from, qint64 length);
