#include "codec/pathbytes.h"
#include "files/filehandle.h"
#include "files/fileservices.h"
#include "files/fileservices_p.h"
#include "files/posixfile.h"

#include <QCoreApplication>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// QFile can neither open without blocking on a FIFO nor fsync, fchown, lock or test access by
// the effective user, so loading and saving use the POSIX calls directly; the save is in
// filesave_unix.cpp.

QByteArray nativePath(const QString& path)
{
    QByteArray native = encodePath(path);
    return native.contains('\0') ? QByteArray() : native;
}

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
    return PosixFile::readAt(file.get(), offset, buffer, size);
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
        if (!PosixFile::isRegularFile(fd))
            result = EINVAL;
        else if (!PosixFile::writeAll(fd, kDefaultNoteContent))
            result = errno;
        if (::close(fd) != 0 && result == 0)
            result = errno;
        return result;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}
