#include "editor/linebreaks.h"

#include <bit>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::vector<qint64> findLineBreaks(const char16_t* units, qint64 length)
{
    std::vector<qint64> breaks;
    // Lines of notes are rarely shorter than this; a guess only, the vector grows as needed.
    breaks.reserve(std::size_t(length / 64));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Megabytes of offsets for a big text: whole huge pages take a fault each instead of
    // hundreds. A hint only.
    constexpr quintptr HugePage = quintptr(2) << 20;
    const quintptr first = (quintptr(breaks.data()) + HugePage - 1) & ~(HugePage - 1);
    const quintptr last = quintptr(breaks.data() + breaks.capacity()) & ~(HugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    qint64 i = 0;
#if defined(__SSE2__)
    // Two compares packed to one byte a unit: a 16-bit mask for sixteen units, almost always 0.
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    for (; i + 16 <= length; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(low, lineFeed), _mm_cmpeq_epi16(high, lineFeed))));
        while (mask) {
            breaks.push_back(i + std::countr_zero(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < length; ++i) {
        if (units[i] == u'\n')
            breaks.push_back(i);
    }
    return breaks;
}
