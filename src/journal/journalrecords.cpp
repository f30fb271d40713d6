#include "journal/journalrecords.h"

#include "journal/recordwriter_p.h"

#include <QtEndian>
#include <xxhash.h>

using namespace JournalRecords;

namespace
{

enum RecordType : quint8 { Header = 1, BaseText = 2, Edit = 3, SnapshotBegin = 4, Segment = 5 };
enum HeaderFlag : quint32 { BaseIncludedFlag = 1, HeldBackFlag = 2 };
enum SegmentKind : quint8 { BaseRun = 0, LiteralRun = 1, SnapshotEnd = 2 };
// A base length beyond this is damage: no text an editor can hold is that long.
constexpr qint64 kMaxTextLength = qint64(1) << 48;

// Reads one record's payload; every read fails once the payload has run out.
class RecordReader
{
public:
    explicit RecordReader(QByteArrayView payload) : m_rest(payload) {}

    template <typename T> bool number(T& value)
    {
        if (m_rest.size() < qsizetype(sizeof(T)))
            return false;
        value = qFromLittleEndian<T>(m_rest.data());
        m_rest = m_rest.sliced(sizeof(T));
        return true;
    }
    bool units(qint64 count, QString& text)
    {
        if (count < 0 || count > m_rest.size() / 2)
            return false;
        text.resize(qsizetype(count));
        if (count > 0)
            qFromLittleEndian<quint16>(m_rest.data(), qsizetype(count), text.data());
        m_rest = m_rest.sliced(qsizetype(count) * 2);
        return true;
    }
    // The rest of the payload as units.
    bool remainingUnits(QString& text)
    {
        return m_rest.size() % 2 == 0 && units(m_rest.size() / 2, text);
    }
    bool bytes(QByteArray& data)
    {
        quint32 size = 0;
        if (!number(size) || size > quint32(m_rest.size()))
            return false;
        data = m_rest.first(qsizetype(size)).toByteArray();
        m_rest = m_rest.sliced(qsizetype(size));
        return true;
    }
    bool atEnd() const { return m_rest.isEmpty(); }

private:
    QByteArrayView m_rest;
};

// The whole record at `from`: its type and payload; where the next one starts, or -1 when there
// is no whole record there.
qint64 nextRecord(QByteArrayView file, qint64 from, quint8& type, QByteArrayView& payload)
{
    if (file.size() - from < kRecordOverheadBytes)
        return -1;
    const char* record = file.data() + from;
    const quint32 length = qFromLittleEndian<quint32>(record);
    if (length > kMaxPayloadBytes || file.size() - from - kRecordOverheadBytes < qint64(length))
        return -1;
    const char* typed = record + kRecordHeadBytes - 1;
    const quint64 stored = qFromLittleEndian<quint64>(record + kRecordHeadBytes + length);
    if (XXH3_64bits(typed, std::size_t(length) + 1) != stored)
        return -1;
    type = quint8(*typed);
    payload = QByteArrayView(record + kRecordHeadBytes, length);
    return from + kRecordOverheadBytes + length;
}

std::optional<JournalHeader> readHeader(RecordReader reader)
{
    JournalHeader header;
    quint32 flags = 0;
    if (!reader.number(flags) || !reader.number(header.identity.size) ||
        !reader.number(header.identity.modifiedNs) || !reader.number(header.identity.contentHash) ||
        !reader.number(header.baseLength) || !reader.number(header.startedMs) ||
        !reader.bytes(header.path))
        return std::nullopt;
    // Where the file is came later: a header without it is read as before.
    if (!reader.atEnd() && (!reader.number(header.identity.device) ||
                            !reader.number(header.identity.inode) || !reader.atEnd()))
        return std::nullopt;
    if (header.baseLength < 0 || header.baseLength > kMaxTextLength)
        return std::nullopt;
    header.baseIncluded = flags & BaseIncludedFlag;
    header.heldBack = flags & HeldBackFlag;
    return header;
}

// The header after the file's mark, and where the record after it starts.
std::optional<JournalHeader> readHeaderRecord(QByteArrayView file, qint64& after)
{
    if (!file.startsWith(kFileMark))
        return std::nullopt;
    quint8 type = 0;
    QByteArrayView payload;
    after = nextRecord(file, kFileMark.size(), type, payload);
    if (after < 0 || type != Header)
        return std::nullopt;
    return readHeader(RecordReader(payload));
}

// Writes `units` in records of `type`, at least one, each of at most kMaxUnitsPerRecord units;
// `head(record, at)` writes what goes before the units of the piece that starts at `at`.
template <typename Head>
void appendSplit(QByteArray& out, RecordType type, QStringView units, Head head)
{
    qsizetype at = 0;
    do {
        const QStringView piece = units.sliced(at, std::min(kMaxUnitsPerRecord, units.size() - at));
        RecordWriter record(out, type);
        head(record, at);
        record.units(piece);
        record.finish();
        at += piece.size();
    } while (at < units.size());
}

// Plays the records after the header onto the content, up to the first that is not whole or
// does not fit.
class JournalReplay
{
public:
    explicit JournalReplay(JournalContent& content) : m_content(content)
    {
        if (content.header.baseIncluded)
            m_base.emplace();
    }

