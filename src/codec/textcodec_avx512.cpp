#include "codec/textcodec_avx512_p.h"

#if defined(QUILLMAR_CODEC_AVX512_BUILT)
#include "codec/codecsteps_p.h"

#include <algorithm>
#include <bit>
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start from a deliberately undefined vector, which its own
// uninitialised-use warnings then report in every function that inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The UTF-8 load takes 64 bytes a step and the save 32 units, with the block's masks in general
// registers: every character form and line break is taken by the same branch-free step, so
// mixed text (CJK with ASCII punctuation, emoji among words) runs as fast as plain text.
// Blocks holding anything else (invalid bytes, lone surrogates, U+0000) go to the character
// steps.
#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

namespace codec::avx512
{
namespace
{

using Mask = quint64;

AVX512 __m512i load64(const void* p)
{
    return _mm512_loadu_si512(p);
}

AVX512 void store64(void* p, __m512i v)
{
    _mm512_storeu_si512(p, v);
}

AVX512 __m512i bytes(uchar b)
{
    return _mm512_set1_epi8(char(b));
}

AVX512 __m512i units(char16_t u)
{
    return _mm512_set1_epi16(short(u));
}

AVX512 Mask equal(__m512i v, uchar b)
{
    return _mm512_cmpeq_epi8_mask(v, bytes(b));
}

// Bytes from `low` to `low + count - 1`.
AVX512 Mask inRange(__m512i v, uchar low, uchar count)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, bytes(low)), bytes(count));
}

// The 32 bytes at `p` as 16-bit units.
AVX512 __m512i widen(const uchar* p)
{
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Lanes of 32 byte positions, each taken as the last byte of its character, that build a unit
// other than the byte itself.
struct Forms {
    __mmask32 twoEnds;   // end of a 2-byte sequence
    __mmask32 threeEnds; // end of a 3-byte one
    __mmask32 highs;     // third byte of a 4-byte one: its high surrogate
    __mmask32 lows;      // end of a 4-byte one: its low surrogate
    __mmask32 crs;       // CR: LF
};

// The unit that each of the 32 bytes at `at` ends, from it and the two bytes before it.
AVX512 __m512i unitsEndingAt(const uchar* at, const Forms& forms)
{
    const __m512i b0 = widen(at), b1 = widen(at - 1), b2 = widen(at - 2);
    const __m512i low6 = units(0x3F);
    const __m512i last = _mm512_and_si512(b0, low6);
    const __m512i two =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b1, units(0x1F)), 6), last);
    // b2 << 12 keeps the lead's low four bits only.
    const __m512i three =
        _mm512_or_si512(_mm512_slli_epi16(b2, 12),
                        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b1, low6), 6), last));
    __m512i result = _mm512_mask_mov_epi16(b0, forms.twoEnds, two);
    // Third byte's low 4 bits and the fourth's 6: the 2-byte form with bit 10 forced, which
    // U+DC00 sets too.
    result = _mm512_mask_mov_epi16(result, forms.lows, _mm512_or_si512(two, units(0xDC00)));
    result = _mm512_mask_mov_epi16(result, forms.threeEnds, three);
    // From lead, second and third byte: (lead & 7) << 8 | (second & 3F) << 2 | (third & 30) >> 4,
    // less 0x10000 >> 10, which `three >> 4` holds as the lead has no bit 3.
    result = _mm512_mask_mov_epi16(
        result, forms.highs,
        _mm512_add_epi16(_mm512_srli_epi16(three, 4), units(char16_t(0xD800 - 0x40))));
    return _mm512_mask_mov_epi16(result, forms.crs, units(kLineBreak));
}

// The masks of 64 positions.
struct WideForms {
    Mask twoEnds, threeEnds, highs, lows, crs;

    Forms half(int shift) const
    {
        return {__mmask32(twoEnds >> shift), __mmask32(threeEnds >> shift),
                __mmask32(highs >> shift), __mmask32(lows >> shift), __mmask32(crs >> shift)};
    }
};

AVX512 void storeCompressed(char16_t*& out, __mmask32 keep, __m512i v)
{
    store64(out, _mm512_maskz_compress_epi16(keep, v));
    out += std::popcount(keep);
}

