#include "editor/intoffset_p.h"
#include "editor/textedit.h"
#include "textmodel/linebreaks.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QTextLayout>
#include <QtMath>

namespace
{

// A line longer than this is given to the input method as a window of this many units around
// the caret, so that a query never copies a multi-megabyte line; positions are then relative
// to the window's start.
constexpr qint64 kSurroundingLimit = 8192;

// What ImTextBeforeCursor and ImTextAfterCursor give without an argument.
constexpr int kDefaultContextLength = 1024;

} // namespace

// The preedit goes into the layout of the piece that holds the caret, at the caret, so that it
// wraps and is measured with the text around it; only that layout has it.
void TextEdit::addPreedit(QTextLayout& layout, qint64 line, qint64 piece) const
{
    if (m_preeditLayout == &layout) // an evicted preedit layout's memory, used again
        m_preeditLayout = nullptr;
    qint64 pieceStart = 0;
    if (preeditPiece(line, pieceStart) != piece)
        return;
    const int at = int(m_sel.position - pieceStart);
    layout.setPreeditArea(at, m_preedit.text);
    // The input method's formats, and a plain one over the rest of the preedit, so that the
    // preedit is shaped apart from the text around it, as QPlainTextEdit shapes it.
    QList<QTextLayout::FormatRange> formats;
    int covered = 0;
    for (const QTextLayout::FormatRange& range : m_preedit.formats) {
        if (range.start > covered)
            formats.append({at + covered, range.start - covered, {}});
        formats.append({at + range.start, range.length, range.format});
        covered = qMax(covered, range.start + range.length);
    }
    if (covered < m_preedit.text.size())
        formats.append({at + covered, int(m_preedit.text.size()) - covered, {}});
    layout.setFormats(formats);
    if (m_preeditLayout && m_preeditLayout != &layout)
        dropPreeditLayout();
    m_preeditLayout = &layout;
    m_preeditPiece = {line, piece};
}

// The piece of `line` that shows the preedit, and its start; -1 when none does.
qint64 TextEdit::preeditPiece(qint64 line, qint64& pieceStart) const
{
    if (m_preedit.text.isEmpty() || m_store.lineOfOffset(m_sel.position) != line)
        return -1;
    const ViewLayout::PieceAt piece = m_view.pieceHolding(line, m_sel.position);
    pieceStart = piece.start;
    return piece.piece;
}

ViewLayout::Preedit TextEdit::preeditHooks() const
{
    return {
        [this](qint64 line) {
            qint64 pieceStart = 0;
            return preeditPiece(line, pieceStart);
        },
        [this](QTextLayout& layout, qint64 line, qint64 piece) { addPreedit(layout, line, piece); },
        [this](const QTextLayout* layout) {
            if (m_preeditLayout == layout)
                m_preeditLayout = nullptr;
        }};
}

// A text position within a piece as an index into its layout, which holds the preedit too.
int TextEdit::layoutIndex(const QTextLayout* layout, qint64 relative) const
{
    if (layout != m_preeditLayout || relative <= layout->preeditAreaPosition())
        return int(relative);
    return int(relative) + int(m_preedit.text.size());
}

// As layoutIndex; the caret itself shows where the input method puts it within the preedit.
int TextEdit::caretIndex(const QTextLayout* layout, qint64 relative) const
{
    if (layout == m_preeditLayout && relative == layout->preeditAreaPosition())
        return int(relative) + m_preedit.caret;
    return layoutIndex(layout, relative);
}

// The layout that showed the preedit is made again, measuring its rows afresh and finding
// again where its last row ends.
void TextEdit::dropPreeditLayout() const
{
    if (!m_preeditLayout)
        return;
    m_view.dropLayout(std::exchange(m_preeditLayout, nullptr));
    m_view.unsettleAfter(m_preeditPiece.first, m_preeditPiece.second);
}

// After an edit or a caret move: the preedit follows the caret, and the input method is told
// where the caret is now.
void TextEdit::updateInputMethod(const Observed& before, bool changed)
{
    if (!changed && m_sel == before.sel)
        return;
    dropPreeditLayout();
    updateMicroFocus();
}

QRectF TextEdit::caretRectF(qint64 position) const
{
    const QRect rect = cursorRect(position);
    const ViewLayout::Located at = m_view.locate(position);
    const int index = caretIndex(at.layout, at.index);
    const qreal x = at.layout->lineForTextPosition(index).cursorToX(index);
    return QRectF(rect.x() + x - qFloor(x), rect.y(), rect.width(), rect.height());
}

