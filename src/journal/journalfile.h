#pragma once

#include "files/filehandle.h"
#include "journal/journalrecords.h"

#include <QByteArray>
#include <limits>
#include <optional>
#include <vector>

// Journal files in the state folder. Each is named "<random>.journal" and locked (flock) by
// the process that writes it for as long as it runs, so that two running copies keep theirs
// apart and a start takes over only those that no running process holds.
namespace JournalFile
{
inline constexpr QByteArrayView kSuffix = ".journal";

// A journal file open and locked by this process.
struct Locked {
    FileHandle file;
    QByteArray folder; // with its trailing "/"
    QByteArray name;
};

// Writes `content` as a whole new journal and puts it in place of `into`'s file (or under a new
// name when `into` has none): written to a locked temporary named after it (".new-" and its
// name), flushed, renamed, the folder flushed. `into` then holds the new file. False, with `into`
// as it was, on any failure.
bool replaceWhole(Locked& into, QByteArrayView content);
// Appends at `offset` and flushes; false on any failure.
bool append(const Locked& journal, qint64 offset, QByteArrayView records);
// Cuts the journal to its first `size` bytes; false on a failure.
bool cut(const Locked& journal, qint64 size);
// Removes the journal and flushes the folder; the lock goes with the handle.
void remove(Locked& journal);

// A journal that no running process holds, locked now by this one, with what it holds.
struct Orphan {
    Locked journal;
    JournalContent content;
    qint64 modifiedMs = 0; // when it was last written
};
// Takes the journals that no running process holds and that were last written before
// `writtenBeforeMs`: those of the file at `path`, or all when `path` is empty. With the file's
// identity as loaded (`identity`), a journal made under another name of the same file (a symbolic
// or hard link) is its too: the same device and inode, size and content. Only the header of a
// journal whose time fits is read, and the rest only when the journal is taken. A journal whose
// header cannot be read (cut, damaged, or of a newer format) is never deleted: it is moved intact
// into the recovered/ folder (see takeSetAside), and left where it is when it cannot be. An empty
// one holds nothing and is removed. A temporary that a writer left unrenamed, ended in between,
// takes its journal's place when it holds whole records to its end, and is removed otherwise.
std::vector<Orphan> takeOrphans(const QByteArray& path, const FileIdentity* identity = nullptr,
                                qint64 writtenBeforeMs = std::numeric_limits<qint64>::max());
// The paths of the journals moved into recovered/ so far in this run, each given once, for the
// user to be told. On the thread that takes the orphans.
std::vector<QByteArray> takeSetAside();
} // namespace JournalFile
