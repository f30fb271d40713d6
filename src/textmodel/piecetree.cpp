/*
 * Keeps a text as a treap of pieces, each a range of some buffer, with subtree sums of units and
 * line breaks so that lookups by offset or by break follow one path down. Edits leave stored units
 * in place: insert appends to the last owned chunk, and split and merge only relink nodes. Each
 * buffer has a sorted list of its break offsets, from which the breaks of a piece are found by
 * binary search. Splitting is noexcept and draws on the spare nodes, so an edit must call
 * reserveNodes before its first split.
 */
#include "textmodel/piecetree.h"

#include "textmodel/linebreaks.h"

#include <algorithm>
#include <array>
#include <utility>

// In-order position gives the text order, and a parent's priority is at least that of its
// children, which keeps the tree shallow on average. The totals include the node's own piece and
// go stale whenever the piece or a child changes, until update runs. On the spare list `right`
// links to the next spare node.
struct PieceTree::Node {
    Piece piece;
    Node* left = nullptr;
    Node* right = nullptr;
    quint64 priority = 0;
    qint64 totalLength = 0; // of the subtree
    qint64 totalBreaks = 0;
};

namespace
{

using Node = PieceTree::Node;

// Add-buffer chunks are at least this many units, so that typing allocates rarely.
constexpr qint64 kChunkUnits = qint64(1) << 16;

qint64 lengthOf(const Node* node)
{
    return node ? node->totalLength : 0;
}

qint64 breaksOf(const Node* node)
{
    return node ? node->totalBreaks : 0;
}

// Trusts the totals of the children, so after a change nodes must be updated from the bottom up.
void update(Node* node)
{
    node->totalLength = lengthOf(node->left) + node->piece.length + lengthOf(node->right);
    node->totalBreaks = breaksOf(node->left) + node->piece.breaks + breaksOf(node->right);
}

// Joins two treaps, every node of `a` before every node of `b`.
Node* merge(Node* a, Node* b) noexcept
{
    if (!a)
        return b;
    if (!b)
        return a;
    // The root with the higher priority stays on top, and the other tree sinks into its inner
    // side. Only nodes on the way down change, and each is updated as the recursion returns.
    if (a->priority >= b->priority) {
        a->right = merge(a->right, b);
        update(a);
        return a;
    }
    b->left = merge(a, b->left);
    update(b);
    return b;
}

void destroyTree(Node* node) noexcept
{
    if (!node)
        return;
    destroyTree(node->left);
    destroyTree(node->right);
    delete node;
}

} // namespace

// `other` must end up empty, or both destructors would free the same nodes.
PieceTree::Fragment::Fragment(Fragment&& other) noexcept
    : m_root(std::exchange(other.m_root, nullptr))
{
}

PieceTree::Fragment& PieceTree::Fragment::operator=(Fragment&& other) noexcept
{
    // The nodes held before go to `other` and are freed with it.
    std::swap(m_root, other.m_root);
    return *this;
}

PieceTree::Fragment::~Fragment()
{
    destroyTree(m_root);
}

qint64 PieceTree::Fragment::length() const
{
    return lengthOf(m_root);
}

qint64 PieceTree::Fragment::breakCount() const
{
    return breaksOf(m_root);
}

// An empty fragment gives a default Piece, as it does in last().
PieceTree::Piece PieceTree::Fragment::first() const
{
    const Node* node = m_root;
    while (node && node->left)
        node = node->left;
    return node ? node->piece : Piece();
}

PieceTree::Piece PieceTree::Fragment::last() const
{
    const Node* node = m_root;
    while (node && node->right)
        node = node->right;
    return node ? node->piece : Piece();
}

void PieceTree::Fragment::append(Fragment&& other) noexcept
{
    // `other` gives up its nodes before the merge, so its destructor cannot free nodes that now
    // belong here.
    m_root = merge(m_root, std::exchange(other.m_root, nullptr));
}

void PieceTree::Fragment::prepend(Fragment&& other) noexcept
{
    m_root = merge(std::exchange(other.m_root, nullptr), m_root);
}

PieceTree::PieceTree() = default;

