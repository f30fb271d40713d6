#include "editor/textedit.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QScrollBar>

void TextEdit::mousePressEvent(QMouseEvent* event)
{
    if (preeditMouseEvent(event))
        return;
    m_pointer.mightStartDrag = false;
    m_pointer.pressPoint = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const qint64 at = positionAt(event->position().toPoint());
    const QPoint distance = event->globalPosition().toPoint() - m_pointer.tripleClickPoint;
    if (m_pointer.tripleClick.isActive() &&
        distance.manhattanLength() < QApplication::startDragDistance()) {
        const qint64 line = m_store.lineOfOffset(at);
        setSelection(m_store.lineStart(line), qMin(m_store.lineEnd(line) + 1, m_store.length()));
        m_pointer.lineSelected = m_sel;
        m_pointer.selecting = true;
        m_pointer.tripleClick.stop();
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_pointer.lineSelected) {
        extendByLines(at);
        m_pointer.selecting = true;
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_pointer.wordSelected) {
        extendByWords(event->position().toPoint());
        m_pointer.selecting = true;
    } else if (!(event->modifiers() & Qt::ShiftModifier) && hasSelection() && m_sel.contains(at)) {
        // A press in the selection may start dragging it; released in place, it puts the caret.
        m_pointer.mightStartDrag = true;
    } else {
        m_pointer.wordSelected.reset();
        m_pointer.lineSelected.reset();
        moveTo(at, event->modifiers() & Qt::ShiftModifier);
        m_pointer.selecting = true;
    }
}

// After a double click, the selection grows by whole words from the word first selected: to
// the boundary of the word under the pointer that is nearer to it, and only while the pointer
// is over that word.
void TextEdit::extendByWords(QPoint point)
{
    const qint64 position = positionAt(point);
    const qint64 start = m_pointer.wordSelected->start();
    const qint64 end = m_pointer.wordSelected->end();
    if (position >= start && position <= end) {
        setSelection(m_pointer.wordSelected->anchor, m_pointer.wordSelected->position);
        return;
    }
    const TextSelection word = wordAt(position);
    const QRect startRect = cursorRect(word.anchor);
    const QRect endRect = cursorRect(word.position);
    if (word.isEmpty() || startRect.y() != endRect.y() || point.x() < startRect.x() ||
        point.x() > endRect.x())
        return;
    const qint64 anchor = position < start ? end : start;
    const bool nearerStart = point.x() - startRect.x() < endRect.x() - point.x();
    setSelection(anchor, nearerStart ? word.anchor : word.position);
}

// After a triple click, the selection grows by whole lines from the line first selected.
void TextEdit::extendByLines(qint64 position)
{
    const qint64 start = m_pointer.lineSelected->start();
    const qint64 end = m_pointer.lineSelected->end();
    const qint64 line = m_store.lineOfOffset(position);
    if (position >= start && position <= end)
        setSelection(m_pointer.lineSelected->anchor, m_pointer.lineSelected->position);
    else if (position < start)
        setSelection(end, m_store.lineStart(line));
    else
        setSelection(start, qMin(m_store.lineEnd(line) + 1, m_store.length()));
}

// Selecting past the viewport's edge scrolls on a timer (autoScrollStep) rather than at once,
// so the caret may leave the view until the button is released.
void TextEdit::mouseMoveEvent(QMouseEvent* event)
{
    m_pointer.dragOver = false;
    const QPoint point = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (m_pointer.mightStartDrag) {
        if ((point - m_pointer.pressPoint).manhattanLength() > QApplication::startDragDistance())
            startDrag();
        return;
    }
    if (event->source() == Qt::MouseEventNotSynthesized) {
        if (viewport()->rect().contains(point))
            m_pointer.autoScroll.stop();
        else if (!m_pointer.autoScroll.isActive())
            m_pointer.autoScroll.start(100, this);
    }
    if (!m_pointer.selecting)
        return;
    m_pointer.followingPointer = true;
    if (m_pointer.lineSelected)
        extendByLines(positionAt(point));
    else if (m_pointer.wordSelected)
        extendByWords(point);
    else
        moveTo(positionAt(point), true);
    m_pointer.followingPointer = false;
}

// The left button's release puts what it selected in the X11 selection; the middle button's
// pastes that selection where it is released.
void TextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (preeditMouseEvent(event))
        return;
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_pointer.selecting = false;
        if (m_pointer.mightStartDrag) {
            m_pointer.wordSelected.reset();
            m_pointer.lineSelected.reset();
            moveTo(positionAt(point), false);
        } else
            setPrimarySelection();
    } else if (event->button() == Qt::MiddleButton && !m_readOnly &&
               QApplication::clipboard()->supportsSelection()) {
        moveTo(positionAt(point), false);
        pasteFrom(QClipboard::Selection);
    }
    if (event->source() == Qt::MouseEventNotSynthesized && m_pointer.autoScroll.isActive()) {
        m_pointer.autoScroll.stop();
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
    m_pointer.mightStartDrag = false;
    const TextSelection word = wordAt(positionAt(event->position().toPoint()));
    setSelection(word.anchor, word.position);
    setPrimarySelection();
    m_pointer.wordSelected = word;
    m_pointer.selecting = true;
    m_pointer.tripleClick.start(QApplication::doubleClickInterval(), this);
    m_pointer.tripleClickPoint = event->globalPosition().toPoint();
}

// One step of scrolling while the pointer selects past the viewport, or a drag is near its
// edges: the nearer the pointer, the slower, as QPlainTextEdit scrolls.
void TextEdit::autoScrollStep()
{
    QRect visible = viewport()->rect();
    QPoint point;
    if (m_pointer.dragOver) {
        point = m_pointer.dragOverPoint;
        const int dx = qMin(visible.width() / 3, 20);
        const int dy = qMin(visible.height() / 3, 20);
        visible.adjust(dx, dy, -dx, -dy);
    } else {
        const QPoint global = QCursor::pos();
        point = viewport()->mapFromGlobal(global);
        QMouseEvent move(QEvent::MouseMove, point, viewport()->mapTo(window(), point), global,
                         Qt::LeftButton, Qt::LeftButton, QGuiApplication::keyboardModifiers());
        mouseMoveEvent(&move);
    }
    const int deltaY =
        qMax(point.y() - visible.top(), visible.bottom() - point.y()) - visible.height();
    const int deltaX =
        qMax(point.x() - visible.left(), visible.right() - point.x()) - visible.width();
    const int delta = qMax(deltaX, deltaY);
    if (delta < 0)
        return;
    m_pointer.autoScroll.start(4900 / (qMax(delta, 7) * qMax(delta, 7)), this);
    if (deltaY > 0)
        verticalScrollBar()->triggerAction(point.y() < visible.center().y()
                                               ? QAbstractSlider::SliderSingleStepSub
                                               : QAbstractSlider::SliderSingleStepAdd);
}
