#include "codec/textcodec_sse41_p.h"

#if defined(QUILLMAR_CODEC_SSE41_BUILT)
#include "codec/codecsimd_p.h"
#include "codec/codecsteps_p.h"

#include <algorithm>
#include <bit>
#include <immintrin.h>

// These loops handle line breaks, 2-, 3- and 4-byte characters inside the vector loop (the
// SSE2 paths of textcodec.cpp leave it at each of them, i.e. on every line) and leave only rare
// items (invalid bytes, lone surrogates, U+0000) to the character steps.
#define SSE41 __attribute__((target("sse4.1,popcnt")))

namespace codec::sse41
{
namespace
{

// pshufb controls that keep the 16-bit units of a vector whose bit in the index is clear,
// packed to the front: drops the LF of a CR LF and the second byte of a UTF-8 sequence.
struct ShuffleTable {
    alignas(16) uchar control[256][16];
};

constexpr ShuffleTable makeCompressTable()
{
    ShuffleTable table{};
    for (int drop = 0; drop < 256; ++drop) {
        int j = 0;
        for (int i = 0; i < 8; ++i) {
            if (!(drop >> i & 1)) {
                table.control[drop][j++] = uchar(2 * i);
                table.control[drop][j++] = uchar(2 * i + 1);
            }
        }
        while (j < 16)
            table.control[drop][j++] = 0x80;
    }
    return table;
}
constexpr ShuffleTable kCompressTable = makeCompressTable();

// pshufb controls that write the low byte of each 16-bit unit, and its high byte too where
// the unit's bit in the index is set: 8 units of 1 or 2 UTF-8 bytes each.
constexpr ShuffleTable makeExpandTable()
{
    ShuffleTable table{};
    for (int two = 0; two < 256; ++two) {
        int j = 0;
        for (int i = 0; i < 8; ++i) {
            table.control[two][j++] = uchar(2 * i);
            if (two >> i & 1)
                table.control[two][j++] = uchar(2 * i + 1);
        }
        while (j < 16)
            table.control[two][j++] = 0x80;
    }
    return table;
}
constexpr ShuffleTable kExpandTable = makeExpandTable();

// pshufb controls that write the low 8 bytes, each followed by byte 8 (an LF) where its bit
// in the index is set: a CR in place of a line break becomes CR LF.
constexpr ShuffleTable makeLineBreakTable()
{
    ShuffleTable table{};
    for (int breaks = 0; breaks < 256; ++breaks) {
        int j = 0;
        for (int i = 0; i < 8; ++i) {
            table.control[breaks][j++] = uchar(i);
            if (breaks >> i & 1)
                table.control[breaks][j++] = 8;
        }
        while (j < 16)
            table.control[breaks][j++] = 0x80;
    }
    return table;
}
constexpr ShuffleTable kLineBreakTable = makeLineBreakTable();

// pshufb controls that write the first 1, 2 or 3 bytes of each 32-bit lane. Index: bit i set
// for 2 or more bytes in lane i, bit 4 + i for 3 bytes.
struct PackTable {
    alignas(16) uchar control[256][16];
    uchar length[256];
};

constexpr PackTable makePackTable()
{
    PackTable table{};
    for (int index = 0; index < 256; ++index) {
        int j = 0;
        for (int i = 0; i < 4; ++i) {
            const int bytes = 1 + (index >> i & 1) + (index >> (4 + i) & 1);
            for (int k = 0; k < bytes; ++k)
                table.control[index][j++] = uchar(4 * i + k);
        }
        table.length[index] = uchar(j);
        while (j < 16)
            table.control[index][j++] = 0x80;
    }
    return table;
}
constexpr PackTable kPackTable = makePackTable();

SSE41 __m128i loadControl(const uchar (&control)[16])
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(control));
}

// Writes the 16 units of lo:hi without those whose bit in `drop` is set.
SSE41 void storeCompressed(char16_t*& out, __m128i lo, __m128i hi, uint drop)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(lo, loadControl(kCompressTable.control[drop & 0xFF])));
    out += 8 - std::popcount(drop & 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(hi, loadControl(kCompressTable.control[drop >> 8])));
    out += 8 - std::popcount(drop >> 8);
}

