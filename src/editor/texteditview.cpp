#include "editor/textedit.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QtMath>

namespace
{

// How long the view stays still before the screen below it is laid out.
constexpr int kMarginDelayMs = 50;

} // namespace

// Takes the row pitch and the wrap width from the font and the viewport.
void TextEdit::updateMetrics()
{
    m_view.setMetrics(font(), viewport()->width());
}

// Lays out the rows in view at once, and a screen below them once the view has been still
// for a moment, so that a resize or a thumb drag lays out only what it shows.
void TextEdit::layOutView()
{
    layOutRows(viewport()->height() / m_view.rowPitch() + 2);
    m_marginTimer.start(kMarginDelayMs, this);
}

// Lays out `wanted` rows from the top of the view, then puts the line that was at the top back
// there, as measured rows replace estimates. Where the text's rows shrank so far that the
// value is held at the range's new end, rows above those laid out come into view: they are
// laid out in turn, so that the range always counts every row the view shows.
void TextEdit::layOutRows(qint64 wanted)
{
    if (viewport()->height() <= 0)
        wanted = 0; // a view of no height shows nothing
    for (int pass = 0; pass < 4; ++pass) {
        const qint64 top = m_top;
        const qint64 topRow = rowAtY(top);
        const HeightMap::Position anchor = m_view.heightMap().lineAtRow(topRow);
        qint64 rows = 0;
        for (qint64 line = anchor.line; line < m_store.lineCount() && rows < wanted; ++line) {
            const qint64 pieceCount = m_view.pieceCount(line);
            for (const ViewLayout::PieceAt piece : m_view.pieces(line)) {
                if (rows >= wanted)
                    break;
                // The map's estimate of the anchor line may exceed its pieces' sum: the last
                // piece then holds the top row.
                if (line != anchor.line || piece.rowInLine + piece.rows > anchor.row ||
                    piece.piece + 1 == pieceCount) {
                    const qint64 above = line == anchor.line ? anchor.row - piece.rowInLine : 0;
                    qint64 pieceStart = piece.start;
                    rows += m_view.layoutOf(line, piece.piece, pieceStart)->lineCount() -
                            qMax<qint64>(0, above);
                }
            }
        }
        updateScrollBar();
        const qint64 kept = rowY(m_view.heightMap().anchorRow(anchor)) + top - rowY(topRow);
        placeTop(kept);
        if (m_top == kept)
            break;
    }
}

// The range covers every row at the pitch, a page being the viewport's height; where that
// does not fit in int, the bar counts in rows (ScrollScale).
void TextEdit::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    m_scale = ScrollScale(rowY(m_view.heightMap().totalRows()) - page, m_view.rowPitch());
    const qint64 unit = m_scale.unit();
    m_settingScroll = true;
    bar->setPageStep(int(qMax<qint64>(1, page / unit)));
    bar->setSingleStep(int(qMax<qint64>(1, m_view.rowPitch() / unit)));
    bar->setRange(0, m_scale.barMaximum());
    m_settingScroll = false;
    placeTop(m_top);
}

void TextEdit::placeTop(qint64 top)
{
    m_top = qBound(qint64(0), top, m_scale.maximum());
    m_settingScroll = true;
    verticalScrollBar()->setValue(m_scale.toBar(m_top));
    m_settingScroll = false;
}

// A top within the margin shows it whole.
void TextEdit::scrollTo(qint64 top)
{
    top = qBound(qint64(0), top <= kDocumentMargin ? 0 : top, m_scale.maximum());
    if (top == m_top)
        return;
    placeTop(top);
    layOutView();
    viewport()->update();
}

void TextEdit::ensureCaretVisible()
{
    const int height = viewport()->height();
    if (height <= 0)
        return;
    const qint64 top = rowY(caretRow(m_sel.position));
    if (top < m_top)
        scrollTo(top);
    else if (top + m_view.rowPitch() > m_top + height)
        scrollTo(top + m_view.rowPitch() - height);
}

void TextEdit::ensureVisible(qint64 from, qint64 to)
{
    const qint64 first = rowY(caretRow(from));
    const qint64 last = rowY(caretRow(to) + 1);
    const int height = viewport()->height();
    if (first < m_top)
        scrollTo(first);
    else if (last > m_top + height)
        scrollTo(qMin(first, last - height));
}

qint64 TextEdit::caretRow(qint64 position) const
{
    const ViewLayout::Located at = m_view.locate(position);
    const int index = m_input.caretIndex(at.layout, at.index);
    return m_view.heightMap().rowOfLine(at.place.line) + at.place.rowInLine +
           at.layout->lineForTextPosition(index).lineNumber();
}

QRect TextEdit::cursorRect(qint64 position) const
{
    const ViewLayout::Located at = m_view.locate(position);
    const int index = m_input.caretIndex(at.layout, at.index);
    const qreal x = at.layout->lineForTextPosition(index).cursorToX(index);
    const qint64 y = rowY(caretRow(position)) - m_top;
    return QRect(kDocumentMargin + qFloor(x),
                 int(qBound(qint64(INT_MIN / 2), y, qint64(INT_MAX / 2))), 1, m_view.rowPitch());
}

