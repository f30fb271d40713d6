#include "editor/textedit.h"
#include "editor/wordundercursor_p.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <utility>

// Moves go through the layout of the piece that holds the position, as QTextCursor's go
// through the block's layout. A line break is one step of its own. In a line laid out in
// pieces a step is found on a window of the line around the position, taken across pieces and
// widened until the step ends well inside it, so that clusters and words run on over a cut.

namespace
{

bool isRegionalIndicatorPair(char16_t high, char16_t low)
{
    return high == 0xD83C && low >= 0xDDE6 && low <= 0xDDFF;
}

} // namespace

// The next or previous cursor position by grapheme or by word.
qint64 TextEdit::cursorStep(qint64 position, int direction, QTextLayout::CursorMode mode) const
{
    if (direction > 0) {
        if (position >= m_store.length() || m_store.at(position) == u'\n')
            return qMin(position + 1, m_store.length());
    } else if (position <= 0 || m_store.at(position - 1) == u'\n') {
        return qMax<qint64>(position - 1, 0);
    }
    const Place place = m_view.placeOf(direction > 0 ? position : position - 1);
    if (m_view.pieceCount(place.line) == 1) {
        const QTextLayout* layout = m_view.layoutAt(place);
        const int relative = int(position - place.pieceStart);
        return place.pieceStart + (direction > 0 ? layout->nextCursorPosition(relative, mode)
                                                 : layout->previousCursorPosition(relative, mode));
    }
    // A step that ends this near an edge of the window that is not the line's might end
    // elsewhere with the text beyond it.
    constexpr qint64 kEdge = 32;
    const qint64 lineStart = m_store.lineStart(place.line);
    const qint64 lineEnd = m_store.lineEnd(place.line);
    for (qint64 reach = 256;; reach *= 2) {
        qint64 from = qMax(lineStart, position - reach);
        const qint64 to = qMin(lineEnd, position + reach);
        if (from > lineStart && QChar::isLowSurrogate(m_store.at(from)))
            --from;
        // Flags pair regional indicators from the first of a run: a window starts before it.
        while (from - 2 >= lineStart &&
               isRegionalIndicatorPair(m_store.at(from - 2), m_store.at(from - 1)))
            from -= 2;
        QTextLayout window(m_store.text(from, to - from));
        const int relative = int(position - from);
        const qint64 step = from + (direction > 0 ? window.nextCursorPosition(relative, mode)
                                                  : window.previousCursorPosition(relative, mode));
        if ((from == lineStart || step >= from + kEdge) && (to == lineEnd || step <= to - kEdge))
            return step;
    }
}

qint64 TextEdit::nextGrapheme(qint64 position) const
{
    return cursorStep(position, 1, QTextLayout::SkipCharacters);
}

qint64 TextEdit::previousGrapheme(qint64 position) const
{
    return cursorStep(position, -1, QTextLayout::SkipCharacters);
}

qint64 TextEdit::nextWord(qint64 position) const
{
    return cursorStep(position, 1, QTextLayout::SkipWords);
}

qint64 TextEdit::previousWord(qint64 position) const
{
    return cursorStep(position, -1, QTextLayout::SkipWords);
}

qint64 TextEdit::rowStart(qint64 position) const
{
    const ViewLayout::Located at = m_view.locate(position);
    return at.place.pieceStart + at.layout->lineForTextPosition(at.index).textStart();
}

// The end of a visual row; a row that wraps at a blank ends before it, as QTextCursor's
// EndOfLine does, so that the caret stays on the row.
qint64 TextEdit::rowEnd(qint64 position) const
{
    const ViewLayout::Located at = m_view.locate(position);
    const QTextLine row = at.layout->lineForTextPosition(at.index);
    int end = row.textStart() + row.textLength();
    const bool lastRowOfLine = row.lineNumber() + 1 == at.layout->lineCount() &&
                               m_view.pieceCount(at.place.line) == at.place.piece + 1;
    if (!lastRowOfLine && end > row.textStart() && at.layout->text().at(end - 1).isSpace())
        --end;
    return at.place.pieceStart + end;
}

qreal TextEdit::caretX(qint64 position) const
{
    const ViewLayout::Located at = m_view.locate(position);
    return at.layout->lineForTextPosition(at.index).cursorToX(at.index);
}

bool TextEdit::verticalMove(qint64& position, int direction)
{
    if (m_desiredX < 0)
        m_desiredX = caretX(position);
    const qint64 row = caretRow(position) + direction;
    if (row < 0 || row >= m_view.heightMap().totalRows())
        return false;
    position = m_view.positionAtRow(row, m_desiredX);
    return true;
}

