/*
 * Turns the bytes of a note file into the text the editor holds, and back, in UTF-8 or either byte
 * order of UTF-16. Reading goes from the byte order mark to a buffer sized for the worst case and
 * then to one decoding loop; a length of -1 from that loop becomes an empty optional, so a text is
 * taken whole or not at all. Writing runs the mirror path and refuses no character. The functions
 * ending in Into check no room, so callers must size the output with the matching maximum
 * function. Line breaks are written as CR LF, whichever kind was read.
 */
#include "notes/textcodec.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Qt's decoders replace invalid bytes and have no lossless mode, and the editor form (line
// breaks as U+2029, refused characters) needs its own pass anyway, so the loops are our own:
// one pass, output sized once, an SSE2 fast path for runs of plain characters.

namespace
{

// A line break of the file, be it LF, CR or CR LF, is this one unit in the editor form.
constexpr char16_t ParagraphSeparator = 0x2029;
// Valid UTF-8 never decodes to a lone low surrogate, so U+DC80 to U+DCFF are free to carry bytes:
// an 0xE9 out of place becomes U+DCE9 and is written back as 0xE9.
constexpr char16_t EscapeBase = 0xDC00; // U+DC00 + byte stands for an invalid UTF-8 byte

// Characters the editor would turn into a block or frame separator, so could not hold.
constexpr bool isRefusedSeparator(char32_t c)
{
    // Setting the lowest bit lets one comparison catch both U+FDD0 and U+FDD1.
    return c == ParagraphSeparator || (c | 1) == 0xFDD1;
}

#if defined(__SSE2__)
constexpr qsizetype SimdBytes = 16;

// Unaligned, because the loops resume at whatever address the last character ended on.
__m128i load16(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

void store16(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

__m128i swapBytes16(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

// Whether the character-by-character loop should take the next item too: it hands plain
// ASCII back to the SIMD loop while a whole block of 16 items is left.
template <typename T> bool stayScalar(const T* in, const T* end)
{
#if defined(__SSE2__)
    // A block that starts with a non-ASCII item would yield nothing in the SIMD loop, and fewer
    // than 16 items do not fill one, so both stay with the scalar loop.
    return in < end && (*in >= 0x80 || end - in < 16);
#else
    return in < end;
#endif
}

// Decodes one UTF-8 character whose lead byte is >= 0x80; a byte that does not start a
// valid sequence becomes its escape, and the next byte is tried anew. False for a refused
// character.
inline bool decodeMultiByte(const uchar*& in, const uchar* end, char16_t*& out)
{
    // At least one byte must be there. Each branch checks `left` before it reads on, so a sequence
    // cut off by the end, such as E2 82, falls through and gives the escapes U+DCE2 and U+DC82.
    const uint lead = in[0];
    const qsizetype left = end - in;
    if (lead >= 0xE0 && lead < 0xF0 && left >= 3) {
        const uint b1 = in[1] ^ 0x80, b2 = in[2] ^ 0x80; // continuation bytes become 0..3F
        // For E2 82 AC, b1 is 02 and b2 is 2C, so c is 2000 + 80 + 2C = U+20AC, all in hex.
        const uint c = ((lead & 0x0F) << 12) | (b1 << 6) | b2;
        // The OR keeps any bit that marks either byte as no continuation. Values below 0x800 are
        // overlong forms and D800 to DFFF are surrogates; they are escaped byte by byte, or
        // writing would not give the same bytes back.
        if ((b1 | b2) < 0x40 && c >= 0x800 && (c & 0xF800) != 0xD800) {
            if (isRefusedSeparator(c))
                return false;
            *out++ = char16_t(c);
            in += 3;
            return true;
        }
    } else if (lead >= 0xC2 && lead < 0xE0 && left >= 2) {
        // C0 and C1 could only start overlong forms, so this branch begins at C2.
        const uint b1 = in[1] ^ 0x80;
        if (b1 < 0x40) {
            *out++ = char16_t(((lead & 0x1F) << 6) | b1);
            in += 2;
            return true;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4 && left >= 4) {
        const uint b1 = in[1] ^ 0x80, b2 = in[2] ^ 0x80, b3 = in[3] ^ 0x80;
        const char32_t c = ((lead & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3;
        // Turns away overlong forms and values past U+10FFFF: F4 90 80 80 would be 0x110000 and
        // ends as four escapes.
        if ((b1 | b2 | b3) < 0x40 && c >= 0x10000 && c <= 0x10FFFF) {
            out[0] = QChar::highSurrogate(c);
            out[1] = QChar::lowSurrogate(c);
            out += 2;
            in += 4;
            return true;
        }
    }
    *out++ = char16_t(EscapeBase | lead);
    // Only the lead is used up, so a valid character right behind it is still found: C3 41 gives
    // U+DCC3 and then A.
    ++in;
    return true;
}

// UTF-8 -> editor form. Every byte gives at most one code unit (a 4-byte sequence gives two),
// so the output never overtakes the input: the SIMD stores stay within body.size() units.
qsizetype decodeUtf8(const uchar* in, const uchar* end, char16_t* const outStart)
{
    char16_t* out = outStart;
    while (in < end) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        while (end - in >= SimdBytes) {
            const __m128i v = load16(in);
            const __m128i special =
                _mm_or_si128(_mm_cmpeq_epi8(v, zero),
                             _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
            // High bit: non-ASCII byte or special.
            const uint mask = uint(_mm_movemask_epi8(_mm_or_si128(v, special)));
            // Interleaving with zero widens 16 bytes to 16 units. All are stored before the mask
            // is tested; those from the first stop onwards are overwritten later, as `out` moves
            // only past the plain ones.
            store16(out, _mm_unpacklo_epi8(v, zero));
            store16(out + 8, _mm_unpackhi_epi8(v, zero));
            if (mask == 0) {
                in += SimdBytes;
                out += SimdBytes;
                continue;
            }
            // The lowest set bit is the first byte that needs care: "abc" and a line feed give a
            // mask ending in 1000, so 3 units are kept.
            const int plain = std::countr_zero(mask);
            in += plain;
            out += plain;
            break;
        }
        // The blocks may have used up the input exactly, and the loop below reads before it tests.
        if (in == end)
            break;
#endif
        do {
            const uint c = *in;
            if (c >= 0x80) {
                if (!decodeMultiByte(in, end, out))
                    return -1;
            } else if (c == '\n' || c == '\r') {
                in += (c == '\r' && end - in >= 2 && in[1] == '\n') ? 2 : 1;
                *out++ = ParagraphSeparator;
            } else if (c == 0) {
                // One NUL byte refuses the whole text.
                return -1;
            } else {
                *out++ = char16_t(c);
                ++in;
            }
        } while (stayScalar(in, end));
    }
    return out - outStart;
}

// Builds the unit from single bytes, so neither alignment nor the machine's byte order matters.
template <bool BigEndian> char16_t loadUnit(const uchar* p)
{
    return BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
}

// UTF-16 -> editor form, code units unchanged apart from line breaks; end - in is even.
template <bool BigEndian>
qsizetype decodeUtf16(const uchar* in, const uchar* end, char16_t* const outStart)
{
    char16_t* out = outStart;
    while (in < end) {
#if defined(__SSE2__)
        while (end - in >= SimdBytes) {
            __m128i v = load16(in);
            if constexpr (BigEndian)
                v = swapBytes16(v);
            // Marks the same stops as the scalar code below. A CR at the block's edge ends the run
            // there, so an LF in the next block is still joined to it by the scalar step.
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_setzero_si128()),
                                          _mm_cmpeq_epi16(v, _mm_set1_epi16('\n'))),
                             _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\r')),
                                                       _mm_cmpeq_epi16(v, _mm_set1_epi16(0x2029))),
                                          _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)),
                                                          _mm_set1_epi16(short(0xFDD1)))));
            store16(out, v);
            const uint mask = uint(_mm_movemask_epi8(special));
            if (mask == 0) {
                in += SimdBytes;
                out += SimdBytes / 2;
                continue;
            }
            // The mask has two bits per unit: a stop in unit 3 sets bits 6 and 7, and 6 / 2 = 3.
            const int plain = std::countr_zero(mask) / 2;
            in += 2 * plain;
            out += plain;
            break;
        }
        if (in == end)
            break;
#endif
        // Surrogates are not checked for pairs; a lone one passes through, and encodeUtf16 writes
        // it back as it was.
        const char16_t c = loadUnit<BigEndian>(in);
        in += 2;
        if (c == '\n' || c == '\r') {
            if (c == '\r' && end - in >= 2 && loadUnit<BigEndian>(in) == '\n')
                in += 2;
            *out++ = ParagraphSeparator;
        } else if (c == 0 || isRefusedSeparator(c)) {
            return -1;
        } else {
            *out++ = c;
        }
    }
    return out - outStart;
}