// A press or release on the preedit goes to the input method, as a click at its index there;
// a press elsewhere first has the input method commit what it composes.
bool TextEdit::preeditMouseEvent(QMouseEvent* event)
{
    if (m_preedit.text.isEmpty())
        return false;
    const ViewLayout::Located at = m_view.locate(m_sel.position);
    const QPoint point = event->position().toPoint();
    const qint64 top =
        rowY(m_view.heightMap().rowOfLine(at.place.line) + at.place.rowInLine) - m_top;
    if (at.layout == m_preeditLayout && point.y() >= top &&
        point.y() < top + at.layout->lineCount() * m_view.rowPitch()) {
        const qint64 index =
            positionAt(point) - at.place.pieceStart - at.layout->preeditAreaPosition();
        if (index >= 0 && index <= m_preedit.text.size()) {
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
    if (m_preedit.text.isEmpty())
        return;
    if (hasFocus())
        QGuiApplication::inputMethod()->commit();
    if (m_preedit.text.isEmpty())
        return;
    m_preedit = {};
    dropPreeditLayout();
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
    const bool gettingInput = !commit.isEmpty() || event->preeditString() != m_preedit.text ||
                              event->replacementLength() > 0;
    const Observed before = observe();
    dropPreeditLayout();
    const bool changed = commitInput(*event, commit, gettingInput);
    selectFromInputMethod(*event);
    takePreedit(*event, gettingInput);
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

// The Selection attribute selects within the caret's line.
void TextEdit::selectFromInputMethod(const QInputMethodEvent& event)
{
    for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Selection) {
            const qint64 start = m_store.lineStart(m_store.lineOfOffset(m_sel.position));
            const auto valid = [this](qint64 at) {
                return qBound<qint64>(0, at, m_store.length());
            };
            m_sel = {valid(start + attribute.start),
                     valid(start + attribute.start + attribute.length)};
        }
    }
}

// The preedit, its caret and its formats; the piece that shows it is laid out again.
void TextEdit::takePreedit(const QInputMethodEvent& event, bool gettingInput)
{
    if (gettingInput)
        m_preedit.text = event.preeditString();
    m_preedit.caret = int(m_preedit.text.size());
    m_preedit.caretHidden = false;
    m_preedit.formats.clear();
    for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preedit.caret = attribute.start;
            m_preedit.caretHidden = attribute.length == 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format =
                qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                m_preedit.formats.append({attribute.start, attribute.length, format});
        }
    }
    if (!m_preedit.text.isEmpty()) {
        const Place place = m_view.placeOf(m_sel.position);
        m_view.dropLayout({place.line, place.piece});
    }
}

QVariant TextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return inputMethodQuery(query, {});
}

QVariant TextEdit::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const
{
    const qint64 position = m_sel.position;
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImReadOnly:
        return m_readOnly;
    case Qt::ImCursorRectangle:
        return caretRectF(position);
    case Qt::ImAnchorRectangle:
        return caretRectF(m_sel.anchor);
    case Qt::ImFont:
        return font();
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImAbsolutePosition:
        return position;
    case Qt::ImMaximumTextLength:
        return {};
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImSurroundingText: {
        const qint64 line = m_store.lineOfOffset(position);
        qint64 start = m_store.lineStart(line);
        qint64 end = m_store.lineEnd(line);
        if (end - start > kSurroundingLimit) {
            start = qMax(start, position - kSurroundingLimit / 2);
            end = qMin(end, start + kSurroundingLimit);
            start = qMax(m_store.lineStart(line), end - kSurroundingLimit);
            if (m_store.splitsPair(start))
                ++start;
            if (m_store.splitsPair(end))
                --end;
        }
        if (query == Qt::ImSurroundingText)
            return m_store.text(start, end - start);
        return clampToInt((query == Qt::ImCursorPosition ? position : m_sel.anchor) - start);
    }
    case Qt::ImTextBeforeCursor: {
        // Whole lines back until the count is reached, as QPlainTextEdit gives them, cut to
        // at most kSurroundingLimit units beyond the count.
        const qint64 count = argument.isValid() ? argument.toInt() : kDefaultContextLength;
        qint64 line = m_store.lineOfOffset(position);
        while (line > 0 && position - m_store.lineStart(line) < count)
            --line;
        const qint64 start = qMax(m_store.lineStart(line), position - count - kSurroundingLimit);
        return m_store.text(start, position - start);
    }
    case Qt::ImTextAfterCursor: {
        const qint64 count = argument.isValid() ? argument.toInt() : kDefaultContextLength;
        qint64 line = m_store.lineOfOffset(position);
        while (line + 1 < m_store.lineCount() && m_store.lineEnd(line) - position < count)
            ++line;
        const qint64 end = qMin(m_store.lineEnd(line), position + count + kSurroundingLimit);
        return m_store.text(position, end - position);
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