// Bit i set where 16-bit lane i of the mask is set.
SSE41 uint laneMask16(__m128i mask)
{
    return uint(_mm_movemask_epi8(_mm_packs_epi16(mask, _mm_setzero_si128())));
}

// Decodes a run of up to five 3-byte characters at `in`; returns how many. Characters that
// are invalid, overlong or surrogates end the run and are left to the scalar step.
SSE41 int decodeThreeByteRun(const uchar* in, char16_t* out)
{
    const __m128i v = load16(in);
    // Lead bytes 1110xxxx at 0, 3, 6, 9, 12; continuation bytes 10xxxxxx between them.
    const __m128i shape =
        _mm_setr_epi8(-16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64, 0);
    const __m128i expected = _mm_setr_epi8(-32, -128, -128, -32, -128, -128, -32, -128, -128, -32,
                                           -128, -128, -32, -128, -128, 0);
    const uint matching =
        uint(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, shape), expected)));
    int count = std::min(std::countr_one(matching), 15) / 3;
    if (count == 0)
        return 0;
    // Unit j: lead << 12 | (b1 & 3F) << 6 | (b2 & 3F), with b1 b2 in one lane, lead in another.
    const __m128i tails = _mm_shuffle_epi8(
        v, _mm_setr_epi8(2, 1, 5, 4, 8, 7, 11, 10, 14, 13, -1, -1, -1, -1, -1, -1));
    const __m128i leads = _mm_shuffle_epi8(
        v, _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1, -1));
    const __m128i units =
        _mm_or_si128(_mm_slli_epi16(leads, 12),
                     _mm_or_si128(_mm_srli_epi16(_mm_and_si128(tails, _mm_set1_epi16(0x3F00)), 2),
                                  _mm_and_si128(tails, _mm_set1_epi16(0x3F))));
    const __m128i overlong = _mm_cmpeq_epi16(_mm_min_epu16(units, _mm_set1_epi16(0x7FF)), units);
    const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xF800))),
                                              _mm_set1_epi16(short(0xD800)));
    const uint bad = laneMask16(_mm_or_si128(overlong, surrogate));
    count = std::min(count, std::countr_zero(bad | 0x100u));
    store16(out, units);
    return count;
}

// Lanes of the leads of valid 4-byte sequences that lie wholly in the block; `cont` marks
// the continuation bytes.
SSE41 __m128i fourByteLeads(__m128i v, __m128i cont)
{
    const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(0xEF))),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(char(0xF5))));
    const __m128i tails = _mm_and_si128(
        _mm_srli_si128(cont, 1), _mm_and_si128(_mm_srli_si128(cont, 2), _mm_srli_si128(cont, 3)));
    // F0 needs a second byte of 90 or more (no overlong form), F4 one below 90 (up to U+10FFFF).
    const __m128i lowSecond = _mm_srli_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(char(0x90))), 1);
    const __m128i outOfRange =
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xF0))), lowSecond),
                     _mm_andnot_si128(lowSecond, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xF4)))));
    return _mm_andnot_si128(outOfRange, _mm_and_si128(lead, tails));
}

// Puts the surrogates of the 4-byte sequences into 8 lanes: the high one in the lane of the
// lead, the low one in that of the third byte. `two` holds each lane's byte and the next one
// as combined for a 2-byte sequence, `third` the byte two lanes on.
SSE41 __m128i withSurrogates(__m128i units, __m128i two, __m128i third, __m128i leads, __m128i lows)
{
    // (lead & 7) << 8 | (second & 3F) << 2 | (third & 30) >> 4, less 0x10000 >> 10.
    const __m128i high =
        _mm_add_epi16(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(two, 2), _mm_set1_epi16(0x7FC)),
                                   _mm_and_si128(_mm_srli_epi16(third, 4), _mm_set1_epi16(0x3))),
                      _mm_set1_epi16(short(0xD800 - 0x40)));
    // Third byte's low 4 bits and the fourth's 6: the 2-byte form with bit 10 forced, which
    // U+DC00 sets too.
    const __m128i low = _mm_or_si128(two, _mm_set1_epi16(short(0xDC00)));
    return _mm_blendv_epi8(_mm_blendv_epi8(units, high, leads), low, lows);
}

// Blocks that the UTF-8 load keeps taking in one step with 4-byte sequences after it last
// met one.
constexpr int kFourByteStretch = 64;

