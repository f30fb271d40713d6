#pragma once

#include "textmodel/piecetree.h"
#include "textmodel/textchange.h"

#include <optional>
#include <vector>

// The undo and redo steps of a piece tree, grouped as QTextDocument groups its commands:
// - contiguous typing is one step, and so is a run of Delete or of Backspace, except that a
//   line break removed is a step of its own;
// - text with a line break (Enter, a paste of lines) never takes typing into its step, but
//   typing right after its last units (when they are not a line break) joins it;
// - everything between beginBlock() and endBlock() is one step, and typing right after it
//   joins it on the same terms;
// - merging happens only while the text is modified, so the first edit after a save point
//   starts a step; a new edit discards what could be redone.
// The text of a step is kept as pieces of the tree's buffers, never copied.
class UndoHistory
{
public:
    // Makes room for recording one edit; call before changing the tree, so that recording
    // cannot fail afterwards.
    void prepare();
    void recordInsert(qint64 at, qint64 length, PieceTree::Placement placement, bool hasBreak,
                      bool endsWithBreak, TextSelection before) noexcept;
    void recordRemove(qint64 at, PieceTree::Fragment&& text, TextSelection before) noexcept;

    void beginBlock();
    void endBlock();

    bool isUndoAvailable() const { return m_done > 0; }
    bool isRedoAvailable() const { return m_done < qsizetype(m_steps.size()); }
    // Each either throws with the tree and the history unchanged, or completes.
    std::optional<TextChange> undo(PieceTree& tree);
    std::optional<TextChange> redo(PieceTree& tree);

    bool isModified() const { return m_done != m_saved; }
    void setModified(bool modified);

private:
    struct Action {
        bool insertion = true;
        qint64 at = 0;
        qint64 length = 0;
        // An insertion's end in the add buffer, and whether its last unit is a line break.
        PieceTree::Placement end;
        bool endsWithBreak = false;
        // The text while it is out of the tree: removed, or an insertion undone.
        PieceTree::Fragment text;
    };
    struct Step {
        std::vector<Action> actions;
        TextSelection before;
        bool block = false;
    };

    static bool extendInsertion(Action& last, const Action& next) noexcept;
    static bool extendRemoval(Action& last, Action& next) noexcept;
    void record(Action&& action, bool block, TextSelection before) noexcept;

    std::vector<Step> m_steps;
    qsizetype m_done = 0;  // steps that are applied; the rest can be redone
    qsizetype m_saved = 0; // m_done at the save point, -1 when it can no longer be reached
    int m_blockDepth = 0;
    bool m_blockHasStep = false; // the open block's step is the last one
    Step m_spare;                // a step with room for one action, ready to record
};
