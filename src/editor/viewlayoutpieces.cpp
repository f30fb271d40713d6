#include "editor/viewlayout.h"

#include <QTextBoundaryFinder>

// A piece's start is made a row start before it is laid out; `pieceStart` follows it. Where
// the piece before starts at a row start, laying that piece out finds this start as the whole
// line's wrapping does; else the start is found by wrapping from a little before it.
void ViewLayout::settleStart(qint64 line, qint64 piece, qint64& pieceStart) const
{
    std::vector<LinePiece>& pieces = piecesOf(line);
    if (piece == 0 || pieces[piece].settled)
        return;
    if (pieces[piece - 1].settled) {
        const qint64 before = pieceStart - pieces[piece - 1].length;
        layOutPiece(line, piece - 1, before);
        pieceStart = before + pieces[piece - 1].length;
    } else if (settleSeam(line, piece, pieceStart)) {
        const_cast<HeightMap&>(m_heights).setMeasured(line, rowsOfPieces(line));
    }
}

// Wraps the text from a little before the start of `piece`, at `boundary`, and moves the
// start on to the first row that starts there or after it; true when it moved. Wrapping from two
// places in a paragraph comes to the same rows within a few of them, wherever the text has room to
// break, so the rows the piece before ends with are then whole and the same as the whole
// line's, as those the piece begins with. Where the rows do not meet (a word longer than the
// lead), the start stays, a row ending there.
bool ViewLayout::settleSeam(qint64 line, qint64 piece, qint64& boundary) const
{
    // The text wrapped before the boundary: a few rows of ordinary text.
    constexpr qint64 kLead = 256;
    std::vector<LinePiece>& pieces = piecesOf(line);
    if (piece <= 0 || std::size_t(piece) >= pieces.size() || pieces[piece].settled)
        return false;
    pieces[piece].settled = true;
    const qint64 from = leadStart(line, boundary - kLead);
    const qint64 room = pieces[piece].length;
    qint64 start = -1;
    qint64 to = boundary;
    // As in layOutPiece, a row as long as the reach is wrapped again with the longest reach.
    for (qint64 reach = qMin(seamReach(), room); to < boundary + reach;
         reach = qMin(kSeamReach, room)) {
        to = boundary + reach;
        start = firstRowFrom(line, from, to, boundary);
        if (start + kSeamContext <= to)
            break;
    }
    if (start <= boundary || start + kSeamContext > to)
        return false;
    const qint64 shift = start - boundary;
    pieces[piece - 1].length += shift;
    pieces[piece].length -= shift;
    boundary = start;
    return true;
}

// The start of the first row at or after `boundary` when the units [from, to) of `line` are
// wrapped, or -1.
qint64 ViewLayout::firstRowFrom(qint64 line, qint64 from, qint64 to, qint64 boundary) const
{
    QTextLayout probe(m_store.text(from, to - from), m_font);
    probe.setTextOption(textOption(line));
    probe.beginLayout();
    qint64 start = -1;
    for (QTextLine row = probe.createLine(); row.isValid(); row = probe.createLine()) {
        if (from + row.textStart() >= boundary) {
            start = from + row.textStart();
            break;
        }
        row.setLineWidth(m_wrapWidth);
    }
    probe.endLayout();
    return start;
}

// How far a piece is laid out into the next at first: two rows of the width's estimate and
// the context, which holds the row crossing the cut in most text; a row longer than that is
// laid out again with kSeamReach.
qint64 ViewLayout::seamReach() const
{
    return qMin(kSeamReach, 2 * qint64(m_heights.charsPerRow()) + kSeamContext);
}

// Where wrapping for a seam starts: the last place at or before `at` where a row may begin, so
// that a word longer than a row is wrapped from its start as in the whole line, looking back
// at most two pieces' length.
qint64 ViewLayout::leadStart(qint64 line, qint64 at) const
{
    const qint64 lineStart = m_store.lineStart(line);
    for (const qint64 span : {qint64(256), qint64(1024), kMaxPiece, 2 * kMaxPiece}) {
        const qint64 from = qMax(lineStart, at - span);
        if (from == lineStart)
            return from;
        const QString text = m_store.text(from, at + 1 - from);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        finder.setPosition(at - from);
        const qsizetype boundary = finder.isAtBoundary() ? at - from : finder.toPreviousBoundary();
        if (boundary > 0)
            return from + boundary;
    }
    return at - 2 * kMaxPiece;
}

