/*
 * Lets assistive technology read, select and edit the text of a TextEdit, and tells it when text,
 * caret or selection change. The interface keeps no copy of the text or selection: it asks the
 * widget at the time of the call, and edits go back through the widget. Requests carry int
 * offsets, while the store counts in 64 bits, so results are narrowed on the way out. Reading by
 * unit runs through boundaries() for the range and textOf() for its text. The notify functions at
 * the end belong to the widget and work the other way.
 */
#include "editor/intoffset_p.h"
#include "editor/textedit.h"
#include "editor/texteditaccessible_p.h"
#include "editor/wordundercursor_p.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace
{

// Boundaries look this many units either side of an offset within its line.
constexpr qint64 kBoundaryWindow = 4096;

// Null for an object that is not a TextEdit leaves it to Qt's other factories. Qt keeps the
// interface returned and deletes it with the object.
QAccessibleInterface* createAccessible(const QString&, QObject* object)
{
    if (auto* edit = qobject_cast<TextEdit*>(object))
        return new TextEditAccessible(edit);
    return nullptr;
}

} // namespace

TextEditAccessible::TextEditAccessible(TextEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText)
{
}

void TextEditAccessible::install()
{
    // The comma expression gives the void call a value that a static can hold. Its initializer
    // runs on the first call alone, so later calls don't register the factory again.
    static const bool installed = (QAccessible::installFactory(createAccessible), true);
    Q_UNUSED(installed);
}

TextEdit* TextEditAccessible::edit() const
{
    return static_cast<TextEdit*>(widget());
}

QAccessible::State TextEditAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selectableText = true;
    state.multiLine = true;
    state.readOnly = edit()->isReadOnly();
    state.editable = !state.readOnly;
    return state;
}

QString TextEditAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return edit()->toPlainText();
    return QAccessibleWidget::text(t);
}

void* TextEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each interface base lies at its own address within this object, and the caller casts the
    // void pointer straight back to the type it asked for. Returning plain `this` would hand out
    // the wrong address.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

qint64 TextEditAccessible::valid(int offset) const
{
    // Clamps instead of refusing: with 10 characters, -3 becomes 0 and 99 becomes 10. It works in
    // qint64 since the length may not fit an int.
    return qBound(qint64(0), qint64(offset), edit()->textStore().length());
}

// One selection at most, as the widget has.
void TextEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const TextSelection sel = edit()->selection();
    if (selectionIndex != 0 || sel.isEmpty())
        return;
    *startOffset = clampToInt(sel.start());
    *endOffset = clampToInt(sel.end());
}

int TextEditAccessible::selectionCount() const
{
    return edit()->hasSelection() ? 1 : 0;
}

void TextEditAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextEditAccessible::removeSelection(int selectionIndex)
{
    // Collapses the selection onto the caret, which stays where it is; the text is not touched.
    if (selectionIndex == 0)
        edit()->setSelection(edit()->position(), edit()->position());
}

void TextEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        edit()->setSelection(startOffset, endOffset);
}

int TextEditAccessible::cursorPosition() const
{
    return clampToInt(edit()->position());
}

void TextEditAccessible::setCursorPosition(int position)
{
    edit()->setSelection(position, position);
}

QString TextEditAccessible::text(int startOffset, int endOffset) const
{
    const qint64 from = valid(startOffset);
    const qint64 to = valid(endOffset);
    return from < to ? edit()->textStore().text(from, to - from) : QString();
}

int TextEditAccessible::characterCount() const
{
    return clampToInt(edit()->textStore().length());
}

// The word as QTextCursor's StartOfWord and EndOfWord find it, within a window of the line.
std::pair<qint64, qint64> TextEditAccessible::wordAt(qint64 offset) const
{
    // The window keeps the layout small on a very long line. For offset 10000 in a line from 0 to
    // 20000 it runs from 5904 to 14096, and the offset within it is 4096. The word found counts
    // from the window's start, so `from` is added back; a word reaching past the window is cut at
    // its edge.
    const TextStore& store = edit()->textStore();
    const qint64 line = store.lineOfOffset(offset);
    const qint64 from = qMax(store.lineStart(line), offset - kBoundaryWindow);
    const qint64 to = qMin(store.lineEnd(line), offset + kBoundaryWindow);
    const QTextLayout layout(store.text(from, to - from));
    const std::pair<int, int> word = wordUnderCursor(layout, int(offset - from));
    return {from + word.first, from + word.second};
}