void TextEdit::moveTo(qint64 position, bool keepAnchor, bool keepX)
{
    const Observed before = observe();
    const qreal desiredX = m_desiredX;
    m_sel.position = position;
    if (!keepAnchor)
        m_sel.anchor = position;
    m_desiredX = keepX ? desiredX : -1;
    report(before, false);
}

// A double click's word: as QPlainTextEdit selects it (so CJK, kana, emoji and runs of
// punctuation too), widened to the word QTextBoundaryFinder finds around it where that holds
// it whole, so that `123.45` and `don't` are one word each.
TextSelection TextEdit::wordAt(qint64 position) const
{
    const ViewLayout::Located at = m_view.locate(position);
    std::pair<int, int> word = wordUnderCursor(*at.layout, at.index);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, at.layout->text());
    finder.setPosition(at.index);
    if (!finder.isAtBoundary() || !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        finder.toPreviousBoundary();
    if (finder.position() >= 0 && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        const int start = int(finder.position());
        const int end = int(finder.toNextBoundary());
        if (start <= word.first && word.second <= end && word.first < word.second)
            word = {start, end};
    }
    return {at.place.pieceStart + word.first, at.place.pieceStart + word.second};
}

// QPlainTextEdit's page move, counted in whole rows as its view scrolls: Page Down brings the
// first row not wholly in view to the top, Page Up the row a view's height above the top (or,
// as QPlainTextEdit's walk over lines ends, the row above the top line when that row is the
// top line's first). The caret then goes row by row, at least one, until it is back at the
// height in the view it had when this run of page moves began; where the text ends first it
// stops at the first or last row. QPlainTextEdit keeps its document margin above the first
// row while it shows the top, and below the last, which shifts that height and what fits; its
// view stops where the last row leaves the margin and a pixel below it, which is our end.
void TextEdit::pageMove(int direction, bool keepAnchor)
{
    ensureCaretVisible();
    const int height = viewport()->height();
    const int pitch = m_view.rowPitch();
    if (direction > 0) // the rows that Page Down brings in are counted as laid out
        layOutRows(2 * (height / pitch + 1));
    const qint64 lastRow = m_view.heightMap().totalRows() - 1;
    const qint64 lowestTop =
        qMax<qint64>(0, lastRow + 1 - (height - 2 * kDocumentMargin - 1) / pitch);
    const auto viewTop = [&] {
        const qint64 top = rowAtY(m_top + pitch - 1); // the first row wholly in view
        const qint64 end = m_scale.maximum();
        return m_top == end && end > 0 ? qMax(top, lowestTop) : top;
    };
    const qint64 top = viewTop();
    const int margin = top == 0 ? kDocumentMargin : 0;
    const qint64 caretAt = caretRow(m_sel.position);
    if (!m_pageCaretY)
        m_pageCaretY = int((caretAt - top) * pitch) + margin;

    qint64 target = 0;
    if (direction > 0 && (lastRow + 1 - top) * pitch + margin + kDocumentMargin <= height) {
        target = lastRow; // the rest of the text is in view: no scrolling
    } else {
        qint64 newTop = 0;
        if (direction > 0) {
            newTop = qMin(top + (height - margin) / pitch, lowestTop);
        } else if (top > 0) {
            const HeightMap::Position at = m_view.heightMap().lineAtRow(top);
            const bool walkStopsAbove = at.line > 0 && at.row == height / pitch;
            newTop = walkStopsAbove ? top - at.row - 1 : qMax<qint64>(0, top - height / pitch);
        }
        scrollTo(newTop == 0 ? 0 : rowY(newTop));
        const qint64 shown = viewTop();
        const qint64 below = *m_pageCaretY - (shown == 0 ? kDocumentMargin : 0);
        if (direction > 0)
            target = shown + (below + pitch - 1) / pitch;
        else if (top > 0)
            target = shown + (below >= 0 ? below / pitch : -1);
    }
    target = direction > 0 ? qMin(qMax(caretAt + 1, target), lastRow)
                           : qMax<qint64>(0, qMin(caretAt - 1, target));
    qint64 position = m_sel.position;
    if (target != caretAt) {
        if (m_desiredX < 0)
            m_desiredX = caretX(position);
        position = m_view.positionAtRow(target, m_desiredX);
    }
    const int caretY = *m_pageCaretY;
    moveTo(position, keepAnchor, true);
    m_pageCaretY = caretY;
}
