#include "editor/textedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

void TextEdit::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    // As QPlainTextEdit: input methods are for editable text only.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    // Only an editable text shows and blinks its caret.
    m_blink.stop();
    m_caretShown = hasFocus() && !readOnly;
    if (m_caretShown && QApplication::cursorFlashTime() > 0)
        m_blink.start(QApplication::cursorFlashTime() / 2, this);
    viewport()->update();
    QEvent change(QEvent::ReadOnlyChange);
    QCoreApplication::sendEvent(this, &change);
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
