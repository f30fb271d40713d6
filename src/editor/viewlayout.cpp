#include "editor/viewlayout.h"

#include "textmodel/rowestimate.h"

#include <QFontMetricsF>
#include <QtMath>

namespace
{

// QPlainTextEdit's default tab stop distance.
constexpr qreal kTabStop = 80;

} // namespace

ViewLayout::ViewLayout(const TextStore& store, const PreeditSource& preedit)
    : m_store(store), m_preedit(preedit), m_layouts(512, 256 * 1024)
{
}

// When the pitch or the width changed, every layout is dropped and every line estimated
// again, without a pass over the lines.
void ViewLayout::setMetrics(const QFont& font, int viewportWidth)
{
    m_font = font;
    const QFontMetricsF metrics(font);
    const int pitch = qMax(1, qCeil(metrics.lineSpacing()));
    const qreal width = qMax<qreal>(1, viewportWidth - 2 * kDocumentMargin);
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

HeightMap ViewLayout::heightsOf(const TextStore& store) const
{
    HeightMap heights;
    heights.reset(
        store.lineCount(),
        [&store](const HeightMap::LengthSink& take) { store.forEachLineLength(take); },
        m_heights.charsPerRow());
    return heights;
}

void ViewLayout::clear()
{
    m_layouts.clear();
    m_longLines.clear();
}

void ViewLayout::unsettleAfter(qint64 line, qint64 piece) const
{
    const auto it = m_longLines.find(line);
    if (it != m_longLines.end() && std::size_t(piece) + 1 < it->second.pieces.size())
        it->second.pieces[std::size_t(piece) + 1].settled = false;
}

std::vector<LinePiece>& ViewLayout::piecesOf(qint64 line) const
{
    const qint64 start = m_store.lineStart(line);
    const qint64 length = m_store.lineEnd(line) - start;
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

ViewLayout::PieceRange ViewLayout::pieces(qint64 line) const
{
    return PieceRange(*this, piecesOf(line), m_store.lineStart(line));
}

Qt::LayoutDirection ViewLayout::lineDirection(qint64 line) const
{
    const qint64 start = m_store.lineStart(line);
    const qint64 length = m_store.lineEnd(line) - start;
    if (length <= kMaxPiece)
        return paragraphDirection(m_store, start, length).direction;
    piecesOf(line);
    return m_longLines.at(line).direction.direction;
}

QTextOption ViewLayout::textOption(qint64 line) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(kTabStop);
    if (piecesOf(line).size() > 1)
        option.setTextDirection(lineDirection(line));
    return option;
}

qint64 ViewLayout::estimatedRows(const LinePiece& piece) const
{
    return piece.rows > 0 ? piece.rows
                          : 1 + extraRowsOfLength(piece.length, m_heights.charsPerRow());
}

qint64 ViewLayout::rowsOfPieces(qint64 line) const
{
    qint64 rows = 0;
    for (const PieceAt piece : pieces(line))
        rows += piece.rows;
    return rows;
}

QTextLayout* ViewLayout::layoutOf(qint64 line, qint64 piece, qint64& pieceStart) const
{
    settleStart(line, piece, pieceStart);
    return layOutPiece(line, piece, pieceStart);
}

QTextLayout* ViewLayout::layoutAt(const Place& place) const
{
    return layOutPiece(place.line, place.piece, place.pieceStart);
}

ViewLayout::Located ViewLayout::locate(qint64 position) const
{
    const Place place = placeOf(position);
    return {place, layoutAt(place), int(position - place.pieceStart)};
}

// The piece's layout, made if it is not in the cache; making it measures the piece's rows
// into the height map. A piece whose end is not settled is laid out on into the next piece,
// and ends where its rows reach the next one: at the start of the first row that starts in
// it, so that the row crossing the cut is whole and the rows after it are the line's.
QTextLayout* ViewLayout::layOutPiece(qint64 line, qint64 piece, qint64 pieceStart) const
{
    if (QTextLayout* layout = m_layouts.find({line, piece}))
        return layout;
    std::vector<LinePiece>& pieces = piecesOf(line);
    Q_ASSERT(pieces[piece].settled);
    const std::size_t next = std::size_t(piece) + 1;
    if (next < pieces.size() && m_preedit.preeditPiece(line) == piece)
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
        m_preedit.layoutGivenUp(layout.get());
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
    auto& heights = const_cast<HeightMap&>(m_heights);
    if (pieces.size() > 1 || pieces[0].length > kMaxPiece) {
        pieces[piece].rows = rows;
        heights.setMeasured(line, rowsOfPieces(line));
    } else if (!m_heights.isMeasured(line) || m_heights.rowsOfLine(line) != rows) {
        heights.setMeasured(line, rows);
    }
    return m_layouts.insert({line, piece}, std::move(layout));
}

// Lays out `length` units of a piece and up to `reach` more, its rows stopping at the first
// that starts at `length` or after it; `end` is where they stop, in units of the text.
std::unique_ptr<QTextLayout> ViewLayout::makeLayout(qint64 line, qint64 piece, qint64 pieceStart,
                                                    qint64 length, qint64 reach, qint64& end) const
{
    auto layout = std::make_unique<QTextLayout>(m_store.text(pieceStart, length + reach), m_font);
    layout->setTextOption(textOption(line));
    layout->setCacheEnabled(true);
    m_preedit.addPreedit(*layout, line, piece);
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

ViewLayout::PieceAt ViewLayout::pieceHolding(qint64 line, qint64 position) const
{
    return pieceHolding(pieces(line), position);
}

ViewLayout::PieceAt ViewLayout::pieceHolding(const PieceRange& range, qint64 position)
{
    PieceAt holding;
    for (const PieceAt piece : range) {
        holding = piece;
        if (position < piece.start + piece.length)
            break;
    }
    return holding;
}

ViewLayout::Place ViewLayout::placeOf(qint64 position) const
{
    Place place;
    place.line = m_store.lineOfOffset(position);
    const PieceAt holding = pieceHolding(place.line, position);
    place.piece = holding.piece;
    place.pieceStart = holding.start;
    const std::vector<LinePiece>& pieces = piecesOf(place.line);
    settleStart(place.line, place.piece, place.pieceStart);
    while (position < place.pieceStart) {
        place.pieceStart -= pieces[--place.piece].length;
        settleStart(place.line, place.piece, place.pieceStart);
    }
    for (qint64 k = 0; k < place.piece; ++k)
        place.rowInLine += estimatedRows(pieces[k]);
    return place;
}

// Rows within a line count as placeOf counts them: each piece as measured, or estimated until
// it is laid out, so that only the piece the row falls in is laid out.
qint64 ViewLayout::positionAtRow(qint64 row, qreal x) const
{
    const HeightMap::Position at = m_heights.lineAtRow(qMax<qint64>(0, row));
    PieceAt found;
    for (const PieceAt piece : pieces(at.line)) {
        found = piece;
        if (at.row < piece.rowInLine + piece.rows)
            break;
    }
    qint64 pieceStart = found.start;
    const QTextLayout* layout = layoutOf(at.line, found.piece, pieceStart);
    const int index =
        int(qBound(qint64(0), at.row - found.rowInLine, qint64(layout->lineCount() - 1)));
    return pieceStart + layout->lineAt(index).xToCursor(x);
}

ViewLayout::PieceRange::PieceRange(const ViewLayout& layout, const std::vector<LinePiece>& pieces,
                                   qint64 lineStart)
    : m_layout(&layout), m_pieces(&pieces), m_lineStart(lineStart)
{
}

ViewLayout::PieceRange::Iterator::Iterator(const PieceRange* range, std::size_t index)
    : m_range(range), m_index(index)
{
    if (m_index < m_range->m_pieces->size())
        m_rows = m_range->m_layout->estimatedRows((*m_range->m_pieces)[m_index]);
}

// The start as the piece before now ends: settling a piece's start moves that end, never the
// start of the piece before.
qint64 ViewLayout::PieceRange::Iterator::start() const
{
    return m_index == 0 ? m_range->m_lineStart
                        : m_previousStart + (*m_range->m_pieces)[m_index - 1].length;
}

ViewLayout::PieceAt ViewLayout::PieceRange::Iterator::operator*() const
{
    return {qint64(m_index), start(), m_rowInLine, (*m_range->m_pieces)[m_index].length, m_rows};
}

ViewLayout::PieceRange::Iterator& ViewLayout::PieceRange::Iterator::operator++()
{
    m_previousStart = start();
    m_rowInLine += m_rows;
    if (++m_index < m_range->m_pieces->size())
        m_rows = m_range->m_layout->estimatedRows((*m_range->m_pieces)[m_index]);
    return *this;
}
