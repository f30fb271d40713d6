#pragma once

#include "textmodel/rowestimate.h"

#include <QtGlobal>
#include <functional>
#include <map>
#include <span>
#include <vector>

// The visual rows of a wrapped plain text, one font and so one row pitch: y = row x rowHeight.
// Each line's rows are either measured by the layout or estimated from its length. Estimates
// are kept as sums (lines and units per block), and the extra wrap rows of all estimated lines,
// ceil(length / charsPerRow) - 1 summed exactly over them, are spread over them in proportion
// to their units. So a width change costs no pass over the lines: it drops every measurement at
// once and recomputes the sum from a histogram of line lengths, while the total stays the exact
// sum of the rows of the lines. Lookups between line and row are O(log n) plus a scan of one
// block of at most a few hundred lines.
class HeightMap
{
public:
    // A row given as a line and a row within it.
    struct Position {
        qint64 line = 0;
        qint64 row = 0;
        bool operator==(const Position&) const = default;
    };

    HeightMap();

    // Builds the map for `lineCount` lines, all estimated at charsPerRow: `lengths` calls the
    // sink with the length of every line, in order.
    using LengthSink = std::function<void(qint64 length)>;
    void reset(qint64 lineCount, const std::function<void(const LengthSink&)>& lengths,
               int charsPerRow);
    void reset(std::span<const qint64> lengths, int charsPerRow);

    qint64 lineCount() const { return m_totals.lines; }
    int charsPerRow() const { return m_charsPerRow; }
    qint64 totalRows() const { return rowsOf(m_totals); }

    // Rows above the line; lineCount() gives totalRows().
    qint64 rowOfLine(qint64 line) const;
    qint64 rowsOfLine(qint64 line) const;
    bool isMeasured(qint64 line) const;
    // The line holding the row and the row within it; rows beyond the text give its last row.
    Position lineAtRow(qint64 row) const;
    // The top row that keeps a line and row of it, taken before a change, at the top of the
    // view; a row the line no longer has gives its last.
    qint64 anchorRow(Position top) const;

    // The layout has wrapped the line into `rows` rows (at least one).
    void setMeasured(qint64 line, qint64 rows);
    // The width changed: every line is estimated again at the new charsPerRow.
    void rewrap(int charsPerRow);

    void insertLines(qint64 at, std::span<const qint64> lengths);
    void removeLines(qint64 from, qint64 count);
    // A measured line keeps its rows while its length changes by less than a row's worth of
    // units, so typing does not make it jump before it is laid out again; it is estimated
    // again after a larger change.
    void lineLengthChanged(qint64 line, qint64 newLength);

private:
    struct Measured {
        qint64 lines = 0;
        qint64 length = 0;
        qint64 rows = 0;
        Measured& operator+=(const Measured& o);
        Measured operator-(const Measured& o) const;
    };
    struct Totals {
        qint64 lines = 0;
        qint64 length = 0;
        Measured measured;
        Totals& operator+=(const Totals& o);
    };
    // A run of consecutive lines: their lengths, narrow while each fits, and their measured
    // rows (0 for an estimated line), allocated once one of them is measured.
    struct Block {
        std::vector<quint16> narrow;
        std::vector<qint64> wide;
        bool isWide = false;
        std::vector<quint32> rows; // and `measured`: only valid in `epoch`
        quint64 epoch = 0;
        qint64 length = 0;
        Measured measured;

        qint64 size() const { return qint64(isWide ? wide.size() : narrow.size()); }
        qint64 lengthAt(qint64 i) const { return isWide ? wide[i] : narrow[i]; }
        void setLength(qint64 i, qint64 length);
        void insertLengths(qint64 at, std::span<const qint64> lengths);
        void eraseLines(qint64 from, qint64 count);
        void makeWide();
        void freshen(quint64 currentEpoch);
        qint64 rowsAt(qint64 i, quint64 currentEpoch) const;
    };
    struct Node {
        qint64 lines = 0;
        qint64 length = 0;
        Measured measured;
        quint64 epoch = 0;
    };
    struct Located {
        std::size_t block;
        qint64 index;
        Totals before;
    };

    qint64 rowsOf(const Totals& t) const;
    Located locate(qint64 line) const;
    Totals blockTotals(const Block& b) const;
    void blockChanged(std::size_t block, const Totals& before);
    void rebuildTree();
    void refreshSpread();
    void countLength(qint64 length, int sign);
    qint64 histogramExtraRows() const;
    void splitBlock(std::size_t block);
    void mergeSmallBlocks(std::size_t around);

    std::vector<Block> m_blocks;
    std::vector<Node> m_tree; // Fenwick tree over the blocks, 1-based
    Totals m_totals;
    quint64 m_epoch = 1; // measurements of older epochs count as estimates
    int m_charsPerRow = 1;
    std::vector<qint64> m_shortLengths;     // line count per length below kShortLength
    std::map<qint64, qint64> m_longLengths; // line count per longer length
    qint64 m_extraRowsAll = 0;              // extraRowsOfLength summed over all lines
    qint64 m_extraRowsMeasured = 0;         // the same over the measured lines
    ExtraRowSpread m_spread;
};
