#include "codec/textcodec.h"

#include "base/largebuffer.h"
#include "codec/codecsteps_p.h"

#include <bit>
#include <cstring>

// QUILLMAR_CODEC_SCALAR and QUILLMAR_CODEC_SSE2_ONLY (set only by test builds) leave out the
// vector paths that this machine would take, so that the portable loops are tested here too.
#if defined(__SSE2__) && !defined(QUILLMAR_CODEC_SCALAR)
#define QUILLMAR_CODEC_SSE2
#include "codec/codecsimd_p.h"
#endif
#include "codec/textcodec_sse41_p.h"
#if defined(QUILLMAR_CODEC_SSE41_BUILT) && defined(QUILLMAR_CODEC_SSE2) &&                         \
    !defined(QUILLMAR_CODEC_SSE2_ONLY)
#define QUILLMAR_CODEC_SSE41
#endif
// QUILLMAR_CODEC_SSE41_ONLY (test builds) leaves out the AVX-512 loops in the same way.
#include "codec/textcodec_avx512_p.h"
#if defined(QUILLMAR_CODEC_AVX512_BUILT) && defined(QUILLMAR_CODEC_SSE41) &&                       \
    !defined(QUILLMAR_CODEC_SSE41_ONLY)
#define QUILLMAR_CODEC_AVX512
#endif

// Qt's decoders replace invalid bytes and have no lossless mode, and the editor form (every line
// break one LF, U+0000 refused) needs its own pass anyway, so the loops are our own: one pass,
// output sized once. Where the processor has SSE4.1 (chosen at run time), vector loops handle
// line breaks and most characters; elsewhere an SSE2 fast path takes runs of plain characters
// and a scalar step the rest.

namespace
{

using namespace codec;

#if defined(QUILLMAR_CODEC_SSE2)
__m128i swapBytes16(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

// Whether the character-by-character loop should take the next item too: it hands plain
// ASCII back to the SIMD loop while a whole block of 16 items is left.
template <typename T> bool stayScalar(const T* in, const T* end)
{
#if defined(QUILLMAR_CODEC_SSE2)
    return in < end && (*in >= 0x80 || end - in < 16);
#else
    return in < end;
#endif
}

// UTF-8 -> editor form. Every byte gives at most one code unit (a 4-byte sequence gives two),
// so the output never overtakes the input: the SIMD stores stay within body.size() units.
qsizetype decodeUtf8(const uchar* in, const uchar* end, char16_t* const outStart)
{
    char16_t* out = outStart;
    while (in < end) {
#if defined(QUILLMAR_CODEC_SSE2)
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi8('\r');
        while (end - in >= kSimdBytes) {
            const __m128i v = load16(in);
            // An LF is taken as it is: the loop leaves at every CR, whose step takes its LF.
            const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, cr));
            // High bit: non-ASCII byte or special.
            const uint mask = uint(_mm_movemask_epi8(_mm_or_si128(v, special)));
            store16(out, _mm_unpacklo_epi8(v, zero));
            store16(out + 8, _mm_unpackhi_epi8(v, zero));
            if (mask == 0) {
                in += kSimdBytes;
                out += kSimdBytes;
                continue;
            }
            const int plain = std::countr_zero(mask);
            in += plain;
            out += plain;
            break;
        }
        if (in == end)
            break;
#endif
        do {
            if (!decodeUtf8Char(in, end, out))
                return -1;
        } while (stayScalar(in, end));
    }
    return out - outStart;
}

// UTF-16 -> editor form, code units unchanged apart from line breaks; end - in is even. An LF
// is taken as it is: the vector loop leaves at every CR, whose step takes its LF.
template <bool BigEndian>
qsizetype decodeUtf16(const uchar* in, const uchar* end, char16_t* const outStart)
{
    char16_t* out = outStart;
    while (in < end) {
#if defined(QUILLMAR_CODEC_SSE2)
        while (end - in >= kSimdBytes) {
            __m128i v = load16(in);
            if constexpr (BigEndian)
                v = swapBytes16(v);
            const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_setzero_si128()),
                                                 _mm_cmpeq_epi16(v, _mm_set1_epi16('\r')));
            store16(out, v);
            const uint mask = uint(_mm_movemask_epi8(special));
            if (mask == 0) {
                in += kSimdBytes;
                out += kSimdBytes / 2;
                continue;
            }
            const int plain = std::countr_zero(mask) / 2;
            in += 2 * plain;
            out += plain;
            break;
        }
        if (in == end)
            break;