// Editor form -> UTF-8, restoring escaped bytes. At most 3 bytes per unit.
qsizetype encodeUtf8(const char16_t* in, const char16_t* end, uchar* const outStart)
{
    uchar* out = outStart;
    while (in < end) {
#if defined(__SSE2__)
        const __m128i highBits = _mm_set1_epi16(short(0xFF80));
        while (end - in >= SimdBytes) {
            const __m128i a = load16(in);
            const __m128i b = load16(in + 8);
            const __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, highBits), _mm_setzero_si128());
            const __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, highBits), _mm_setzero_si128());
            // Signed saturation packs the FFFF and 0000 of the comparisons to FF and 00, which
            // leaves one mask bit per unit.
            const uint ascii = uint(_mm_movemask_epi8(_mm_packs_epi16(asciiA, asciiB)));
            // Units above 0x7F come out wrong here, but `out` stops before them and they are
            // encoded below. The 16 bytes fit, as 16 units with room for 3 bytes each are still to
            // come.
            store16(out, _mm_packus_epi16(a, b));
            if (ascii == 0xFFFF) {
                in += SimdBytes;
                out += SimdBytes;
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
            const char16_t c = *in++;
            if (c < 0x80) {
                *out++ = uchar(c);
            } else if (c < 0x800) {
                out[0] = uchar(0xC0 | c >> 6);
                out[1] = uchar(0x80 | (c & 0x3F));
                out += 2;
            } else if (c == ParagraphSeparator) {
                // Tested before the general three-byte case, which would write E2 80 A9, a
                // character that decodeUtf8 refuses.
                out[0] = '\r';
                out[1] = '\n';
                out += 2;
            } else if (!QChar::isSurrogate(c)) {
                out[0] = uchar(0xE0 | c >> 12);
                out[1] = uchar(0x80 | (c >> 6 & 0x3F));
                out[2] = uchar(0x80 | (c & 0x3F));
                out += 3;
            } else if (QChar::isHighSurrogate(c) && in < end && QChar::isLowSurrogate(*in)) {
                // A pair takes 4 bytes for its 2 units, within the bound of 3 per unit: D83D DE00
                // is U+1F600 and gives F0 9F 98 80.
                const char32_t u = QChar::surrogateToUcs4(c, *in++);
                out[0] = uchar(0xF0 | u >> 18);
                out[1] = uchar(0x80 | (u >> 12 & 0x3F));
                out[2] = uchar(0x80 | (u >> 6 & 0x3F));
                out[3] = uchar(0x80 | (u & 0x3F));
                out += 4;
            } else if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF) {
                *out++ = uchar(c);
            } else { // any other lone surrogate: U+FFFD
                // Reached by a high surrogate with no low one behind it, and by low ones outside
                // U+DC80 to U+DCFF, which stand for no byte.
                out[0] = 0xEF;
                out[1] = 0xBF;
                out[2] = 0xBD;
                out += 3;
            }
        } while (stayScalar(in, end));
    }
    return out - outStart;
}

