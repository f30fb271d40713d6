/*
 * Holds ranges by weak pointer, so that a range lives as long as its holder, and moves or
 * invalidates them in place as edits arrive.
 */
#include "editor/offeredranges.h"

#include <algorithm>

std::shared_ptr<const OfferedRanges::Range> OfferedRanges::add(qint64 from, qint64 length)
{
    std::erase_if(m_ranges, [](const std::weak_ptr<Range>& range) { return range.expired(); });
    auto range = std::make_shared<Range>(Range{from, length, true});
    m_ranges.push_back(range);
    return range;
}

void OfferedRanges::edited(qint64 at, qint64 removed, qint64 inserted)
{
    for (const std::weak_ptr<Range>& weak : m_ranges) {
        const std::shared_ptr<Range> range = weak.lock();
        if (!range || range->from + range->length <= at)
            continue;
        // With 3 units at 4 replaced by 5, a range from 10 moves to 12; an insertion right at its
        // start moves it too.
        if (range->from >= at + removed)
            range->from += inserted - removed;
        else
            range->valid = false;
    }
}

void OfferedRanges::clear()
{
    for (const std::weak_ptr<Range>& weak : m_ranges)
        if (const std::shared_ptr<Range> range = weak.lock())
            range->valid = false;
    m_ranges.clear();
}