#endif
        if (!decodeUtf16Unit<BigEndian>(in, end, out))
            return -1;
    }
    return out - outStart;
}

// Editor form -> UTF-8, LF as CR LF, restoring escaped bytes. At most 3 bytes per unit.
qsizetype encodeUtf8(const char16_t* in, const char16_t* end, uchar* const outStart)
{
    uchar* out = outStart;
    while (in < end) {
#if defined(QUILLMAR_CODEC_SSE2)
        const __m128i highBits = _mm_set1_epi16(short(0xFF80));
        const __m128i lf = _mm_set1_epi16(kLineBreak);
        // ASCII other than LF: one byte, itself.
        const auto plainAscii = [&](__m128i v) {
            return _mm_andnot_si128(
                _mm_cmpeq_epi16(v, lf),
                _mm_cmpeq_epi16(_mm_and_si128(v, highBits), _mm_setzero_si128()));
        };
        while (end - in >= kSimdBytes) {
            const __m128i a = load16(in);
            const __m128i b = load16(in + 8);
            const uint ascii =
                uint(_mm_movemask_epi8(_mm_packs_epi16(plainAscii(a), plainAscii(b))));
            store16(out, _mm_packus_epi16(a, b));
            if (ascii == 0xFFFF) {
                in += kSimdBytes;
                out += kSimdBytes;
                continue;
            }
            const int plain = std::countr_one(ascii);
            in += plain;
            out += plain;
            break;
        }
        if (in == end)
            break;
#endif
        do {
            encodeUtf8Unit(in, end, out);
        } while (stayScalar(in, end));
    }
    return out - outStart;
}

template <bool BigEndian> void storeUnit(uchar* p, char16_t c)
{
    p[BigEndian ? 0 : 1] = uchar(c >> 8);
    p[BigEndian ? 1 : 0] = uchar(c);
}

// Editor form -> UTF-16, LF as CR LF. At most 4 bytes per unit.
template <bool BigEndian>
qsizetype encodeUtf16(const char16_t* in, const char16_t* end, uchar* const outStart)
{
    uchar* out = outStart;
    while (in < end) {
#if defined(QUILLMAR_CODEC_SSE2)
        while (end - in >= kSimdBytes / 2) {
            const __m128i v = load16(in);
            const __m128i lineBreak = _mm_cmpeq_epi16(v, _mm_set1_epi16(kLineBreak));
            store16(out, BigEndian ? swapBytes16(v) : v);
            const uint mask = uint(_mm_movemask_epi8(lineBreak));
            if (mask == 0) {
                in += kSimdBytes / 2;
                out += kSimdBytes;
                continue;
            }
            const int plain = std::countr_zero(mask) / 2;
            in += plain;
            out += 2 * plain;
            break;
        }
        if (in == end)
            break;
#endif
        const char16_t c = *in++;
        if (c == kLineBreak) {
            storeUnit<BigEndian>(out, '\r');
            storeUnit<BigEndian>(out + 2, '\n');
            out += 4;
        } else {
            storeUnit<BigEndian>(out, c);
            out += 2;
        }
    }
    return out - outStart;
}

} // namespace

ByteOrderMark detectByteOrderMark(QByteArrayView file)
{
    for (const TextEncoding encoding :
         {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        const QByteArrayView mark = byteOrderMark(encoding);
        if (file.startsWith(mark))
            return {encoding, mark.size()};
    }
    return {};
}

QByteArrayView byteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QByteArrayView("\xEF\xBB\xBF", 3);
    case TextEncoding::Utf16LE:
        return QByteArrayView("\xFF\xFE", 2);
    case TextEncoding::Utf16BE:
        return QByteArrayView("\xFE\xFF", 2);
    case TextEncoding::System:
        break;
    }
    return {};
}

qsizetype maxDecodedLength(qsizetype bodyBytes, TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? bodyBytes / 2
                                                                                  : bodyBytes;
}