// Bytes of each unit in its 16-bit lane, for units of 1 or 2 bytes: ASCII as itself, below
// U+0800 as two bytes, LF as CR LF and, with Pairs, each unit of a surrogate pair as two
// of the pair's four bytes (`prev` holds each lane's previous unit).
template <bool Pairs>
AVX512 __m512i shortForms(__m512i u, __m512i prev, __mmask32 nonAscii, __mmask32 lineBreaks,
                          __mmask32 pairHighs, __mmask32 pairLows)
{
    const __m512i two = _mm512_or_si512(
        _mm512_or_si512(_mm512_srli_epi16(u, 6), units(0xC0)),
        _mm512_slli_epi16(_mm512_or_si512(_mm512_and_si512(u, units(0x3F)), units(0x80)), 8));
    __m512i result = _mm512_mask_mov_epi16(u, nonAscii, two);
    result = _mm512_mask_mov_epi16(result, lineBreaks, units(0x0A0D)); // CR LF
    if constexpr (Pairs) {
        // With h = high & 3FF plus 0x40 (the plane): F0 | h >> 8, 80 | (h >> 2 & 3F) from the
        // high unit; 80 | (h & 3) << 4 | (low >> 6 & F), 80 | (low & 3F) from the low one.
        const __m512i plane = _mm512_add_epi16(_mm512_and_si512(u, units(0x3FF)), units(0x40));
        const __m512i high =
            _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi16(plane, 8), units(0x80F0)),
                            _mm512_slli_epi16(_mm512_and_si512(plane, units(0xFC)), 6));
        const __m512i low = _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(prev, units(0x03)), 4),
                            _mm512_and_si512(_mm512_srli_epi16(u, 6), units(0x0F))),
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(u, units(0x3F)), 8), units(0x8080)));
        result = _mm512_mask_mov_epi16(result, pairHighs, high);
        result = _mm512_mask_mov_epi16(result, pairLows, low);
    }
    return result;
}

// Writes the first byte of each 16-bit lane of `forms`, and its second where `twoBytes` says.
AVX512 void storeShortForms(uchar*& out, __m512i forms, __mmask32 twoBytes)
{
    const Mask keep =
        _mm512_movepi8_mask(_mm512_mask_mov_epi16(units(0x0080), twoBytes, units(0x8080)));
    store64(out, _mm512_maskz_compress_epi8(keep, forms));
    out += 32 + std::popcount(twoBytes);
}

// Writes 16 units of 1 to 3 bytes: `shortHalf` holds the forms of those below U+0800 (LF as
// CR LF) and of pair units, `unitHalf` the units, whose 3-byte ones `threes` marks.
AVX512 void storeMixedForms(uchar*& out, __m256i unitHalf, __m256i shortHalf, __mmask16 twoBytes,
                            __mmask16 threes)
{
    const __m512i c = _mm512_cvtepu16_epi32(unitHalf);
    const __m512i low6 = _mm512_set1_epi32(0x3F), mark = _mm512_set1_epi32(0x80);
    const __m512i three = _mm512_or_si512(
        _mm512_or_si512(_mm512_srli_epi32(c, 12), _mm512_set1_epi32(0xE0)),
        _mm512_or_si512(
            _mm512_slli_epi32(
                _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(c, 6), low6), mark), 8),
            _mm512_slli_epi32(_mm512_or_si512(_mm512_and_si512(c, low6), mark), 16)));
    const __m512i forms = _mm512_mask_mov_epi32(_mm512_cvtepu16_epi32(shortHalf), threes, three);
    __m512i keepBytes =
        _mm512_mask_mov_epi32(_mm512_set1_epi32(0x80), twoBytes, _mm512_set1_epi32(0x8080));
    keepBytes = _mm512_mask_mov_epi32(keepBytes, threes, _mm512_set1_epi32(0x808080));
    const Mask keep = _mm512_movepi8_mask(keepBytes);
    store64(out, _mm512_maskz_compress_epi8(keep, forms));
    out += std::popcount(keep);
}

// Whether any 16-bit unit of `u` is not ASCII.
AVX512 bool hasNonAscii(__m512i u)
{
    return _mm512_test_epi16_mask(u, units(0xFF80)) != 0;
}

