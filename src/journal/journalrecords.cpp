#include "journal/journalrecords.h"

#include <QtEndian>
#include <cstring>
#include <xxhash.h>

namespace
{

enum RecordType : quint8 { Header = 1, BaseText = 2, Edit = 3, SnapshotBegin = 4, Segment = 5 };
enum HeaderFlag : quint32 { BaseIncludedFlag = 1, HeldBackFlag = 2 };
enum SegmentKind : quint8 { BaseRun = 0, LiteralRun = 1, SnapshotEnd = 2 };
// A base length beyond this is damage: no text an editor can hold is that long.
constexpr qint64 kMaxTextLength = qint64(1) << 48;

// Builds one record's payload.
class RecordWriter
{
public:
    RecordWriter(QByteArray& out, RecordType type) : m_out(out), m_start(out.size())
    {
        out.append(4, '\0');
        out.append(char(type));
    }
    ~RecordWriter()
    {
        const qsizetype payload = m_out.size() - m_start - 5;
        qToLittleEndian(quint32(payload), m_out.data() + m_start);
        const quint64 hash = XXH3_64bits(m_out.constData() + m_start + 4, std::size_t(payload + 1));
        number(hash);
    }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    template <typename T> void number(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        m_out.append(bytes, sizeof bytes);
    }
    void units(QStringView text)
    {
        if (text.isEmpty())
            return;
        const qsizetype at = m_out.size();
        m_out.resize(at + 2 * text.size());
        qToLittleEndian<quint16>(text.utf16(), text.size(), m_out.data() + at);
    }
    void bytes(QByteArrayView data)
    {
        number(quint32(data.size()));
        m_out.append(data);
    }

private:
    QByteArray& m_out;
    qsizetype m_start;
};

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
}

void appendBaseText(QByteArray& out, QStringView units)
{
    for (qsizetype at = 0; at < units.size(); at += kMaxUnitsPerRecord) {
        RecordWriter record(out, BaseText);
        record.units(units.sliced(at, std::min<qsizetype>(kMaxUnitsPerRecord, units.size() - at)));
    }
}

void appendEdit(QByteArray& out, qint64 from, qint64 removed, QStringView units)
{
    // A long insertion goes in pieces, each inserted after the one before.
    qsizetype at = 0;
    do {
        const QStringView piece = units.sliced(at, std::min(kMaxUnitsPerRecord, units.size() - at));
        RecordWriter record(out, Edit);
        record.number(from + at);
        record.number(at == 0 ? removed : qint64(0));
        record.units(piece);
        at += piece.size();
    } while (at < units.size());
}

void appendSnapshot(QByteArray& out, const PatchedText& text)
{
    {
        RecordWriter begin(out, SnapshotBegin);
    }
    text.forEach(
        [&out](qint64 start, qint64 length) {
            RecordWriter record(out, Segment);
            record.number(quint8(BaseRun));
            record.number(start);
            record.number(length);
        },
        [&out](QStringView literal) {
            for (qsizetype at = 0; at < literal.size(); at += kMaxUnitsPerRecord) {
                RecordWriter record(out, Segment);
                record.number(quint8(LiteralRun));
                record.units(literal.sliced(at, std::min(kMaxUnitsPerRecord, literal.size() - at)));
            }
        });
    RecordWriter end(out, Segment);
    end.number(quint8(SnapshotEnd));
}

} // namespace JournalRecords

std::optional<JournalContent> readJournal(QByteArrayView file)
{
    if (!file.startsWith(JournalRecords::kFileMark))
        return std::nullopt;
    qint64 at = JournalRecords::kFileMark.size();
    // The next whole record: its type and payload, and where the one after it starts.
    const auto next = [&file](qint64 from, quint8& type, QByteArrayView& payload) -> qint64 {
        if (file.size() - from < 13)
            return -1;
        const quint32 length = qFromLittleEndian<quint32>(file.data() + from);
        if (length > JournalRecords::kMaxPayloadBytes || file.size() - from - 13 < qint64(length))
            return -1;
        const char* typed = file.data() + from + 4;
        const quint64 stored = qFromLittleEndian<quint64>(typed + 1 + length);
        if (XXH3_64bits(typed, std::size_t(length) + 1) != stored)
            return -1;
        type = quint8(*typed);
        payload = QByteArrayView(typed + 1, length);
        return from + 13 + length;
    };

    quint8 type = 0;
    QByteArrayView payload;
    qint64 after = next(at, type, payload);
    if (after < 0 || type != Header)
        return std::nullopt;
    std::optional<JournalHeader> header = readHeader(RecordReader(payload));
    if (!header)
        return std::nullopt;
    JournalContent content{*header, std::nullopt, PatchedText(header->baseLength), after};
    JournalReplay replay(content);
    // A snapshot takes the text's place at its end: until then the text is the one before it.
    for (at = after; (after = next(at, type, payload)) >= 0; at = after) {
        if (!replay.take(type, payload))
            break;
        if (replay.whole())
            content.wholeBytes = after;
    }
    replay.finish();
    return content;
}
