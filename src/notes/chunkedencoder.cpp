#include "codec/textcodec.h"
#include "notes/chunkedencoder_p.h"

#include <QChar>
#include <algorithm>

ChunkedNoteEncoder::ChunkedNoteEncoder(TextEncoding encoding, const ByteSink& sink)
    : m_encoding(encoding), m_sink(sink)
{
    m_pending.reserve(size_t(kChunkUnits));
    m_bytes.resize(maxEncodedLength(kChunkUnits, encoding));
    const QByteArrayView mark = byteOrderMark(encoding);
    m_ok = mark.isEmpty() || sink(mark);
}

bool ChunkedNoteEncoder::add(QStringView text)
{
    while (m_ok && !text.isEmpty()) {
        const qsizetype room = kChunkUnits - qsizetype(m_pending.size());
        const qsizetype taken = std::min(room, text.size());
        m_pending.insert(m_pending.end(), text.utf16(), text.utf16() + taken);
        text = text.sliced(taken);
        if (qsizetype(m_pending.size()) < kChunkUnits)
            break;
        // A high surrogate at the chunk's end waits for the next chunk: its low half, if it
        // has one, must reach the encoder in the same call to be written as one character.
        encodePending(kChunkUnits - (QChar::isHighSurrogate(m_pending.back()) ? 1 : 0));
    }
    return m_ok;
}

bool ChunkedNoteEncoder::finish()
{
    if (m_ok && !m_pending.empty())
        encodePending(qsizetype(m_pending.size()));
    return m_ok;
}

bool ChunkedNoteEncoder::encodePending(qsizetype units)
{
    const qsizetype length =
        encodeNoteTextInto(QStringView(m_pending.data(), units), m_encoding, m_bytes.data());
    m_ok = m_sink(QByteArrayView(m_bytes.constData(), length));
    m_pending.erase(m_pending.begin(), m_pending.begin() + units);
    return m_ok;
}
