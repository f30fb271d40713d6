#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QtEndian>

// Builds one journal record at the end of `out`: its head, its payload, then finish() for its
// length and hash. The hash's room is kept after the payload as it grows, so that finish()
// never allocates and never throws; a record given up before finish() (a throw while building
// it) is taken back, and `out` is as it was.
class RecordWriter
{
public:
    RecordWriter(QByteArray& out, quint8 type);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    template <typename T> void number(T value) { qToLittleEndian(value, extend(sizeof(T))); }
    void units(QStringView text);
    // The bytes after their count (u32).
    void bytes(QByteArrayView data);
    // Writes the payload's length and the record's hash: the record is then whole.
    void finish() noexcept;

private:
    // Room for `count` more bytes of payload; where they go.
    char* extend(qsizetype count);

    QByteArray& m_out;
    qsizetype m_start;
    qsizetype m_end; // of the payload so far
    bool m_finished = false;
};
