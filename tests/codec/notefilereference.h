#pragma once

#include "codec/textcodec.h"
#include "codec/textencoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// A slow, independent model of loading a note file and saving it back unedited, for the codec's
// tests and fuzz target: it works on the file's bytes (or code units) alone, never on decoded
// text. Saving gives the same bytes with every line break (CR LF, lone CR, lone LF) as CR LF.
struct ReferenceRoundTrip {
    bool refused = false; // the load must fail
    TextEncoding encoding = TextEncoding::System;
    QByteArray saved; // the bytes a save writes back, when not refused
};

inline ReferenceRoundTrip referenceRoundTrip(QByteArrayView file)
{
    ReferenceRoundTrip result;
    qsizetype start = 0;
    if (file.startsWith("\xEF\xBB\xBF")) {
        result.encoding = TextEncoding::Utf8;
        start = 3;
    } else if (file.startsWith("\xFF\xFE")) {
        result.encoding = TextEncoding::Utf16LE;
        start = 2;
    } else if (file.startsWith("\xFE\xFF")) {
        result.encoding = TextEncoding::Utf16BE;
        start = 2;
    }
    result.saved = file.first(start).toByteArray();
    const QByteArrayView body = file.sliced(start);

    if (result.encoding == TextEncoding::System || result.encoding == TextEncoding::Utf8) {
        // A byte 00 is U+0000 wherever it stands (no sequence takes it in), and is refused.
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] == '\0') {
                result.refused = true;
                return result;
            }
            if (body[i] == '\r' || body[i] == '\n') {
                if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                    ++i;
                result.saved.append("\r\n");
            } else {
                result.saved.append(body[i]);
            }
        }
        return result;
    }

    if (body.size() % 2) {
        result.refused = true;
        return result;
    }
    const bool bigEndian = result.encoding == TextEncoding::Utf16BE;
    const auto unitAt = [&](qsizetype i) {
        const auto first = uchar(body[i]), second = uchar(body[i + 1]);
        return bigEndian ? uint(first << 8 | second) : uint(second << 8 | first);
    };
    const auto appendUnit = [&](uint unit) {
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        result.saved.append(bigEndian ? high : low).append(bigEndian ? low : high);
    };
    for (qsizetype i = 0; i < body.size(); i += 2) {
        const uint unit = unitAt(i);
        if (unit == 0) {
            result.refused = true;
            return result;
        }
        if (unit == '\r' || unit == '\n') {
            if (unit == '\r' && i + 2 < body.size() && unitAt(i + 2) == '\n')
                i += 2;
            appendUnit('\r');
            appendUnit('\n');
        } else {
            appendUnit(unit);
        }
    }
    return result;
}

// A whole file decoded by the codec itself, as the load does it: the mark, then the text after it
// in the mark's encoding. The tests compare it with the reference above and with the loader.
struct DecodedText {
    TextEncoding encoding = TextEncoding::System;
    QString text; // editor form: LF between lines
};

inline std::optional<DecodedText> decodeNoteFile(QByteArrayView file)
{
    const ByteOrderMark mark = detectByteOrderMark(file);
    std::optional<QString> text = decodeNoteText(file.sliced(mark.length), mark.encoding);
    if (!text)
        return std::nullopt;
    return DecodedText{mark.encoding, std::move(*text)};
}
