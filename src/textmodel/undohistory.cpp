#include "textmodel/undohistory.h"

#include <algorithm>

namespace
{

// The smallest range that covers a sequence of edits, in the text before the first and after
// the last.
class ChangeHull
{
public:
    void add(qint64 at, qint64 removed, qint64 inserted)
    {
        if (m_empty) {
            m_from = at;
            m_to = at + inserted;
            m_empty = false;
        } else {
            if (m_to >= at + removed)
                m_to += inserted - removed;
            else if (m_to > at)
                m_to = at;
            m_to = std::max(m_to, at + inserted);
            m_from = std::min(m_from, at);
        }
        m_delta += inserted - removed;
    }

    TextChange change(TextSelection selection) const
    {
        return {m_from, m_to - m_from - m_delta, m_to - m_from, selection};
    }

private:
    bool m_empty = true;
    qint64 m_from = 0;
    qint64 m_to = 0;
    qint64 m_delta = 0;
};

} // namespace

void UndoHistory::prepare()
{
    if (m_steps.size() == m_steps.capacity())
        m_steps.reserve(std::max<std::size_t>(16, 2 * m_steps.capacity()));
    if (m_spare.actions.capacity() == 0)
        m_spare.actions.reserve(1);
    if (m_blockDepth > 0 && m_blockHasStep) {
        std::vector<Action>& actions = m_steps.back().actions;
        if (actions.size() == actions.capacity())
            actions.reserve(2 * actions.capacity());
    }
}

void UndoHistory::recordInsert(qint64 at, qint64 length, PieceTree::Placement placement,
                               bool hasBreak, bool endsWithBreak, TextSelection before) noexcept
{
    Action action;
    action.at = at;
    action.length = length;
    action.end = {placement.buffer, placement.start + length};
    action.endsWithBreak = endsWithBreak;
    record(std::move(action), hasBreak, before);
}

void UndoHistory::recordRemove(qint64 at, PieceTree::Fragment&& text, TextSelection before) noexcept
{
    Action action;
    action.insertion = false;
    action.at = at;
    action.length = text.length();
    action.text = std::move(text);
    record(std::move(action), false, before);
}

// `block`: the edit is a group of its own even outside an edit block (text with a line break,
// inserted as QTextCursor inserts it: its lines and breaks in one block).
void UndoHistory::record(Action&& action, bool block, TextSelection before) noexcept
{
    if (m_done < qsizetype(m_steps.size())) {
        m_steps.erase(m_steps.begin() + m_done, m_steps.end());
        if (m_saved > m_done)
            m_saved = -1;
    }
    if (m_blockDepth > 0 && m_blockHasStep) {
        Step& step = m_steps.back();
        Action& last = step.actions.back();
        const bool merged =
            action.insertion ? extendInsertion(last, action) : extendRemoval(last, action);
        if (!merged)
            step.actions.push_back(std::move(action));
        return;
    }
    if (m_blockDepth == 0 && m_done > 0 && isModified()) {
        Step& step = m_steps.back();
        Action& last = step.actions.back();
        if (action.insertion ? !block && extendInsertion(last, action)
                             : !step.block && extendRemoval(last, action))
            return;
    }
    m_spare.actions.push_back(std::move(action));
    m_spare.before = before;
    m_spare.block = block || m_blockDepth > 0;
    m_steps.push_back(std::move(m_spare));
    m_spare = Step();
    ++m_done;
    m_blockHasStep = m_blockDepth > 0;
}

// Typing: `next` starts where `last` ended, in the text and in the add buffer, and `last`
// did not end with a line break.
bool UndoHistory::extendInsertion(Action& last, const Action& next) noexcept
{
    if (!last.insertion || last.endsWithBreak || next.at != last.at + last.length ||
        next.end.buffer != last.end.buffer || next.end.start - next.length != last.end.start)
        return false;
    last.length += next.length;
    last.end = next.end;
    last.endsWithBreak = next.endsWithBreak;
    return true;
}

// Delete removes at the same offset, Backspace right before it; either way the removed units
// must also follow each other in their buffer. A removed line break is a step of its own, as
// QTextDocument's block removal is.
bool UndoHistory::extendRemoval(Action& last, Action& next) noexcept
{
    if (last.insertion || last.text.breakCount() > 0 || next.text.breakCount() > 0)
        return false;
    const auto follows = [](const PieceTree::Piece& a, const PieceTree::Piece& b) {
        return a.buffer == b.buffer && a.start + a.length == b.start;
    };
    if (next.at == last.at && follows(last.text.last(), next.text.first())) {
        last.length += next.length;
        last.text.append(std::move(next.text));
        return true;
    }
    if (next.at + next.length == last.at && follows(next.text.last(), last.text.first())) {
        last.at = next.at;
        last.length += next.length;
        last.text.prepend(std::move(next.text));
        return true;
    }
    return false;
}

void UndoHistory::beginBlock()
{
    if (m_blockDepth++ == 0)
        m_blockHasStep = false;
}

void UndoHistory::endBlock()
{
    Q_ASSERT(m_blockDepth > 0);
    if (--m_blockDepth == 0)
        m_blockHasStep = false;
}

std::optional<TextChange> UndoHistory::undo(PieceTree& tree)
{
    Q_ASSERT(m_blockDepth == 0);
    if (!isUndoAvailable())
        return std::nullopt;
    Step& step = m_steps[std::size_t(m_done - 1)];
    // A cut takes at most two nodes and a paste one: with these, nothing below can fail.
    tree.reserveNodes(2 * qsizetype(step.actions.size()));
    ChangeHull hull;
    for (auto action = step.actions.rbegin(); action != step.actions.rend(); ++action) {
        if (action->insertion) {
            action->text = tree.cut(action->at, action->length);
            hull.add(action->at, action->length, 0);
        } else {
            tree.paste(action->at, std::move(action->text));
            hull.add(action->at, 0, action->length);
        }
    }
    --m_done;
    return hull.change(step.before);
}

std::optional<TextChange> UndoHistory::redo(PieceTree& tree)
{
    Q_ASSERT(m_blockDepth == 0);
    if (!isRedoAvailable())
        return std::nullopt;
    Step& step = m_steps[std::size_t(m_done)];
    tree.reserveNodes(2 * qsizetype(step.actions.size()));
    ChangeHull hull;
    qint64 caret = 0;
    for (Action& action : step.actions) {
        if (action.insertion) {
            tree.paste(action.at, std::move(action.text));
            hull.add(action.at, 0, action.length);
            caret = action.at + action.length;
        } else {
            action.text = tree.cut(action.at, action.length);
            hull.add(action.at, action.length, 0);
            caret = action.at;
        }
    }
    ++m_done;
    return hull.change({caret, caret});
}

void UndoHistory::setModified(bool modified)
{
    // As QTextDocument: marking a modified text modified again keeps its save point.
    if (modified && isModified())
        return;
    m_saved = modified ? -1 : m_done;
}
