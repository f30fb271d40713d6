/*
 * Reads a PatchedText against a base that comes in pieces. The constructor notes where each piece
 * starts and checks each base run; forEach() then walks the segments, taking literals as they are
 * and finding base runs through forEachBaseSpan(). Text and pieces are held by reference, so they
 * must outlive this object.
 */
#include "journal/recordedtext.h"

#include <algorithm>

RecordedText::RecordedText(const PatchedText& text, std::span<const QStringView> base)
    : m_text(text), m_base(base)
{
    m_pieceStarts.reserve(base.size());
    for (const QStringView piece : base) {
        m_pieceStarts.push_back(m_baseLength);
        m_baseLength += piece.size();
    }
    for (const PatchedText::Segment& segment : text.segments()) {
        if (segment.isBase()) {
            m_fits = m_fits && inBase(segment);
            // A negative length counts as 0, here and in the gap told by forEach(), so that the
            // two agree.
            m_length += std::max<qint64>(segment.length, 0);
        } else {
            m_length += segment.literal.size();
        }
    }
}

bool RecordedText::inBase(const PatchedText::Segment& segment) const
{
    return segment.baseStart >= 0 && segment.length > 0 &&
           segment.baseStart <= m_baseLength - segment.length;
}

void RecordedText::forEachBaseSpan(qint64 start, qint64 length,
                                   const std::function<void(QStringView)>& span) const
{
    // Finds the last piece that starts at or before `start`. Pieces of 10, 0 and 5 units start at
    // 0, 10 and 10, so unit 12 is found in the third at offset 2. The run must have passed
    // inBase(), or the loop would go past the last piece.
    auto piece = std::size_t(std::upper_bound(m_pieceStarts.begin(), m_pieceStarts.end(), start) -
                             m_pieceStarts.begin() - 1);
    for (; length > 0; ++piece) {
        const QStringView units = m_base[piece];
        const qint64 offset = start - m_pieceStarts[piece];
        const qint64 taken = std::min<qint64>(units.size() - offset, length);
        if (taken > 0)
            span(units.sliced(qsizetype(offset), qsizetype(taken)));
        start += taken;
        length -= taken;
    }
}

void RecordedText::forEach(const std::function<void(QStringView)>& span,
                           const std::function<void(qint64)>& gap) const
{
    for (const PatchedText::Segment& segment : m_text.segments()) {
        if (!segment.isBase())
            span(QStringView(segment.literal));
        else if (inBase(segment))
            forEachBaseSpan(segment.baseStart, segment.length, span);
        else
            gap(std::max<qint64>(segment.length, 0));
    }
}

bool RecordedText::copyTo(char16_t* out) const
{
    if (!m_fits)
        return false;
    // `out` is captured by reference, so each span lands after the one before. The gap callback is
    // empty as no gap can come up once m_fits holds.
    forEach([&out](QStringView span) { out = std::copy_n(span.utf16(), span.size(), out); },
            [](qint64) {});
    return true;
}