// Writes blocks of 32 ASCII units (LF as CR LF) while 48 units are left, up to the first block
// holding anything else. Two blocks a step while 80 units are left: the step is short enough
// for the loop's own work to show.
AVX512 void encodePlainBlocks(const char16_t*& in, const char16_t* end, uchar*& out)
{
    const auto write = [&](__m512i u) AVX512 {
        const __mmask32 lineBreaks = _mm512_cmpeq_epi16_mask(u, units(kLineBreak));
        storeShortForms(out, _mm512_mask_mov_epi16(u, lineBreaks, units(0x0A0D)), lineBreaks);
    };
    for (; end - in >= 80; in += 64) {
        const __m512i a = load64(in), b = load64(in + 32);
        if (hasNonAscii(_mm512_or_si512(a, b)))
            break;
        write(a);
        write(b);
    }
    for (; end - in >= 48; in += 32) {
        const __m512i a = load64(in);
        if (hasNonAscii(a))
            return;
        write(a);
    }
}

// Blocks that the save keeps taking in the step for surrogate pairs after it last met one:
// among emoji, blocks with and without them alternate at random, and one step for both saves
// the branch that would mispredict between them.
constexpr int kPairStretch = 64;

// Pure ASCII blocks in a row after which the UTF-8 load takes the step for them, and after
// which the save does.
constexpr int kAsciiStretch = 4;
constexpr int kPlainStretch = 8;

} // namespace

bool available()
{
    static const bool has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    return has;
}