// `units` is copied rather than moved, because the arguments are evaluated in no fixed order and
// findLineBreaks still reads through it.
PieceTree::PieceTree(std::shared_ptr<const char16_t[]> units, qint64 length)
    : PieceTree(units, std::array{Run{0, length}}, findLineBreaks(units.get(), length))
{
}

// Delegates to the empty tree first, so that a failed allocation below destroys what was built.
PieceTree::PieceTree(std::shared_ptr<const char16_t[]> units, std::span<const Run> runs,
                     std::vector<qint64> breaks)
    : PieceTree()
{
    m_original = std::move(units);
    // Also true when there are no runs at all, so runs.back() below has an element to return.
    if (std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.length == 0; }))
        return;
    Buffer original;
    original.units = m_original.get();
    // `owned` stays null for this buffer, which keeps insert from ever writing into it.
    original.used = original.capacity = runs.back().start + runs.back().length;
    original.breaks = std::move(breaks);
    m_buffers.push_back(std::move(original));
    for (const Run& run : runs) {
        if (run.length == 0)
            continue;
        reserveNodes(1);
        Node* node = takeNode();
        // breaksIn searches the break list of buffer 0, so the buffer has to be in m_buffers by
        // now. Runs {0, 5} and {8, 4} become two pieces and a text of nine units, without units 5
        // to 7 of the buffer.
        node->piece = {0, run.start, run.length, breaksIn(0, run.start, run.start + run.length)};
        update(node);
        m_root = merge(m_root, node);
    }
}

// The raw pointers and the spare count are reset in `other`, since its destructor frees whatever
// they still reach.
PieceTree::PieceTree(PieceTree&& other) noexcept
    : m_original(std::move(other.m_original)), m_buffers(std::move(other.m_buffers)),
      m_root(std::exchange(other.m_root, nullptr)), m_spare(std::exchange(other.m_spare, nullptr)),
      m_spareCount(std::exchange(other.m_spareCount, 0)), m_seed(other.m_seed)
{
}

PieceTree& PieceTree::operator=(PieceTree&& other) noexcept
{
    std::swap(m_original, other.m_original);
    std::swap(m_buffers, other.m_buffers);
    std::swap(m_root, other.m_root);
    std::swap(m_spare, other.m_spare);
    std::swap(m_spareCount, other.m_spareCount);
    std::swap(m_seed, other.m_seed);
    return *this;
}

PieceTree::~PieceTree()
{
    destroy();
}

void PieceTree::destroy() noexcept
{
    destroyTree(m_root);
    m_root = nullptr;
    // The next link is read before the node is deleted, as exchange takes its new value first.
    while (m_spare)
        delete std::exchange(m_spare, m_spare->right);
    m_spareCount = 0;
}

qint64 PieceTree::length() const
{
    return lengthOf(m_root);
}

qint64 PieceTree::breakCount() const
{
    return breaksOf(m_root);
}

// Counts the breaks in [0, offset), so a break at `offset` itself is left out. With "a\nb" in the
// left child and "c\nd" in the root, offset 5 adds 1 for the left subtree and then 1 for the first
// two units of the root's piece.
qint64 PieceTree::breaksBefore(qint64 offset) const
{
    Q_ASSERT(offset >= 0 && offset <= length());
    qint64 count = 0;
    const Node* node = m_root;
    while (node) {
        const qint64 leftLength = lengthOf(node->left);
        // An offset right at the boundary can go left too, as all units before it are there.
        // Offset 0 thus ends at a null child with nothing counted.
        if (offset <= leftLength) {
            node = node->left;
            continue;
        }
        count += breaksOf(node->left);
        offset -= leftLength;
        const Piece& piece = node->piece;
        if (offset <= piece.length)
            return count + breaksIn(piece.buffer, piece.start, piece.start + offset);
        count += piece.breaks;
        offset -= piece.length;
        node = node->right;
    }
    return count;
}

