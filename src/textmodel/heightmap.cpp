/*
 * Keeps how many screen rows the lines of a wrapped text take, so that a row can be found from a
 * line, and a line from a row, without walking over the whole text. Lines sit in blocks, and a
 * Fenwick tree over the blocks sums lines, lengths and measured rows. A line counts with its
 * measured rows once setMeasured has given them; until then it has one row plus a share, by
 * length, of the extra rows predicted from a histogram of lengths. Edits must keep histogram,
 * block, tree and spread in step. A rewrap makes older measurements lapse by raising m_epoch.
 */
#include "textmodel/heightmap.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace
{

// Blocks are built three quarters full, split above kMaxBlock lines and merged below kMinBlock.
constexpr qint64 kMaxBlock = 256;
// A block built with 192 lines takes 64 more before it is split.
constexpr qint64 kFillBlock = 192;
// Not a firm floor: a smaller block stays when neither neighbour has room for it, and a split can
// leave one, as 400 lines give 192, 192 and 16.
constexpr qint64 kMinBlock = 64;
// Lengths below this are counted in an array, longer ones in a map: few lines are that long.
constexpr qint64 kShortLength = 4096;
// 65534 is the longest length kept in 16 bits; from 65535 up the whole block goes over to 64-bit
// lengths.
constexpr qint64 kNarrowLimit = 0xFFFF;

} // namespace

HeightMap::Measured& HeightMap::Measured::operator+=(const Measured& o)
{
    lines += o.lines;
    length += o.length;
    rows += o.rows;
    return *this;
}

HeightMap::Measured HeightMap::Measured::operator-(const Measured& o) const
{
    return {lines - o.lines, length - o.length, rows - o.rows};
}

HeightMap::Totals& HeightMap::Totals::operator+=(const Totals& o)
{
    lines += o.lines;
    length += o.length;
    measured += o.measured;
    return *this;
}

// One long line widens its whole block, and the block stays wide when that line gets shorter.
void HeightMap::Block::makeWide()
{
    wide.assign(narrow.begin(), narrow.end());
    narrow = {};
    isWide = true;
}

// Changes the stored length alone; the block's sums and the histogram are left to the caller, as
// in lineLengthChanged.
void HeightMap::Block::setLength(qint64 i, qint64 newLength)
{
    if (!isWide && newLength >= kNarrowLimit)
        makeWide();
    if (!isWide)
        narrow[i] = quint16(newLength);
    else
        wide[i] = newLength;
}

void HeightMap::Block::insertLengths(qint64 at, std::span<const qint64> lengths)
{
    // Widening comes first, or a long length would be cut to 16 bits on insertion.
    if (!isWide &&
        std::any_of(lengths.begin(), lengths.end(), [](qint64 l) { return l >= kNarrowLimit; }))
        makeWide();
    if (!isWide)
        narrow.insert(narrow.begin() + at, lengths.begin(), lengths.end());
    else
        wide.insert(wide.begin() + at, lengths.begin(), lengths.end());
    // Empty `rows` means that nothing in the block is measured. Otherwise it runs parallel to the
    // lengths, and 0 marks the new lines as unmeasured.
    if (!rows.empty())
        rows.insert(rows.begin() + at, lengths.size(), 0);
}

void HeightMap::Block::eraseLines(qint64 from, qint64 count)
{
    if (!isWide)
        narrow.erase(narrow.begin() + from, narrow.begin() + from + count);
    else
        wide.erase(wide.begin() + from, wide.begin() + from + count);
    if (!rows.empty())
        rows.erase(rows.begin() + from, rows.begin() + from + count);
}

// Has to run before rows are written into a block: rows left from an earlier epoch would otherwise
// count again under the new one.
void HeightMap::Block::freshen(quint64 currentEpoch)
{
    if (epoch == currentEpoch)
        return;
    epoch = currentEpoch;
    rows = {};
    measured = {};
}

