#pragma once

#include "editor/layoutcache.h"
#include "editor/linepieces.h"
#include "textmodel/heightmap.h"
#include "textmodel/textstore.h"

#include <QFont>
#include <QTextLayout>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// QPlainTextEdit's document margin: text starts this far from the viewport's edges, and the
// first row this far below its top.
inline constexpr int kDocumentMargin = 4;

// The layout of a TextStore's lines at one width and pitch: each line's pieces (a long line is
// cut, short lines are one piece), a cache of the pieces laid out, and the height map of the
// rows they take, measured where laid out and estimated elsewhere. Rows count from the text's
// first; pixels and the scroll position are the widget's.
class ViewLayout
{
public:
    // Where a position is laid out: its line, piece and the piece's first unit.
    struct Place {
        qint64 line = 0;
        qint64 piece = 0;
        qint64 pieceStart = 0;
        qint64 rowInLine = 0; // rows of the line above the piece
    };

    // One piece of a line as a walk over them finds it: its index, its first unit and the rows
    // of the line above it, as measured or estimated.
    struct PieceAt {
        qint64 piece = 0;
        qint64 start = 0;
        qint64 rowInLine = 0;
        qint64 length = 0;
        qint64 rows = 0; // as measured, else estimated
    };
    class PieceRange;

    // The text an input method composes, shown in the layout of one piece: which piece of a
    // line holds it (-1: none), what it adds to that piece's layout, and a layout that held
    // it being given up before it was cached.
    class PreeditSource
    {
    public:
        virtual qint64 preeditPiece(qint64 line) const = 0;
        virtual void addPreedit(QTextLayout& layout, qint64 line, qint64 piece) const = 0;
        virtual void layoutGivenUp(const QTextLayout* layout) const = 0;

    protected:
        ~PreeditSource() = default;
    };

    // `preedit` is only kept here, and may be made after this.
    ViewLayout(const TextStore& store, const PreeditSource& preedit);

    // Takes the font, and the wrap width from the viewport's width; a change of the pitch or the
    // width drops every layout and estimates every line again.
    void setMetrics(const QFont& font, int viewportWidth);
    int rowPitch() const { return m_pitch; }

    const HeightMap& heightMap() const { return m_heights; }
    // Every line estimated afresh for `store`, made before the store is adopted.
    HeightMap heightsOf(const TextStore& store) const;
    void setHeights(HeightMap heights) { m_heights = std::move(heights); }
    // Forgets every layout and every line's pieces.
    void clear();
    // After an edit replaced `removed` units at `from` with `inserted` ones, when the text had
    // `oldLineCount` lines: the pieces, layouts and rows of the lines it touched follow. Gives
    // the rows the line had before where the edit stayed within one line.
    std::optional<qint64> linesReplaced(qint64 from, qint64 removed, qint64 inserted,
                                        qint64 oldLineCount);
    // Drops a piece's layout, as when what it shows beyond the text changed.
    void dropLayout(LayoutCache::Key key) const { m_layouts.drop(key); }
    void dropLayout(const QTextLayout* layout) const { m_layouts.dropLayout(layout); }
    // The start of the piece after `piece` is to be found again when `piece` is laid out.
    void unsettleAfter(qint64 line, qint64 piece) const;

    qint64 pieceCount(qint64 line) const { return qint64(piecesOf(line).size()); }
    qint64 pieceLength(qint64 line, qint64 piece) const
    {
        return piecesOf(line)[std::size_t(piece)].length;
    }
    PieceRange pieces(qint64 line) const;
    // The piece that holds `position` as the pieces stand, the last for the line's end.
    PieceAt pieceHolding(qint64 line, qint64 position) const;
    // The piece holding a position; a position where one piece ends and the next begins is in
    // the next, as a position at the end of a wrapped row is on the next row. The piece's ends
    // are settled, which may hand the position to a piece before.
    Place placeOf(qint64 position) const;
    // The piece's layout, made if it is not in the cache; its start is settled first
    // (`pieceStart` follows it).
    QTextLayout* layoutOf(qint64 line, qint64 piece, qint64& pieceStart) const;
    QTextLayout* layoutAt(const Place& place) const;
    // A position's place, its piece's layout and its index there, a preedit not counted.
    struct Located {
        Place place;
        QTextLayout* layout = nullptr;
        int index = 0;
    };
    Located locate(qint64 position) const;
    // The position at `x` on a visual row.
    qint64 positionAtRow(qint64 row, qreal x) const;
    // How many piece layouts have been made so far: what an edit or a scroll costs in layout.
    qint64 layoutsMade() const { return m_layoutsMade; }

    // The direction a line's text runs in; a long line's pieces are each laid out in it.
    Qt::LayoutDirection lineDirection(qint64 line) const;

private:
    std::vector<LinePiece>& piecesOf(qint64 line) const;
    QTextOption textOption(qint64 line) const;
    qint64 estimatedRows(const LinePiece& piece) const;
    qint64 rowsOfPieces(qint64 line) const;
    QTextLayout* layOutPiece(qint64 line, qint64 piece, qint64 pieceStart) const;
    std::unique_ptr<QTextLayout> makeLayout(qint64 line, qint64 piece, qint64 pieceStart,
                                            qint64 length, qint64 reach, qint64& end) const;
    void settleStart(qint64 line, qint64 piece, qint64& pieceStart) const;
    bool settleSeam(qint64 line, qint64 piece, qint64& boundary) const;
    qint64 firstRowFrom(qint64 line, qint64 from, qint64 to, qint64 boundary) const;
    qint64 seamReach() const;
    qint64 leadStart(qint64 line, qint64 at) const;
    void lineEdited(qint64 line, qint64 from, qint64 removed, qint64 inserted);
    static PieceAt pieceHolding(const PieceRange& range, qint64 position);
    void settleAfterEdit(qint64 line, qint64 piece, qint64 pieceStart, qint64 from);

    const TextStore& m_store;
    const PreeditSource& m_preedit;
    QFont m_font;
    HeightMap m_heights;
    mutable LayoutCache m_layouts;
    mutable std::map<qint64, LongLine> m_longLines; // lines > kMaxPiece
    mutable std::vector<LinePiece> m_shortLine;     // the one piece of a short line
    mutable qint64 m_layoutsMade = 0;
    int m_pitch = 1;
    qreal m_wrapWidth = 1;
};

// The pieces of one line in order. A piece's start follows the settling of its own start, and
// its rows are those it had when the walk came to it.
class ViewLayout::PieceRange
{
public:
    class Iterator
    {
    public:
        Iterator(const PieceRange* range, std::size_t index);
        PieceAt operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        qint64 start() const;
        const PieceRange* m_range;
        std::size_t m_index;
        qint64 m_previousStart = 0;
        qint64 m_rowInLine = 0;
        qint64 m_rows = 0;
    };

    PieceRange(const ViewLayout& layout, const std::vector<LinePiece>& pieces, qint64 lineStart);
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, m_pieces->size()}; }

private:
    const ViewLayout* m_layout;
    const std::vector<LinePiece>* m_pieces;
    qint64 m_lineStart;
};
