#include "files/savetemporaries_p.h"

#include <QByteArrayView>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>

namespace
{

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name at the folder descriptor dir (AT_FDCWD for a full path) still names the
// file open at fd.
bool namesFile(int dir, const char* name, int fd)
{
    struct stat named, open;
    return ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           sameFile(named, open);
}

bool isRandomCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// prefix followed by exactly the six characters that mkostemp puts in place of "XXXXXX".
bool isTemporaryName(QByteArrayView name, QByteArrayView prefix)
{
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (const char c : name.sliced(prefix.size()))
        if (!isRandomCharacter(c))
            return false;
    return true;
}

} // namespace

FileHandle createLockedTemporary(const QByteArray& folder, const char* prefix, QByteArray& name)
{
    // Between its creation and its lock, a sweep of another save may take the new file for a
    // stale one: it then holds the lock and removes the name, and another name is made.
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = folder + prefix + "XXXXXX";
        FileHandle file(::mkostemp(name.data(), O_CLOEXEC));
        if (!file.valid())
            break;
        // A file system without locks (flock fails otherwise) has no sweep either.
        const bool locked = ::flock(file.get(), LOCK_EX | LOCK_NB) == 0;
        if ((locked || errno != EWOULDBLOCK) && namesFile(AT_FDCWD, name.constData(), file.get()))
            return file;
    }
    name.clear();
    return FileHandle();
}

void removeStaleTemporaries(const QByteArray& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.constData()), ::closedir);
    if (!listing)
        return;
    const int dir = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        const char* name = entry->d_name;
        if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) ||
            !isTemporaryName(name, kSaveTemporaryPrefix))
            continue;
        // O_NOFOLLOW: a symbolic link of that name is not followed anywhere; O_NONBLOCK: nor
        // does a FIFO block. A write-only temporary (of a write-only file) opens for writing.
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        FileHandle file(::openat(dir, name, O_RDONLY | flags));
        if (!file.valid())
            file = FileHandle(::openat(dir, name, O_WRONLY | flags));
        struct stat st;
        if (file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && namesFile(dir, name, file.get()))
            ::unlinkat(dir, name, 0);
    }
}