// 0 stands for a line not measured in this epoch; a measured one has at least 1, as setMeasured
// clamps it.
qint64 HeightMap::Block::rowsAt(qint64 i, quint64 currentEpoch) const
{
    return epoch == currentEpoch && !rows.empty() ? rows[i] : 0;
}

HeightMap::HeightMap() : m_shortLengths(kShortLength, 0) {}

// `lengths` must call its sink exactly lineCount times, in line order. 500 lines make blocks of
// 192, 192 and 116.
void HeightMap::reset(qint64 lineCount, const std::function<void(const LengthSink&)>& lengths,
                      int charsPerRow)
{
    m_blocks.clear();
    m_blocks.reserve(std::size_t((lineCount + kFillBlock - 1) / kFillBlock));
    std::fill(m_shortLengths.begin(), m_shortLengths.end(), 0);
    m_longLengths.clear();
    // Set before the lengths arrive, because countLength uses it for each of them.
    m_charsPerRow = std::max(1, charsPerRow);
    m_extraRowsAll = 0;
    m_extraRowsMeasured = 0;
    ++m_epoch;
    qint64 line = 0;
    lengths([&](qint64 length) {
        if (line % kFillBlock == 0) {
            Block& b = m_blocks.emplace_back();
            b.epoch = m_epoch;
            b.narrow.reserve(std::size_t(std::min(kFillBlock, lineCount - line)));
        }
        Block& b = m_blocks.back();
        if (!b.isWide && length >= kNarrowLimit)
            b.makeWide();
        if (!b.isWide)
            b.narrow.push_back(quint16(length));
        else
            b.wide.push_back(length);
        b.length += length;
        countLength(length, 1);
        ++line;
    });
    Q_ASSERT(line == lineCount);
    rebuildTree();
}

void HeightMap::reset(std::span<const qint64> lengths, int charsPerRow)
{
    reset(
        qint64(lengths.size()),
        [lengths](const LengthSink& take) {
            for (const qint64 length : lengths)
                take(length);
        },
        charsPerRow);
}

// Ten lines, two of them measured at 5 rows together, give 8 + 5 rows plus the extra rows spread
// over the length of the other eight.
qint64 HeightMap::rowsOf(const Totals& t) const
{
    // Every line has a first row; estimated lines add their share of the spread extra rows.
    return t.lines - t.measured.lines + t.measured.rows +
           m_spread.before(t.length - t.measured.length);
}

// Measurements of an older epoch count as none, while lines and length hold across epochs.
HeightMap::Totals HeightMap::blockTotals(const Block& b) const
{
    Totals t{b.size(), b.length, {}};
    if (b.epoch == m_epoch)
        t.measured = b.measured;
    return t;
}

// Sums all blocks anew in one pass. Needed whenever the number of blocks changes, since the nodes
// cover blocks by position.
void HeightMap::rebuildTree()
{
    const std::size_t n = m_blocks.size();
    m_tree.assign(n + 1, Node{});
    m_totals = {};
    for (std::size_t i = 1; i <= n; ++i) {
        const Totals t = blockTotals(m_blocks[i - 1]);
        m_totals += t;
        Node& node = m_tree[i];
        node.lines += t.lines;
        node.length += t.length;
        node.measured += t.measured;
        node.epoch = m_epoch;
        // i & (~i + 1) is the lowest set bit of i, and node i sums that many blocks, ending with
        // block i - 1. Node 6 covers blocks 4 and 5 and hands its sum on to node 8.
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) {
            m_tree[parent].lines += node.lines;
            m_tree[parent].length += node.length;
            m_tree[parent].measured += node.measured;
        }
    }
    refreshSpread();
}

