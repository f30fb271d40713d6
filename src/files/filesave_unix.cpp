#include "base/largebuffer.h"
#include "files/extendedattributes_p.h"
#include "files/filehandle.h"
#include "files/fileservices.h"
#include "files/fileservices_p.h"
#include "files/posixfile.h"
#include "files/savetemporaries_p.h"

#include <QList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The save: atomically by a rename where it keeps what the user relies on, in place otherwise,
// and the walk of the symbolic links that a save follows.

namespace
{

bool writeDurably(int fd, QByteArrayView bytes)
{
    qint64 offset = 0;
    return PosixFile::writeAllAt(fd, bytes, offset) && ::fsync(fd) == 0;
}

// Runs produce with a sink that writes each piece to fd at a running offset, from 0. Whatever
// the producer does (returns false, throws, goes on after a failed write), the result is true
// only when the whole content went out. written ends past the last byte written.
bool produceInto(int fd, const ByteProducer& produce, qint64& written) noexcept
{
    written = 0;
    bool failed = false;
    // Caught here, not only at the entry: a producer that throws must still leave the caller to
    // remove its temporary or write the file's old content back.
    try {
        const ByteSink sink = [&](QByteArrayView piece) {
            failed = failed || !PosixFile::writeAllAt(fd, piece, written);
            return !failed;
        };
        return produce(sink) && !failed;
    } catch (...) {
        return false;
    }
}

// Hands the content of the file open at fd to sink in pieces, from its first byte.
bool copyInto(int fd, const ByteSink& sink)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 offset = 0;;) {
        const qsizetype n = PosixFile::readAt(fd, offset, buffer.data(), buffer.size());
        if (n <= 0)
            return n == 0;
        if (!sink(QByteArrayView(buffer.constData(), n)))
            return false;
        offset += n;
    }
}

// The whole content of the regular file at path; a symbolic link in its place is refused.
std::optional<QByteArray> readWholeNativeFile(const QByteArray& path)
{
    const FileHandle file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat st;
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    populatePages(data.data(), data.size());
    const qsizetype got = PosixFile::readFullAt(file.get(), 0, data.data(), data.size());
    if (got < 0)
        return std::nullopt;
    data.truncate(got); // the file shrank since fstat: its real end is here
    // The file may hold more than its size said (it grew, or the kernel reports 0 for it).
    if (!PosixFile::readRest(file.get(), data))
        return std::nullopt;
    return data;
}

// How the atomic save ended. With WriteInPlace, content holds the new content, whole, in a
// temporary that no longer has a name, when it was written before the rename was given up.
struct RenameResult {
    enum Outcome { Replaced, Failed, WriteInPlace } outcome;
    FileHandle content;
};

// Rename failures that an in-place write avoids: the file is a mount point (EBUSY), or lies on
// another file system than its folder shows (EXDEV), or the folder lets the file be written but
// not replaced (EPERM, EACCES: a sticky folder, a security module).
bool inPlaceAvoids(int renameError)
{
    return renameError == EBUSY || renameError == EXDEV || renameError == EPERM ||
           renameError == EACCES;
}