// `index` counts from 0, and `base` gathers the units passed on the way. For "a\n" followed by
// "bc\nd" in the root, index 1 skips one break and two units, then finds the break at 2 in the
// piece: offset 4.
qint64 PieceTree::breakOffset(qint64 index) const
{
    Q_ASSERT(index >= 0 && index < breakCount());
    qint64 base = 0;
    const Node* node = m_root;
    while (node) {
        const qint64 leftBreaks = breaksOf(node->left);
        if (index < leftBreaks) {
            node = node->left;
            continue;
        }
        base += lengthOf(node->left);
        index -= leftBreaks;
        const Piece& piece = node->piece;
        if (index < piece.breaks) {
            const std::vector<qint64>& breaks = m_buffers[std::size_t(piece.buffer)].breaks;
            // The list holds buffer offsets; taking off piece.start makes the offset relative to
            // the piece.
            return base + breaks[std::size_t(breakIndex(piece.buffer, piece.start) + index)] -
                   piece.start;
        }
        index -= piece.breaks;
        base += piece.length;
        node = node->right;
    }
    Q_UNREACHABLE();
    return -1;
}

// On return `offset` is relative to the piece of the node found. It must be below length(), since
// the walk has no null check and would run off the tree at the end of the text.
const PieceTree::Node* PieceTree::nodeAt(qint64& offset) const noexcept
{
    Q_ASSERT(offset >= 0 && offset < length());
    const Node* node = m_root;
    for (;;) {
        const qint64 leftLength = lengthOf(node->left);
        if (offset < leftLength) {
            node = node->left;
            continue;
        }
        offset -= leftLength;
        if (offset < node->piece.length)
            return node;
        offset -= node->piece.length;
        node = node->right;
    }
}

char16_t PieceTree::at(qint64 offset) const
{
    const Node* node = nodeAt(offset);
    return m_buffers[std::size_t(node->piece.buffer)].units[node->piece.start + offset];
}

// The visitor gets one view for each piece the range touches, in text order, so a range may arrive
// in several parts.
void PieceTree::forEachSpan(qint64 from, qint64 length, SpanVisitor visitor, void* context) const
{
    Q_ASSERT(from >= 0 && length >= 0 && from + length <= this->length());
    visit(m_root, from, from + length, visitor, context);
}

void PieceTree::forEachBreakRun(const BreakRunVisitor& visit) const
{
    forEachBreakRun(m_root, 0, visit);
}

void PieceTree::forEachBreakRun(const Node* tree, qint64 base, const BreakRunVisitor& visit) const
{
    if (!tree)
        return;
    forEachBreakRun(tree->left, base, visit);
    base += lengthOf(tree->left);
    const Piece& piece = tree->piece;
    if (piece.breaks > 0) {
        const std::vector<qint64>& breaks = m_buffers[std::size_t(piece.buffer)].breaks;
        // Passes the breaks as buffer offsets with the shift that turns them into text offsets,
        // which avoids a copy. A piece at buffer offset 100 and text offset 40 has shift -60, so
        // its break at 103 is at 43 in the text.
        visit(std::span(breaks).subspan(std::size_t(breakIndex(piece.buffer, piece.start)),
                                        std::size_t(piece.breaks)),
              base - piece.start);
    }
    forEachBreakRun(tree->right, base + piece.length, visit);
}

// `from` and `to` are relative to the subtree. With 5 units on the left, a piece of 3 and the
// range 4 to 10, the left child gets 4 to 5, the whole piece is visited, and the right child gets
// 0 to 2.
void PieceTree::visit(const Node* tree, qint64 from, qint64 to, SpanVisitor visitor,
                      void* context) const
{
    if (!tree || from >= to)
        return;
    const qint64 pieceStart = lengthOf(tree->left);
    const qint64 pieceEnd = pieceStart + tree->piece.length;
    if (from < pieceStart)
        visit(tree->left, from, std::min(to, pieceStart), visitor, context);
    const qint64 start = std::max(from, pieceStart);
    const qint64 end = std::min(to, pieceEnd);
    if (start < end) {
        const char16_t* units = m_buffers[std::size_t(tree->piece.buffer)].units;
        visitor(context,
                QStringView(units + tree->piece.start + (start - pieceStart), end - start));
    }
    if (to > pieceEnd)
        visit(tree->right, std::max(from, pieceEnd) - pieceEnd, to - pieceEnd, visitor, context);
}

