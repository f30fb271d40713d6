#pragma once

#include "codec/textencoding.h"
#include "files/fileservices.h"

#include <QByteArray>
#include <QStringView>
#include <vector>

// Encodes editor-form text (LF between lines) that arrives in pieces, and hands the bytes
// of a note file on in chunks of a few megabytes: a save needs neither a copy of the whole
// text nor a buffer for its worst-case encoded size.
class ChunkedNoteEncoder
{
public:
    // Hands the encoding's byte-order mark to sink at once.
    ChunkedNoteEncoder(TextEncoding encoding, const ByteSink& sink);

    // Encodes text after what came before; false once the sink has refused a chunk.
    bool add(QStringView text);
    // Encodes what is still pending; false when the sink refused any chunk.
    bool finish();

    static constexpr qsizetype kChunkUnits = qsizetype(1) << 20;

private:
    bool encodePending(qsizetype units);

    TextEncoding m_encoding;
    const ByteSink& m_sink;
    std::vector<char16_t> m_pending;
    QByteArray m_bytes;
    bool m_ok;
};
