#include "editor/textedit.h"

#include "editor/selectionmimedata_p.h"
#include "editor/texteditaccessible_p.h"
#include "textmodel/linebreaks.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <utility>

TextEdit::TextEdit(QWidget* parent)
    : QAbstractScrollArea(parent), m_view(m_store, m_input), m_input(m_store, m_sel, m_view)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    TextEditAccessible::install();
    viewport()->setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    viewport()->setBackgroundRole(QPalette::Base);
    updateMetrics();
    resetView();
}

TextEdit::~TextEdit() = default;

void TextEdit::setPlainText(const QString& text)
{
    const QString units = toStoreForm(text);
    std::shared_ptr<char16_t[]> buffer(new char16_t[std::size_t(units.size())]);
    std::copy_n(units.utf16(), units.size(), buffer.get());
    setTextStore(TextStore::fromBuffer(std::move(buffer), units.size()));
}

// A new store has no undo history that the widget's signals have not told about: this reports
// every state afresh, as QPlainTextEdit does on setPlainText. The height map, the one part that
// grows with the text, is built before anything changes, so that a failed allocation leaves the
// widget as it was.
void TextEdit::setTextStore(TextStore store)
{
    HeightMap heights = m_view.heightsOf(store);
    textWillChange();
    m_offeredRanges.clear();
    const Observed before = observe();
    const qint64 oldLength = m_store.length();
    m_store = std::move(store);
    m_view.setHeights(std::move(heights));
    m_sel = {};
    m_desiredX = -1;
    afterChange([&] {
        notifyTextChange(0, oldLength, 0);
        notifyTextChange(0, 0, m_store.length());
        showFromTop();
    });
    report(before, true);
}

// The view's work after a change that is made: where memory runs out there, the view is laid
// out again at the next paint rather than the change reported as failed.
template <typename Work> void TextEdit::afterChange(Work work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        m_view.clear();
        viewport()->update();
    }
}

QString TextEdit::selectedText() const
{
    return m_store.text(m_sel.start(), m_sel.end() - m_sel.start());
}

void TextEdit::setSelection(qint64 anchor, qint64 position)
{
    const auto valid = [this](qint64 at) {
        at = qBound(qint64(0), at, m_store.length());
        if (m_store.splitsPair(at))
            --at;
        return at;
    };
    const Observed before = observe();
    m_sel = {valid(anchor), valid(position)};
    m_desiredX = -1;
    report(before, false);
}

void TextEdit::insertPlainText(const QString& text)
{
    const QString units = toStoreForm(text);
    if (units.isEmpty() && !hasSelection())
        return;
    const Observed before = observe();
    replaceSelection(units);
    report(before, true);
}

void TextEdit::selectAll()
{
    setSelection(0, m_store.length());
}

void TextEdit::cut()
{
    if (!hasSelection() || m_readOnly)
        return;
    copy();
    insertPlainText({});
}

// The clipboard's offer is kept through later edits (textWillChange), as a copy would be.
void TextEdit::copy() const
{
    if (!hasSelection())
        return;
    QMimeData* data = createMimeDataFromSelection();
    QApplication::clipboard()->setMimeData(data);
    m_offersToKeep.push_back({data, true});
}

void TextEdit::paste()
{
    pasteFrom(QClipboard::Clipboard);
}

void TextEdit::pasteFrom(QClipboard::Mode mode)
{
    if (const QMimeData* data = QApplication::clipboard()->mimeData(mode))
        insertFromMimeData(data);
}

// The clipboard, a drag and the X11 selection get the text exactly as held, U+000A between
// lines, made only when a program asks for it: from the selection's range, followed through
// later edits, and nothing once an edit has touched it. Each time, the memory check comes
// first: it gives nothing where the copy would not fit.
QMimeData* TextEdit::createMimeDataFromSelection() const
{
    const QPointer<const TextEdit> self(this);
    const std::shared_ptr<const OfferedRanges::Range> range =
        m_offeredRanges.add(m_sel.start(), m_sel.end() - m_sel.start());
    auto produce = [self, range]() -> std::optional<QString> {
        // The text as UTF-16 and as the UTF-8 that the platform makes of it.
        constexpr qint64 kBytesPerUnit = 2 + 3;
        if (!self || !range->valid || !self->m_allocationCheck(range->length * kBytesPerUnit))
            return std::nullopt;
        try {
            return self->m_store.text(range->from, range->length);
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    };
    return new SelectionMimeData(produce, range);
}

// This widget's own offer (a drag over itself) is not made for each move: it has text.
bool TextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    if (qobject_cast<const SelectionMimeData*>(source))
        return true;
    return source->hasText() && !source->text().isEmpty();
}