// Works in two phases: everything that can throw comes first, so a failed allocation leaves the
// text as it was. The result tells where in the buffers the units went; empty text gives a default
// Placement.
PieceTree::Placement PieceTree::insert(qint64 at, QStringView text)
{
    Q_ASSERT(at >= 0 && at <= length());
    const qint64 count = text.size();
    if (count == 0)
        return {};
    const qint64 newBreaks = std::count(text.begin(), text.end(), u'\n');
    // The last chunk of the add buffer takes the text, or a new one that is added only once
    // nothing can fail any more.
    Buffer fresh;
    // Only the last buffer is tried; room left at the end of earlier chunks stays unused.
    const bool fits = !m_buffers.empty() && m_buffers.back().owned &&
                      m_buffers.back().capacity - m_buffers.back().used >= count;
    if (!fits) {
        fresh.capacity = std::max(kChunkUnits, count);
        fresh.owned = std::make_unique_for_overwrite<char16_t[]>(std::size_t(fresh.capacity));
        fresh.units = fresh.owned.get();
        // Makes room now so that the push_back below cannot reallocate.
        if (m_buffers.size() == m_buffers.capacity())
            m_buffers.reserve(std::max<std::size_t>(8, 2 * m_buffers.size()));
    }
    // For a new chunk the reserved list moves into m_buffers along with it and keeps its capacity.
    std::vector<qint64>& breaks = fits ? m_buffers.back().breaks : fresh.breaks;
    const std::size_t breaksNeeded = breaks.size() + std::size_t(newBreaks);
    // At least doubling keeps repeated small inserts from copying the whole list each time.
    if (breaksNeeded > breaks.capacity())
        breaks.reserve(std::max(breaksNeeded, 2 * breaks.capacity()));
    // One node for the new piece and one for the tail if `at` falls inside a piece.
    reserveNodes(2);

    // Nothing below allocates.
    if (!fits)
        m_buffers.push_back(std::move(fresh));
    const auto index = qint32(m_buffers.size() - 1);
    Buffer& buffer = m_buffers.back();
    const qint64 start = buffer.used;
    std::copy(text.utf16(), text.utf16() + count, buffer.owned.get() + start);
    for (qint64 i = 0; i < count; ++i) {
        // These offsets lie beyond all earlier ones in this buffer, so the list stays sorted, as
        // breakIndex requires.
        if (text[i] == u'\n')
            buffer.breaks.push_back(start + i);
    }
    buffer.used += count;
    if (!extendPieceEndingAt(at, index, start, count, newBreaks)) {
        Node* node = takeNode();
        node->piece = {index, start, count, newBreaks};
        update(node);
        Node* left;
        Node* right;
        split(m_root, at, left, right);
        m_root = merge(merge(left, node), right);
    }
    return {index, start};
}

PieceTree::Fragment PieceTree::cut(qint64 from, qint64 length)
{
    Q_ASSERT(from >= 0 && length >= 0 && from + length <= this->length());
    // Each of the two splits can cut a piece: taking 3 units at offset 2 out of a single piece of
    // 10 leaves pieces of 2 and 5 around the fragment's 3.
    reserveNodes(2);
    Node* before;
    Node* rest;
    Node* after;
    split(m_root, from, before, rest);
    // `rest` can be both input and output, because split takes the tree pointer by value.
    split(rest, length, rest, after);
    m_root = merge(before, after);
    return Fragment(rest);
}

// The pieces name their buffers by index, so the fragment must go back to a tree with the same
// buffers. Its nodes are taken over only after the reservation, so a failed allocation leaves it
// whole.
void PieceTree::paste(qint64 at, Fragment&& text)
{
    Q_ASSERT(at >= 0 && at <= length());
    reserveNodes(1);
    Node* before;
    Node* after;
    split(m_root, at, before, after);
    m_root = merge(merge(before, std::exchange(text.m_root, nullptr)), after);
}

void PieceTree::reserveNodes(qsizetype count)
{
    // Tops the list up to `count` rather than adding that many. Each node is linked at once, so if
    // a later `new` throws, destroy still frees the earlier ones.
    while (m_spareCount < count) {
        Node* node = new Node;
        node->right = m_spare;
        m_spare = node;
        ++m_spareCount;
    }
}

// The reset also clears the list link in `right`. The totals stay 0 until the caller sets the
// piece and runs update.
PieceTree::Node* PieceTree::takeNode() noexcept
{
    Q_ASSERT(m_spare);
    Node* node = std::exchange(m_spare, m_spare->right);
    --m_spareCount;
    *node = Node();
    node->priority = nextPriority();
    return node;
}

