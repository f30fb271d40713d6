/*
 * Turns single POSIX calls on a descriptor into whole operations: reads and writes that go on
 * after an interruption or a short count, a rename that flushes first, and a lock checked against
 * a name. Both write functions share one loop and differ in whether the position is the
 * descriptor's own or the caller's offset. The reads go through one pread wrapper, so they leave
 * the descriptor's position alone.
 */
#include "files/filehandle.h"
#include "files/posixfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Runs call again while it is interrupted before doing anything.
template <typename Call> ssize_t retried(const Call& call)
{
    ssize_t n;
    do
        n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

// Hands write (bytes to write, their count; how many it wrote) the bytes left until all are
// written or it fails.
template <typename Write> bool writeEach(QByteArrayView bytes, const Write& write)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = retried([&] { return write(bytes.data(), bytes.size()); });
        // A write of 0 bytes sets no errno, so one is given here; going on instead could loop
        // forever.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes = bytes.sliced(n);
    }
    return true;
}

} // namespace

namespace PosixFile
{

bool isRegularFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool writeAll(int fd, QByteArrayView bytes)
{
    return writeEach(
        bytes, [fd](const char* data, qsizetype size) { return ::write(fd, data, size_t(size)); });
}

// offset moves with each partial write, so after a failure it still tells where the written bytes
// end.
bool writeAllAt(int fd, QByteArrayView bytes, qint64& offset)
{
    return writeEach(bytes, [fd, &offset](const char* data, qsizetype size) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n > 0)
            offset += n;
        return n;
    });
}

qsizetype readAt(int fd, qint64 offset, char* buffer, qsizetype size)
{
    return qsizetype(retried([&] { return ::pread(fd, buffer, size_t(size), off_t(offset)); }));
}

// A result below size means the file ended there; an error part-way gives -1, not the count so
// far.
qsizetype readFullAt(int fd, qint64 offset, char* buffer, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const qsizetype n = readAt(fd, offset + done, buffer + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::optional<QByteArray> readStart(int fd, qint64 count)
{
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    const qsizetype done = readFullAt(fd, 0, bytes.data(), bytes.size());
    if (done < 0)
        return std::nullopt;
    bytes.truncate(done);
    return bytes;
}

// Reading starts at offset bytes.size(), so bytes must already hold the file's start: with 8192
// bytes in it, the first read is at 8192.
bool readRest(int fd, QByteArray& bytes)
{
    char more[65536];
    for (;;) {
        const qsizetype n = readAt(fd, bytes.size(), more, sizeof more);
        if (n <= 0)
            return n == 0;
        bytes.append(more, n);
    }
}

void syncFolder(const QByteArray& folder)
{
    const FileHandle dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

bool renameDurably(int fd, const QByteArray& temporary, const QByteArray& target,
                   const QByteArray& folder)
{
    // Flushed before the rename, or a crash could leave the target's name on incomplete content.
    if (::fsync(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0)
        return false;
    syncFolder(folder);
    return true;
}

Lock lock(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Lock::Taken;
    return errno == EWOULDBLOCK ? Lock::Held : Lock::Failed;
}

bool namesFile(int dir, const char* name, int fd)
{
    struct stat named, open;
    return ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool lockNamed(int dir, const char* name, int fd)
{
    // Locked first, then checked: a holder may have renamed or removed the file before letting go.
    // On false the lock may still be held until the descriptor closes.
    return lock(fd) == Lock::Taken && namesFile(dir, name, fd);
}

} // namespace PosixFile