void TextEdit::setAllocationCheck(AllocationCheck check)
{
    m_allocationCheck = check ? std::move(check) : [](qint64) { return true; };
}

// Before the text changes, the offers that must outlast any edit (the clipboard's, a running
// drag's) make their copy, and the X11 selection's where the edit of `length` units at `at`
// touches its range; otherwise it follows its range (textReplaced). An undo or a redo (no
// range given) leaves the X11 selection's to follow or go stale.
void TextEdit::textWillChange(std::optional<std::pair<qint64, qint64>> edit)
{
    std::erase_if(m_offersToKeep, [&](const KeptOffer& offer) {
        auto* lazy = qobject_cast<SelectionMimeData*>(offer.data.data());
        if (!lazy)
            return true;
        const OfferedRanges::Range& range = lazy->range();
        const bool touched = edit && range.valid && range.from + range.length > edit->first &&
                             range.from < edit->first + edit->second;
        if (!offer.always && !touched)
            return false;
        lazy->keep();
        return true;
    });
}

// Plain text only, replacing the selection as one undo step.
void TextEdit::insertFromMimeData(const QMimeData* source)
{
    if (m_readOnly || !source)
        return;
    const QString units = toStoreForm(source->text());
    if (units.isEmpty())
        return;
    const Observed before = observe();
    replaceSelection(units, true);
    report(before, true);
}

void TextEdit::undo()
{
    applyHistoryStep(&TextStore::undo);
}

void TextEdit::redo()
{
    applyHistoryStep(&TextStore::redo);
}

void TextEdit::applyHistoryStep(std::optional<TextChange> (TextStore::*step)())
{
    const Observed before = observe();
    const qint64 lines = m_store.lineCount();
    if (step == &TextStore::undo ? !isUndoAvailable() : !isRedoAvailable())
        return;
    textWillChange();
    const std::optional<TextChange> change = (m_store.*step)();
    if (!change)
        return;
    textReplaced(change->from, change->removed, change->inserted, lines);
    m_sel = afterUndoRedo(*change);
    m_desiredX = -1;
    report(before, true);
}

// QPlainTextEdit leaves the caret after what an undo or a redo put back, with no selection.
TextSelection TextEdit::afterUndoRedo(const TextChange& change)
{
    return {change.from + change.inserted, change.from + change.inserted};
}

void TextEdit::setModified(bool modified)
{
    const Observed before = observe();
    m_store.setModified(modified);
    report(before, false);
}

TextEdit::Observed TextEdit::observe() const
{
    return {m_sel, m_store.isUndoAvailable(), m_store.isRedoAvailable(), m_store.isModified()};
}

void TextEdit::report(const Observed& before, bool changed)
{
    afterChange([&] {
        // The preedit follows the caret, and the input method is told where the caret is now.
        if (changed || m_sel != before.sel) {
            m_input.dropLayout();
            updateMicroFocus();
        }
        notifyStateChange(before, changed);
    });
    const Observed now = observe();
    const qint64 top = m_top;
    const std::optional<LineEdit> lineEdit = std::exchange(m_lineEdit, std::nullopt);
    if (changed) {
        afterChange([this] { layOutView(); });
        Q_EMIT textChanged();
    }
    if (now.undo != before.undo)
        Q_EMIT undoAvailable(now.undo);
    if (now.redo != before.redo)
        Q_EMIT redoAvailable(now.redo);
    if (now.modified != before.modified)
        Q_EMIT modificationChanged(now.modified);
    const bool hadSelection = !before.sel.isEmpty();
    if (now.sel != before.sel) {
        if (hadSelection || hasSelection())
            Q_EMIT selectionChanged();
        if (hadSelection != hasSelection())
            Q_EMIT copyAvailable(hasSelection());
        if (now.sel.position != before.sel.position) {
            m_pageCaretY.reset();
            Q_EMIT cursorPositionChanged();
        }
    } else if (changed && hadSelection) {
        Q_EMIT selectionChanged();
    }
    afterChange([&] {
        if ((changed || now.sel != before.sel) && !m_pointer.followingPointer)
            ensureCaretVisible();
        updateAfter(before, changed, lineEdit, top);
    });
}