std::pair<qint64, qint64> TextEditAccessible::sentenceAt(qint64 offset) const
{
    const TextStore& store = edit()->textStore();
    const qint64 line = store.lineOfOffset(offset);
    const qint64 from = qMax(store.lineStart(line), offset - kBoundaryWindow);
    const qint64 to = qMin(store.lineEnd(line), offset + kBoundaryWindow);
    const QString text = store.text(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    const int relative = int(offset - from);
    // Both moves share one finder, so their order matters: back to the sentence's start, unless
    // the offset is one already, then on from there to its end. In "Hi. Yes." offset 5 goes back
    // to 4 and on to 8. The end of the text is no start, so there the last sentence is returned.
    finder.setPosition(relative);
    qsizetype previous = relative;
    if (!(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        previous = finder.toPreviousBoundary();
    const qsizetype next = finder.toNextBoundary();
    // A result of -1 means that the finder has no boundary on that side, as in an empty line; the
    // window's edge then stands in.
    return {previous >= 0 ? from + previous : from, next >= 0 ? from + next : to};
}

std::pair<qint64, qint64> TextEditAccessible::boundaries(qint64 offset,
                                                         QAccessible::TextBoundaryType type) const
{
    const TextEdit* e = edit();
    const TextStore& store = e->textStore();
    const qint64 line = store.lineOfOffset(offset);
    // A character's range starts at the offset itself, with no search for a grapheme's start.
    // LineBoundary means a row as laid out, ParagraphBoundary a line of the store, and NoBoundary
    // the whole text.
    switch (type) {
    case QAccessible::CharBoundary:
        return {offset, e->nextGrapheme(offset)};
    case QAccessible::WordBoundary:
        return wordAt(offset);
    case QAccessible::SentenceBoundary:
        return sentenceAt(offset);
    case QAccessible::LineBoundary:
        return {e->rowStart(offset), e->rowEnd(offset)};
    case QAccessible::ParagraphBoundary:
        return {store.lineStart(line), store.lineEnd(line)};
    case QAccessible::NoBoundary:
        break;
    }
    return {0, store.length()};
}

QString TextEditAccessible::textOf(std::pair<qint64, qint64> range, int* startOffset,
                                   int* endOffset) const
{
    *startOffset = clampToInt(range.first);
    *endOffset = clampToInt(range.second);
    return edit()->textStore().text(range.first, range.second - range.first);
}

QString TextEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    // An offset equal to the length is allowed, as the caret can stand there. Beyond it the answer
    // is an empty string, with both offsets left at -1.
    if (offset < 0 || offset > edit()->textStore().length())
        return {};
    return textOf(boundaries(offset, boundaryType), startOffset, endOffset);
}

// The unit before the one at `offset`; at the start of the text, the one at it, as Qt's text
// widgets answer.
QString TextEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > edit()->textStore().length())
        return {};
    // For characters of "abc", offset 2 starts at 2, so the unit holding 1 is returned: "b", from
    // 1 to 2. At offset 0 nothing lies before, and the same lookup is repeated, giving "a".
    const qint64 start = boundaries(offset, boundaryType).first;
    return textOf(boundaries(start > 0 ? start - 1 : offset, boundaryType), startOffset, endOffset);
}

QString TextEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > edit()->textStore().length())
        return {};
    return textOf(boundaries(boundaries(offset, boundaryType).second, boundaryType), startOffset,
                  endOffset);
}

// The character's box in screen coordinates: from the caret's x before it, as wide as the
// font draws it, as high as the font.
QRect TextEditAccessible::characterRect(int offset) const
{
    const TextEdit* e = edit();
    if (offset < 0 || offset >= e->textStore().length())
        return {};
    const QFontMetrics metrics(e->font());
    const QRect caret = e->cursorRect(offset);
    const QString character = text(offset, int(e->nextGrapheme(offset)));
    const QRect box(caret.x(), caret.y(), metrics.horizontalAdvance(character), metrics.height());
    return box.translated(e->viewport()->mapToGlobal(QPoint(0, 0)));
}