// Pure ASCII blocks in a row after which the UTF-8 load takes two blocks a step while they
// stay pure ASCII: long enough that text with a few accents in every line never enters it.
constexpr int kAsciiStretch = 16;

// Writes the 32 bytes at `in`, when all are ASCII other than NUL, as their units with each CR
// as LF and the LF of each CR LF dropped; false, writing nothing, otherwise.
SSE41 bool decodeAsciiBlocks(const uchar* in, char16_t*& out, uint& lfAfterCr)
{
    const __m128i v = load16(in), w = load16(in + kSimdBytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i nuls = _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(w, zero));
    if (!_mm_testz_si128(_mm_or_si128(_mm_or_si128(v, w), nuls), _mm_set1_epi8(char(0x80))))
        return false;
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i crV = _mm_cmpeq_epi8(v, cr), crW = _mm_cmpeq_epi8(w, cr);
    const __m128i lfV = _mm_cmpeq_epi8(v, lf), lfW = _mm_cmpeq_epi8(w, lf);
    const uint crs = uint(_mm_movemask_epi8(crV)) | uint(_mm_movemask_epi8(crW)) << 16;
    const uint lfs = uint(_mm_movemask_epi8(lfV)) | uint(_mm_movemask_epi8(lfW)) << 16;
    const uint drop = lfs & (crs << 1 | lfAfterCr);
    lfAfterCr = crs >> 31;
    // Each CR made LF before widening.
    const auto widen = [&](__m128i bytes, __m128i crs, char16_t*& to, uint dropped) SSE41 {
        const __m128i lines = _mm_blendv_epi8(bytes, lf, crs);
        storeCompressed(to, _mm_unpacklo_epi8(lines, zero), _mm_unpackhi_epi8(lines, zero),
                        dropped);
    };
    widen(v, crV, out, drop & 0xFFFF);
    widen(w, crW, out, drop >> 16);
    return true;
}

template <bool BigEndian>
SSE41 qsizetype decodeUtf16Of(const uchar* in, const uchar* end, char16_t* const outStart)
{
    char16_t* out = outStart;
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    uint lfAfterCr = 0; // 1 when the last block ended with a CR: an LF first in this one is its
    while (end - in >= 2 * kSimdBytes) {
        __builtin_prefetch(in + 2048); // well ahead: more misses in flight than the loop reaches
        __m128i a = load16(in), b = load16(in + kSimdBytes);
        if constexpr (BigEndian) {
            a = _mm_shuffle_epi8(a, swap);
            b = _mm_shuffle_epi8(b, swap);
        }
        const __m128i zero = _mm_setzero_si128();
        const __m128i nuls = _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        if (!_mm_testz_si128(nuls, nuls))
            return -1; // a NUL anywhere fails the whole load
        // Line breaks without a branch: a CR becomes LF and the LF of a CR LF is dropped, so
        // every block advances by the same step.
        const __m128i crA = _mm_cmpeq_epi16(a, _mm_set1_epi16('\r'));
        const __m128i crB = _mm_cmpeq_epi16(b, _mm_set1_epi16('\r'));
        const __m128i lfA = _mm_cmpeq_epi16(a, _mm_set1_epi16('\n'));
        const __m128i lfB = _mm_cmpeq_epi16(b, _mm_set1_epi16('\n'));
        const uint crs = uint(_mm_movemask_epi8(_mm_packs_epi16(crA, crB)));
        const uint lfs = uint(_mm_movemask_epi8(_mm_packs_epi16(lfA, lfB)));
        const uint drop = lfs & (crs << 1 | lfAfterCr);
        lfAfterCr = crs >> 15;
        const __m128i lineBreak = _mm_set1_epi16(kLineBreak);
        storeCompressed(out, _mm_blendv_epi8(a, lineBreak, crA), _mm_blendv_epi8(b, lineBreak, crB),
                        drop);
        in += 2 * kSimdBytes;
    }
    if (lfAfterCr && in < end && loadUnit<BigEndian>(in) == '\n')
        in += 2;
    return decodeUtf16Rest<BigEndian>(in, end, out) ? out - outStart : -1;
}

