#include "editor/textedit.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QtMath>

namespace
{

// Text starts this far from the viewport's left and right edges, as QPlainTextEdit's
// document margin.
constexpr int kMargin = 4;
// QPlainTextEdit's default tab stop distance.
constexpr qreal kTabStop = 80;
// How long the view stays still before the screen below it is laid out.
constexpr int kMarginDelayMs = 50;

qint64 estimatedRows(const LinePiece& piece, int charsPerRow)
{
    return piece.rows > 0 ? piece.rows : 1 + extraRowsOfLength(piece.length, charsPerRow);
}

} // namespace

// Takes the row pitch and the wrap width from the font and the viewport; when either changed,
// every layout is dropped and every line estimated again, without a pass over the lines.
void TextEdit::updateMetrics()
{
    const QFontMetricsF metrics(font());
    const int pitch = qMax(1, qCeil(metrics.lineSpacing()));
    const qreal width = qMax<qreal>(1, viewport()->width() - 2 * kMargin);
    if (pitch == m_pitch && width == m_wrapWidth)
        return;
    m_pitch = pitch;
    m_wrapWidth = width;
    m_layouts.clear();
    for (auto& [line, pieces] : m_longLines)
        for (LinePiece& piece : pieces)
            piece.rows = 0;
    m_heights.rewrap(qMax(1, int(width / qMax<qreal>(1, metrics.averageCharWidth()))));
    for (const auto& [line, pieces] : m_longLines)
        m_heights.setMeasured(line, rowsOfPieces(line));
}

std::vector<LinePiece>& TextEdit::piecesOf(qint64 line) const
{
    const qint64 start = m_store.lineStart(line);
    const qint64 length = lineEnd(line) - start;
    if (length <= kMaxPiece) {
        m_shortLine.assign(1, {length, 0});
        return m_shortLine;
    }
    auto it = m_longLines.find(line);
    if (it == m_longLines.end())
        it = m_longLines.emplace(line, cutIntoPieces(m_store, start, length)).first;
    return it->second;
}

qint64 TextEdit::pieceCount(qint64 line) const
{
    return qint64(piecesOf(line).size());
}

qint64 TextEdit::rowsOfPieces(qint64 line) const
{
    qint64 rows = 0;
    for (const LinePiece& piece : piecesOf(line))
        rows += estimatedRows(piece, m_heights.charsPerRow());
    return rows;
}

// The piece's layout, made if it is not in the cache; making it measures the piece's rows
// into the height map.
QTextLayout* TextEdit::layoutOf(qint64 line, qint64 piece, qint64 pieceStart) const
{
    if (QTextLayout* layout = m_layouts.find({line, piece}))
        return layout;
    std::vector<LinePiece>& pieces = piecesOf(line);
    auto layout =
        std::make_unique<QTextLayout>(m_store.text(pieceStart, pieces[piece].length), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(kTabStop);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    addPreedit(*layout, line, piece);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(m_wrapWidth);
        row.setPosition(QPointF(0, y));
        y += m_pitch;
    }
    layout->endLayout();
    ++m_layoutsMade;
    const qint64 rows = layout->lineCount();
    if (pieces.size() > 1 || pieces[0].length > kMaxPiece) {
        pieces[piece].rows = rows;
        auto& heights = const_cast<HeightMap&>(m_heights);
        heights.setMeasured(line, rowsOfPieces(line));
    } else if (!m_heights.isMeasured(line) || m_heights.rowsOfLine(line) != rows) {
        const_cast<HeightMap&>(m_heights).setMeasured(line, rows);
    }
    return m_layouts.insert({line, piece}, std::move(layout));
}

