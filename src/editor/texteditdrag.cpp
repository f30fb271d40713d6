#include "editor/textedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>

// Where the X11 selection exists (QClipboard::supportsSelection), it holds what was last
// selected with the mouse or the keys.
void TextEdit::setPrimarySelection() const
{
    QClipboard* clipboard = QApplication::clipboard();
    if (!hasSelection() || !clipboard->supportsSelection())
        return;
    QMimeData* data = createMimeDataFromSelection();
    clipboard->setMimeData(data, QClipboard::Selection);
    m_offersToKeep.push_back({data, false});
}

// The selection can be copied anywhere, and moved when the text is editable. A move into this
// widget is done by its drop; a move elsewhere removes the selection here afterwards.
void TextEdit::startDrag()
{
    auto* drag = new QDrag(viewport());
    QMimeData* data = createMimeDataFromSelection();
    drag->setMimeData(data);
    m_offersToKeep.push_back({data, true}); // a move onto itself removes the text first
    Qt::DropActions actions = Qt::CopyAction;
    if (!m_readOnly)
        actions |= Qt::MoveAction;
    const QPointer<TextEdit> self(this);
    m_pointer.dragging = true;
    const Qt::DropAction action =
        execDrag(drag, actions, m_readOnly ? Qt::CopyAction : Qt::MoveAction);
    if (!self)
        return;
    std::erase_if(m_offersToKeep, [data](const KeptOffer& offer) { return offer.data == data; });
    m_pointer.dragging = false;
    if (action == Qt::MoveAction && drag->target() != viewport())
        insertPlainText({});
}

Qt::DropAction TextEdit::execDrag(QDrag* drag, Qt::DropActions actions,
                                  Qt::DropAction defaultAction)
{
    return drag->exec(actions, defaultAction);
}

void TextEdit::dragEnterEvent(QDragEnterEvent* event)
{
    m_pointer.dragOver = true;
    if (m_readOnly || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    updateDropCaret(std::nullopt);
    event->acceptProposedAction();
}

// The drop caret follows the pointer; near the viewport's edges the view scrolls.
void TextEdit::dragMoveEvent(QDragMoveEvent* event)
{
    m_pointer.dragOverPoint = event->position().toPoint();
    if (!m_pointer.autoScroll.isActive())
        m_pointer.autoScroll.start(100, this);
    if (m_readOnly || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    updateDropCaret(positionAt(m_pointer.dragOverPoint));
    event->acceptProposedAction();
}

void TextEdit::dragLeaveEvent(QDragLeaveEvent*)
{
    m_pointer.dragOver = false;
    m_pointer.autoScroll.stop();
    updateDropCaret(std::nullopt);
}

// A drop of this widget's own selection with the move action moves it, one undo step with
// the insertion; any other drop inserts a copy where it lands.
void TextEdit::dropEvent(QDropEvent* event)
{
    dragLeaveEvent(nullptr); // the drag is over the viewport no more
    if (m_readOnly || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    qint64 at = positionAt(event->position().toPoint());
    {
        const TextStore::EditBlock block(m_store);
        // During its own drag's exec() only this widget's drag can drop here; QDropEvent's
        // source() says the same on platforms with a drag manager.
        if (event->dropAction() == Qt::MoveAction &&
            (m_pointer.dragging || event->source() == viewport()) && hasSelection()) {
            const Observed before = observe();
            at = replaceRange(m_sel.anchor, m_sel.position, {}).mapped(at);
            report(before, true);
        }
        setSelection(at, at);
        insertFromMimeData(event->mimeData());
    }
    ensureCaretVisible();
    event->acceptProposedAction();
}

void TextEdit::updateDropCaret(std::optional<qint64> position)
{
    for (const std::optional<qint64>& at : {m_pointer.dropCaret, position})
        if (at)
            viewport()->update(cursorRect(*at).adjusted(-1, 0, 1, 0));
    m_pointer.dropCaret = position;
}
