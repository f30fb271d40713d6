#pragma once

#include <QStringView>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// A text as a sequence of pieces, each a run of one buffer: the original text, adopted as it
// is and never changed, or a chunk of the add buffer, to which inserted text is only ever
// appended. The pieces are the nodes of a treap ordered by text offset; each node holds the
// length and the line-break count of its subtree, so that every offset and line lookup and
// every edit costs O(log pieces). Each buffer keeps the offsets of its line breaks, found
// once when its text is written, so that a line start inside a piece is one binary search.
//
// Every edit either throws before anything has changed (its allocations come first) or
// completes without throwing. All offsets and counts are 64-bit.
class PieceTree
{
public:
    struct Node; // a treap node; defined with the code
    // A run of one buffer.
    struct Piece {
        qint32 buffer = 0;
        qint64 start = 0;
        qint64 length = 0;
        qint64 breaks = 0; // line breaks inside
    };

    // Text cut out of a tree, kept as its pieces (no copy of the units) until it is pasted
    // back, into this tree only.
    class Fragment
    {
    public:
        Fragment() = default;
        Fragment(Fragment&& other) noexcept;
        Fragment& operator=(Fragment&& other) noexcept;
        ~Fragment();

        qint64 length() const;
        qint64 breakCount() const;
        bool isEmpty() const { return !m_root; }
        Piece first() const;
        Piece last() const;
        // Puts `other` after (append) or before (prepend) this text; `other` is left empty.
        void append(Fragment&& other) noexcept;
        void prepend(Fragment&& other) noexcept;

    private:
        friend class PieceTree;
        explicit Fragment(Node* root) : m_root(root) {}
        Node* m_root = nullptr;
    };

    // A run of the original buffer.
    struct Run {
        qint64 start = 0;
        qint64 length = 0;
    };

    PieceTree();
    // Adopts `units[0, length)` as the original buffer and the text, and finds its line breaks.
    PieceTree(std::shared_ptr<const char16_t[]> units, qint64 length);
    // Adopts `units` as the original buffer, of which the text is `runs` in order (the units
    // between runs are never read), with the offsets of the line breaks in the runs, in order.
    PieceTree(std::shared_ptr<const char16_t[]> units, std::span<const Run> runs,
              std::vector<qint64> breaks);
    PieceTree(PieceTree&& other) noexcept;
    PieceTree& operator=(PieceTree&& other) noexcept;
    ~PieceTree();

    qint64 length() const;
    qint64 breakCount() const;
    // The number of line breaks in [0, offset).
    qint64 breaksBefore(qint64 offset) const;
    // The offset of line break `index` (0 for the first).
    qint64 breakOffset(qint64 index) const;
    char16_t at(qint64 offset) const;

    // Calls `visit(offsets, shift)` for the line breaks of each piece in order: a break is at
    // offset + shift in the text. One pass over the pieces, where asking for each break on its
    // own would search the buffer's breaks each time.
    using BreakRunVisitor = std::function<void(std::span<const qint64> offsets, qint64 shift)>;
    void forEachBreakRun(const BreakRunVisitor& visit) const;

    using SpanVisitor = void (*)(void* context, QStringView span);
    void forEachSpan(qint64 from, qint64 length, SpanVisitor visit, void* context) const;

    // Where inserted text was put in the add buffer.
    struct Placement {
        qint32 buffer = 0;
        qint64 start = 0;
    };
    Placement insert(qint64 at, QStringView text);
    Fragment cut(qint64 from, qint64 length);
    void paste(qint64 at, Fragment&& text);

    // Makes `count` nodes ready, so that the next edits taking at most that many cannot fail.
    void reserveNodes(qsizetype count);

private:
    struct Buffer {
        const char16_t* units = nullptr;
        qint64 used = 0;
        qint64 capacity = 0;
        std::unique_ptr<char16_t[]> owned; // add-buffer chunks only
        std::vector<qint64> breaks;        // offsets of the line breaks in units[0, used)
    };

    void visit(const Node* tree, qint64 from, qint64 to, SpanVisitor visitor, void* context) const;
    qint64 breaksIn(qint32 buffer, qint64 start, qint64 end) const;
    qsizetype breakIndex(qint32 buffer, qint64 position) const;
    void forEachBreakRun(const Node* tree, qint64 base, const BreakRunVisitor& visit) const;
    Node* takeNode() noexcept;
    quint64 nextPriority() noexcept;
    void split(Node* tree, qint64 offset, Node*& left, Node*& right) noexcept;
    // The node whose piece holds `offset`, which becomes the offset within that piece.
    const Node* nodeAt(qint64& offset) const noexcept;
    bool extendPieceEndingAt(qint64 at, qint32 buffer, qint64 start, qint64 length,
                             qint64 breaks) noexcept;
    void destroy() noexcept;

    std::shared_ptr<const char16_t[]> m_original;
    std::vector<Buffer> m_buffers;
    Node* m_root = nullptr;
    Node* m_spare = nullptr; // reserved nodes, linked through `right`
    qsizetype m_spareCount = 0;
    quint64 m_seed = 0;
};
