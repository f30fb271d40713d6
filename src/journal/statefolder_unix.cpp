#include "journal/statefolder.h"

#include <QSet>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Tells why a file or folder is left alone, once a run for each.
void tellRefused(const QByteArray& path, const QByteArray& why)
{
    static std::mutex mutex;
    static QSet<QByteArray> told;
    const std::lock_guard lock(mutex);
    if (told.contains(path))
        return;
    told.insert(path);
    std::fprintf(stderr, "quillmar: %s is not used for recovery journals: %s\n", path.constData(),
                 why.constData());
}

bool isPrivateFolder(const QByteArray& folder)
{
    return StateFolder::openPrivate(folder, O_RDONLY | O_DIRECTORY).valid();
}

// Makes a folder 0700 where it is missing; true when it is there and private. One that others
// can reach is told about and left as it is, never changed behind the user's back.
bool makePrivateFolder(const QByteArray& folder)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(folder);
}

// Makes every missing folder of an absolute path, the last one private.
bool makeFolders(const QByteArray& folder)
{
    for (qsizetype slash = folder.indexOf('/', 1); slash > 0 && slash < folder.size() - 1;
         slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = folder.left(slash);
        struct stat st;
        if (::stat(part.constData(), &st) != 0 && ::mkdir(part.constData(), 0700) != 0 &&
            errno != EEXIST)
            return false;
    }
    return makePrivateFolder(folder);
}

QByteArray homeFolder()
{
    QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return home;
    if (const passwd* user = ::getpwuid(::geteuid());
        user && user->pw_dir && user->pw_dir[0] == '/')
        return QByteArray(user->pw_dir);
    return {};
}

} // namespace

namespace StateFolder
{

QByteArray path()
{
    // A relative XDG_STATE_HOME is invalid and ignored, as the base-directory rules say.
    QByteArray base = qgetenv("XDG_STATE_HOME");
    if (!base.startsWith('/')) {
        const QByteArray home = homeFolder();
        if (home.isEmpty())
            return {};
        base = home + "/.local/state";
    }
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    return base + "/quillmar/";
}

QByteArray ensure()
{
    const QByteArray folder = path();
    if (folder.isEmpty() || !makeFolders(folder))
        return {};
    return folder;
}

QByteArray existing()
{
    const QByteArray folder = path();
    if (!folder.isEmpty() && isPrivateFolder(folder))
        return folder;
    return {};
}

QByteArray ensureRecovered()
{
    const QByteArray folder = ensure();
    if (folder.isEmpty())
        return {};
    const QByteArray recovered = folder + "recovered/";
    if (!makePrivateFolder(recovered))
        return {};
    return recovered;
}

FileHandle openPrivate(const QByteArray& path, int flags)
{
    // Without its trailing "/", so that a link in the last place is not followed.
    const QByteArray name = path.size() > 1 && path.endsWith('/') ? path.chopped(1) : path;
    FileHandle file(::open(name.constData(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!file.valid()) {
        if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            tellRefused(path, "it is a symbolic link");
        return file;
    }
    if (::fstat(file.get(), &st) != 0)
        return {};
    if (st.st_uid != ::geteuid()) {
        tellRefused(path, "it belongs to another user");
        return {};
    }
    if ((st.st_mode & 077) != 0) {
        tellRefused(path, "others can reach it (mode " +
                              QByteArray::number(uint(st.st_mode & 07777), 8) + ")");
        return {};
    }
    return file;
}

} // namespace StateFolder