// Applies the change of one block's totals since `before` to the tree and the totals.
void HeightMap::blockChanged(std::size_t block, const Totals& before)
{
    const Totals after = blockTotals(m_blocks[block]);
    const qint64 lines = after.lines - before.lines;
    const qint64 length = after.length - before.length;
    const Measured measured = after.measured - before.measured;
    // Visits just the nodes that cover the block: for block 4 these are 5, 6, 8 and then 16, as
    // far as the tree goes.
    for (std::size_t i = block + 1; i < m_tree.size(); i += i & (~i + 1)) {
        Node& node = m_tree[i];
        // The node still holds measurements from before a rewrap. Nothing under it has been
        // measured since, or it would have been updated then, so it starts from zero.
        if (node.epoch != m_epoch) {
            node.epoch = m_epoch;
            node.measured = {};
        }
        node.lines += lines;
        node.length += length;
        node.measured += measured;
    }
    m_totals.lines += lines;
    m_totals.length += length;
    m_totals.measured += measured;
    refreshSpread();
}

// Both arguments concern unmeasured lines only: the extra rows predicted for them and the length
// these are spread over. Must follow each change to the totals or to either row count, or rows
// come from old figures.
void HeightMap::refreshSpread()
{
    m_spread = ExtraRowSpread(m_extraRowsAll - m_extraRowsMeasured,
                              m_totals.length - m_totals.measured.length);
}

// `sign` is 1 to add a line and -1 to take one away. A line must leave with the length it was
// added with, or the counts and m_extraRowsAll drift from the text.
void HeightMap::countLength(qint64 length, int sign)
{
    if (length < kShortLength) {
        m_shortLengths[std::size_t(length)] += sign;
    } else {
        auto it = m_longLengths.try_emplace(length, 0).first;
        it->second += sign;
        if (it->second == 0)
            m_longLengths.erase(it);
    }
    m_extraRowsAll += sign * extraRowsOfLength(length, m_charsPerRow);
}

// Goes by counts of lengths, not line by line, so many short lines cost no more than a few.
// Lengths up to m_charsPerRow need no extra row and are skipped.
qint64 HeightMap::histogramExtraRows() const
{
    qint64 sum = 0;
    for (qint64 length = m_charsPerRow + 1; length < kShortLength; ++length)
        sum += m_shortLengths[std::size_t(length)] * extraRowsOfLength(length, m_charsPerRow);
    for (const auto& [length, count] : m_longLengths)
        sum += count * extraRowsOfLength(length, m_charsPerRow);
    return sum;
}

HeightMap::Located HeightMap::locate(qint64 line) const
{
    // Fenwick descent to the block holding the line, summing the blocks before it.
    std::size_t pos = 0;
    Totals before;
    for (std::size_t step = std::bit_floor(m_blocks.size()); step > 0; step >>= 1) {
        const std::size_t next = pos + step;
        if (next < m_tree.size() && before.lines + m_tree[next].lines <= line) {
            const Node& node = m_tree[next];
            pos = next;
            before.lines += node.lines;
            before.length += node.length;
            if (node.epoch == m_epoch)
                before.measured += node.measured;
        }
    }
    const Block& b = m_blocks[pos];
    const qint64 index = line - before.lines;
    for (qint64 i = 0; i < index; ++i) {
        const qint64 length = b.lengthAt(i);
        before.lines += 1;
        before.length += length;
        if (const qint64 rows = b.rowsAt(i, m_epoch))
            before.measured += Measured{1, length, rows};
    }
    return {pos, index, before};
}

// lineCount() itself is allowed and gives the row just past the last line.
qint64 HeightMap::rowOfLine(qint64 line) const
{
    Q_ASSERT(line >= 0 && line <= lineCount());
    if (line >= lineCount())
        return totalRows();
    return rowsOf(locate(line).before);
}

