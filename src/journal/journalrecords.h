#pragma once

#include "files/fileidentity.h"
#include "journal/patchedtext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// The records of a recovery journal file. The file starts with a mark ("QUILLMJ" and the format's
// version), then records, each [payload length: u32][type: u8][payload][XXH3-64 of type and
// payload: u64], little-endian: a record cut short or damaged, and all after it, are not read.
//  - Header (always first): flags (whether the base text is in the journal, whether the file
//    is held back), the file's size, modification time and content hash as read, the base's
//    length, when the journal began, the file's path as bytes, then its device and inode
//    (absent from journals of earlier versions).
//  - BaseText: the base text's units, in order, when it is in the journal.
//  - Edit: units [from, from + removed) of the text became the given units.
//  - Snapshot: the whole text as runs of the base and literal runs (a compaction).
// Texts are UTF-16 units, little-endian, as the editor holds them (U+000A between lines).

struct JournalHeader {
    QByteArray path;       // the file's path as the system takes it
    FileIdentity identity; // what the file held when the base was read or written
    qint64 baseLength = 0; // units of the base text
    bool baseIncluded = false;
    bool heldBack = false; // the file is never written in its run: recover as text only
    qint64 startedMs = 0;  // when the journal began, ms since the epoch

    friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

namespace JournalRecords
{
inline constexpr QByteArrayView kFileMark = "QUILLMJ1";
// What a record adds to its payload: the head (length and type) before it, the hash after.
inline constexpr qint64 kRecordHeadBytes = 5;
inline constexpr qint64 kRecordOverheadBytes = kRecordHeadBytes + 8;
// A record longer than this is damage: the writer splits what is bigger.
inline constexpr qint64 kMaxPayloadBytes = qint64(16) << 20;
inline constexpr qint64 kMaxUnitsPerRecord = kMaxPayloadBytes / 2 - 64;

void appendHeader(QByteArray& out, const JournalHeader& header);
void appendBaseText(QByteArray& out, QStringView units);
void appendEdit(QByteArray& out, qint64 from, qint64 removed, QStringView units);
// A snapshot of a text, in as many records as its literal runs need.
void appendSnapshot(QByteArray& out, const PatchedText& text);
} // namespace JournalRecords

// What a journal file holds, read up to its last whole record.
struct JournalContent {
    JournalHeader header;
    // The base text, when the journal holds it whole.
    std::optional<QString> base;
    // The text as the journal last recorded it, relative to the base.
    PatchedText text;
    // The bytes of the whole records read: a writer that takes the journal over goes on there.
    qint64 wholeBytes = 0;
};

// Reads a journal; nullopt when it has no whole header. Never throws but for lack of memory.
std::optional<JournalContent> readJournal(QByteArrayView file);
// Reads only the header, from the start of a journal file (the mark and the first record);
// nullopt when that holds no whole header: cut, damaged, or of another format.
std::optional<JournalHeader> readJournalHeader(QByteArrayView prefix);
