#include "notes/chunkedencoder.h"

#include "codec/textcodec.h"

#include <QChar>
#include <algorithm>

ChunkedNoteEncoder::ChunkedNoteEncoder(TextEncoding encoding, const ByteSink& sink)
    : encoding(encoding), sink(sink)
{
    pending.reserve(size_t(ChunkUnits));
    bytes.resize(maxEncodedLength(ChunkUnits, encoding));
    const QByteArrayView mark = byteOrderMark(encoding);
    ok = mark.isEmpty() || sink(mark);
}

bool ChunkedNoteEncoder::add(QStringView text)
{
    while (ok && !text.isEmpty()) {
        const qsizetype room = ChunkUnits - qsizetype(pending.size());
        const qsizetype taken = std::min(room, text.size());
        pending.insert(pending.end(), text.utf16(), text.utf16() + taken);
        text = text.sliced(taken);
        if (qsizetype(pending.size()) < ChunkUnits)
            break;
        // A high surrogate at the chunk's end waits for the next chunk: its low half, if it
        // has one, must reach the encoder in the same call to be written as one character.
        encodePending(ChunkUnits - (QChar::isHighSurrogate(pending.back()) ? 1 : 0));
    }
    return ok;
}

bool ChunkedNoteEncoder::finish()
{
    if (ok && !pending.empty())
        encodePending(qsizetype(pending.size()));
    return ok;
}

bool ChunkedNoteEncoder::encodePending(qsizetype units)
{
    const qsizetype length =
        encodeNoteTextInto(QStringView(pending.data(), units), encoding, bytes.data());
    ok = sink(QByteArrayView(bytes.constData(), length));
    pending.erase(pending.begin(), pending.begin() + units);
    return ok;
}
