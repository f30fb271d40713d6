#pragma once

#if defined(__SSE2__)
#include <QtGlobal>
#include <emmintrin.h>

// Unaligned 16-byte loads and stores, shared by the SSE2 and SSE4.1 loops of the note codec.

namespace codec
{

constexpr qsizetype kSimdBytes = 16;

inline __m128i load16(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline void store16(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

} // namespace codec
#endif