AVX512 qsizetype decodeUtf8(const uchar* in, const uchar* end, char16_t* const outStart)
{
    const uchar* const start = in;
    char16_t* out = outStart;
    // The vector step reads the two bytes before its block.
    if (!decodeUtf8Until(in, std::min(start + 2, end), end, out))
        return -1;
    // Leads of sequences of 2, 3 and 4 bytes in the last block, whose characters may end in
    // this one, and whether it ended with a CR.
    Mask last2 = 0, last3 = 0, last4 = 0;
    bool lastCr = false;
    // Before a character step: takes back a character that the last block started and none
    // finished (the high surrogate of one at byte 61 is written), or skips the LF of a CR LF
    // whose CR it wrote.
    const auto rewind = [&]() AVX512 {
        if ((last2 >> 63 | last3 >> 62 | last4 >> 61) != 0) {
            in -= 1 + std::countl_zero(last2 | last3 | last4);
            out -= last4 >> 61 & 1;
        } else if (lastCr && in < end && *in == '\n') {
            ++in;
        }
        last2 = last3 = last4 = 0;
        lastCr = false;
    };
    int asciiBlocks = 0;    // pure ASCII blocks in a row
    while (end - in > 64) { // one byte more, for the byte after each one
        const __m512i v = load64(in);
        const Mask nonAscii = _mm512_movepi8_mask(v), nuls = _mm512_testn_epi8_mask(v, v);
        const Mask cr = equal(v, '\r'), lf = equal(v, '\n');
        const Mask droppedLf = lf & (cr << 1 | Mask(lastCr));
        // Well into plain text, pure ASCII blocks take a shorter step. Not before, where blocks
        // with and without accents would alternate between the steps and mispredict. The block
        // before was pure ASCII too, so no character runs into this one (last2..4 are 0).
        if (asciiBlocks >= kAsciiStretch) {
            if ((nonAscii | nuls) == 0) {
                const __m512i lineBreak = units(kLineBreak);
                storeCompressed(out, __mmask32(~droppedLf),
                                _mm512_mask_mov_epi16(widen(in), __mmask32(cr), lineBreak));
                storeCompressed(
                    out, __mmask32(~droppedLf >> 32),
                    _mm512_mask_mov_epi16(widen(in + 32), __mmask32(cr >> 32), lineBreak));
                lastCr = cr >> 63;
                in += 64;
                continue;
            }
            asciiBlocks = 0;
        }
        asciiBlocks = (nonAscii | nuls) == 0 ? asciiBlocks + 1 : 0;
        const __m512i next = load64(in + 1);
        const Mask cont = _mm512_cmplt_epi8_mask(v, bytes(0xC0)); // 80..BF
        const Mask lead2 = inRange(v, 0xC2, 0x1E), lead3 = inRange(v, 0xE0, 0x10),
                   lead4 = inRange(v, 0xF0, 5);
        // E0 and F0 need a second byte of A0 and 90 or more (no overlong form), ED one below A0
        // (no surrogate), F4 one below 90 (up to U+10FFFF).
        const Mask belowA0 = _mm512_cmplt_epu8_mask(next, bytes(0xA0));
        const Mask below90 = _mm512_cmplt_epu8_mask(next, bytes(0x90));
        const Mask outOfRange = (equal(v, 0xE0) & belowA0) | (equal(v, 0xED) & ~belowA0) |
                                (equal(v, 0xF0) & below90) | (equal(v, 0xF4) & ~below90);
        const Mask leads = lead2 | lead3 | lead4;
        const Mask lastLeads = last2 | last3 | last4;
        const Mask expectedCont = (leads << 1 | lastLeads >> 63) |
                                  ((lead3 | lead4) << 2 | (last3 | last4) >> 62) |
                                  (lead4 << 3 | last4 >> 61);
        const Mask otherLeads = nonAscii & ~cont & ~leads; // C0, C1, F5..FF
        const Mask bad = (expectedCont ^ cont) | otherLeads | nuls | outOfRange;
        const WideForms forms{lead2 << 1 | last2 >> 63, lead3 << 2 | last3 >> 62,
                              lead4 << 2 | last4 >> 62, lead4 << 3 | last4 >> 61, cr};
        // Each character's unit sits at its last byte (a 4-byte one's high surrogate at its
        // third); the LF of a CR LF gives none. A character that the next block ends is
        // checked there, so only its high surrogate is written here (and taken back on failure).
        const Mask contAfter =
            expectedCont >> 1 | (leads >> 63 | (lead3 | lead4) >> 62 | lead4 >> 61) << 63;
        const Mask keep = (~contAfter | forms.highs) & ~droppedLf;
        if (bad != 0) {
            const uchar* const resume = in + 64;
            rewind();
            if (!decodeUtf8Until(in, resume, end, out))
                return -1;
            continue;
        }
        const __m512i lo = unitsEndingAt(in, forms.half(0));
        const __m512i hi = unitsEndingAt(in + 32, forms.half(32));
        storeCompressed(out, __mmask32(keep), lo);
        storeCompressed(out, __mmask32(keep >> 32), hi);
        last2 = lead2;
        last3 = lead3;
        last4 = lead4;
        lastCr = cr >> 63;
        in += 64;
    }
    rewind();
    return decodeUtf8Until(in, end, end, out) ? out - outStart : -1;
}

