/*
 * Turns key and mouse events into caret moves, selections and edits. In an editable text a key is
 * tried as a command, then as a move, then as an edit; what none of them takes is ignored and left
 * to the parent. A mouse press decides what the moves after it do: start a drag, or extend the
 * selection by characters, words or lines, as the flags and the word or line first selected say.
 * Keys and the left button's release then offer the selection to X11.
 */
#include "editor/linebreaks.h"
#include "editor/textedit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace
{

// The keys a text edit takes before the window's shortcuts, as QPlainTextEdit answers a
// ShortcutOverride.
bool isCommonTextEditShortcut(const QKeyEvent* event)
{
    // The modifiers must match exactly, and this branch then answers by itself, without the list
    // below. Qt::Key_Escape is the first of the non-character key codes: a letter or digit lies
    // under it and is taken, while F5 is left to the window.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier ||
        modifiers == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
            return true;
        default:
            return event->key() < Qt::Key_Escape;
        }
    }
    // Only with other modifiers: Shift+Insert and Shift+Del are the window's to take.
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Copy,
        QKeySequence::Paste,
        QKeySequence::Cut,
        QKeySequence::Redo,
        QKeySequence::Undo,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
        QKeySequence::SelectAll,
    };
    return std::any_of(std::begin(keys), std::end(keys),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

// Typed text that goes into the text: not a control key's text, and not with Ctrl held
// (Ctrl+Alt is AltGr on some keyboards).
bool isAcceptableInput(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    // The first code unit decides for the whole text. isPrint() is false for control characters,
    // but also for the categories below, which are let back in: an emoji, for one, begins with a
    // surrogate. What stays out is control text such as the "\b" of Backspace.
    const QChar c = text.at(0);
    if (c == u'\t' || c.isPrint())
        return true;
    switch (c.category()) {
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TextEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && !m_readOnly) {
        if (isCommonTextEditShortcut(static_cast<QKeyEvent*>(event))) {
            // Accepting the override makes Qt send the key on as an ordinary key press instead of
            // triggering the window's shortcut.
            event->accept();
            return true;
        }
    }
    // The menu key opens the context menu at the caret.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // Scrolling comes first, since the caret's rectangle is in viewport coordinates and moves
        // with the view. The replacement event goes straight to the base class, and its accepted
        // state is carried over both ways so that the sender sees the outcome.
        ensureCaretVisible();
        const QPoint at = cursorRect().center();
        QContextMenuEvent atCaret(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        atCaret.setAccepted(event->isAccepted());
        const bool result = QAbstractScrollArea::event(&atCaret);
        event->setAccepted(atCaret.isAccepted());
        return result;
    }
    return QAbstractScrollArea::event(event);
}

// Tab and Shift+Tab move the focus when tabChangesFocus is set or the text is read-only;
// otherwise Tab is typed.
bool TextEdit::focusNextPrevChild(bool next)
{
    return (m_tabChangesFocus || m_readOnly) && QAbstractScrollArea::focusNextPrevChild(next);
}

void TextEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_tabChangesFocus && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        event->ignore();
        return;
    }
    if (m_readOnly) {
        readOnlyKeyPress(event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (!handleMoveKey(event) && !handleEditKey(event)) {
        event->ignore();
        return;
    }
    if (!event->matches(QKeySequence::Copy))
        setPrimarySelection();
    event->accept();
    // Restarting the timer gives the caret a full phase after each key. The flash time covers
    // shown and hidden together, so 1000 ms gives 500 for each.
    m_caretShown = hasFocus();
    if (m_blink.isActive())
        m_blink.start(QApplication::cursorFlashTime() / 2, this);
    ensureCaretVisible();
}

bool TextEdit::handleMoveKey(QKeyEvent* event)
{
    using Key = QKeySequence;
    const auto is = [event](Key::StandardKey key) { return event->matches(key); };
    const qint64 pos = m_sel.position;
    const qint64 from = m_sel.start();
    const qint64 to = m_sel.end();
    const qint64 line = m_store.lineOfOffset(pos);
    // Right goes on in the text and Left back, by characters or words; in a right-to-left
    // paragraph the other way round, as QTextCursor's logical moves go.
    const auto onward = [&](bool right) {
        // True means towards higher offsets. In a left-to-right line Right gives true and Left
        // false; in a right-to-left line the comparison turns both round.
        return right != (m_view.lineDirection(line) == Qt::RightToLeft);
    };
    const bool selectingWord = is(Key::SelectNextWord) || is(Key::SelectPreviousWord);

    if (is(Key::MoveToNextChar) || is(Key::MoveToPreviousChar)) {
        const bool on = onward(is(Key::MoveToNextChar));
        // With a selection, plain Left and Right don't step but drop it at one of its ends: from 3
        // to 8 in left-to-right text, Right goes to 8 and Left to 3, whichever end the caret was
        // at.
        moveTo(hasSelection() ? (on ? to : from) : (on ? nextGrapheme(pos) : previousGrapheme(pos)),
               false);
    } else if (is(Key::SelectNextChar) || is(Key::SelectPreviousChar))
        moveTo(onward(is(Key::SelectNextChar)) ? nextGrapheme(pos) : previousGrapheme(pos), true);
    else if (is(Key::MoveToNextWord) || is(Key::MoveToPreviousWord) || selectingWord)
        moveTo(onward(is(Key::MoveToNextWord) || is(Key::SelectNextWord)) ? nextWord(pos)
                                                                          : previousWord(pos),
               selectingWord);
    else if (is(Key::MoveToStartOfLine) || is(Key::SelectStartOfLine))
        moveTo(rowStart(pos), is(Key::SelectStartOfLine));
    else if (is(Key::MoveToEndOfLine) || is(Key::SelectEndOfLine))
        moveTo(rowEnd(pos), is(Key::SelectEndOfLine));
    else if (is(Key::MoveToStartOfBlock) || is(Key::SelectStartOfBlock))
        moveTo(m_store.lineStart(line), is(Key::SelectStartOfBlock));
    else if (is(Key::MoveToEndOfBlock) || is(Key::SelectEndOfBlock))
        moveTo(lineEnd(line), is(Key::SelectEndOfBlock));
    else if (is(Key::MoveToStartOfDocument) || is(Key::SelectStartOfDocument))
        moveTo(0, is(Key::SelectStartOfDocument));
    else if (is(Key::MoveToEndOfDocument) || is(Key::SelectEndOfDocument))
        moveTo(m_store.length(), is(Key::SelectEndOfDocument));
    else if (is(Key::MoveToNextPage) || is(Key::SelectNextPage))
        pageMove(1, is(Key::SelectNextPage));
    else if (is(Key::MoveToPreviousPage) || is(Key::SelectPreviousPage))
        pageMove(-1, is(Key::SelectPreviousPage));
    else if (is(Key::MoveToNextLine) || is(Key::SelectNextLine) || is(Key::MoveToPreviousLine) ||
             is(Key::SelectPreviousLine)) {
        const bool down = is(Key::MoveToNextLine) || is(Key::SelectNextLine);
        const bool select = is(Key::SelectNextLine) || is(Key::SelectPreviousLine);
        qint64 target = pos;
        // Plain Up on the first row or Down on the last moves nothing, yet the key counts as
        // handled and is not passed to the parent.
        if (verticalMove(target, down ? 1 : -1))
            moveTo(target, select, true);
        else if (select) // selecting past the first or last row reaches the text's end
            moveTo(down ? m_store.length() : 0, true, true);
    } else
        return false;
    return true;
}

bool TextEdit::handleEditKey(QKeyEvent* event)
{
    using Key = QKeySequence;
    const auto is = [event](Key::StandardKey key) { return event->matches(key); };
    const qint64 pos = m_sel.position;
    // Taken before anything below touches m_sel, as report() at the end needs the state from
    // before the key. Undo, redo, cut and paste return early and skip that report.
    const Observed before = observe();
    bool changed = true;

    if ((event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) ||
        is(Key::Backspace)) {
        // Backspace removes one code point, Delete a whole grapheme: of an "e" with a combining
        // accent, the first takes the accent, the second both. With a surrogate pair at 4 and 5
        // and the caret at 6, `back` is 5, inside the pair, so it becomes 4. At the start of the
        // text the range is empty.
        qint64 back = qMax<qint64>(0, pos - 1);
        if (m_store.splitsPair(back))
            --back;
        if (hasSelection())
            replaceSelection({});
        else
            changed = removeRange(back, pos);
    } else if (is(Key::InsertParagraphSeparator) || is(Key::InsertLineSeparator)) {
        // Both keys insert the same line break. Enter's own text is a carriage return, a control
        // character that the typed-text case would refuse.
        replaceSelection(u"\n");
    } else if (is(Key::Undo)) {
        undo();
        return true;
    } else if (is(Key::Redo)) {
        redo();
        return true;
    } else if (is(Key::Cut)) {
        cut();
        return true;
    } else if (is(Key::Paste)) {
        // Ctrl+Shift+Insert pastes the X11 selection.
        const bool primary = event->key() == Qt::Key_Insert &&
                             event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                             QApplication::clipboard()->supportsSelection();
        pasteFrom(primary ? QClipboard::Selection : QClipboard::Clipboard);
        return true;
    } else if (is(Key::Delete)) {
        if (hasSelection())
            replaceSelection({});
        else
            changed = removeRange(pos, nextGrapheme(pos));
    } else if (is(Key::DeleteEndOfWord) || is(Key::DeleteStartOfWord)) {
        // The word is selected and the selection removed, one undo step of its own.
        if (!hasSelection())
            m_sel.anchor = is(Key::DeleteEndOfWord) ? nextWord(pos) : previousWord(pos);
        changed = hasSelection();
        replaceSelection({});
    } else if (is(Key::DeleteEndOfLine)) {
        // From the anchor to the end of the caret's line, leaving the line break.
        m_sel.position = lineEnd(m_store.lineOfOffset(pos));
        // With 3 to 8 selected, the caret at 8 and the line ending at 20, 3 to 20 goes. With
        // nothing selected and the caret already at the line's end the range is empty, and no
        // change is reported.
        changed = hasSelection();
        replaceSelection({});
    } else if (isAcceptableInput(event)) {
        replaceSelection(toStoreForm(event->text()));
    } else {
        return false;
    }
    report(before, changed);
    return true;
}

void TextEdit::mousePressEvent(QMouseEvent* event)
{
    if (preeditMouseEvent(event))
        return;
    m_mightStartDrag = false;
    m_pressPoint = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const qint64 at = positionAt(event->position().toPoint());
    const QPoint distance = event->globalPosition().toPoint() - m_tripleClickPoint;
    if (m_tripleClick.isActive() &&
        distance.manhattanLength() < QApplication::startDragDistance()) {
        const qint64 line = m_store.lineOfOffset(at);
        // The line is taken with its break: starting at 10 and ending at 15, it gives 10 to 16.
        // The last line has none, so the length caps it. The double click's m_wordSelected stays
        // set, which is why m_lineSelected is tested before it, here and in mouseMoveEvent().
        setSelection(m_store.lineStart(line), qMin(lineEnd(line) + 1, m_store.length()));
        m_lineSelected = m_sel;
        m_selectingWithMouse = true;
        m_tripleClick.stop();
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_lineSelected) {
        extendByLines(at);
        m_selectingWithMouse = true;
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_wordSelected) {
        extendByWords(event->position().toPoint());
        m_selectingWithMouse = true;
    } else if (!(event->modifiers() & Qt::ShiftModifier) && hasSelection() && m_sel.contains(at)) {
        // A press in the selection may start dragging it; released in place, it puts the caret.
        m_mightStartDrag = true;
    } else {
        m_wordSelected.reset();
        m_lineSelected.reset();
        moveTo(at, event->modifiers() & Qt::ShiftModifier);
        m_selectingWithMouse = true;
    }
}

// After a double click, the selection grows by whole words from the word first selected: to
// the boundary of the word under the pointer that is nearer to it, and only while the pointer
// is over that word.
void TextEdit::extendByWords(QPoint point)
{
    const qint64 position = positionAt(point);
    const qint64 start = m_wordSelected->start();
    const qint64 end = m_wordSelected->end();
    if (position >= start && position <= end) {
        setSelection(m_wordSelected->anchor, m_wordSelected->position);
        return;
    }
    const TextSelection word = wordAt(position);
    const QRect startRect = cursorRect(word.anchor);
    const QRect endRect = cursorRect(word.position);
    // x positions compare only within one row, so a word wrapped over two leaves the selection as
    // it is, as does a pointer beside the word.
    if (word.isEmpty() || startRect.y() != endRect.y() || point.x() < startRect.x() ||
        point.x() > endRect.x())
        return;
    // The anchor is the far end of the first word, which keeps that word selected in both
    // directions. With 10 to 15 selected first and a word 20 to 26 drawn from x 100 to 160, a
    // pointer at 120 selects 10 to 20 and one at 140 selects 10 to 26.
    const qint64 anchor = position < start ? end : start;
    const bool nearerStart = point.x() - startRect.x() < endRect.x() - point.x();
    setSelection(anchor, nearerStart ? word.anchor : word.position);
}

// After a triple click, the selection grows by whole lines from the line first selected.
void TextEdit::extendByLines(qint64 position)
{
    const qint64 start = m_lineSelected->start();
    const qint64 end = m_lineSelected->end();
    const qint64 line = m_store.lineOfOffset(position);
    // A position equal to `end` still gives the first line alone, even where the next line starts
    // there. With 10 to 16 selected first, a pointer in a line from 0 selects from 16 back to 0,
    // and one in a line from 30 to 38 selects 10 to 39.
    if (position >= start && position <= end)
        setSelection(m_lineSelected->anchor, m_lineSelected->position);
    else if (position < start)
        setSelection(end, m_store.lineStart(line));
    else
        setSelection(start, qMin(lineEnd(line) + 1, m_store.length()));
}

// Selecting past the viewport's edge scrolls on a timer (autoScrollStep) rather than at once,
// so the caret may leave the view until the button is released.
void TextEdit::mouseMoveEvent(QMouseEvent* event)
{
    m_dragOver = false;
    const QPoint point = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (m_mightStartDrag) {
        // startDrag() runs an event loop in which this widget may be destroyed, so no member may
        // be touched after it; hence the return. Up to the drag distance, the press may still turn
        // out a click.
        if ((point - m_pressPoint).manhattanLength() > QApplication::startDragDistance())
            startDrag();
        return;
    }
    if (event->source() == Qt::MouseEventNotSynthesized) {
        // The timer is started only when idle, since each move past the edge would otherwise
        // restart it and put off its tick. Mouse events synthesized from touch don't scroll this
        // way.
        if (viewport()->rect().contains(point))
            m_autoScroll.stop();
        else if (!m_autoScroll.isActive())
            m_autoScroll.start(100, this);
    }
    if (!m_selectingWithMouse)
        return;
    // Set only while the selection follows the pointer; a return added between here and the reset
    // would leave it set.
    m_followingPointer = true;
    if (m_lineSelected)
        extendByLines(positionAt(point));
    else if (m_wordSelected)
        extendByWords(point);
    else
        moveTo(positionAt(point), true);
    m_followingPointer = false;
}

// The left button's release puts what it selected in the X11 selection; the middle button's
// pastes that selection where it is released.
void TextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (preeditMouseEvent(event))
        return;
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_selectingWithMouse = false;
        if (m_mightStartDrag) {
            m_wordSelected.reset();
            m_lineSelected.reset();
            moveTo(positionAt(point), false);
        } else
            setPrimarySelection();
    } else if (event->button() == Qt::MiddleButton && !m_readOnly &&
               QApplication::clipboard()->supportsSelection()) {
        moveTo(positionAt(point), false);
        pasteFrom(QClipboard::Selection);
    }
    if (event->source() == Qt::MouseEventNotSynthesized && m_autoScroll.isActive()) {
        m_autoScroll.stop();
        ensureCaretVisible();
    }
}

void TextEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (preeditMouseEvent(event))
        return;
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mightStartDrag = false;
    const TextSelection word = wordAt(positionAt(event->position().toPoint()));
    setSelection(word.anchor, word.position);
    setPrimarySelection();
    // Kept as the word that extendByWords() grows from. The timer and the global point let
    // mousePressEvent() recognize a third press, which comes as an ordinary one.
    m_wordSelected = word;
    m_selectingWithMouse = true;
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
    m_tripleClickPoint = event->globalPosition().toPoint();
}