qint64 HeightMap::rowsOfLine(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lineCount());
    const Located at = locate(line);
    const Block& b = m_blocks[at.block];
    if (const qint64 rows = b.rowsAt(at.index, m_epoch))
        return rows;
    // The estimate is the difference of two prefix values of the spread, so that rowOfLine(line)
    // plus these rows gives the first row of the next line, rounding included.
    const qint64 estimatedBefore = at.before.length - at.before.measured.length;
    return 1 + m_spread.before(estimatedBefore + b.lengthAt(at.index)) -
           m_spread.before(estimatedBefore);
}

bool HeightMap::isMeasured(qint64 line) const
{
    const Located at = locate(line);
    return m_blocks[at.block].rowsAt(at.index, m_epoch) != 0;
}

// Gives the line that holds the row, and the row's offset in it. A row out of range is moved to
// the first or last one.
HeightMap::Position HeightMap::lineAtRow(qint64 row) const
{
    if (lineCount() == 0)
        return {};
    row = std::clamp<qint64>(row, 0, totalRows() - 1);
    std::size_t pos = 0;
    Totals before;
    for (std::size_t step = std::bit_floor(m_blocks.size()); step > 0; step >>= 1) {
        const std::size_t next = pos + step;
        if (next >= m_tree.size())
            continue;
        const Node& node = m_tree[next];
        Totals t = before;
        t.lines += node.lines;
        t.length += node.length;
        if (node.epoch == m_epoch)
            t.measured += node.measured;
        // An equal sum is passed too, as rows count from 0: blocks summing 40 rows hold rows 0 to
        // 39, and row 40 starts the next block.
        if (rowsOf(t) <= row) {
            pos = next;
            before = t;
        }
    }
    const Block& b = m_blocks[pos];
    qint64 top = rowsOf(before);
    // Needs no end test: `row` is below the total, so some line of this block reaches past it.
    for (qint64 i = 0;; ++i) {
        const qint64 length = b.lengthAt(i);
        before.lines += 1;
        before.length += length;
        if (const qint64 rows = b.rowsAt(i, m_epoch))
            before.measured += Measured{1, length, rows};
        const qint64 bottom = rowsOf(before);
        if (row < bottom)
            return {before.lines - 1, row - top};
        top = bottom;
    }
}

// The reverse of lineAtRow. It also takes a position whose line has since become lower: row 5 of a
// line now 3 rows high becomes row 2.
qint64 HeightMap::anchorRow(Position top) const
{
    if (lineCount() == 0)
        return 0;
    const qint64 line = std::clamp<qint64>(top.line, 0, lineCount() - 1);
    return rowOfLine(line) + std::clamp<qint64>(top.row, 0, rowsOfLine(line) - 1);
}

void HeightMap::setMeasured(qint64 line, qint64 rows)
{
    Q_ASSERT(line >= 0 && line < lineCount());
    // 0 is reserved for unmeasured lines, and the count is stored in 32 bits.
    rows = std::clamp<qint64>(rows, 1, 0xFFFFFFFF);
    const Located at = locate(line);
    Block& b = m_blocks[at.block];
    // Taken before the block is touched, as blockChanged applies the difference between then and
    // now.
    const Totals before = blockTotals(b);
    b.freshen(m_epoch);
    if (b.rows.empty())
        b.rows.assign(std::size_t(b.size()), 0);
    quint32& stored = b.rows[std::size_t(at.index)];
    const qint64 length = b.lengthAt(at.index);
    // On a first measurement the line's predicted extra rows leave the estimate, or they would be
    // counted beside the real ones. Measuring again changes only the row count.
    if (stored == 0) {
        b.measured += Measured{1, length, 0};
        m_extraRowsMeasured += extraRowsOfLength(length, m_charsPerRow);
    }
    // With 3 rows stored and 5 given the block gains 2; a first measurement gains all 5, as
    // `stored` is 0.
    b.measured.rows += rows - stored;
    stored = quint32(rows);
    blockChanged(at.block, before);
}

