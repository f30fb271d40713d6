#include "base/largebuffer.h"
#include "codec/pathbytes.h"
#include "files/extendedattributes_p.h"
#include "files/filehandle.h"
#include "files/fileservices.h"
#include "files/fileservices_p.h"
#include "files/savetemporaries_p.h"

#include <QCoreApplication>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// QFile can neither open without blocking on a FIFO nor fsync, fchown, lock or test access by
// the effective user, so loading and saving use the POSIX calls directly.

namespace
{

// The path as the system takes it, byte for byte as decodePath read it. A NUL inside would cut
// it short and name another file, so such a path becomes empty, which no call accepts.
QByteArray nativePath(const QString& path)
{
    QByteArray native = encodePath(path);
    return native.contains('\0') ? QByteArray() : native;
}

bool isRegularFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

qsizetype readSome(int fd, char* buffer, qsizetype size)
{
    ssize_t n;
    do
        n = ::read(fd, buffer, size_t(size));
    while (n < 0 && errno == EINTR);
    return qsizetype(n);
}

// Writes all of bytes at offset, through short writes and interruptions, and moves offset past
// what was written, also when it fails part-way; errno tells why when it fails.
bool writeAll(int fd, QByteArrayView bytes, off_t& offset)
{
    const char* next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, next, size_t(left), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        next += n;
        left -= n;
        offset += n;
    }
    return true;
}

bool writeDurably(int fd, QByteArrayView bytes)
{
    off_t offset = 0;
    return writeAll(fd, bytes, offset) && ::fsync(fd) == 0;
}

// Runs produce with a sink that writes each piece to fd at a running offset, from 0. Whatever
// the producer does (returns false, throws, goes on after a failed write), the result is true
// only when the whole content went out. written ends past the last byte written.
bool produceInto(int fd, const ByteProducer& produce, off_t& written) noexcept
{
    written = 0;
    bool failed = false;
    // Caught here, not only at the entry: a producer that throws must still leave the caller to
    // remove its temporary or write the file's old content back.
    try {
        const ByteSink sink = [&](QByteArrayView piece) {
            failed = failed || !writeAll(fd, piece, written);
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
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!sink(QByteArrayView(buffer.constData(), n)))
            return false;
        offset += n;
    }
}

// Makes a rename in folder survive a crash. Some file systems refuse fsync on a folder; the
// rename has taken effect by then, so that is not a failure of the save.
void syncFolder(const QByteArray& folder)
{
    const FileHandle dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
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
    qsizetype got = 0;
    while (got < data.size()) {
        const qsizetype n = readSome(file.get(), data.data() + got, data.size() - got);
        if (n < 0)
            return std::nullopt;
        if (n == 0) { // the file shrank since fstat: its real end is here
            data.resize(got);
            break;
        }
        got += n;
    }
    // The file may hold more than its size said (it grew, or the kernel reports 0 for it).
    char more[65536];
    for (;;) {
        const qsizetype n = readSome(file.get(), more, sizeof more);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return data;
        data.append(more, n);
    }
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
    off_t written;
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
    if (::fsync(temp.get()) != 0) {
        ::unlink(tempName.constData());
        return {RenameResult::Failed, {}};
    }
    // The lock is held through the rename, so no sweep takes the temporary meanwhile.
    if (::rename(tempName.constData(), target.constData()) == 0) {
        syncFolder(folder);
        return {RenameResult::Replaced, {}};
    }
    const int renameError = errno;
    ::unlink(tempName.constData());
    if (inPlaceAvoids(renameError))
        return {RenameResult::WriteInPlace, std::move(temp)};
    return {RenameResult::Failed, {}};
}

// Writes old at offset 0 of fd again where the failed write changed it (up to changedEnd) and
// gives the file its old size back.
bool restore(int fd, QByteArrayView old, off_t changedEnd)
{
    off_t offset = 0;
    return writeAll(fd, old.first(qMin(old.size(), qsizetype(changedEnd))), offset) &&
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
    if (file.valid() && isRegularFile(file.get())) {
        off_t written;
        saved = produceInto(file.get(), produce, written);
        // Once truncated, the file lacks the old bytes beyond its new end as well.
        const bool truncated = saved && ::ftruncate(file.get(), written) == 0;
        saved = truncated && ::fsync(file.get()) == 0;
        intact = saved || restore(file.get(), *old, truncated ? off_t(old->size()) : written);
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

QString executableFolder()
{
    // The kernel's link holds the path's bytes, whatever they are; Qt's applicationFilePath()
    // is empty where they are not UTF-8. Without /proc, Qt's is the one left.
    QByteArray path(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
    if (length <= 0 || length >= path.size())
        return folderPart(QCoreApplication::applicationFilePath());
    path.truncate(length);
    return folderPart(decodePath(path));
}

bool fileExists(const QString& path)
{
    struct stat st;
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

FileIdentity fileIdentity(const QString& path)
{
    FileIdentity identity;
    struct stat st;
    if (::stat(nativePath(path).constData(), &st) == 0) {
        identity.size = qint64(st.st_size);
        identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
        identity.device = quint64(st.st_dev);
        identity.inode = quint64(st.st_ino);
    }
    return identity;
}

qsizetype ReadableFile::Handle::readAt(qint64 offset, char* buffer, qsizetype size) const
{
    ssize_t n;
    do
        n = ::pread(file.get(), buffer, size_t(size), off_t(offset));
    while (n < 0 && errno == EINTR);
    return qsizetype(n);
}

ReadableFile::ReadableFile(const QString& path)
{
    FileHandle file(::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return;
    m_handle = std::make_unique<Handle>(Handle{std::move(file)});
    const std::optional<Status> now = status();
    if (now)
        m_opened = *now;
    else
        m_handle.reset();
}

std::optional<ReadableFile::Status> ReadableFile::status() const
{
    struct stat st;
    if (::fstat(m_handle->file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const auto nanoseconds = [](const timespec& time) {
        return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    // The link count as well: a rename over the file unlinks it, which a change time of the
    // same clock tick as the open would not show.
    return Status{qint64(st.st_size),  nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
                  qint64(st.st_nlink), quint64(st.st_dev),      quint64(st.st_ino)};
}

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

void catchFileSizeLimitSignal()
{
    // A handler that does nothing rather than SIG_IGN: programs started from this one get the
    // default action back when they exec.
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

int createDefaultNoteFile(const QString& path)
{
    try {
        const QByteArray native = nativePath(path);
        // A folder, FIFO or device in the file's place is refused before anything is opened or
        // truncated.
        struct stat st;
        if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        const int fd =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0)
            return errno;
        int result = 0;
        off_t offset = 0;
        if (!isRegularFile(fd))
            result = EINVAL;
        else if (!writeAll(fd, kDefaultNoteContent, offset))
            result = errno;
        if (::close(fd) != 0 && result == 0)
            result = errno;
        return result;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}
