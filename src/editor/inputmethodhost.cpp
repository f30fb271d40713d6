#include "editor/inputmethodhost.h"

#include "editor/intoffset_p.h"

#include <QInputMethodEvent>
#include <utility>

namespace
{

// A line longer than this is given to the input method as a window of this many units around
// the caret, so that a query never copies a multi-megabyte line; positions are then relative
// to the window's start.
constexpr qint64 kSurroundingLimit = 8192;

// What ImTextBeforeCursor and ImTextAfterCursor give without an argument.
constexpr int kDefaultContextLength = 1024;

} // namespace

InputMethodHost::InputMethodHost(const TextStore& store, const TextSelection& selection,
                                 const ViewLayout& view)
    : m_store(store), m_sel(selection), m_view(view)
{
}

// The piece of `line` that shows the preedit: the one that holds the caret.
std::optional<ViewLayout::PieceAt> InputMethodHost::pieceShowing(qint64 line) const
{
    if (m_preedit.text.isEmpty() || m_store.lineOfOffset(m_sel.position) != line)
        return std::nullopt;
    return m_view.pieceHolding(line, m_sel.position);
}

qint64 InputMethodHost::preeditPiece(qint64 line) const
{
    const std::optional<ViewLayout::PieceAt> piece = pieceShowing(line);
    return piece ? piece->piece : -1;
}

// The preedit goes into the layout of the piece that holds the caret, at the caret, so that it
// wraps and is measured with the text around it; only that layout has it.
void InputMethodHost::addPreedit(QTextLayout& layout, qint64 line, qint64 piece) const
{
    if (m_layout == &layout) // an evicted preedit layout's memory, used again
        m_layout = nullptr;
    const std::optional<ViewLayout::PieceAt> showing = pieceShowing(line);
    if (!showing || showing->piece != piece)
        return;
    const int at = int(m_sel.position - showing->start);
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
    if (m_layout && m_layout != &layout)
        dropLayout();
    m_layout = &layout;
    m_piece = {line, piece};
}

void InputMethodHost::layoutGivenUp(const QTextLayout* layout) const
{
    if (m_layout == layout)
        m_layout = nullptr;
}

int InputMethodHost::layoutIndex(const QTextLayout* layout, qint64 relative) const
{
    if (layout != m_layout || relative <= layout->preeditAreaPosition())
        return int(relative);
    return int(relative) + int(m_preedit.text.size());
}

int InputMethodHost::caretIndex(const QTextLayout* layout, qint64 relative) const
{
    if (layout == m_layout && relative == layout->preeditAreaPosition())
        return int(relative) + m_preedit.caret;
    return layoutIndex(layout, relative);
}

void InputMethodHost::dropLayout() const
{
    if (!m_layout)
        return;
    m_view.dropLayout(std::exchange(m_layout, nullptr));
    m_view.unsettleAfter(m_piece.first, m_piece.second);
}

void InputMethodHost::clear()
{
    m_preedit = {};
    dropLayout();
}

TextSelection InputMethodHost::selectedBy(const QInputMethodEvent& event) const
{
    TextSelection sel = m_sel;
    for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Selection) {
            const qint64 start = m_store.lineStart(m_store.lineOfOffset(sel.position));
            const auto valid = [this](qint64 at) {
                return qBound<qint64>(0, at, m_store.length());
            };
            sel = {valid(start + attribute.start),
                   valid(start + attribute.start + attribute.length)};
        }
    }
    return sel;
}

void InputMethodHost::takePreedit(const QInputMethodEvent& event, bool gettingInput)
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
        const ViewLayout::Place place = m_view.placeOf(m_sel.position);
        m_view.dropLayout({place.line, place.piece});
    }
}

std::optional<QVariant> InputMethodHost::query(Qt::InputMethodQuery query,
                                               const QVariant& argument) const
{
    const qint64 position = m_sel.position;
    switch (query) {
    case Qt::ImCurrentSelection:
        return m_store.text(m_sel.start(), m_sel.end() - m_sel.start());
    case Qt::ImAbsolutePosition:
        return position;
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
        return std::nullopt;
    }
}