// Encodes 4 BMP units, none a surrogate, held in the low half of `units`: LF as CR LF.
SSE41 void encodeFourUnits(__m128i units, uchar*& out)
{
    const __m128i c = _mm_cvtepu16_epi32(units);
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i mark = _mm_set1_epi32(0x80);
    const __m128i last = _mm_or_si128(_mm_and_si128(c, low6), mark);
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 6), low6), mark);
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0xC0)),
                                     _mm_slli_epi32(last, 8));
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 12), _mm_set1_epi32(0xE0)),
                     _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
    const __m128i lineBreak = _mm_cmpeq_epi32(c, _mm_set1_epi32(kLineBreak));
    const __m128i atLeast2 = _mm_or_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F)), lineBreak);
    const __m128i exactly3 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
    __m128i bytes = _mm_blendv_epi8(c, two, atLeast2);
    bytes = _mm_blendv_epi8(bytes, three, exactly3);
    bytes = _mm_blendv_epi8(bytes, _mm_set1_epi32(0x0A0D), lineBreak); // CR LF
    const int index = _mm_movemask_ps(_mm_castsi128_ps(atLeast2)) |
                      _mm_movemask_ps(_mm_castsi128_ps(exactly3)) << 4;
    store16(out, _mm_shuffle_epi8(bytes, loadControl(kPackTable.control[index])));
    out += kPackTable.length[index];
}

// Encodes the first `count` of 8 units, which take 1 or 2 bytes each (below U+0800, LF as
// CR LF, or with Pairs a unit of a surrogate pair, whose 4 bytes are split 2 and 2; `prev`
// holds each lane's previous unit): each unit's bytes in its lane, then packed.
template <bool Pairs = false>
SSE41 void encodeShortUnits(__m128i units, int count, uchar*& out, __m128i prev = __m128i{})
{
    const __m128i lineBreak = _mm_cmpeq_epi16(units, _mm_set1_epi16(kLineBreak));
    const __m128i ascii = _mm_andnot_si128( // one byte: ASCII other than LF
        lineBreak,
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128()));
    const __m128i two = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0)),
        _mm_slli_epi16(
            _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8));
    __m128i bytes = _mm_blendv_epi8(two, units, ascii);
    bytes = _mm_blendv_epi8(bytes, _mm_set1_epi16(0x0A0D), lineBreak); // CR LF
    if constexpr (Pairs) {
        // With h = high & 3FF plus 0x40 (the plane): F0 | h >> 8, 80 | (h >> 2 & 3F) from the
        // high unit; 80 | (h & 3) << 4 | (low >> 6 & F), 80 | (low & 3F) from the low one.
        const __m128i plane =
            _mm_add_epi16(_mm_and_si128(units, _mm_set1_epi16(0x3FF)), _mm_set1_epi16(0x40));
        const __m128i high =
            _mm_or_si128(_mm_or_si128(_mm_srli_epi16(plane, 8), _mm_set1_epi16(short(0x80F0))),
                         _mm_slli_epi16(_mm_and_si128(plane, _mm_set1_epi16(0xFC)), 6));
        const __m128i low = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(prev, _mm_set1_epi16(0x03)), 4),
                         _mm_and_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0x0F))),
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(units, _mm_set1_epi16(0x3F)), 8),
                         _mm_set1_epi16(short(0x8080))));
        const __m128i surrogate = _mm_and_si128(units, _mm_set1_epi16(short(0xFC00)));
        bytes =
            _mm_blendv_epi8(bytes, high, _mm_cmpeq_epi16(surrogate, _mm_set1_epi16(short(0xD800))));
        bytes =
            _mm_blendv_epi8(bytes, low, _mm_cmpeq_epi16(surrogate, _mm_set1_epi16(short(0xDC00))));
    }
    const uint twoBytes = ~laneMask16(ascii) & 0xFF;
    store16(out, _mm_shuffle_epi8(bytes, loadControl(kExpandTable.control[twoBytes])));
    out += count + std::popcount(twoBytes & ((1u << count) - 1));
}

// Lanes of units that take 1 or 2 bytes (below U+0800, LF included).
SSE41 __m128i shortUnits(__m128i units)
{
    return _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xF800))),
                           _mm_setzero_si128());
}

// Bit i set where unit i of a:b takes 1 or 2 bytes.
SSE41 uint shortLanes(__m128i a, __m128i b)
{
    return uint(_mm_movemask_epi8(_mm_packs_epi16(shortUnits(a), shortUnits(b))));
}

