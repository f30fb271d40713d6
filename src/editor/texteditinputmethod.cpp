#include "editor/textedit.h"
#include "textmodel/linebreaks.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QTextLayout>
#include <QtMath>

QRectF TextEdit::caretRectF(qint64 position) const
{
    const QRect rect = cursorRect(position);
    const ViewLayout::Located at = m_view.locate(position);
    const int index = m_input.caretIndex(at.layout, at.index);
    const qreal x = at.layout->lineForTextPosition(index).cursorToX(index);
    return QRectF(rect.x() + x - qFloor(x), rect.y(), rect.width(), rect.height());
}

// A press or release on the preedit goes to the input method, as a click at its index there;
// a press elsewhere first has the input method commit what it composes.
bool TextEdit::preeditMouseEvent(QMouseEvent* event)
{
    if (!m_input.isComposing())
        return false;
    const ViewLayout::Located at = m_view.locate(m_sel.position);
    const QPoint point = event->position().toPoint();
    const qint64 top =
        rowY(m_view.heightMap().rowOfLine(at.place.line) + at.place.rowInLine) - m_top;
    if (m_input.shows(at.layout) && point.y() >= top &&
        point.y() < top + at.layout->lineCount() * m_view.rowPitch()) {
        const qint64 index =
            positionAt(point) - at.place.pieceStart - at.layout->preeditAreaPosition();
        if (index >= 0 && index <= m_input.preeditLength()) {
            if (event->type() == QEvent::MouseButtonRelease)
                QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, int(index));
            event->accept();
            return true;
        }
    }
    if (event->type() != QEvent::MouseButtonRelease)
        commitPreedit();
    return false;
}

// What the input method does not commit when asked is dropped.
void TextEdit::commitPreedit()
{
    if (!m_input.isComposing())
        return;
    if (hasFocus())
        QGuiApplication::inputMethod()->commit();
    if (!m_input.isComposing())
        return;
    m_input.clear();
    layOutView();
    viewport()->update();
}

// One undo step: the selection goes when text comes, the commit string replaces its range
// (relative to the caret), then the Selection attribute selects within the caret's line and
// the preedit is shown at the caret. The commit string's line breaks become U+000A and its
// U+0000 is dropped; a read-only text takes nothing.
void TextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    const QString commit = toStoreForm(event->commitString());
    const bool gettingInput = !commit.isEmpty() ||
                              event->preeditString() != m_input.preeditText() ||
                              event->replacementLength() > 0;
    const Observed before = observe();
    m_input.dropLayout();
    const bool changed = commitInput(*event, commit, gettingInput);
    m_sel = m_input.selectedBy(*event);
    m_input.takePreedit(*event, gettingInput);
    m_desiredX = -1;
    report(before, changed);
    layOutView();
    ensureCaretVisible();
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

// The selection goes when text comes, and the commit string replaces its range, relative to
// the caret, as one undo step; true when the text changed.
bool TextEdit::commitInput(const QInputMethodEvent& event, const QString& commit, bool gettingInput)
{
    bool changed = false;
    const TextStore::EditBlock block(m_store);
    if (gettingInput && hasSelection()) {
        replaceSelection({});
        changed = true;
    }
    if (!commit.isEmpty() || event.replacementLength() > 0) {
        const qint64 from =
            qBound<qint64>(0, m_sel.position + event.replacementStart(), m_store.length());
        const qint64 to = qBound<qint64>(from, from + event.replacementLength(), m_store.length());
        replaceRange(from, to, commit);
        changed = true;
    }
    return changed;
}

QVariant TextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return inputMethodQuery(query, {});
}

QVariant TextEdit::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const
{
    if (std::optional<QVariant> answer = m_input.query(query, argument))
        return *answer;
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImReadOnly:
        return m_readOnly;
    case Qt::ImCursorRectangle:
        return caretRectF(m_sel.position);
    case Qt::ImAnchorRectangle:
        return caretRectF(m_sel.anchor);
    case Qt::ImFont:
        return font();
    case Qt::ImMaximumTextLength:
        return {};
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
