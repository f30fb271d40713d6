#include "editor/textedit.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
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
    for (auto& [line, longLine] : m_longLines) {
        for (LinePiece& piece : longLine.pieces)
            piece = {piece.length, 0, false};
        longLine.pieces.front().settled = true;
    }
    m_heights.rewrap(qMax(1, int(width / qMax<qreal>(1, metrics.averageCharWidth()))));
    for (const auto& [line, longLine] : m_longLines)
        m_heights.setMeasured(line, rowsOfPieces(line));
}

std::vector<LinePiece>& TextEdit::piecesOf(qint64 line) const
{
    const qint64 start = m_store.lineStart(line);
    const qint64 length = lineEnd(line) - start;
    if (length <= kMaxPiece) {
        m_shortLine.assign(1, {length, 0, true});
        return m_shortLine;
    }
    auto it = m_longLines.find(line);
    if (it == m_longLines.end()) {
        LongLine longLine{cutIntoPieces(m_store, start, length),
                          paragraphDirection(m_store, start, length)};
        it = m_longLines.emplace(line, std::move(longLine)).first;
    }
    return it->second.pieces;
}

// The direction a line's text runs in; a long line's pieces are each laid out in it.
Qt::LayoutDirection TextEdit::lineDirection(qint64 line) const
{
    const qint64 start = m_store.lineStart(line);
    const qint64 length = lineEnd(line) - start;
    if (length <= kMaxPiece)
        return paragraphDirection(m_store, start, length).direction;
    piecesOf(line);
    return m_longLines.at(line).direction.direction;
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
// into the height map. A piece whose end is not settled is laid out on into the next piece,
// and ends where its rows reach the next one: at the start of the first row that starts in
// it, so that the row crossing the cut is whole and the rows after it are the line's.
QTextLayout* TextEdit::layoutOf(qint64 line, qint64 piece, qint64 pieceStart) const
{
    if (QTextLayout* layout = m_layouts.find({line, piece}))
        return layout;
    std::vector<LinePiece>& pieces = piecesOf(line);
    Q_ASSERT(pieces[piece].settled);
    const std::size_t next = std::size_t(piece) + 1;
    qint64 preeditStart = 0;
    if (next < pieces.size() && preeditPiece(line, preeditStart) == piece)
        pieces[next].settled = false; // the preedit moves the rows after it
    const qint64 length = pieces[piece].length;
    const bool openEnd = next < pieces.size() && !pieces[next].settled;
    const qint64 room = openEnd ? pieces[next].length - 1 : 0;
    qint64 reach = qMin(seamReach(), room);
    qint64 end = length;
    std::unique_ptr<QTextLayout> layout = makeLayout(line, piece, pieceStart, length, reach, end);
    // A row as long as the reach: the text beyond it might end the row elsewhere. The piece is
    // laid out again with the longest reach, and where that is still too short, it ends at its
    // cut.
    while (reach > 0 && reach < room && end + kSeamContext > length + reach) {
        if (m_preeditLayout == layout.get())
            m_preeditLayout = nullptr;
        reach = reach < qMin(kSeamReach, room) ? qMin(kSeamReach, room) : 0;
        layout = makeLayout(line, piece, pieceStart, length, reach, end);
        if (reach == 0)
            end = length;
    }
    if (openEnd) {
        pieces[next].settled = true;
        if (end != length) {
            pieces[piece].length = end;
            pieces[next].length -= end - length;
            m_layouts.drop({line, qint64(next)});
            if (next + 1 < pieces.size())
                pieces[next + 1].settled = false;
        }
    }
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

// Lays out `length` units of a piece and up to `reach` more, its rows stopping at the first
// that starts at `length` or after it; `end` is where they stop, in units of the text.
std::unique_ptr<QTextLayout> TextEdit::makeLayout(qint64 line, qint64 piece, qint64 pieceStart,
                                                  qint64 length, qint64 reach, qint64& end) const
{
    auto layout = std::make_unique<QTextLayout>(m_store.text(pieceStart, length + reach), font());
    layout->setTextOption(textOption(line));
    layout->setCacheEnabled(true);
    addPreedit(*layout, line, piece);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(m_wrapWidth);
        row.setPosition(QPointF(0, y));
        y += m_pitch;
        end = row.textStart() + row.textLength();
        const int preeditAt = layout->preeditAreaPosition();
        const qint64 preeditLength = layout->preeditAreaText().size();
        if (preeditAt >= 0 && end > preeditAt) {
            if (end < preeditAt + preeditLength)
                continue; // a row ending within the preedit ends no piece
            end -= preeditLength;
        }
        if (reach > 0 && end >= length)
            break;
    }
    layout->endLayout();
    ++m_layoutsMade;
    return layout;
}

QTextOption TextEdit::textOption(qint64 line) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(kTabStop);
    if (piecesOf(line).size() > 1)
        option.setTextDirection(lineDirection(line));
    return option;
}

