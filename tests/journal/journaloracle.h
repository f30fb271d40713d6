#pragma once

// Oracles for the recovery journal, shared by its tests and its fuzzer: the text a journal's
// content stands for, built from its runs, and the same content written out and read back.
#include "journal/journalrecords.h"

#include <QString>

// The text of `text` over `base` (or over a base of '#' where there is none).
inline QString builtText(const PatchedText& text, const QString* base)
{
    QString built;
    text.forEach(
        [&](qint64 start, qint64 length) {
            built += base ? QStringView(*base).sliced(start, length) : QString(length, u'#');
        },
        [&](QStringView literal) { built += literal; });
    return built;
}

// The content compacted as a writer compacts it: header, base, snapshot.
inline QByteArray compacted(const JournalContent& content)
{
    QByteArray bytes;
    JournalRecords::appendHeader(bytes, content.header);
    if (content.base)
        JournalRecords::appendBaseText(bytes, *content.base);
    JournalRecords::appendSnapshot(bytes, content.text);
    return bytes;
}
