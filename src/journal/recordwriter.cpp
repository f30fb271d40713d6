/*
 * Lays out one record in place at the end of a byte array: head, payload, hash. The constructor
 * reserves head and hash, extend() grows the payload, and finish() fills in length and hash;
 * without finish() the destructor truncates the array to where the record began.
 */
#include "journal/journalrecords.h"
#include "journal/recordwriter_p.h"

#include <cstring>
#include <xxhash.h>

using JournalRecords::kRecordHeadBytes;
using JournalRecords::kRecordOverheadBytes;

namespace
{
constexpr qsizetype kHashBytes = kRecordOverheadBytes - kRecordHeadBytes;
} // namespace

RecordWriter::RecordWriter(QByteArray& out, quint8 type)
    : m_out(out), m_start(out.size()), m_end(out.size() + kRecordHeadBytes)
{
    out.resize(m_end + kHashBytes);
    out[m_end - 1] = char(type);
}

RecordWriter::~RecordWriter()
{
    if (!m_finished)
        m_out.truncate(m_start);
}

char* RecordWriter::extend(qsizetype count)
{
    // Resized before m_end moves, so a throw leaves the record consistent. The array may be
    // reallocated, so a returned pointer holds only until the next call.
    m_out.resize(m_end + count + kHashBytes);
    m_end += count;
    return m_out.data() + m_end - count;
}

void RecordWriter::units(QStringView text)
{
    if (!text.isEmpty())
        qToLittleEndian<quint16>(text.utf16(), text.size(), extend(2 * text.size()));
}

void RecordWriter::bytes(QByteArrayView data)
{
    number(quint32(data.size()));
    if (!data.isEmpty())
        std::memcpy(extend(data.size()), data.data(), std::size_t(data.size()));
}

void RecordWriter::finish() noexcept
{
    char* const record = m_out.data() + m_start;
    const qsizetype payload = m_end - m_start - kRecordHeadBytes;
    qToLittleEndian(quint32(payload), record);
    // The hash starts at the type byte, the last of the head: a payload of 10 bytes gives a length
    // of 10 and a hash over 11.
    const char* const typed = record + kRecordHeadBytes - 1;
    qToLittleEndian(XXH3_64bits(typed, std::size_t(payload + 1)), m_out.data() + m_end);
    m_finished = true;
}