    // False when the record does not fit what came before.
    bool take(quint8 type, QByteArrayView payload)
    {
        RecordReader reader(payload);
        switch (type) {
        case BaseText:
            return takeBaseText(reader);
        case Edit:
            return !m_snapshot && takeEdit(reader);
        case SnapshotBegin:
            if (m_snapshot || !reader.atEnd())
                return false;
            m_snapshot.emplace();
            return true;
        case Segment:
            return m_snapshot && takeSegment(reader);
        default:
            return false;
        }
    }

    // Whether the records so far leave a whole state: no snapshot half written.
    bool whole() const { return !m_snapshot; }

    void finish()
    {
        if (m_base && m_base->size() == m_content.header.baseLength)
            m_content.base = std::move(*m_base);
    }

private:
    bool takeBaseText(RecordReader& reader)
    {
        QString units;
        if (!m_base || !reader.remainingUnits(units) ||
            units.size() > m_content.header.baseLength - m_base->size())
            return false;
        m_base->append(units);
        return true;
    }

    bool takeEdit(RecordReader& reader)
    {
        qint64 from = 0;
        qint64 removed = 0;
        QString units;
        return reader.number(from) && reader.number(removed) && reader.remainingUnits(units) &&
               m_content.text.replace(from, removed, units);
    }

    bool takeSegment(RecordReader& reader)
    {
        quint8 kind = 0;
        if (!reader.number(kind))
            return false;
        if (kind == SnapshotEnd) {
            const bool fits = reader.atEnd() && m_content.text.assign(std::move(*m_snapshot));
            m_snapshot.reset();
            return fits;
        }
        PatchedText::Segment segment;
        if (kind == BaseRun) {
            if (!reader.number(segment.baseStart) || !reader.number(segment.length) ||
                segment.baseStart < 0 || segment.length <= 0 ||
                segment.baseStart > m_content.header.baseLength - segment.length)
                return false;
        } else if (kind == LiteralRun) {
            if (!reader.remainingUnits(segment.literal) || segment.literal.isEmpty())
                return false;
            segment.length = segment.literal.size();
        } else {
            return false;
        }
        // A literal run longer than a record continues in the next one.
        if (!segment.isBase() && !m_snapshot->empty() && !m_snapshot->back().isBase()) {
            m_snapshot->back().literal += segment.literal;
            m_snapshot->back().length += segment.length;
        } else {
            m_snapshot->push_back(std::move(segment));
        }
        return reader.atEnd();
    }

    JournalContent& m_content;
    std::optional<QString> m_base;
    std::optional<std::vector<PatchedText::Segment>> m_snapshot;
};

} // namespace

namespace JournalRecords
{

void appendHeader(QByteArray& out, const JournalHeader& header)
{
    if (out.isEmpty())
        out.append(kFileMark);
    RecordWriter record(out, Header);
    const quint32 flags = (header.baseIncluded ? quint32(BaseIncludedFlag) : 0u) |
                          (header.heldBack ? quint32(HeldBackFlag) : 0u);
    record.number(flags);
    record.number(header.identity.size);
    record.number(header.identity.modifiedNs);
    record.number(header.identity.contentHash);
    record.number(header.baseLength);
    record.number(header.startedMs);
    record.bytes(header.path);
    record.number(header.identity.device);
    record.number(header.identity.inode);
    record.finish();
}

void appendBaseText(QByteArray& out, QStringView units)
{
    if (!units.isEmpty())
        appendSplit(out, BaseText, units, [](RecordWriter&, qsizetype) {});
}

void appendEdit(QByteArray& out, qint64 from, qint64 removed, QStringView units)
{
    // A long insertion goes in pieces, each inserted after the one before.
    appendSplit(out, Edit, units, [&](RecordWriter& record, qsizetype at) {
        record.number(from + at);
        record.number(at == 0 ? removed : qint64(0));
    });
}

void appendSnapshot(QByteArray& out, const PatchedText& text)
{
    RecordWriter(out, SnapshotBegin).finish();
    text.forEach(
        [&out](qint64 start, qint64 length) {
            RecordWriter record(out, Segment);
            record.number(quint8(BaseRun));
            record.number(start);
            record.number(length);
            record.finish();
        },
        [&out](QStringView literal) {
            appendSplit(out, Segment, literal,
                        [](RecordWriter& record, qsizetype) { record.number(quint8(LiteralRun)); });
        });
    RecordWriter end(out, Segment);
    end.number(quint8(SnapshotEnd));
    end.finish();
}

} // namespace JournalRecords

std::optional<JournalContent> readJournal(QByteArrayView file)
{
    qint64 after = 0;
    std::optional<JournalHeader> header = readHeaderRecord(file, after);
    if (!header)
        return std::nullopt;
    JournalContent content{*header, std::nullopt, PatchedText(header->baseLength), after};
    JournalReplay replay(content);
    quint8 type = 0;
    QByteArrayView payload;
    // A snapshot takes the text's place at its end: until then the text is the one before it.
    for (qint64 at = after; (after = nextRecord(file, at, type, payload)) >= 0; at = after) {
        if (!replay.take(type, payload))
            break;
        if (replay.whole())
            content.wholeBytes = after;
    }
    replay.finish();
    return content;
}

std::optional<JournalHeader> readJournalHeader(QByteArrayView prefix)
{
    qint64 after = 0;
    return readHeaderRecord(prefix, after);
}
