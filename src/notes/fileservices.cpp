#include "notes/fileservices.h"

#include "notes/largebuffer.h"

#include <QCoreApplication>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#else
#include <QFileInfo>
#include <QSaveFile>
#endif

QString folderPart(const QString& path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString fileNamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString executableFolder()
{
    return folderPart(QCoreApplication::applicationFilePath());
}

#ifdef Q_OS_UNIX

// QFile can neither open without blocking on a FIFO nor fsync, fchown or test access by the
// effective user, so loading and saving use the POSIX calls directly.

namespace
{

// Owns one file descriptor and closes it when it goes out of scope.
class FileHandle
{
public:
    explicit FileHandle(int fd) : fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&&) = delete;
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes now; false when the close reports an error.
    bool close() { return ::close(std::exchange(fd, -1)) == 0; }

private:
    int fd;
};

// The path as the system takes it. A NUL inside would cut it short and name another file, so
// such a path becomes empty, which no call accepts.
QByteArray nativePath(const QString& path)
{
    QByteArray native = QFile::encodeName(path);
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

// Writes all of bytes from offset on, through short writes and interruptions; errno tells why
// when it fails.
bool writeAll(int fd, QByteArrayView bytes, off_t offset)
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
    return writeAll(fd, bytes, 0) && ::fsync(fd) == 0;
}

// Makes a rename in folder survive a crash. Some file systems refuse fsync on a folder; the
// rename has taken effect by then, so that is not a failure of the save.
void syncFolder(const QByteArray& folder)
{
    const FileHandle dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

// A new file in folder with a random name that cannot collide (created exclusively), mode 0600.
// name is empty when the folder takes no new file.
FileHandle createTemporary(const QByteArray& folder, const char* prefix, QByteArray& name)
{
    name = folder + prefix + "XXXXXX";
    FileHandle file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.valid())
        name.clear();
    return file;
}

std::optional<QByteArray> readWholeNativeFile(const QByteArray& path)
{
    const FileHandle file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    try {
        QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
        adviseHugePages(data.data(), data.size());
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
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

enum class RenameOutcome { Replaced, Failed, WriteInPlace };

// The atomic save: a temporary next to the file takes the bytes, the file's owner and permission
// bits, and is renamed over it. On failure the temporary is removed and the file is untouched.
RenameOutcome replaceByRename(const QByteArray& target, const QByteArray& folder,
                              const struct stat& old, QByteArrayView bytes)
{
    QByteArray tempName;
    FileHandle temp = createTemporary(folder, ".quillmar-save-", tempName);
    if (!temp.valid())
        return RenameOutcome::WriteInPlace; // the folder takes no new file, the file is writable
    struct stat made;
    const bool sameOwner =
        ::fstat(temp.get(), &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
    if (!sameOwner && ::fchown(temp.get(), old.st_uid, old.st_gid) != 0) {
        ::unlink(tempName.constData()); // a renamed file would change hands
        return RenameOutcome::WriteInPlace;
    }
    // fchmod after fchown, which clears the set-user-ID and set-group-ID bits.
    if (::fchmod(temp.get(), old.st_mode & 07777) == 0 && writeDurably(temp.get(), bytes) &&
        temp.close() && ::rename(tempName.constData(), target.constData()) == 0) {
        syncFolder(folder);
        return RenameOutcome::Replaced;
    }
    ::unlink(tempName.constData());
    return RenameOutcome::Failed;
}

// Overwrites the file itself, keeping its inode, links and owner. The old content is kept in
// memory to write it back on failure, and in a backup file next to it where the folder allows,
// so that a crash part-way does not lose it either.
bool writeInPlace(const QByteArray& target, const QByteArray& folder, QByteArrayView bytes)
{
    const std::optional<QByteArray> old = readWholeNativeFile(target);
    if (!old)
        return false;
    QByteArray backupName;
    {
        FileHandle backup = createTemporary(folder, ".quillmar-backup-", backupName);
        if (backup.valid() && !(writeDurably(backup.get(), *old) && backup.close())) {
            ::unlink(backupName.constData());
            backupName.clear();
        }
    }
    bool saved = false;
    bool intact = true;
    FileHandle file(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.valid() && isRegularFile(file.get())) {
        saved = writeAll(file.get(), bytes, 0) &&
                ::ftruncate(file.get(), off_t(bytes.size())) == 0 && ::fsync(file.get()) == 0;
        intact =
            saved || (writeAll(file.get(), *old, 0) &&
                      ::ftruncate(file.get(), off_t(old->size())) == 0 && ::fsync(file.get()) == 0);
    }
    // Should even the old content fail to go back, the backup is the one whole copy left: keep it.
    if (!backupName.isEmpty() && intact)
        ::unlink(backupName.constData());
    return saved;
}

} // namespace

bool fileExists(const QString& path)
{
    struct stat st;
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    return readWholeNativeFile(nativePath(path));
}

bool replaceFileContent(const QString& path, QByteArrayView bytes)
{
    // The real file behind any symbolic links is replaced; the links stay as they are.
    char* resolved = ::realpath(nativePath(path).constData(), nullptr);
    if (!resolved)
        return false;
    const QByteArray target(resolved);
    ::free(resolved);

    struct stat st;
    if (::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return false;
    const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
    // A rename would split a file with several hard links from its other names.
    if (st.st_nlink <= 1) {
        const RenameOutcome outcome = replaceByRename(target, folder, st, bytes);
        if (outcome != RenameOutcome::WriteInPlace)
            return outcome == RenameOutcome::Replaced;
    }
    return writeInPlace(target, folder, bytes);
}

// TEMPORARY until the streaming save lands.
bool replaceFileContent(const QString& path, const ByteProducer& produce)
{
    try {
        QByteArray all;
        if (!produce([&](QByteArrayView piece) {
                all.append(piece);
                return true;
            }))
            return false;
        return replaceFileContent(path, QByteArrayView(all));
    } catch (const std::exception&) {
        return false;
    }
}

int createDefaultNoteFile(const QString& path)
{
    static constexpr QByteArrayView line = "Quillmar.txt\r\n";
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
        if (!isRegularFile(fd))
            result = EINVAL;
        else if (!writeAll(fd, line, 0))
            result = errno;
        if (::close(fd) != 0 && result == 0)
            result = errno;
        return result;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

#else // Systems without POSIX calls: Qt's own file classes.

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!fileExists(path) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

bool replaceFileContent(const QString& path, QByteArrayView bytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isWritable())
        return false;
    QSaveFile file(info.canonicalFilePath());
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit();
}

int createDefaultNoteFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || (info.exists() && !info.isFile()))
        return 1;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    const bool written = file.write("Quillmar.txt\r\n", 14) == 14;
    file.close();
    return written && file.error() == QFileDevice::NoError ? 0 : 1;
}

#endif