void HeightMap::rewrap(int charsPerRow)
{
    charsPerRow = std::max(1, charsPerRow);
    ++m_epoch; // every block's and node's measurements lapse at once
    // The totals carry no epoch of their own, so they are cleared by hand.
    m_totals.measured = {};
    m_extraRowsMeasured = 0;
    if (charsPerRow != m_charsPerRow) {
        m_charsPerRow = charsPerRow;
        m_extraRowsAll = histogramExtraRows();
    }
    refreshSpread();
}

void HeightMap::insertLines(qint64 at, std::span<const qint64> lengths)
{
    Q_ASSERT(at >= 0 && at <= lineCount());
    if (lengths.empty())
        return;
    for (const qint64 length : lengths)
        countLength(length, 1);
    if (m_blocks.empty())
        m_blocks.emplace_back().epoch = m_epoch;
    std::size_t block;
    qint64 index;
    // locate() takes no line at the end, so lines added there go into the last block.
    if (at == lineCount()) {
        block = m_blocks.size() - 1;
        index = m_blocks.back().size();
    } else {
        const Located located = locate(at);
        block = located.block;
        index = located.index;
    }
    Block& b = m_blocks[block];
    const Totals before = blockTotals(b);
    b.insertLengths(index, lengths);
    for (const qint64 length : lengths)
        b.length += length;
    // A split changes the number of blocks, so updating one block's path in the tree is not
    // enough.
    if (b.size() > kMaxBlock) {
        splitBlock(block);
        rebuildTree();
    } else if (m_tree.size() != m_blocks.size() + 1) {
        rebuildTree(); // the first block
    } else {
        blockChanged(block, before);
    }
}

// Cuts an overfull block into blocks of kFillBlock lines.
void HeightMap::splitBlock(std::size_t block)
{
    Block whole = std::move(m_blocks[block]);
    // Rows of an older epoch are left behind, because the parts get the present epoch, under which
    // they would count.
    const bool measured = whole.epoch == m_epoch && !whole.rows.empty();
    std::vector<Block> parts;
    for (qint64 from = 0; from < whole.size(); from += kFillBlock) {
        const qint64 to = std::min(whole.size(), from + kFillBlock);
        Block& part = parts.emplace_back();
        part.epoch = m_epoch;
        part.isWide = whole.isWide;
        if (whole.isWide)
            part.wide.assign(whole.wide.begin() + from, whole.wide.begin() + to);
        else
            part.narrow.assign(whole.narrow.begin() + from, whole.narrow.begin() + to);
        if (measured)
            part.rows.assign(whole.rows.begin() + from, whole.rows.begin() + to);
        for (qint64 i = 0; i < part.size(); ++i) {
            part.length += part.lengthAt(i);
            if (const qint64 rows = part.rowsAt(i, m_epoch))
                part.measured += Measured{1, part.lengthAt(i), rows};
        }
    }
    m_blocks.erase(m_blocks.begin() + qsizetype(block));
    m_blocks.insert(m_blocks.begin() + qsizetype(block), std::make_move_iterator(parts.begin()),
                    std::make_move_iterator(parts.end()));
}

// When the lines come from one block that stays and needs no merge, only that block's change goes
// to the tree; otherwise the tree is rebuilt.
void HeightMap::removeLines(qint64 from, qint64 count)
{
    Q_ASSERT(from >= 0 && count >= 0 && from + count <= lineCount());
    if (count == 0)
        return;
    const Located at = locate(from);
    std::size_t block = at.block;
    qint64 index = at.index;
    const Totals firstBefore = blockTotals(m_blocks[block]);
    bool structural = false;
    for (qint64 left = count; left > 0;) {
        Block& b = m_blocks[block];
        const qint64 n = std::min(left, b.size() - index);
        for (qint64 i = index; i < index + n; ++i) {
            const qint64 length = b.lengthAt(i);
            countLength(length, -1);
            b.length -= length;
            if (const qint64 rows = b.rowsAt(i, m_epoch)) {
                b.measured = b.measured - Measured{1, length, rows};
                m_extraRowsMeasured -= extraRowsOfLength(length, m_charsPerRow);
            }
        }
        b.eraseLines(index, n);
        left -= n;
        if (b.size() == 0) {
            // The next block moves into this index, so `block` is not advanced.
            m_blocks.erase(m_blocks.begin() + qsizetype(block));
            structural = true;
        } else {
            // Lines still left mean that a second block changes too, which firstBefore does not
            // cover.
            structural = structural || left > 0;
            ++block;
        }
        index = 0;
    }
    // If the first block was emptied, this is the block that followed it, or past the end when
    // none did.
    if (at.block < m_blocks.size() && m_blocks[at.block].size() < kMinBlock) {
        mergeSmallBlocks(at.block);
        structural = true;
    }
    if (structural)
        rebuildTree();
    else
        blockChanged(at.block, firstBefore);
}