// The character whose box holds the point, or -1 over no character (past a row's end, below
// the last row). A box spans from the caret's x before the character to the caret's x after
// it, or to the font's advance where the row ends after it, so a tab's box is its whole gap.
int TextEditAccessible::offsetAtPoint(const QPoint& point) const
{
    const TextEdit* e = edit();
    const QPoint at = e->viewport()->mapFromGlobal(point);
    const qint64 position = e->positionAt(at);
    // positionAt() answers with a caret position, which may lie after the character under the
    // point. If it gives 6 for a point over the character at 5, the box of 6 does not hold the
    // point and the second candidate, 5, does.
    for (const qint64 candidate : {position, e->previousGrapheme(position)}) {
        if (candidate >= e->textStore().length() || e->textStore().at(candidate) == u'\n')
            continue;
        const QRect before = e->cursorRect(candidate);
        const qint64 next = e->nextGrapheme(candidate);
        const QRect after = e->cursorRect(next);
        const int right = after.y() == before.y()
                              ? after.x()
                              : before.x() + QFontMetrics(e->font()).horizontalAdvance(
                                                 text(int(candidate), int(next)));
        if (at.y() >= before.top() && at.y() <= before.bottom() && at.x() >= before.x() &&
            at.x() < right)
            return int(candidate);
    }
    return -1;
}

// Scrolls the least that shows the substring's start, and its end where both fit.
void TextEditAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    edit()->ensureVisible(valid(startIndex), valid(endIndex));
}

// Plain text has one style throughout: no attributes, over the whole text.
QString TextEditAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void TextEditAccessible::deleteText(int startOffset, int endOffset)
{
    // Removal is a replacement with nothing and insertion one of an empty range, so a single path
    // makes all edits.
    replaceText(startOffset, endOffset, {});
}

void TextEditAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

// An edit as typing makes it, undoable and signalled.
void TextEditAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    edit()->replaceText(startOffset, endOffset, text);
}

// Events: only while assistive technology listens, so nothing is computed otherwise. Removed
// text is gone from the store by the time an edit is reported, so, as QPlainTextEdit, its
// length is sent as blanks.
void TextEdit::notifyTextChange(qint64 from, qint64 removed, qint64 inserted)
{
    // Must run after the edit, as the inserted text is read back from the store at `from`.
    // Replacing three characters at 10 by "ab" comes as 10, 3 and 2, and is sent as one update
    // event with three blanks and "ab".
    if (!QAccessible::isActive() || (removed == 0 && inserted == 0))
        return;
    const int at = clampToInt(from);
    if (removed == 0) {
        QAccessibleTextInsertEvent event(this, at, m_store.text(from, inserted));
        QAccessible::updateAccessibility(&event);
    } else if (inserted == 0) {
        QAccessibleTextRemoveEvent event(this, at, QString(qsizetype(removed), u' '));
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(this, at, QString(qsizetype(removed), u' '),
                                         m_store.text(from, inserted));
        QAccessible::updateAccessibility(&event);
    }
}

void TextEdit::notifyStateChange(const Observed& before, bool changed)
{
    if (!QAccessible::isActive())
        return;
    if (m_sel.position != before.sel.position) {
        QAccessibleTextCursorEvent event(this, clampToInt(m_sel.position));
        QAccessible::updateAccessibility(&event);
    }
    const bool hadSelection = !before.sel.isEmpty();
    // A caret that moves with nothing selected before or after sends the cursor event alone.
    // Losing a selection counts: from 3 to 7 down to a caret at 7, it is sent as 7 and 7. The
    // second condition covers an edit that leaves the offsets equal although the text changed.
    if ((m_sel != before.sel && (hadSelection || hasSelection())) || (changed && hadSelection)) {
        QAccessibleTextSelectionEvent event(this, clampToInt(m_sel.anchor),
                                            clampToInt(m_sel.position));
        QAccessible::updateAccessibility(&event);
    }
}
