#pragma once

#include "codec/textencoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// Note text codec. Qt's own codecs replace invalid bytes with U+FFFD, which would change a
// user's file on write-back, so decoding and encoding are our own and lossless:
//  - UTF-8 (with or without a mark): a byte that is not part of a valid sequence becomes the
//    lone surrogate U+DC00 + byte, and encoding turns U+DC80..U+DCFF back into that byte;
//    other lone surrogates are encoded as U+FFFD.
//  - UTF-16: code units are kept as they are, lone surrogates included.
// Text is in the editor's form: lines separated by LF (U+000A), the one line-break unit of the
// editor's text store, which holds every other unit as it is (U+2028, U+2029, U+FDD0, U+FDD1
// included); so the editor takes decoded text without another pass.

struct ByteOrderMark {
    TextEncoding encoding = TextEncoding::System;
    qsizetype length = 0;
};

// The mark at the start of a file: EF BB BF, then FF FE, then FE FF; a mark counts only
// when all its bytes are there.
ByteOrderMark detectByteOrderMark(QByteArrayView file);

// The bytes of the mark written for an encoding (empty for System).
QByteArrayView byteOrderMark(TextEncoding encoding);

// Decodes the bytes after the mark in the given encoding. Every line break (CR LF, lone CR, lone
// LF) becomes one LF. Fails (nullopt) when the text cannot be decoded losslessly: an odd number
// of bytes in UTF-16, or U+0000, which the editor's text never holds.
std::optional<QString> decodeNoteText(QByteArrayView body, TextEncoding encoding);

// The same into a buffer the caller owns (such as the editor's text store), of at least
// maxDecodedLength(body.size(), encoding) code units. Returns the number of units written, or
// -1 where decodeNoteText fails, with the buffer partly written.
qsizetype maxDecodedLength(qsizetype bodyBytes, TextEncoding encoding);
qsizetype decodeNoteTextInto(QByteArrayView body, TextEncoding encoding, char16_t* out);

// A place at or before `at` where the body can be cut so that decoding the two sides one after
// the other gives what decoding the whole does: never inside a valid UTF-8 sequence, never
// inside a UTF-16 unit, never between the CR and LF of one line break. At most a few bytes
// before `at`; 0 when there is none.
qsizetype decodeCutBefore(QByteArrayView body, qsizetype at, TextEncoding encoding);

// Encodes editor-form text for a file: the encoding's mark, then the text with every LF
// written as CR LF; any other unit (a lone CR included) is written as the character it is.
// Nothing is appended or removed.
QByteArray encodeNoteFile(QStringView text, TextEncoding encoding);

// Encodes the text without a mark into a buffer the caller owns, of at least
// maxEncodedLength(text.size(), encoding) bytes. Returns the number of bytes written.
qsizetype maxEncodedLength(qsizetype units, TextEncoding encoding);
qsizetype encodeNoteTextInto(QStringView text, TextEncoding encoding, char* out);