// Lines [line, line + removed breaks] became [line, line + added breaks]: their rows are
// estimated again, and the layouts and pieces of the lines after them move with them.
std::optional<qint64> ViewLayout::linesReplaced(qint64 from, qint64 removed, qint64 inserted,
                                                qint64 oldLineCount)
{
    const qint64 line = m_store.lineOfOffset(from);
    qint64 addedBreaks = 0;
    m_store.forEachSpan(from, inserted,
                        [&](QStringView span) { addedBreaks += span.count(u'\n'); });
    const qint64 removedBreaks = oldLineCount - m_store.lineCount() + addedBreaks;
    const qint64 length = m_store.lineEnd(line) - m_store.lineStart(line);
    if (addedBreaks == 0 && removedBreaks == 0) {
        const qint64 rows = m_heights.rowsOfLine(line);
        m_heights.lineLengthChanged(line, length);
        lineEdited(line, from, removed, inserted);
        return rows;
    }

    m_heights.lineLengthChanged(line, length);
    m_heights.removeLines(line + 1, removedBreaks);
    std::vector<qint64> lengths;
    lengths.reserve(std::size_t(addedBreaks));
    for (qint64 l = line + 1; l <= line + addedBreaks; ++l)
        lengths.push_back(m_store.lineEnd(l) - m_store.lineStart(l));
    m_heights.insertLines(line + 1, lengths);

    const qint64 shift = addedBreaks - removedBreaks;
    m_layouts.replaceLines(line, line + removedBreaks + 1, shift);
    auto it = m_longLines.lower_bound(line);
    std::map<qint64, LongLine> moved;
    while (it != m_longLines.end()) {
        if (it->first > line + removedBreaks)
            moved.emplace(it->first + shift, std::move(it->second));
        it = m_longLines.erase(it);
    }
    m_longLines.merge(moved);
    return std::nullopt;
}

// An edit within one line: within a long line only the piece the edit falls in changes, if it
// holds the edit.
void ViewLayout::lineEdited(qint64 line, qint64 from, qint64 removed, qint64 inserted)
{
    const auto it = m_longLines.find(line);
    if (it == m_longLines.end()) {
        m_layouts.drop({line, 0});
        return;
    }
    const qint64 start = m_store.lineStart(line);
    const qint64 length = m_store.lineEnd(line) - start;
    std::vector<LinePiece>& pieces = it->second.pieces;
    const PieceAt holding = pieceHolding(PieceRange(*this, pieces, start), from);
    const auto k = std::size_t(holding.piece);
    const qint64 pieceStart = holding.start;
    const qint64 newLength = pieces[k].length + inserted - removed;
    if (length <= kMaxPiece || from + removed > pieceStart + pieces[k].length) {
        m_longLines.erase(it);
        m_layouts.dropPieces(line, 0);
        return;
    }
    if (newLength == 0 || newLength > 2 * kMaxPiece) {
        // The piece is cut afresh; the ends of those around it are settled again.
        std::vector<LinePiece> cut;
        if (newLength > 0)
            cut = cutIntoPieces(m_store, pieceStart, newLength);
        pieces.erase(pieces.begin() + qsizetype(k));
        pieces.insert(pieces.begin() + qsizetype(k), cut.begin(), cut.end());
        for (const std::size_t after : {k, k + cut.size()}) {
            if (after > 0 && after < pieces.size())
                pieces[after].settled = false;
        }
        m_layouts.dropPieces(line, qint64(k) - (k > 0 ? 1 : 0));
    } else {
        pieces[k] = {newLength, 0, pieces[k].settled};
        m_layouts.drop({line, qint64(k)});
        settleAfterEdit(line, qint64(k), pieceStart, from);
    }
    // An edit up to the character that decides the line's direction may turn it.
    ParagraphDirection& direction = it->second.direction;
    if (from - start < direction.decidedBy) {
        const Qt::LayoutDirection was = direction.direction;
        direction = paragraphDirection(m_store, start, length);
        if (direction.direction != was) {
            for (LinePiece& piece : pieces)
                piece.settled = &piece == &pieces.front();
            m_layouts.dropPieces(line, 0);
        }
    }
    m_heights.setMeasured(line, rowsOfPieces(line));
}

// After an edit within `piece` of a long line, that starts at `pieceStart`: the rows after the
// edit may end elsewhere, so the piece's end is found again when it is laid out, and the
// piece after it laid out again only if that end moved. An edit just after the piece's start
// may move the row start there, which the piece before finds again.
void ViewLayout::settleAfterEdit(qint64 line, qint64 piece, qint64 pieceStart, qint64 from)
{
    // An edit this far after a row start can still change where the row starts.
    constexpr qint64 kAfterStart = 16;
    std::vector<LinePiece>& pieces = m_longLines.at(line).pieces;
    if (std::size_t(piece) + 1 < pieces.size())
        pieces[piece + 1].settled = false;
    if (piece > 0 && from < pieceStart + kAfterStart) {
        pieces[piece].settled = false;
        m_layouts.drop({line, piece - 1});
    }
}