// Bit i set where unit i of a:b is a high surrogate followed by a low one.
SSE41 uint pairHighLanes(__m128i a, __m128i b)
{
    const auto lanes = [&](char16_t kind) SSE41 {
        const __m128i bits = _mm_set1_epi16(short(0xFC00)), x = _mm_set1_epi16(short(kind));
        return uint(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, bits), x),
                                                      _mm_cmpeq_epi16(_mm_and_si128(b, bits), x))));
    };
    return lanes(0xD800) & lanes(0xDC00) >> 1;
}

// Blocks that the save keeps taking in one step with surrogate pairs, or with 2-byte
// characters, after it last met one.
constexpr int kPairStretch = 64;
constexpr int kShortStretch = 64;

} // namespace

bool available()
{
    static const bool has = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt");
    return has;
}

SSE41 qsizetype decodeUtf8(const uchar* in, const uchar* end, char16_t* const outStart)
{
    char16_t* out = outStart;
    const __m128i zero = _mm_setzero_si128();
    uint lfAfterCr = 0;  // 1 when the last block ended with a CR: an LF first in this one is its
    int fourBlocks = 0;  // blocks left in the one step with 4-byte sequences
    int asciiBlocks = 0; // pure ASCII blocks in a row
    while (end - in > kSimdBytes) {    // one byte more, for the byte after each one
        __builtin_prefetch(in + 2048); // well ahead: more misses in flight than the loop reaches
        __builtin_prefetch(out + 1024, 1); // the output's lines too, owned before the stores
        if (asciiBlocks >= kAsciiStretch && end - in > 2 * kSimdBytes) {
            if (decodeAsciiBlocks(in, out, lfAfterCr)) {
                in += 2 * kSimdBytes;
                continue;
            }
            asciiBlocks = 0;
        }
        const __m128i v = load16(in);
        const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
        const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
        const uint nonAscii = uint(_mm_movemask_epi8(v));
        const uint crs = uint(_mm_movemask_epi8(cr)), lfs = uint(_mm_movemask_epi8(lf));
        const uint nuls = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        asciiBlocks = (nonAscii | nuls) == 0 ? asciiBlocks + 1 : 0;
        // The longest start of the block made of ASCII, line breaks and 2-byte sequences,
        // written without branches on its content, so that mixed text runs as fast as plain.
        const __m128i lead2v = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(0xC1))),
                                             _mm_cmplt_epi8(v, _mm_set1_epi8(char(0xE0))));
        const uint lead2 = uint(_mm_movemask_epi8(lead2v));
        const __m128i contv = _mm_cmplt_epi8(v, _mm_set1_epi8(char(0xC0)));
        const uint cont = uint(_mm_movemask_epi8(contv));
        const uint pairs = (lead2 & cont >> 1) | (cont & lead2 << 1);
        const int plain = std::countr_zero((nonAscii & ~pairs) | nuls | 0x10000u);
        // With Fours, the valid 4-byte sequences whose leads `lead4v` marks too.
        const auto writeStart = [&]<bool Fours>(int length, __m128i lead4v, uint lead4) SSE41 {
            const __m128i next = load16(in + 1);
            const __m128i low6 = _mm_set1_epi16(0x3F), high5 = _mm_set1_epi16(0x1F);
            const auto combine = [&](__m128i lead, __m128i tail) {
                return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, high5), 6),
                                    _mm_and_si128(tail, low6));
            };
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            const __m128i lineBreak = _mm_set1_epi16(kLineBreak);
            const __m128i twoLo = combine(lo, _mm_unpacklo_epi8(next, zero));
            const __m128i twoHi = combine(hi, _mm_unpackhi_epi8(next, zero));
            __m128i unitsLo = _mm_blendv_epi8(lo, twoLo, _mm_unpacklo_epi8(lead2v, lead2v));
            __m128i unitsHi = _mm_blendv_epi8(hi, twoHi, _mm_unpackhi_epi8(lead2v, lead2v));
            unitsLo = _mm_blendv_epi8(unitsLo, lineBreak, _mm_unpacklo_epi8(cr, cr));
            unitsHi = _mm_blendv_epi8(unitsHi, lineBreak, _mm_unpackhi_epi8(cr, cr));
            if constexpr (Fours) {
                const __m128i third = _mm_srli_si128(v, 2);
                const __m128i lows = _mm_slli_si128(lead4v, 2);
                unitsLo = withSurrogates(unitsLo, twoLo, _mm_unpacklo_epi8(third, zero),
                                         _mm_unpacklo_epi8(lead4v, lead4v),
                                         _mm_unpacklo_epi8(lows, lows));
                unitsHi = withSurrogates(unitsHi, twoHi, _mm_unpackhi_epi8(third, zero),
                                         _mm_unpackhi_epi8(lead4v, lead4v),
                                         _mm_unpackhi_epi8(lows, lows));
            }
            // Dropped: continuation bytes not holding a unit, the LF of a CR LF, and
            // everything after the start.
            const uint drop = ((cont & pairs) | lead4 << 1 | lead4 << 3 |
                               (lfs & (crs << 1 | lfAfterCr)) | ~0u << length) &
                              0xFFFF;
            storeCompressed(out, unitsLo, unitsHi, drop);
        };
        // Among 4-byte sequences (emoji), blocks with and without them alternate at random: one
        // step for both then saves the branch that would mispredict between them.
        if (fourBlocks > 0) {
            --fourBlocks;
            const __m128i lead4v = fourByteLeads(v, contv);
            const uint lead4 = uint(_mm_movemask_epi8(lead4v));
            const uint fours = lead4 | lead4 << 1 | lead4 << 2 | lead4 << 3;
            if (((nonAscii & ~pairs & ~fours) | nuls) == 0) {
                if (lead4 != 0)
                    fourBlocks = kFourByteStretch;
                writeStart.template operator()<true>(kSimdBytes, lead4v, lead4);
                lfAfterCr = crs >> 15;
                in += kSimdBytes;
                continue;
            }
        }
        // The whole block, the usual case, advances by a constant: the next load then need not
        // wait for this block's masks.
        if (plain == kSimdBytes) {
            writeStart.template operator()<false>(kSimdBytes, zero, 0);
            lfAfterCr = crs >> 15;
            in += kSimdBytes;
            continue;
        }
        if (plain > 0) {
            writeStart.template operator()<false>(plain, zero, 0);
            lfAfterCr = 0;
            in += plain;
            continue;
        }
        lfAfterCr = 0; // the first byte is not an LF
        if ((*in & 0xF0) == 0xE0) {
            const int count = decodeThreeByteRun(in, out);
            if (count == 5) { // constant step, as above
                in += 15;
                out += 5;
                continue;
            }
            if (count > 0) {
                in += 3 * count;
                out += count;
                continue;
            }
        }
        if (*in >= 0xF0)
            fourBlocks = kFourByteStretch;
        if (!decodeUtf8Char(in, end, out))
            return -1;
    }
    in += lfAfterCr && in < end && *in == '\n';
    return decodeUtf8Until(in, end, end, out) ? out - outStart : -1;
}