// The counterpart of loadUnit: 0x2029 goes out as 20 29 when big-endian and as 29 20 otherwise.
template <bool BigEndian> void storeUnit(uchar* p, char16_t c)
{
    p[BigEndian ? 0 : 1] = uchar(c >> 8);
    p[BigEndian ? 1 : 0] = uchar(c);
}

// Editor form -> UTF-16, U+2029 as CR LF. At most 4 bytes per unit.
template <bool BigEndian>
qsizetype encodeUtf16(const char16_t* in, const char16_t* end, uchar* const outStart)
{
    uchar* out = outStart;
    while (in < end) {
#if defined(__SSE2__)
        while (end - in >= SimdBytes / 2) {
            const __m128i v = load16(in);
            // Only the separator changes size, so it is the one stop. Escapes are not turned back
            // into bytes in UTF-16 but written as units.
            const __m128i separator = _mm_cmpeq_epi16(v, _mm_set1_epi16(0x2029));
            store16(out, BigEndian ? swapBytes16(v) : v);
            const uint mask = uint(_mm_movemask_epi8(separator));
            if (mask == 0) {
                in += SimdBytes / 2;
                out += SimdBytes;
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
        if (c == ParagraphSeparator) {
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

// The three marks begin with different bytes, so at most one can match and the order of the loop
// does not matter.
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

// The mark is cut off before decoding, so it does not get into the text, and its encoding is
// returned beside the text.
std::optional<DecodedText> decodeNoteFile(QByteArrayView file)
{
    const ByteOrderMark mark = detectByteOrderMark(file);
    std::optional<QString> text = decodeNoteText(file.sliced(mark.length), mark.encoding);
    if (!text)
        return std::nullopt;
    return DecodedText{mark.encoding, std::move(*text)};
}

// Reached when each byte gives a unit of its own. An odd UTF-16 body rounds down here, but
// decodeNoteTextInto refuses it before writing anything.
qsizetype maxDecodedLength(qsizetype bodyBytes, TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? bodyBytes / 2
                                                                                  : bodyBytes;
}

// Gives the number of units written, or -1 on a refusal, when `out` may already hold the part
// before it.
qsizetype decodeNoteTextInto(QByteArrayView body, TextEncoding encoding, char16_t* out)
{
    const auto* in = reinterpret_cast<const uchar*>(body.data());
    const uchar* end = in + body.size();
    switch (encoding) {
    case TextEncoding::System: // the system 8-bit encoding is UTF-8 here
    case TextEncoding::Utf8:
        return decodeUtf8(in, end, out);
    case TextEncoding::Utf16LE:
        return body.size() % 2 ? -1 : decodeUtf16<false>(in, end, out);
    case TextEncoding::Utf16BE:
        return body.size() % 2 ? -1 : decodeUtf16<true>(in, end, out);
    }
    return -1;
}

std::optional<QString> decodeNoteText(QByteArrayView body, TextEncoding encoding)
{
    QString text(maxDecodedLength(body.size(), encoding), Qt::Uninitialized);
    const qsizetype length =
        decodeNoteTextInto(body, encoding, reinterpret_cast<char16_t*>(text.data()));
    if (length < 0)
        return std::nullopt;
    text.resize(length); // shrinking keeps the allocation: no copy
    return text;
}

// The worst case per unit is 3 bytes in UTF-8, as for U+20AC, and 4 in UTF-16, for a separator
// written as CR LF.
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
    // Without a mark the view has no data, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!mark.isEmpty())
        std::memcpy(file.data(), mark.data(), size_t(mark.size()));
    file.resize(mark.size() + encodeNoteTextInto(text, encoding, file.data() + mark.size()));
    return file;
}