// Joins a small block with a neighbour when both fit in one.
void HeightMap::mergeSmallBlocks(std::size_t around)
{
    // The following block is tried first: 50 lines between blocks of 210 and 200 join the 200,
    // giving 250.
    std::size_t into;
    if (around + 1 < m_blocks.size() &&
        m_blocks[around].size() + m_blocks[around + 1].size() <= kMaxBlock)
        into = around;
    else if (around > 0 && m_blocks[around - 1].size() + m_blocks[around].size() <= kMaxBlock)
        into = around - 1;
    else
        return;
    Block& a = m_blocks[into];
    Block& b = m_blocks[into + 1];
    // The joined block carries a single epoch, so stale rows of either part have to go first.
    a.freshen(m_epoch);
    b.freshen(m_epoch);
    const qint64 aSize = a.size();
    // If either part has rows, both are filled up with zeros, so that `rows` stays parallel to the
    // joined lengths.
    if (!a.rows.empty() || !b.rows.empty()) {
        a.rows.resize(std::size_t(aSize), 0);
        b.rows.resize(std::size_t(b.size()), 0);
        a.rows.insert(a.rows.end(), b.rows.begin(), b.rows.end());
    }
    if (b.isWide && !a.isWide)
        a.makeWide();
    if (a.isWide) {
        for (qint64 i = 0; i < b.size(); ++i)
            a.wide.push_back(b.lengthAt(i));
    } else {
        a.narrow.insert(a.narrow.end(), b.narrow.begin(), b.narrow.end());
    }
    a.length += b.length;
    a.measured += b.measured;
    m_blocks.erase(m_blocks.begin() + qsizetype(into + 1));
}

void HeightMap::lineLengthChanged(qint64 line, qint64 newLength)
{
    Q_ASSERT(line >= 0 && line < lineCount() && newLength >= 0);
    const Located at = locate(line);
    Block& b = m_blocks[at.block];
    const Totals before = blockTotals(b);
    const qint64 oldLength = b.lengthAt(at.index);
    countLength(oldLength, -1);
    countLength(newLength, 1);
    b.setLength(at.index, newLength);
    b.length += newLength - oldLength;
    if (const qint64 rows = b.rowsAt(at.index, m_epoch)) {
        m_extraRowsMeasured -= extraRowsOfLength(oldLength, m_charsPerRow);
        // A change of less than one row's width keeps the old row count until the line is measured
        // again. At 80 per row, going from 100 to 120 keeps it, while 100 to 200 makes the line an
        // estimate again.
        if (std::abs(newLength - oldLength) < m_charsPerRow) {
            b.measured.length += newLength - oldLength;
            // The prediction taken out for a measured line must match what countLength added for
            // its new length.
            m_extraRowsMeasured += extraRowsOfLength(newLength, m_charsPerRow);
        } else {
            b.measured = b.measured - Measured{1, oldLength, rows};
            b.rows[std::size_t(at.index)] = 0;
        }
    }
    blockChanged(at.block, before);
}