// The piece holding a position; a position where one piece ends and the next begins is in
// the next, as a position at the end of a wrapped row is on the next row.
TextEdit::Place TextEdit::placeOf(qint64 position) const
{
    Place place;
    place.line = m_store.lineOfOffset(position);
    place.pieceStart = m_store.lineStart(place.line);
    const std::vector<LinePiece>& pieces = piecesOf(place.line);
    while (std::size_t(place.piece) + 1 < pieces.size() &&
           position >= place.pieceStart + pieces[place.piece].length) {
        place.rowInLine += estimatedRows(pieces[place.piece], m_heights.charsPerRow());
        place.pieceStart += pieces[place.piece++].length;
    }
    return place;
}

// Lays out the rows in view at once, and a screen below them once the view has been still
// for a moment, so that a resize or a thumb drag lays out only what it shows.
void TextEdit::layOutView()
{
    layOutRows(viewport()->height() / m_pitch + 2);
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
        const HeightMap::Position anchor = m_heights.lineAtRow(topRow);
        qint64 rows = 0;
        for (qint64 line = anchor.line; line < m_store.lineCount() && rows < wanted; ++line) {
            const std::vector<LinePiece>& pieces = piecesOf(line);
            qint64 pieceStart = m_store.lineStart(line);
            qint64 rowInLine = 0;
            for (std::size_t k = 0; k < pieces.size() && rows < wanted; ++k) {
                const qint64 estimate = estimatedRows(pieces[k], m_heights.charsPerRow());
                // The map's estimate of the anchor line may exceed its pieces' sum: the last
                // piece then holds the top row.
                if (line != anchor.line || rowInLine + estimate > anchor.row ||
                    k + 1 == pieces.size()) {
                    const qint64 above = line == anchor.line ? anchor.row - rowInLine : 0;
                    rows +=
                        layoutOf(line, qint64(k), pieceStart)->lineCount() - qMax<qint64>(0, above);
                }
                rowInLine += estimate;
                pieceStart += pieces[k].length;
            }
        }
        updateScrollBar();
        const qint64 kept = rowY(m_heights.anchorRow(anchor)) + top - rowY(topRow);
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
    m_scale = ScrollScale(rowY(m_heights.totalRows()) - page, m_pitch);
    const qint64 unit = m_scale.unit();
    m_settingScroll = true;
    bar->setPageStep(int(qMax<qint64>(1, page / unit)));
    bar->setSingleStep(int(qMax<qint64>(1, m_pitch / unit)));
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
    top = qBound(qint64(0), top <= kTopMargin ? 0 : top, m_scale.maximum());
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
    else if (top + m_pitch > m_top + height)
        scrollTo(top + m_pitch - height);
}

qint64 TextEdit::caretRow(qint64 position) const
{
    const Place place = placeOf(position);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const int relative = caretIndex(layout, position - place.pieceStart);
    return m_heights.rowOfLine(place.line) + place.rowInLine +
           layout->lineForTextPosition(relative).lineNumber();
}

QRect TextEdit::cursorRect(qint64 position) const
{
    const Place place = placeOf(position);
    const QTextLayout* layout = layoutOf(place.line, place.piece, place.pieceStart);
    const int relative = caretIndex(layout, position - place.pieceStart);
    const qreal x = layout->lineForTextPosition(relative).cursorToX(relative);
    const qint64 y = rowY(caretRow(position)) - m_top;
    return QRect(kMargin + qFloor(x), int(qBound(qint64(INT_MIN / 2), y, qint64(INT_MAX / 2))), 1,
                 m_pitch);
}

// Rows within a line count as placeOf counts them: each piece as measured, or estimated until
// it is laid out, so that only the piece the row falls in is laid out.
qint64 TextEdit::positionAtRow(qint64 row, qreal x) const
{
    const HeightMap::Position at = m_heights.lineAtRow(qMax<qint64>(0, row));
    const std::vector<LinePiece>& pieces = piecesOf(at.line);
    qint64 pieceStart = m_store.lineStart(at.line);
    qint64 rowInLine = 0;
    std::size_t k = 0;
    for (; k + 1 < pieces.size(); ++k) {
        const qint64 rows = estimatedRows(pieces[k], m_heights.charsPerRow());
        if (at.row < rowInLine + rows)
            break;
        rowInLine += rows;
        pieceStart += pieces[k].length;
    }
    const QTextLayout* layout = layoutOf(at.line, qint64(k), pieceStart);
    const int index = int(qBound(qint64(0), at.row - rowInLine, qint64(layout->lineCount() - 1)));
    return pieceStart + layout->lineAt(index).xToCursor(x);
}

