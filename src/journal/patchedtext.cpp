/*
 * Keeps an edited text as an ordered list of segments, each a range of the base or a literal.
 * replace() cuts the list at both ends of the edited range with splitAt(), swaps the segments
 * between for the new literal, and lets mergeAround() rejoin neighbours so that typing does not
 * pile up segments. m_length and m_storedBytes are adjusted at each step instead of being summed
 * again, so a change to the list must change them too.
 */
#include "journal/patchedtext.h"

#include <iterator>
#include <limits>

namespace
{
// A segment's kind and two 64-bit figures, as the journal writes it.
constexpr qint64 kSegmentOverhead = 17;
} // namespace

PatchedText::PatchedText(qint64 baseLength) : m_baseLength(baseLength), m_length(baseLength)
{
    if (baseLength > 0)
        m_segments.push_back({0, baseLength, {}});
    m_storedBytes = baseLength > 0 ? kSegmentOverhead : 0;
}

qint64 PatchedText::bytesOf(const Segment& segment)
{
    return kSegmentOverhead + (segment.isBase() ? 0 : 2 * segment.length);
}

// An `at` on a boundary splits nothing, and one at the end of the text gives the segment count, a
// valid place to insert.
std::size_t PatchedText::splitAt(qint64 at)
{
    qint64 start = 0;
    std::size_t index = 0;
    for (; index < m_segments.size(); ++index) {
        const qint64 length = m_segments[index].length;
        if (at < start + length)
            break;
        start += length;
    }
    if (index == m_segments.size() || at == start)
        return index;
    Segment& whole = m_segments[index];
    const qint64 head = at - start;
    Segment tail;
    tail.length = whole.length - head;
    if (whole.isBase()) {
        tail.baseStart = whole.baseStart + head;
    } else {
        tail.literal = whole.literal.sliced(head);
        whole.literal.truncate(head);
    }
    whole.length = head;
    // The units are only shared out between two segments, so the cost grows by one overhead;
    // mergeAround() takes the same amount off again.
    m_storedBytes += kSegmentOverhead;
    m_segments.insert(m_segments.begin() + std::ptrdiff_t(index) + 1, std::move(tail));
    return index + 1;
}

// Joins the segments on either side of the gap before `index` where they continue each other.
void PatchedText::mergeAround(std::size_t index)
{
    if (index == 0 || index >= m_segments.size())
        return;
    Segment& left = m_segments[index - 1];
    const Segment& right = m_segments[index];
    if (left.isBase() != right.isBase())
        return;
    if (left.isBase()) {
        if (left.baseStart + left.length != right.baseStart)
            return;
    } else {
        left.literal += right.literal;
    }
    left.length += right.length;
    m_storedBytes -= kSegmentOverhead;
    m_segments.erase(m_segments.begin() + std::ptrdiff_t(index));
}

bool PatchedText::replace(qint64 from, qint64 removed, QStringView text)
{
    // Compared by subtraction, so that a huge `removed` cannot overflow. `from` may equal the
    // length, which appends.
    if (from < 0 || removed < 0 || from > m_length || removed > m_length - from)
        return false;
    const std::size_t first = splitAt(from);
    // This cut lies at or after `from`, so `first` stays valid. In a base of 100, replacing 5
    // units at 10 by "abc" gives first 1 and last 2, and leaves base 0-10, "abc" and base 15-100:
    // 98 units, 57 stored bytes.
    const std::size_t last = splitAt(from + removed);
    for (auto it = m_segments.begin() + std::ptrdiff_t(first);
         it != m_segments.begin() + std::ptrdiff_t(last); ++it)
        m_storedBytes -= bytesOf(*it);
    m_segments.erase(m_segments.begin() + std::ptrdiff_t(first),
                     m_segments.begin() + std::ptrdiff_t(last));
    m_length -= removed;
    if (!text.isEmpty()) {
        Segment inserted{-1, text.size(), text.toString()};
        m_storedBytes += bytesOf(inserted);
        m_segments.insert(m_segments.begin() + std::ptrdiff_t(first), std::move(inserted));
        m_length += text.size();
        // The later gap goes first, since joining at `first` would shift the indexes after it.
        mergeAround(first + 1);
    }
    // After a plain removal this can bring back one base run: deleting a literal put in at 10
    // joins 0-10 and 10-100 again.
    mergeAround(first);
    return true;
}

bool PatchedText::assign(std::vector<Segment> segments)
{
    qint64 length = 0;
    qint64 bytes = 0;
    for (const Segment& segment : segments) {
        if (segment.length <= 0 || segment.length > std::numeric_limits<qint64>::max() - length)
            return false;
        // Checks everything before any member is set. With a base of 100, a run of 30 may start at
        // 70 at the latest; a literal must be as long as its length says.
        if (segment.isBase() ? segment.baseStart > m_baseLength - segment.length
                             : segment.literal.size() != segment.length)
            return false;
        length += segment.length;
        bytes += bytesOf(segment);
    }
    m_segments = std::move(segments);
    m_length = length;
    m_storedBytes = bytes;
    return true;
}
