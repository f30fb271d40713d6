#include "editor/textedit.h"

#include <QApplication>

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