qsizetype decodeNoteTextInto(QByteArrayView body, TextEncoding encoding, char16_t* out)
{
    const auto* in = reinterpret_cast<const uchar*>(body.data());
    const uchar* end = in + body.size();
    switch (encoding) {
    case TextEncoding::System: // the system 8-bit encoding is UTF-8 here
    case TextEncoding::Utf8:
#if defined(QUILLMAR_CODEC_AVX512)
        if (codec::avx512::available())
            return codec::avx512::decodeUtf8(in, end, out);
#endif
#if defined(QUILLMAR_CODEC_SSE41)
        if (codec::sse41::available())
            return codec::sse41::decodeUtf8(in, end, out);
#endif
        return decodeUtf8(in, end, out);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        if (body.size() % 2)
            return -1;
        const bool bigEndian = encoding == TextEncoding::Utf16BE;
#if defined(QUILLMAR_CODEC_AVX512)
        if (codec::avx512::available())
            return codec::avx512::decodeUtf16(in, end, out, bigEndian);
#endif
#if defined(QUILLMAR_CODEC_SSE41)
        if (codec::sse41::available())
            return codec::sse41::decodeUtf16(in, end, out, bigEndian);
#endif
        return bigEndian ? decodeUtf16<true>(in, end, out) : decodeUtf16<false>(in, end, out);
    }
    return -1;
}

std::optional<QString> decodeNoteText(QByteArrayView body, TextEncoding encoding)
{
    QString text(maxDecodedLength(body.size(), encoding), Qt::Uninitialized);
    adviseHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    const qsizetype length =
        decodeNoteTextInto(body, encoding, reinterpret_cast<char16_t*>(text.data()));
    if (length < 0)
        return std::nullopt;
    text.resize(length); // shrinking keeps the allocation: no copy
    return text;
}

qsizetype decodeCutBefore(QByteArrayView body, qsizetype at, TextEncoding encoding)
{
    const auto* bytes = reinterpret_cast<const uchar*>(body.data());
    at = qBound(qsizetype(0), at, body.size());
    if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) {
        at &= ~qsizetype(1);
        const auto unit = [&](qsizetype offset) {
            return encoding == TextEncoding::Utf16LE ? bytes[offset] | bytes[offset + 1] << 8
                                                     : bytes[offset] << 8 | bytes[offset + 1];
        };
        if (at >= 2 && at + 1 < body.size() && unit(at) == '\n' && unit(at - 2) == '\r')
            at -= 2;
        return at;
    }
    // A valid sequence is a lead byte and up to three continuation bytes (10xxxxxx): a
    // continuation byte with no lead byte in the three before it belongs to none, and the
    // decoder reaches any other byte from wherever it starts.
    if (at < body.size() && (bytes[at] & 0xC0) == 0x80) {
        for (qsizetype lead = at - 1; lead >= 0 && lead >= at - 3; --lead) {
            if ((bytes[lead] & 0xC0) != 0x80) {
                if (bytes[lead] >= 0xC0)
                    at = lead;
                break;
            }
        }
    }
    if (at >= 1 && at < body.size() && bytes[at] == '\n' && bytes[at - 1] == '\r')
        --at;
    return at;
}

qsizetype maxEncodedLength(qsizetype units, TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? 4 * units
                                                                                  : 3 * units;
}

qsizetype encodeNoteTextInto(QStringView text, TextEncoding encoding, char* out)
{
    const char16_t* in = text.utf16();
    const char16_t* end = in + text.size();
    auto* bytes = reinterpret_cast<uchar*>(out);
    switch (encoding) {
    case TextEncoding::System:
    case TextEncoding::Utf8:
#if defined(QUILLMAR_CODEC_AVX512)
        if (codec::avx512::available())
            return codec::avx512::encodeUtf8(in, end, bytes);
#endif
#if defined(QUILLMAR_CODEC_SSE41)
        if (codec::sse41::available())
            return codec::sse41::encodeUtf8(in, end, bytes);
#endif
        return encodeUtf8(in, end, bytes);
    case TextEncoding::Utf16LE:
        return encodeUtf16<false>(in, end, bytes);
    case TextEncoding::Utf16BE:
        return encodeUtf16<true>(in, end, bytes);
    }
    return 0;
}

QByteArray encodeNoteFile(QStringView text, TextEncoding encoding)
{
    const QByteArrayView mark = byteOrderMark(encoding);
    QByteArray file(mark.size() + maxEncodedLength(text.size(), encoding), Qt::Uninitialized);
    adviseHugePages(file.data(), file.size());
    if (!mark.isEmpty())
        std::memcpy(file.data(), mark.data(), size_t(mark.size()));
    file.resize(mark.size() + encodeNoteTextInto(text, encoding, file.data() + mark.size()));
    return file;
}
