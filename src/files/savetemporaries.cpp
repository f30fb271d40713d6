#include "files/posixfile.h"
#include "files/savetemporaries_p.h"

#include <QByteArrayView>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>

namespace
{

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
        if (PosixFile::lock(file.get()) != PosixFile::Lock::Held &&
            PosixFile::namesFile(AT_FDCWD, name.constData(), file.get()))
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
        if (file.valid() && PosixFile::isRegularFile(file.get()) &&
            PosixFile::lockNamed(dir, name, file.get()))
            ::unlinkat(dir, name, 0);
    }
}
