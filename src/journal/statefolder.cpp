/*
 * Works out where the program's state folder lies and makes it on request. path() only builds the
 * name from the environment or the home folder; ensure() also creates the folders, and
 * ensureRecovered() adds the subfolder for recovered texts. An empty result means there is no
 * usable folder, and callers must check for it.
 */
#include "journal/statefolder.h"

#ifdef Q_OS_UNIX
#include "files/filehandle.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

#ifdef Q_OS_UNIX
// Makes one folder 0700 where it is missing; a folder of ours that others could read is closed.
bool makePrivateFolder(const QByteArray& folder)
{
    if (::mkdir(folder.constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    // lstat() does not follow a link, so a symbolic link in this place is refused even when it
    // leads to a folder.
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Any permission bit for group or others counts: 0755 leaves 055 and is closed to 0700, while
    // 0700 leaves 0.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(folder.constData(), 0700);
    return true;
}

// Makes every missing folder of an absolute path.
bool makeFolders(const QByteArray& folder)
{
    for (qsizetype slash = folder.indexOf('/', 1); slash > 0;
         slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = folder.left(slash);
        struct stat st;
        // stat() follows links, so a parent may be a link to a folder; parents that exist keep
        // their mode.
        if (::stat(part.constData(), &st) != 0 && !makePrivateFolder(part))
            return false;
    }
    // The trailing slash is cut off because with it lstat() would follow a link in the last place.
    return makePrivateFolder(folder.endsWith('/') ? folder.chopped(1) : folder);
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
#endif

} // namespace

namespace StateFolder
{

QByteArray path()
{
#ifdef Q_OS_UNIX
    // A relative XDG_STATE_HOME is invalid and ignored, as the base-directory rules say.
    QByteArray base = qgetenv("XDG_STATE_HOME");
    if (!base.startsWith('/')) {
        const QByteArray home = homeFolder();
        if (home.isEmpty())
            return {};
        base = home + "/.local/state";
    }
    // "/var/state//" becomes "/var/state/quillmar/"; a lone "/" is kept.
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    return base + "/quillmar/";
#else
    return {};
#endif
}

QByteArray ensure()
{
    const QByteArray folder = path();
#ifdef Q_OS_UNIX
    if (folder.isEmpty() || !makeFolders(folder))
        return {};
#endif
    return folder;
}

QByteArray ensureRecovered()
{
    const QByteArray folder = ensure();
    if (folder.isEmpty())
        return {};
    const QByteArray recovered = folder + "recovered/";
#ifdef Q_OS_UNIX
    if (!makePrivateFolder(recovered.chopped(1)))
        return {};
#endif
    return recovered;
}

void sync(const QByteArray& folder)
{
#ifdef Q_OS_UNIX
    const FileHandle dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder itself puts its entries, such as a new or renamed file's name, on disk.
    // It is a best effort: a failure is not reported.
    if (dir.valid())
        ::fsync(dir.get());
#else
    Q_UNUSED(folder);
#endif
}

} // namespace StateFolder
