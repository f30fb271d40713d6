/*
 * Scans UTF-16 text for U+000A and brings other line endings to that form. Counting and collecting
 * share one scanner, which passes hits to a callback as bit masks, so both see the same breaks.
 * findLineBreaks runs it twice, first to size the vector and then to fill it.
 */
#include "textmodel/linebreaks.h"

#include "base/largebuffer.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// Calls `found(at, mask)` for the units from `at` on that hold line breaks, in order: bit k of
// `mask` stands for the unit at + k.
template <typename Found> void forEachBreakMask(const char16_t* units, qint64 length, Found found)
{
    qint64 i = 0;
#if defined(__SSE2__)
    // Two compares packed to one byte a unit: a 16-bit mask for sixteen units, almost always 0.
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    for (; i + 16 <= length; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        // A match is 0xFFFF, which packs with signed saturation to 0xFF, and the low eight units
        // come first, so bit k belongs to unit i + k.
        const unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(low, lineFeed), _mm_cmpeq_epi16(high, lineFeed))));
        if (mask)
            found(i, mask);
    }
#endif
    // Takes what the blocks left over: of 35 units, the last three.
    for (; i < length; ++i) {
        if (units[i] == u'\n')
            found(i, 1u);
    }
}

} // namespace

qint64 countLineBreaks(const char16_t* units, qint64 length)
{
    qint64 count = 0;
    forEachBreakMask(units, length,
                     [&count](qint64, unsigned mask) { count += std::popcount(mask); });
    return count;
}

std::vector<qint64> findLineBreaks(const char16_t* units, qint64 length)
{
    std::vector<qint64> breaks;
    breaks.reserve(std::size_t(countLineBreaks(units, length)));
    populatePages(breaks.data(), qsizetype(breaks.capacity() * sizeof(qint64)));
    appendLineBreaks(units, length, 0, breaks);
    return breaks;
}

void appendLineBreaks(const char16_t* units, qint64 length, qint64 base,
                      std::vector<qint64>& breaks)
{
    forEachBreakMask(units, length, [&breaks, base](qint64 at, unsigned mask) {
        // Clearing the lowest set bit each round keeps the offsets ascending: mask 0b10010 at 16
        // with base 0 appends 17, then 20.
        for (; mask; mask &= mask - 1)
            breaks.push_back(base + at + std::countr_zero(mask));
    });
}

QString toStoreForm(QStringView text)
{
    // The copy holds no U+0000, so this recurses once at most.
    if (text.contains(u'\0'))
        return toStoreForm(text.toString().remove(QChar(u'\0')));
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}
