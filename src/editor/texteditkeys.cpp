#include "editor/textedit.h"
#include "textmodel/linebreaks.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

namespace
{

// The keys a text edit takes before the window's shortcuts, as QPlainTextEdit answers a
// ShortcutOverride.
bool isCommonTextEditShortcut(const QKeyEvent* event)
{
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
            event->accept();
            return true;
        }
    }
    // The menu key opens the context menu at the caret.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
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
        return right != (m_view.lineDirection(line) == Qt::RightToLeft);
    };
    const bool selectingWord = is(Key::SelectNextWord) || is(Key::SelectPreviousWord);

    if (is(Key::MoveToNextChar) || is(Key::MoveToPreviousChar)) {
        const bool on = onward(is(Key::MoveToNextChar));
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
        moveTo(m_store.lineEnd(line), is(Key::SelectEndOfBlock));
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
    const Observed before = observe();
    bool changed = true;

    if ((event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) ||
        is(Key::Backspace)) {
        qint64 back = qMax<qint64>(0, pos - 1);
        if (m_store.splitsPair(back))
            --back;
        if (hasSelection())
            replaceSelection({});
        else
            changed = removeRange(back, pos);
    } else if (is(Key::InsertParagraphSeparator) || is(Key::InsertLineSeparator)) {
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
        m_sel.position = m_store.lineEnd(m_store.lineOfOffset(pos));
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

// A page down puts the row cut by the viewport's bottom at the top; a page up puts the row
// that was at the top as low as it shows whole, as QPlainTextEdit scrolls a page by lines.
void TextEdit::scrollPage(int direction)
{
    const int page = viewport()->height();
    if (direction > 0) {
        scrollTo(rowY(rowAtY(m_top + page)));
    } else {
        const qint64 up = m_top - page + m_view.rowPitch() - 1;
        scrollTo(up < rowY(1) ? 0 : rowY(rowAtY(up)));
    }
}

// Read-only, the keys select all and copy but move no caret: Space, Shift+Space and the page
// keys page, bare Home and End go to the top and the bottom, and the arrows scroll.
void TextEdit::readOnlyKeyPress(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    if (event->key() == Qt::Key_Space) {
        event->accept();
        scrollPage((event->modifiers() & Qt::ShiftModifier) ? -1 : 1);
    } else if (event->matches(QKeySequence::MoveToNextPage) ||
               event->matches(QKeySequence::MoveToPreviousPage)) {
        event->accept();
        scrollPage(event->matches(QKeySequence::MoveToNextPage) ? 1 : -1);
    } else if (event->matches(QKeySequence::SelectAll)) {
        event->accept();
        selectAll();
        setPrimarySelection();
    } else if (event->matches(QKeySequence::Copy)) {
        event->accept();
        copy();
    } else if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Home) {
        event->accept();
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_End) {
        event->accept();
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}