qsizetype decodeUtf16(const uchar* in, const uchar* end, char16_t* out, bool bigEndian)
{
    return bigEndian ? decodeUtf16Of<true>(in, end, out) : decodeUtf16Of<false>(in, end, out);
}

// At most 3 bytes per unit; each step stores 16 bytes for 8 units or fewer, which stays within
// the output while 16 units are left.
SSE41 qsizetype encodeUtf8(const char16_t* in, const char16_t* end, uchar* const outStart)
{
    uchar* out = outStart;
    int pairBlocks = 0;  // blocks left in the one step with surrogate pairs
    int shortBlocks = 0; // plain blocks left in the one step with 2-byte characters
    while (end - in >= kSimdBytes) {
        const __m128i a = load16(in);
        const __m128i b = load16(in + 8);
        __builtin_prefetch(in + 1024); // 2 KiB ahead: more misses in flight than the loop reaches
        __builtin_prefetch(out + 1024, 1); // the output's lines too, owned before the stores
        // Among surrogate pairs (emoji), blocks with and without them alternate at random:
        // one step for both then saves the branch that would mispredict between them.
        if (pairBlocks > 0) {
            --pairBlocks;
            const uint pairHighs = pairHighLanes(a, b);
            if ((shortLanes(a, b) | pairHighs | pairHighs << 1) == 0xFFFF) {
                if (pairHighs != 0)
                    pairBlocks = kPairStretch;
                encodeShortUnits<true>(a, 8, out, _mm_slli_si128(a, 2));
                encodeShortUnits<true>(b, 8, out, _mm_alignr_epi8(b, a, 14));
                in += kSimdBytes;
                continue;
            }
        }
        // Plain ASCII and line breaks: 1 byte a unit, CR LF for LF. Not among 2-byte
        // characters (accented text), where blocks with and without them alternate at random:
        // the next step takes both, saving the branch that would mispredict between them.
        if (shortBlocks == 0 &&
            _mm_testz_si128(_mm_or_si128(a, b), _mm_set1_epi16(short(0xFF80)))) {
            const __m128i cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16(kLineBreak);
            const __m128i lfA = _mm_cmpeq_epi16(a, lf), lfB = _mm_cmpeq_epi16(b, lf);
            const uint breaks = uint(_mm_movemask_epi8(_mm_packs_epi16(lfA, lfB)));
            const __m128i bytes = _mm_packus_epi16(_mm_blendv_epi8(a, cr, lfA), lf);
            const __m128i bytesB = _mm_packus_epi16(_mm_blendv_epi8(b, cr, lfB), lf);
            store16(out,
                    _mm_shuffle_epi8(bytes, loadControl(kLineBreakTable.control[breaks & 0xFF])));
            out += 8 + std::popcount(breaks & 0xFF);
            store16(out,
                    _mm_shuffle_epi8(bytesB, loadControl(kLineBreakTable.control[breaks >> 8])));
            out += 8 + std::popcount(breaks >> 8);
            in += kSimdBytes;
            continue;
        }
        // ASCII, line breaks and 2-byte characters, with a constant step too.
        const uint shortAB = shortLanes(a, b);
        if (shortAB == 0xFFFF) {
            // Units of 2 bytes have a bit in 780; those of 1 byte (and LF) have none.
            if (!_mm_testz_si128(_mm_or_si128(a, b), _mm_set1_epi16(0x780)))
                shortBlocks = kShortStretch;
            else
                --shortBlocks; // a plain block, which comes here only in the stretch
            encodeShortUnits(a, 8, out);
            encodeShortUnits(b, 8, out);
            in += kSimdBytes;
            continue;
        }
        const int shortRun = std::countr_one(shortAB);
        // Surrogate pairs wholly in the block take 2 bytes a unit, so join the short units.
        if (QChar::isHighSurrogate(in[shortRun])) {
            const uint pairHighs = pairHighLanes(a, b);
            pairBlocks = kPairStretch;
            const uint shortOrPaired = shortAB | pairHighs | pairHighs << 1;
            if (shortOrPaired == 0xFFFF) {
                encodeShortUnits<true>(a, 8, out, _mm_slli_si128(a, 2));
                encodeShortUnits<true>(b, 8, out, _mm_alignr_epi8(b, a, 14));
                in += kSimdBytes;
                continue;
            }
            // Up to the first long unit (3 bytes, or a lone surrogate), never half a pair.
            int count = std::min(std::countr_one(shortOrPaired), 8);
            count -= count == 8 && (pairHighs & 0x80);
            if (count > 0) {
                encodeShortUnits<true>(a, count, out, _mm_slli_si128(a, 2));
                in += count;
                continue;
            }
        }
        // The short units before the first long one (3 bytes, or a surrogate).
        if (const int count = std::min(shortRun, 8)) {
            encodeShortUnits(a, count, out);
            in += count;
            continue;
        }
        const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(a, _mm_set1_epi16(short(0xF800))),
                                                  _mm_set1_epi16(short(0xD800)));
        const uint surrogates = laneMask16(surrogate);
        if ((surrogates & 0xF) == 0) {
            encodeFourUnits(a, out);
            in += 4;
            if ((surrogates & 0xF0) == 0) {
                encodeFourUnits(_mm_srli_si128(a, 8), out);
                in += 4;
            }
            continue;
        }
        encodeUtf8Unit(in, end, out);
    }
    while (in < end)
        encodeUtf8Unit(in, end, out);
    return out - outStart;
}

} // namespace codec::sse41
#endif
