#pragma once

#include "textmodel/piecetree.h"
#include "textmodel/textchange.h"
#include "textmodel/undohistory.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// The text of an editor: UTF-16 code units with one unit, U+000A, per line break, a line
// index and the undo history. Any other unit is held as it is (U+2028, U+2029 and the
// noncharacters included). Offsets, lengths and line numbers are 64-bit; lines count from 0.
//
// Reading a line or an offset costs O(log n) in the number of pieces the edits have made;
// every edit, undo and redo costs O(log n) plus the units it writes, and either completes or
// throws with the store unchanged.
class TextStore
{
public:
    TextStore() = default;
    // Adopts `units[0, length)` as the text, without a copy: the loader decodes straight into
    // the buffer, which the store then never writes and frees with its last owner.
    static TextStore fromBuffer(std::shared_ptr<const char16_t[]> units, qint64 length);
    // Adopts runs of `units` as the text, in order, with the offsets of the U+000A in them, in
    // order, where the caller has found them: parts of a text decoded side by side.
    using Run = PieceTree::Run;
    static TextStore fromBuffer(std::shared_ptr<const char16_t[]> units, std::span<const Run> runs,
                                std::vector<qint64> lineBreaks);

    // The text the store was adopted with, before any edit: units that are never written, which
    // any thread may read for as long as it holds them.
    struct Original {
        std::shared_ptr<const char16_t[]> units;
        std::vector<Run> runs;
        qint64 length() const;
        // Calls `visit(QStringView)` for the text in order.
        template <typename Visitor> void forEachSpan(Visitor&& visit) const
        {
            for (const Run& run : runs)
                visit(QStringView(units.get() + run.start, run.length));
        }
    };
    const Original& original() const { return m_original; }

    TextStore(TextStore&&) noexcept = default;
    TextStore& operator=(TextStore&&) noexcept = default;

    qint64 length() const { return m_tree.length(); }
    qint64 lineCount() const { return m_tree.breakCount() + 1; }
    qint64 lineStart(qint64 line) const;
    // Where `line` ends: the offset of its break, or the text's length for the last line.
    qint64 lineEnd(qint64 line) const;
    // The line that holds `offset`; an offset right after a line break is on the next line.
    qint64 lineOfOffset(qint64 offset) const;
    char16_t at(qint64 offset) const { return m_tree.at(offset); }
    // Whether `offset` falls between the two units of a surrogate pair.
    bool splitsPair(qint64 offset) const
    {
        return offset > 0 && offset < length() && QChar::isLowSurrogate(at(offset)) &&
               QChar::isHighSurrogate(at(offset - 1));
    }
    QString text(qint64 from, qint64 length) const;
    // Calls `take` with the length of every line, without its break, in order: one pass.
    void forEachLineLength(const std::function<void(qint64 length)>& take) const;
    // Calls `visit(QStringView)` for the units [from, from + length), in order, straight from
    // where they are stored. Editing the store during the visit is not allowed.
    template <typename Visitor> void forEachSpan(qint64 from, qint64 length, Visitor&& visit) const
    {
        using Target = std::remove_reference_t<Visitor>;
        m_tree.forEachSpan(
            from, length,
            [](void* context, QStringView span) { (*static_cast<Target*>(context))(span); },
            const_cast<void*>(static_cast<const void*>(std::addressof(visit))));
    }

    // `before` is the selection when the edit is made, which undoing it brings back. Without
    // it: the caret at `at` for an insert, the removed units selected for a removal.
    void insert(qint64 at, QStringView text, std::optional<TextSelection> before = {});
    void remove(qint64 from, qint64 length, std::optional<TextSelection> before = {});

    // The edits between these are one undo step (blocks nest; the outermost counts). Undo and
    // redo are not allowed inside a block.
    void beginEditBlock() { m_history.beginBlock(); }
    void endEditBlock() { m_history.endBlock(); }
    // An edit block for as long as it lives, ended also when an edit throws; none when
    // `active` is false.
    class EditBlock
    {
    public:
        explicit EditBlock(TextStore& store, bool active = true)
            : m_store(active ? &store : nullptr)
        {
            if (m_store)
                m_store->beginEditBlock();
        }
        ~EditBlock()
        {
            if (m_store)
                m_store->endEditBlock();
        }
        EditBlock(const EditBlock&) = delete;
        EditBlock& operator=(const EditBlock&) = delete;

    private:
        TextStore* m_store;
    };

    bool isUndoAvailable() const { return m_history.isUndoAvailable(); }
    bool isRedoAvailable() const { return m_history.isRedoAvailable(); }
    // What changed and the selection to show, or nothing when there was no step.
    std::optional<TextChange> undo() { return m_history.undo(m_tree); }
    std::optional<TextChange> redo() { return m_history.redo(m_tree); }

    // False marks a save point: undoing or redoing back to it makes the text unmodified again.
    // Not inside an edit block, whose step is still growing.
    bool isModified() const { return m_history.isModified(); }
    void setModified(bool modified) { m_history.setModified(modified); }

private:
    PieceTree m_tree;
    UndoHistory m_history;
    Original m_original;
};