// Repaints what a change touched: the rows of a line edited within itself while its rows and
// the view stayed, the rows of the old and new caret for a move without a selection, else all.
void TextEdit::updateAfter(const Observed& before, bool changed,
                           const std::optional<LineEdit>& lineEdit, qint64 top)
{
    const bool selection = !before.sel.isEmpty() || hasSelection();
    if (selection || top != m_top) {
        viewport()->update();
    } else if (changed && lineEdit &&
               m_view.heightMap().rowsOfLine(lineEdit->line) == lineEdit->rows) {
        const qint64 y = rowY(m_view.heightMap().rowOfLine(lineEdit->line)) - top;
        viewport()->update(
            QRect(0, int(qBound(qint64(-m_view.rowPitch()), y, qint64(viewport()->height()))),
                  viewport()->width(),
                  int(qMin<qint64>(lineEdit->rows * m_view.rowPitch(), INT_MAX / 2))));
    } else if (!changed) {
        for (const qint64 position : {before.sel.position, m_sel.position})
            viewport()->update(
                QRect(0, cursorRect(position).y(), viewport()->width(), m_view.rowPitch()));
    } else {
        viewport()->update();
    }
}

// The selection becomes `text` and the caret goes after it. Removing a selection, and inserting
// text with a line break or as a paste (`asBlock`), is one undo step that typing can follow
// into, as QTextCursor edits the document.
void TextEdit::replaceSelection(QStringView text, bool asBlock)
{
    const qint64 from = m_sel.start();
    const qint64 to = m_sel.end();
    const qint64 lines = m_store.lineCount();
    textWillChange(std::pair(from, to - from));
    bool removed = false;
    try {
        const TextStore::EditBlock block(m_store, from != to || asBlock || text.contains(u'\n'));
        if (from != to)
            m_store.remove(from, to - from, m_sel);
        removed = from != to;
        if (!text.isEmpty())
            m_store.insert(from, text, m_sel);
    } catch (...) {
        m_offeredRanges.clear(); // part of the edit may have been made
        // The removal stays when the insertion fails: those watching the edits learn of it.
        if (removed)
            Q_EMIT contentsChange(from, to - from, 0);
        resetView();
        throw;
    }
    textReplaced(from, to - from, text.size(), lines);
    m_sel = {from + text.size(), from + text.size()};
    m_desiredX = -1;
}

// The units between `from` and `to`, in either order, become `text` as replaceSelection makes
// the edit, with that range as the selection its undo brings back; the selection then moves
// with the text around it, as a text cursor's would. Gives the change, to map other positions.
TextChange TextEdit::replaceRange(qint64 from, qint64 to, QStringView text)
{
    const TextSelection kept = m_sel;
    m_sel = {from, to};
    const TextChange change{m_sel.start(), m_sel.end() - m_sel.start(), text.size(), {}};
    replaceSelection(text);
    m_sel = {change.mapped(kept.anchor), change.mapped(kept.position)};
    return change;
}

void TextEdit::replaceText(qint64 from, qint64 to, const QString& text)
{
    const auto valid = [this](qint64 at) { return qBound(qint64(0), at, m_store.length()); };
    const qint64 start = qMin(valid(from), valid(to));
    const qint64 end = qMax(valid(from), valid(to));
    const QString units = toStoreForm(text);
    if (start == end && units.isEmpty())
        return;
    const Observed before = observe();
    replaceRange(start, end, units);
    report(before, true);
}

// Backspace and Delete: runs of them merge into one undo step.
bool TextEdit::removeRange(qint64 from, qint64 to)
{
    if (from == to)
        return false;
    textWillChange(std::pair(from, to - from));
    const qint64 lines = m_store.lineCount();
    m_store.remove(from, to - from, m_sel);
    textReplaced(from, to - from, 0, lines);
    m_sel = {from, from};
    m_desiredX = -1;
    return true;
}

// Brings the line pieces, the layouts and the height map up to an edit that replaced `removed`
// units at `from` with `inserted` ones, when the text had `oldLineCount` lines.
void TextEdit::textReplaced(qint64 from, qint64 removed, qint64 inserted, qint64 oldLineCount)
{
    notifyTextChange(from, removed, inserted);
    m_offeredRanges.edited(from, removed, inserted);
    Q_EMIT contentsChange(from, removed, inserted);
    const qint64 line = m_store.lineOfOffset(from);
    const std::optional<qint64> rows = m_view.linesReplaced(from, removed, inserted, oldLineCount);
    m_lineEdit = rows ? std::optional(LineEdit{line, *rows}) : std::nullopt;
}

void TextEdit::resetView()
{
    m_view.setHeights(m_view.heightsOf(m_store));
    showFromTop();
}

void TextEdit::showFromTop()
{
    m_lineEdit.reset();
    m_view.clear();
    updateMetrics();
    m_scale = {};
    placeTop(0);
    layOutView();
    viewport()->update();
}