// A piece's start is made a row start before it is laid out; `pieceStart` follows it. Where
// the piece before starts at a row start, laying that piece out finds this start as the whole
// line's wrapping does; else the start is found by wrapping from a little before it.
void TextEdit::settleStart(qint64 line, qint64 piece, qint64& pieceStart) const
{
    std::vector<LinePiece>& pieces = piecesOf(line);
    if (piece == 0 || pieces[piece].settled)
        return;
    if (pieces[piece - 1].settled) {
        const qint64 before = pieceStart - pieces[piece - 1].length;
        layoutOf(line, piece - 1, before);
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
bool TextEdit::settleSeam(qint64 line, qint64 piece, qint64& boundary) const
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
    // As in layoutOf, a row as long as the reach is wrapped again with the longest reach.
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
qint64 TextEdit::firstRowFrom(qint64 line, qint64 from, qint64 to, qint64 boundary) const
{
    QTextLayout probe(m_store.text(from, to - from), font());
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
qint64 TextEdit::seamReach() const
{
    return qMin(kSeamReach, 2 * qint64(m_heights.charsPerRow()) + kSeamContext);
}

// Where wrapping for a seam starts: the last place at or before `at` where a row may begin, so
// that a word longer than a row is wrapped from its start as in the whole line, looking back
// at most two pieces' length.
qint64 TextEdit::leadStart(qint64 line, qint64 at) const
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

// The piece holding a position; a position where one piece ends and the next begins is in
// the next, as a position at the end of a wrapped row is on the next row. The piece's ends
// are settled, which may hand the position to a piece before.
TextEdit::Place TextEdit::placeOf(qint64 position) const
{
    Place place;
    place.line = m_store.lineOfOffset(position);
    place.pieceStart = m_store.lineStart(place.line);
    const std::vector<LinePiece>& pieces = piecesOf(place.line);
    while (std::size_t(place.piece) + 1 < pieces.size() &&
           position >= place.pieceStart + pieces[place.piece].length)
        place.pieceStart += pieces[place.piece++].length;
    settleStart(place.line, place.piece, place.pieceStart);
    while (position < place.pieceStart) {
        place.pieceStart -= pieces[--place.piece].length;
        settleStart(place.line, place.piece, place.pieceStart);
    }
    for (qint64 k = 0; k < place.piece; ++k)
        place.rowInLine += estimatedRows(pieces[k], m_heights.charsPerRow());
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
                    settleStart(line, qint64(k), pieceStart);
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
    settleStart(at.line, qint64(k), pieceStart);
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
            qint64 pieceEnd = pieceStart + pieces[k].length;
            const qint64 estimate = estimatedRows(pieces[k], m_heights.charsPerRow());
            if (y + estimate * m_pitch <= 0) {
                y += estimate * m_pitch;
                pieceStart = pieceEnd;
                continue;
            }
            settleStart(line, qint64(k), pieceStart);
            QTextLayout* layout = layoutOf(line, qint64(k), pieceStart);
            pieceEnd = pieceStart + pieces[k].length;
            QList<QTextLayout::FormatRange> selections;
            const bool lastPiece = k + 1 == pieces.size();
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
                range.start = fromBefore ? -1 : layoutIndex(layout, from - pieceStart);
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
