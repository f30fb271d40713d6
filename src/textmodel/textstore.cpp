/*
 * Answers line and offset queries from the piece tree and pairs each edit of the tree with an undo
 * record. Line positions come from the tree's break offsets, so no line table needs updating. An
 * edit makes room in the history first, then changes the tree, then records, which cannot throw.
 */
#include "textmodel/textstore.h"

TextStore TextStore::fromBuffer(std::shared_ptr<const char16_t[]> units, qint64 length)
{
    TextStore store;
    // Copies the pointer before the next line moves it into the tree, so both share the units.
    store.m_original = {units, {Run{0, length}}};
    store.m_tree = PieceTree(std::move(units), length);
    return store;
}

TextStore TextStore::fromBuffer(std::shared_ptr<const char16_t[]> units, std::span<const Run> runs,
                                std::vector<qint64> lineBreaks)
{
    TextStore store;
    store.m_original = {units, {runs.begin(), runs.end()}};
    store.m_tree = PieceTree(std::move(units), runs, std::move(lineBreaks));
    return store;
}

qint64 TextStore::Original::length() const
{
    qint64 total = 0;
    for (const Run& run : runs)
        total += run.length;
    return total;
}

qint64 TextStore::lineStart(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lineCount());
    return line == 0 ? 0 : m_tree.breakOffset(line - 1) + 1;
}

qint64 TextStore::lineEnd(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lineCount());
    return line + 1 < lineCount() ? m_tree.breakOffset(line) : length();
}

qint64 TextStore::lineOfOffset(qint64 offset) const
{
    return m_tree.breaksBefore(offset);
}

QString TextStore::text(qint64 from, qint64 length) const
{
    QString result(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    forEachSpan(from, length, [&out](QStringView span) {
        out = std::copy(span.utf16(), span.utf16() + span.size(), out);
    });
    return result;
}

void TextStore::forEachLineLength(const std::function<void(qint64)>& take) const
{
    qint64 start = 0;
    m_tree.forEachBreakRun([&](std::span<const qint64> offsets, qint64 shift) {
        for (const qint64 offset : offsets) {
            take(offset + shift - start);
            start = offset + shift + 1;
        }
    });
    // The last line has no break to close it; an empty text, or one ending in a break, gives 0
    // here.
    take(length() - start);
}

void TextStore::insert(qint64 at, QStringView text, std::optional<TextSelection> before)
{
    // An empty insert makes no undo step, and text.back() below needs at least one unit.
    if (text.isEmpty())
        return;
    m_history.prepare();
    const PieceTree::Placement placement = m_tree.insert(at, text);
    m_history.recordInsert(at, text.size(), placement, text.contains(u'\n'), text.back() == u'\n',
                           before.value_or(TextSelection{at, at}));
}

void TextStore::remove(qint64 from, qint64 length, std::optional<TextSelection> before)
{
    if (length == 0)
        return;
    m_history.prepare();
    // The cut pieces move into the history, so undo can paste them back without copying units.
    m_history.recordRemove(from, m_tree.cut(from, length),
                           before.value_or(TextSelection{from, from + length}));
}
