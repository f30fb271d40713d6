#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// The POSIX file calls that the file services, the journal and the recovery share, each taken
// through short counts and interruptions (EINTR). fd is an open file descriptor throughout.
namespace PosixFile
{
// Whether fd is open on a regular file.
bool isRegularFile(int fd);

// Writes all of bytes at the file's position (write), or at offset (pwrite), which then moves
// past what was written, also when it fails part-way. False on a failure, errno telling why
// (ENOSPC where the system takes no more bytes).
bool writeAll(int fd, QByteArrayView bytes);
bool writeAllAt(int fd, QByteArrayView bytes, qint64& offset);

// Reads at most size bytes at offset: how many, 0 at the file's end, -1 on a failure.
qsizetype readAt(int fd, qint64 offset, char* buffer, qsizetype size);
// Reads size bytes at offset, fewer only where the file ends sooner: how many, -1 on a failure.
qsizetype readFullAt(int fd, qint64 offset, char* buffer, qsizetype size);
// The file's first count bytes, fewer where it ends sooner.
std::optional<QByteArray> readStart(int fd, qint64 count);
// Appends what the file holds from offset bytes.size() to its end. False on a failure, with
// what was read before it kept.
bool readRest(int fd, QByteArray& bytes);

// Makes a change of the folder's entries (a file made, renamed or removed) survive a crash.
// Some file systems refuse fsync on a folder; the change has taken effect by then, so that is
// no failure.
void syncFolder(const QByteArray& folder);

// Flushes the file open at fd, named temporary, renames it to target and flushes folder (the
// folder of both), so that a crash leaves the old file or the new one, whole. False on a
// failure, errno telling why; the temporary is then left for the caller.
bool renameDurably(int fd, const QByteArray& temporary, const QByteArray& target,
                   const QByteArray& folder);

// How an exclusive lock (flock) taken without waiting went.
enum class Lock {
    Taken,
    Held,   // by another open file, of this process or a running one
    Failed, // for another reason, such as a file system without locks
};
Lock lock(int fd);
// Whether the name at the folder descriptor dir (AT_FDCWD for a full path) still names the
// file open at fd, not a symbolic link to it: one renamed or removed since it was opened is not.
bool namesFile(int dir, const char* name, int fd);
// Locks the file open at fd unless a running process holds it, and checks that name still names
// it (namesFile): a file that its holder renamed or removed before letting go is not taken.
bool lockNamed(int dir, const char* name, int fd);
} // namespace PosixFile
