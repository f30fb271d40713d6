#include "editor/textedit.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

// Moves go through the layout of the piece that holds the position, as QTextCursor's go
// through the block's layout. A line break is one step of its own. Pieces end at grapheme
// boundaries, so a move that reaches a piece's edge stops there and the next one goes on in
// the neighbouring piece.

qint64 TextEdit::nextGrapheme(qint64 position) const
{
    if (position >= m_store.length() || m_store.at(position) == u'\n')
        return qMin(position + 1, m_store.length());
    const Place place = placeOf(position);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const int relative = int(position - place.pieceStart);
    return place.pieceStart + layout->nextCursorPosition(relative);
}

qint64 TextEdit::previousGrapheme(qint64 position) const
{
    if (position <= 0 || m_store.at(position - 1) == u'\n')
        return qMax<qint64>(position - 1, 0);
    const Place place = placeOf(position - 1);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const int relative = int(position - place.pieceStart);
    return place.pieceStart + layout->previousCursorPosition(relative);
}

qint64 TextEdit::nextWord(qint64 position) const
{
    if (position >= m_store.length() || m_store.at(position) == u'\n')
        return qMin(position + 1, m_store.length());
    const Place place = placeOf(position);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const int relative = int(position - place.pieceStart);
    return place.pieceStart + layout->nextCursorPosition(relative, QTextLayout::SkipWords);
}

qint64 TextEdit::previousWord(qint64 position) const
{
    if (position <= 0 || m_store.at(position - 1) == u'\n')
        return qMax<qint64>(position - 1, 0);
    const Place place = placeOf(position - 1);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const int relative = int(position - place.pieceStart);
    return place.pieceStart + layout->previousCursorPosition(relative, QTextLayout::SkipWords);
}

qint64 TextEdit::rowStart(qint64 position) const
{
    const Place place = placeOf(position);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    return place.pieceStart +
           layout->lineForTextPosition(int(position - place.pieceStart)).textStart();
}

// The end of a visual row; a row that wraps at a blank ends before it, as QTextCursor's
// EndOfLine does, so that the caret stays on the row.
qint64 TextEdit::rowEnd(qint64 position) const
{
    const Place place = placeOf(position);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const QTextLine row = layout->lineForTextPosition(int(position - place.pieceStart));
    int end = row.textStart() + row.textLength();
    const bool lastRowOfLine = row.lineNumber() + 1 == layout->lineCount() &&
                               qint64(piecesOf(place.line).size()) == place.piece + 1;
    if (!lastRowOfLine && end > row.textStart() && layout->text().at(end - 1).isSpace())
        --end;
    return place.pieceStart + end;
}

qreal TextEdit::caretX(qint64 position) const
{
    const Place place = placeOf(position);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const int relative = int(position - place.pieceStart);
    return layout->lineForTextPosition(relative).cursorToX(relative);
}

bool TextEdit::verticalMove(qint64& position, int direction)
{
    if (m_desiredX < 0)
        m_desiredX = caretX(position);
    const QRect caret = cursorRect(position);
    const qint64 row = (caret.y() + verticalScrollBar()->value()) / m_pitch + direction;
    if (row < 0 || row >= m_heights.totalRows())
        return false;
    position = positionAtRow(row, m_desiredX);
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

// A double click's word: the word or the run of blanks or punctuation at the position.
TextSelection TextEdit::wordAt(qint64 position) const
{
    const Place place = placeOf(position);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const QString text = layout->text();
    const int relative = int(position - place.pieceStart);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(relative);
    int start = relative;
    int end = relative;
    const auto reasons = finder.boundaryReasons();
    if (finder.isAtBoundary() && (reasons & QTextBoundaryFinder::StartOfItem)) {
        end = int(finder.toNextBoundary());
    } else if (finder.isAtBoundary() && (reasons & QTextBoundaryFinder::EndOfItem)) {
        start = int(finder.toPreviousBoundary());
    } else if (!finder.isAtBoundary()) {
        start = int(finder.toPreviousBoundary());
        finder.setPosition(relative);
        end = int(finder.toNextBoundary());
    }
    return {place.pieceStart + qMax(0, start), place.pieceStart + qMax(0, end)};
}

// QPlainTextEdit's page move: the caret goes as many rows as fit in the view, keeping its x,
// and the view scrolls by a page when the caret went the whole way.
void TextEdit::pageMove(int direction, bool keepAnchor)
{
    const qreal desiredX = m_desiredX;
    qint64 position = m_sel.position;
    const qint64 rows = (viewport()->height() + m_pitch - 1) / m_pitch;
    bool moved = true;
    for (qint64 i = 0; i < rows && moved; ++i)
        moved = verticalMove(position, direction);
    const qreal x = m_desiredX;
    if (moved)
        verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                      direction * verticalScrollBar()->pageStep());
    m_desiredX = desiredX < 0 ? x : desiredX;
    moveTo(position, keepAnchor, true);
}