template <bool BigEndian>
AVX512 qsizetype decodeUtf16Of(const uchar* in, const uchar* end, char16_t* const outStart)
{
    char16_t* out = outStart;
    const __m512i swap =
        _mm512_broadcast_i32x4(_mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    bool lastCr = false; // the last block ended with a CR: an LF first in this one is its
    while (end - in >= 64) {
        __m512i v = load64(in);
        if constexpr (BigEndian)
            v = _mm512_shuffle_epi8(v, swap);
        if (_mm512_testn_epi16_mask(v, v) != 0)
            return -1; // a NUL anywhere fails the whole load
        const __mmask32 cr = _mm512_cmpeq_epi16_mask(v, units('\r'));
        const __mmask32 lf = _mm512_cmpeq_epi16_mask(v, units('\n'));
        const __mmask32 drop = lf & (cr << 1 | __mmask32(lastCr));
        lastCr = cr >> 31;
        storeCompressed(out, __mmask32(~drop), _mm512_mask_mov_epi16(v, cr, units(kLineBreak)));
        in += 64;
    }
    if (lastCr && in < end && loadUnit<BigEndian>(in) == '\n')
        in += 2;
    return decodeUtf16Rest<BigEndian>(in, end, out) ? out - outStart : -1;
}

qsizetype decodeUtf16(const uchar* in, const uchar* end, char16_t* out, bool bigEndian)
{
    return bigEndian ? decodeUtf16Of<true>(in, end, out) : decodeUtf16Of<false>(in, end, out);
}

AVX512 qsizetype encodeUtf8(const char16_t* in, const char16_t* end, uchar* const outStart)
{
    uchar* out = outStart;
    // The vector step reads the unit before its block.
    if (in < end)
        encodeUtf8Unit(in, end, out);
    // Before a character step: takes back the high unit of a pair that the last block wrote
    // and whose low unit starts this one. Only a vector block leaves a high unit written just
    // before a low one: the character step takes a pair whole.
    const auto rewind = [&] {
        if (in < end && QChar::isHighSurrogate(in[-1]) && QChar::isLowSurrogate(in[0])) {
            --in;
            out -= 2;
        }
    };
    int pairBlocks = 0;  // blocks left in the step for surrogate pairs
    int plainBlocks = 0; // blocks of ASCII and line breaks in a row
    // Each step writes 64 bytes for up to 32 units; at most 3 bytes per unit, so while 48 units
    // are left the stores stay within the output.
    while (end - in >= 48) {
        // Well into plain text, blocks of ASCII and line breaks take a loop of their own, up to
        // the next other block, which the steps below then take. Not before, where blocks with
        // and without accents would alternate and mispredict.
        if (plainBlocks >= kPlainStretch) {
            plainBlocks = 0;
            encodePlainBlocks(in, end, out);
            if (end - in < 48)
                break;
        }
        const __m512i u = load64(in);
        const __mmask32 lineBreaks = _mm512_cmpeq_epi16_mask(u, units(kLineBreak));
        const __mmask32 nonAscii = _mm512_cmpge_epu16_mask(u, units(0x80));
        const __mmask32 twoBytes = nonAscii | lineBreaks; // or more; LF is CR LF
        const __mmask32 longs = _mm512_cmpge_epu16_mask(u, units(0x800));
        plainBlocks = nonAscii == 0 ? plainBlocks + 1 : 0;
        if ((longs | pairBlocks) == 0) {
            storeShortForms(out, shortForms<false>(u, u, nonAscii, lineBreaks, 0, 0), twoBytes);
            in += 32;
            continue;
        }
        const auto kind = [](__m512i v, char16_t k) AVX512 {
            return _mm512_cmpeq_epi16_mask(_mm512_and_si512(v, units(0xFC00)), units(k));
        };
        const __m512i prev = load64(in - 1);
        const __mmask32 pairHighs = kind(u, 0xD800) & kind(load64(in + 1), 0xDC00);
        const __mmask32 pairLows = kind(u, 0xDC00) & kind(prev, 0xD800);
        const __mmask32 paired = pairHighs | pairLows;
        if ((longs & ~paired) == 0) {
            pairBlocks = paired != 0 ? kPairStretch : pairBlocks - 1;
            storeShortForms(out,
                            shortForms<true>(u, prev, nonAscii, lineBreaks, pairHighs, pairLows),
                            twoBytes);
            in += 32;
            continue;
        }
        const __mmask32 surrogates =
            _mm512_cmpeq_epi16_mask(_mm512_and_si512(u, units(0xF800)), units(0xD800));
        if ((surrogates & ~paired) == 0) {
            const __m512i forms =
                shortForms<true>(u, prev, nonAscii, lineBreaks, pairHighs, pairLows);
            const __mmask32 threes = longs & ~paired;
            storeMixedForms(out, _mm512_castsi512_si256(u), _mm512_castsi512_si256(forms),
                            __mmask16(twoBytes), __mmask16(threes));
            storeMixedForms(out, _mm512_extracti64x4_epi64(u, 1),
                            _mm512_extracti64x4_epi64(forms, 1), __mmask16(twoBytes >> 16),
                            __mmask16(threes >> 16));
            in += 32;
            continue;
        }
        // Lone surrogates: the character step.
        const char16_t* const resume = in + 32;
        rewind();
        while (in < resume)
            encodeUtf8Unit(in, end, out);
    }
    rewind();
    while (in < end)
        encodeUtf8Unit(in, end, out);
    return out - outStart;
}

} // namespace codec::avx512
#endif