// The atomic save: a temporary next to the file takes the content, then the file's owner,
// permission bits and extended attributes, and is renamed over it. On failure the temporary is
// removed and the file is untouched. Where the temporary cannot take what the file has, or the
// rename is refused for a reason that does not hold for writing the file itself, the new
// content is handed on for an in-place write.
RenameResult replaceByRename(const QByteArray& target, const QByteArray& folder,
                             const struct stat& old, const ByteProducer& produce)
{
    QByteArray tempName;
    FileHandle temp = createLockedTemporary(folder, kSaveTemporaryPrefix, tempName);
    if (!temp.valid())
        return {RenameResult::WriteInPlace, {}}; // the folder takes no new file
    struct stat made;
    const bool sameOwner =
        ::fstat(temp.get(), &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
    if (!sameOwner && ::fchown(temp.get(), old.st_uid, old.st_gid) != 0) {
        ::unlink(tempName.constData()); // a renamed file would change hands
        return {RenameResult::WriteInPlace, {}};
    }
    qint64 written;
    if (!produceInto(temp.get(), produce, written)) {
        ::unlink(tempName.constData());
        return {RenameResult::Failed, {}};
    }
    // The mode goes on after the writing, which clears set-user-ID and set-group-ID bits, and
    // is checked, since setting it can clear the set-group-ID bit too.
    const bool same = copyModeAndAttributes(target.constData(), temp.get(), old.st_mode & 07777) &&
                      ::fstat(temp.get(), &made) == 0 &&
                      (made.st_mode & 07777) == (old.st_mode & 07777);
    if (!same) {
        ::unlink(tempName.constData());
        return {RenameResult::WriteInPlace, std::move(temp)};
    }
    // The lock is held through the rename, so no sweep takes the temporary meanwhile. A failed
    // fsync tells none of the errors that inPlaceAvoids takes.
    if (PosixFile::renameDurably(temp.get(), tempName, target, folder))
        return {RenameResult::Replaced, {}};
    const int renameError = errno;
    ::unlink(tempName.constData());
    if (inPlaceAvoids(renameError))
        return {RenameResult::WriteInPlace, std::move(temp)};
    return {RenameResult::Failed, {}};
}

// Writes old at offset 0 of fd again where the failed write changed it (up to changedEnd) and
// gives the file its old size back.
bool restore(int fd, QByteArrayView old, qint64 changedEnd)
{
    qint64 offset = 0;
    return PosixFile::writeAllAt(fd, old.first(qMin(old.size(), qsizetype(changedEnd))), offset) &&
           ::ftruncate(fd, off_t(old.size())) == 0 && ::fsync(fd) == 0;
}

// Overwrites the file itself, keeping its inode, links, owner and attributes. The old content
// is kept in memory to write it back on failure, and in a backup file next to it where the
// folder allows, so that a crash part-way does not lose it either.
bool writeInPlace(const QByteArray& target, const QByteArray& folder, const ByteProducer& produce)
{
    const std::optional<QByteArray> old = readWholeNativeFile(target);
    if (!old)
        return false;
    QByteArray backupName;
    // Locked while it lives, as the temporaries are.
    const FileHandle backup = createLockedTemporary(folder, kBackupPrefix, backupName);
    if (backup.valid() && !writeDurably(backup.get(), *old)) {
        ::unlink(backupName.constData());
        backupName.clear();
    }
    bool saved = false;
    bool intact = true;
    FileHandle file(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (file.valid() && PosixFile::isRegularFile(file.get())) {
        qint64 written;
        saved = produceInto(file.get(), produce, written);
        // Once truncated, the file lacks the old bytes beyond its new end as well.
        const bool truncated = saved && ::ftruncate(file.get(), off_t(written)) == 0;
        saved = truncated && ::fsync(file.get()) == 0;
        intact = saved || restore(file.get(), *old, truncated ? qint64(old->size()) : written);
    }
    // Should even the old content fail to go back, the backup is the one whole copy left: keep it.
    if (!backupName.isEmpty() && intact)
        ::unlink(backupName.constData());
    return saved;
}

// The most symbolic links one resolution follows, as Linux allows (ELOOP beyond).
constexpr int kMaxLinksFollowed = 40;

// Whether a save follows the symbolic link at link (whose lstat is st): only when the link belongs
// to the user running the program, or to the owner of the file it finally leads to. Such a link
// gives its owner no way into a file that they could not write already; any other link may have
// been planted, by whoever can write its folder, to turn the save onto another user's file.
bool mayFollow(const QByteArray& link, const struct stat& st)
{
    struct stat target;
    return st.st_uid == ::geteuid() ||
           (::stat(link.constData(), &target) == 0 && target.st_uid == st.st_uid);
}

// The path that a save writes: path with every symbolic link in it resolved, at any place in
// the path (a folder link can be planted as well as a file link), each only where mayFollow
// allows; nullopt when a link is refused or the path cannot be resolved. What it returns holds
// no link, so that a link planted afterwards makes the save fail rather than be followed.
std::optional<QByteArray> resolveForSave(const QByteArray& path)
{
    QByteArray done; // resolved so far, without a trailing "/"; empty for the root folder
    if (!path.startsWith('/')) {
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return std::nullopt;
        done = cwd;
        ::free(cwd);
        if (done == "/")
            done.clear();
    }
    // The parts still to resolve, the next one last.
    QList<QByteArray> parts = path.split('/');
    std::reverse(parts.begin(), parts.end());
    int linksFollowed = 0;
    while (!parts.isEmpty()) {
        const QByteArray part = parts.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            done.truncate(std::max<qsizetype>(0, done.lastIndexOf('/')));
            continue;
        }
        const QByteArray next = done + '/' + part;
        struct stat st;
        if (::lstat(next.constData(), &st) != 0)
            return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            if (++linksFollowed > kMaxLinksFollowed || !mayFollow(next, st))
                return std::nullopt;
            // Not sized by st_size, which some file systems report as 0 for a link.
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t length =
                ::readlink(next.constData(), target.data(), size_t(target.size()));
            if (length <= 0 || length >= target.size())
                return std::nullopt; // gone since lstat, or longer than a path can be
            target.truncate(length);
            QList<QByteArray> targetParts = target.split('/');
            std::reverse(targetParts.begin(), targetParts.end());
            parts += targetParts;
            if (target.startsWith('/'))
                done.clear();
            continue;
        }
        if (!parts.isEmpty() && !S_ISDIR(st.st_mode))
            return std::nullopt;
        done = next;
    }
    return done.isEmpty() ? QByteArray("/") : done;
}

} // namespace

bool replaceFileContent(const QString& path, const ByteProducer& produce)
{
    try {
        // The real file behind the symbolic links that may be followed is replaced; the links
        // stay as they are. From here on nothing follows a link: one planted meanwhile at the
        // resolved path is refused, and a rename replaces the link itself, not what it points to.
        const std::optional<QByteArray> resolved = resolveForSave(nativePath(path));
        if (!resolved)
            return false;
        const QByteArray& target = *resolved;

        struct stat st;
        if (::lstat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return false;
        const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
        removeStaleTemporaries(folder);
        // A rename would split a file with several hard links from its other names.
        if (st.st_nlink > 1)
            return writeInPlace(target, folder, produce);
        RenameResult result = replaceByRename(target, folder, st, produce);
        if (result.outcome != RenameResult::WriteInPlace)
            return result.outcome == RenameResult::Replaced;
        if (!result.content.valid())
            return writeInPlace(target, folder, produce);
        const int content = result.content.get();
        return writeInPlace(target, folder,
                            [content](const ByteSink& sink) { return copyInto(content, sink); });
    } catch (...) {
        return false;
    }
}