// A point above the first row is the text's start and one below the last row its end, as
// QPlainTextEdit hits them, so that a click under the text goes on after it.
qint64 TextEdit::positionAt(QPoint point) const
{
    const qint64 y = point.y() + m_top;
    if (y < kDocumentMargin)
        return 0;
    if (rowAtY(y) >= m_view.heightMap().totalRows())
        return m_store.length();
    return m_view.positionAtRow(rowAtY(y), point.x() - kDocumentMargin);
}

void TextEdit::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(event->rect(), pal.base());
    painter.setPen(pal.text().color());
    const int height = viewport()->height();
    const qint64 from = m_sel.start();
    const qint64 to = m_sel.end();
    // While a drag is over the text, its drop caret takes the caret's place; -1: no caret.
    const qint64 caret = m_pointer.dropCaret ? *m_pointer.dropCaret
                         : m_caretShown      ? m_sel.position
                                             : -1;

    const int pitch = m_view.rowPitch();
    qint64 line = m_view.heightMap().lineAtRow(rowAtY(m_top)).line;
    qint64 y = rowY(m_view.heightMap().rowOfLine(line)) - m_top;
    for (; line < m_store.lineCount() && y < height; ++line) {
        const qint64 pieceCount = m_view.pieceCount(line);
        for (const ViewLayout::PieceAt piece : m_view.pieces(line)) {
            if (y >= height)
                break;
            if (y + piece.rows * pitch <= 0) {
                y += piece.rows * pitch;
                continue;
            }
            const qint64 k = piece.piece;
            qint64 pieceStart = piece.start;
            QTextLayout* layout = m_view.layoutOf(line, k, pieceStart);
            const qint64 pieceEnd = pieceStart + m_view.pieceLength(line, k);
            QList<QTextLayout::FormatRange> selections;
            const bool lastPiece = k + 1 == pieceCount;
            // A selected line break shows as a narrow block after the line, as QTextLayout
            // draws a selection that goes on past a layout's end.
            const bool breakSelected = lastPiece && from <= pieceEnd && pieceEnd < to;
            if (from < to && ((from < pieceEnd && to > pieceStart) || breakSelected)) {
                QTextLayout::FormatRange range;
                // A selection that comes from before the piece, or from a piece boundary inside
                // a line, starts before the first index, as QPlainTextEdit's ranges do for a
                // selection from an earlier row: QTextLayout then fills each row it covers as
                // one rectangle, where from the first index it joins one per script item, which
                // leave gaps between them at fractional device pixels.
                const bool fromBefore = from < pieceStart || (k > 0 && from == pieceStart);
                range.start = fromBefore ? -1 : m_input.layoutIndex(layout, from - pieceStart);
                range.length = m_input.layoutIndex(layout, qMin(to, pieceEnd) - pieceStart) -
                               range.start + (breakSelected ? 1 : 0);
                range.format.setBackground(pal.highlight());
                range.format.setForeground(pal.highlightedText());
                selections.append(range);
            }
            const QPointF origin(kDocumentMargin, qreal(y));
            layout->draw(&painter, origin, selections, QRectF(event->rect()));
            if (caret >= pieceStart && (caret < pieceEnd || (lastPiece && caret == pieceEnd)) &&
                !m_input.hidesCaretIn(layout))
                layout->drawCursor(&painter, origin, m_input.caretIndex(layout, caret - pieceStart),
                                   1);
            y += layout->lineCount() * pitch;
        }
        y = rowY(m_view.heightMap().rowOfLine(line + 1)) - m_top;
    }
}

void TextEdit::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const HeightMap::Position top = m_view.heightMap().lineAtRow(rowAtY(m_top));
    const bool showingMargin = m_top < kDocumentMargin;
    updateMetrics();
    updateScrollBar();
    placeTop(showingMargin ? m_top : rowY(m_view.heightMap().anchorRow(top)));
    layOutView();
}

// The bar moved by the user or by its own actions: the view follows its value.
void TextEdit::scrollContentsBy(int, int)
{
    if (!m_settingScroll) {
        m_top = m_scale.fromBar(verticalScrollBar()->value());
        layOutView();
    }
    viewport()->update();
}

void TextEdit::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        layOutView();
        viewport()->update();
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        m_pointer.autoScroll.stop();
    }
}

void TextEdit::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_caretShown = !m_readOnly;
    if (!m_readOnly && QApplication::cursorFlashTime() > 0)
        m_blink.start(QApplication::cursorFlashTime() / 2, this);
    viewport()->update();
}

void TextEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    m_caretShown = false;
    viewport()->update();
}

void TextEdit::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == m_marginTimer.timerId()) {
        m_marginTimer.stop();
        layOutRows(2 * (viewport()->height() / m_view.rowPitch() + 1));
    } else if (event->timerId() == m_pointer.tripleClick.timerId()) {
        m_pointer.tripleClick.stop();
    } else if (event->timerId() == m_pointer.autoScroll.timerId()) {
        autoScrollStep();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}