// A point above the first row is the text's start and one below the last row its end, as
// QPlainTextEdit hits them, so that a click under the text goes on after it.
qint64 TextEdit::positionAt(QPoint point) const
{
    const qint64 y = point.y() + m_top;
    if (y < kTopMargin)
        return 0;
    if (rowAtY(y) >= m_heights.totalRows())
        return m_store.length();
    return positionAtRow(rowAtY(y), point.x() - kMargin);
}

void TextEdit::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(event->rect(), pal.base());
    painter.setPen(pal.text().color());
    const int height = viewport()->height();
    const qint64 from = qMin(m_sel.anchor, m_sel.position);
    const qint64 to = qMax(m_sel.anchor, m_sel.position);
    // While a drag is over the text, its drop caret takes the caret's place; -1: no caret.
    const qint64 caret = m_dropCaret ? *m_dropCaret : m_caretShown ? m_sel.position : -1;

    qint64 line = m_heights.lineAtRow(rowAtY(m_top)).line;
    qint64 y = rowY(m_heights.rowOfLine(line)) - m_top;
    for (; line < m_store.lineCount() && y < height; ++line) {
        const std::vector<LinePiece>& pieces = piecesOf(line);
        qint64 pieceStart = m_store.lineStart(line);
        for (std::size_t k = 0; k < pieces.size() && y < height; ++k) {
            const qint64 pieceEnd = pieceStart + pieces[k].length;
            const qint64 estimate = estimatedRows(pieces[k], m_heights.charsPerRow());
            if (y + estimate * m_pitch <= 0) {
                y += estimate * m_pitch;
                pieceStart = pieceEnd;
                continue;
            }
            QTextLayout* layout = layoutOf(line, qint64(k), pieceStart);
            QList<QTextLayout::FormatRange> selections;
            const bool lastPiece = k + 1 == pieces.size();
            // A selected line break shows as a narrow block after the line, as QTextLayout
            // draws a selection that goes on past a layout's end.
            const bool breakSelected = lastPiece && from <= pieceEnd && pieceEnd < to;
            if (from < to && ((from < pieceEnd && to > pieceStart) || breakSelected)) {
                QTextLayout::FormatRange range;
                range.start = layoutIndex(layout, qMax(from, pieceStart) - pieceStart);
                range.length = layoutIndex(layout, qMin(to, pieceEnd) - pieceStart) - range.start +
                               (breakSelected ? 1 : 0);
                range.format.setBackground(pal.highlight());
                range.format.setForeground(pal.highlightedText());
                selections.append(range);
            }
            const QPointF origin(kMargin, qreal(y));
            layout->draw(&painter, origin, selections, QRectF(event->rect()));
            if (caret >= pieceStart && (caret < pieceEnd || (lastPiece && caret == pieceEnd)) &&
                !(layout == m_preeditLayout && m_preedit.caretHidden))
                layout->drawCursor(&painter, origin, caretIndex(layout, caret - pieceStart), 1);
            y += layout->lineCount() * m_pitch;
            pieceStart = pieceEnd;
        }
        y = rowY(m_heights.rowOfLine(line + 1)) - m_top;
    }
}

void TextEdit::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const HeightMap::Position top = m_heights.lineAtRow(rowAtY(m_top));
    const bool showingMargin = m_top < kTopMargin;
    updateMetrics();
    updateScrollBar();
    placeTop(showingMargin ? m_top : rowY(m_heights.anchorRow(top)));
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
        m_autoScroll.stop();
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
        layOutRows(2 * (viewport()->height() / m_pitch + 1));
    } else if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
    } else if (event->timerId() == m_autoScroll.timerId()) {
        autoScrollStep();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}
