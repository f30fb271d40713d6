/*
 * Answers line and text queries from a piece tree and passes edits on to it. Each edit that
 * changes something prepares the history, changes the tree, then records what the tree returned
 * together with the selection before the edit.
 */
#include "editor/textstore.h"

TextStore TextStore::fromBuffer(std::shared_ptr<const char16_t[]> units, qint64 length,
                                qint64 lineBreaks)
{
    TextStore store;
    store.m_tree = PieceTree(std::move(units), length, lineBreaks);
    return store;
}

qint64 TextStore::lineStart(qint64 line) const
{
    Q_ASSERT(line >= 0 && line < lineCount());
    return line == 0 ? 0 : m_tree.breakOffset(line - 1) + 1;
}

qint64 TextStore::lineOfOffset(qint64 offset) const
{
    return m_tree.breaksBefore(offset);
}

QString TextStore::text(qint64 from, qint64 length) const
{
    QString result(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    // `out` is captured by reference so that each span is written where the previous one ended.
    forEachSpan(from, length, [&out](QStringView span) {
        out = std::copy(span.utf16(), span.utf16() + span.size(), out);
    });
    return result;
}

std::vector<qint64> TextStore::lineLengths() const
{
    std::vector<qint64> lengths;
    lengths.reserve(std::size_t(lineCount()));
    m_tree.appendBreakOffsets(lengths);
    qint64 start = 0;
    for (qint64& entry : lengths) { // a break's offset becomes its line's length
        const qint64 end = entry;
        entry = end - start;
        start = end + 1;
    }
    // The last line has no break to end it: for "ab\ncd" the offsets {2} become {2}, and 5 - 3
    // adds 2.
    lengths.push_back(length() - start);
    return lengths;
}

void TextStore::insert(qint64 at, QStringView text, std::optional<TextSelection> before)
{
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
    // The cut happens while the arguments are evaluated; without a given selection, the removed
    // range stands in for it.
    m_history.recordRemove(from, m_tree.cut(from, length),
                           before.value_or(TextSelection{from, from + length}));
}
