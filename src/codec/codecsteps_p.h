#pragma once

#include <QChar>
#include <QtGlobal>

// The character-by-character steps of the note codec, shared by its portable and vector loops:
// the vector loops hand them whatever their blocks do not take (invalid bytes, lone surrogates,
// U+0000, the ends of the text).

namespace codec
{

constexpr char16_t kLineBreak = u'\n';   // the editor form's one line-break unit
constexpr char16_t kEscapeBase = 0xDC00; // U+DC00 + byte stands for an invalid UTF-8 byte

// Decodes one UTF-8 character whose lead byte is >= 0x80; a byte that does not start a
// valid sequence becomes its escape, and the next byte is tried anew.
inline void decodeMultiByte(const uchar*& in, const uchar* end, char16_t*& out)
{
    const uint lead = in[0];
    const qsizetype left = end - in;
    if (lead >= 0xE0 && lead < 0xF0 && left >= 3) {
        const uint b1 = in[1] ^ 0x80, b2 = in[2] ^ 0x80; // continuation bytes become 0..3F
        const uint c = ((lead & 0x0F) << 12) | (b1 << 6) | b2;
        if ((b1 | b2) < 0x40 && c >= 0x800 && (c & 0xF800) != 0xD800) {
            *out++ = char16_t(c);
            in += 3;
            return;
        }
    } else if (lead >= 0xC2 && lead < 0xE0 && left >= 2) {
        const uint b1 = in[1] ^ 0x80;
        if (b1 < 0x40) {
            *out++ = char16_t(((lead & 0x1F) << 6) | b1);
            in += 2;
            return;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4 && left >= 4) {
        const uint b1 = in[1] ^ 0x80, b2 = in[2] ^ 0x80, b3 = in[3] ^ 0x80;
        const char32_t c = ((lead & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3;
        if ((b1 | b2 | b3) < 0x40 && c >= 0x10000 && c <= 0x10FFFF) {
            out[0] = QChar::highSurrogate(c);
            out[1] = QChar::lowSurrogate(c);
            out += 2;
            in += 4;
            return;
        }
    }
    *out++ = char16_t(kEscapeBase | lead);
    ++in;
}

// Decodes the character at `in`; false where the load must fail (at U+0000).
inline bool decodeUtf8Char(const uchar*& in, const uchar* end, char16_t*& out)
{
    const uint c = *in;
    if (c >= 0x80) {
        decodeMultiByte(in, end, out);
    } else if (c == '\r') { // CR LF or a lone CR
        in += (end - in >= 2 && in[1] == '\n') ? 2 : 1;
        *out++ = kLineBreak;
    } else if (c == 0) {
        return false;
    } else {
        *out++ = char16_t(c);
        ++in;
    }
    return true;
}

// Decodes whole characters until `in` reaches `stop` (at most `end`); false where the load must
// fail.
inline bool decodeUtf8Until(const uchar*& in, const uchar* stop, const uchar* end, char16_t*& out)
{
    while (in < stop) {
        if (!decodeUtf8Char(in, end, out))
            return false;
    }
    return true;
}

template <bool BigEndian> char16_t loadUnit(const uchar* p)
{
    return BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
}

// Decodes the code unit at `in`; false where the load must fail. end - in is even.
template <bool BigEndian>
inline bool decodeUtf16Unit(const uchar*& in, const uchar* end, char16_t*& out)
{
    const char16_t c = loadUnit<BigEndian>(in);
    in += 2;
    if (c == '\r') { // CR LF or a lone CR
        if (end - in >= 2 && loadUnit<BigEndian>(in) == '\n')
            in += 2;
        *out++ = kLineBreak;
        return true;
    }
    if (c == 0)
        return false;
    *out++ = c;
    return true;
}

// Decodes the code units from `in` to `end`; false where the load must fail. end - in is even.
template <bool BigEndian>
inline bool decodeUtf16Rest(const uchar*& in, const uchar* end, char16_t*& out)
{
    while (in < end) {
        if (!decodeUtf16Unit<BigEndian>(in, end, out))
            return false;
    }
    return true;
}

// Encodes the unit at `in` (with its low surrogate where it starts a pair).
inline void encodeUtf8Unit(const char16_t*& in, const char16_t* end, uchar*& out)
{
    const char16_t c = *in++;
    if (c == kLineBreak) {
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
    } else if (c < 0x80) {
        *out++ = uchar(c);
    } else if (c < 0x800) {
        out[0] = uchar(0xC0 | c >> 6);
        out[1] = uchar(0x80 | (c & 0x3F));
        out += 2;
    } else if (!QChar::isSurrogate(c)) {
        out[0] = uchar(0xE0 | c >> 12);
        out[1] = uchar(0x80 | (c >> 6 & 0x3F));
        out[2] = uchar(0x80 | (c & 0x3F));
        out += 3;
    } else if (QChar::isHighSurrogate(c) && in < end && QChar::isLowSurrogate(*in)) {
        const char32_t u = QChar::surrogateToUcs4(c, *in++);
        out[0] = uchar(0xF0 | u >> 18);
        out[1] = uchar(0x80 | (u >> 12 & 0x3F));
        out[2] = uchar(0x80 | (u >> 6 & 0x3F));
        out[3] = uchar(0x80 | (u & 0x3F));
        out += 4;
    } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
        *out++ = uchar(c);
    } else { // any other lone surrogate: U+FFFD
        out[0] = 0xEF;
        out[1] = 0xBF;
        out[2] = 0xBD;
        out += 3;
    }
}

} // namespace codec