quint64 PieceTree::nextPriority() noexcept
{
    // splitmix64: a fixed sequence, so that the tree's shape is the same in every run.
    quint64 z = (m_seed += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Splits `tree` into the first `offset` units and the rest, cutting a piece in two where the
// offset falls inside one (with a reserved node).
void PieceTree::split(Node* tree, qint64 offset, Node*& left, Node*& right) noexcept
{
    if (!tree) {
        left = right = nullptr;
        return;
    }
    const qint64 pieceStart = lengthOf(tree->left);
    const qint64 pieceEnd = pieceStart + tree->piece.length;
    if (offset <= pieceStart) {
        // The part of the left subtree after the offset is written back as the left child, so
        // `tree` heads the right half and its total must be recomputed. The next branch mirrors
        // this.
        split(tree->left, offset, left, tree->left);
        update(tree);
        right = tree;
    } else if (offset >= pieceEnd) {
        split(tree->right, offset - pieceEnd, tree->right, right);
        update(tree);
        left = tree;
    } else {
        Piece& head = tree->piece;
        const qint64 headLength = offset - pieceStart;
        // Counted before `head` shrinks, since the tail's start, length and breaks all derive from
        // the old values. A piece at 100 of length 10 cut after 4 units keeps 100 to 103, and the
        // tail starts at 104 with length 6.
        const qint64 headBreaks = breaksIn(head.buffer, head.start, head.start + headLength);
        Node* tail = takeNode();
        tail->piece = {head.buffer, head.start + headLength, head.length - headLength,
                       head.breaks - headBreaks};
        update(tail);
        head.length = headLength;
        head.breaks = headBreaks;
        // The tail has a fresh priority, so it is merged with the old right subtree instead of
        // being put on top of it, which could break the heap order.
        right = merge(tail, std::exchange(tree->right, nullptr));
        update(tree);
        left = tree;
    }
}

// Typing appends to the add buffer right after the piece that the previous keystroke grew:
// that piece grows again, with no new node.
bool PieceTree::extendPieceEndingAt(qint64 at, qint32 buffer, qint64 start, qint64 length,
                                    qint64 breaks) noexcept
{
    if (at == 0)
        return false;
    // Looks up the unit before `at`, because `at` itself belongs to the next piece or is the end
    // of the text.
    qint64 offset = at - 1;
    const Node* node = nodeAt(offset);
    const Piece& piece = node->piece;
    // The piece can grow only if the new units follow its own in the same buffer and it ends
    // exactly at `at`. A piece at 40 of length 5 fits text stored at 45, but not text stored at 46
    // after an insert elsewhere.
    if (piece.buffer != buffer || piece.start + piece.length != start || offset != piece.length - 1)
        return false;
    // Walks down a second time, now raising the totals. The first walk changed nothing, so the
    // early returns leave the tree intact.
    Node* path = m_root;
    offset = at - 1;
    for (;;) {
        path->totalLength += length;
        path->totalBreaks += breaks;
        // The left child has not been raised yet, so this is its old length and the walk takes the
        // same turns as nodeAt.
        const qint64 leftLength = lengthOf(path->left);
        if (path == node)
            break;
        if (offset < leftLength) {
            path = path->left;
            continue;
        }
        offset -= leftLength + path->piece.length;
        path = path->right;
    }
    path->piece.length += length;
    path->piece.breaks += breaks;
    return true;
}

// Index of the first break at or after `position`; for a piece's start, that is its own first
// break if it has any.
qsizetype PieceTree::breakIndex(qint32 buffer, qint64 position) const
{
    const std::vector<qint64>& breaks = m_buffers[std::size_t(buffer)].breaks;
    return std::lower_bound(breaks.begin(), breaks.end(), position) - breaks.begin();
}

qint64 PieceTree::breaksIn(qint32 buffer, qint64 start, qint64 end) const
{
    // Counts over the half-open range: with breaks at 3, 7 and 12, the range 3 to 12 gives 2 - 0 =
    // 2.
    return breakIndex(buffer, end) - breakIndex(buffer, start);
}
