#include "files/extendedattributes_p.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>

// Qt has no access to extended attributes; the Linux calls are used directly.

namespace
{

// Reads a list or a value whose size can change between asking for it and reading it. read
// takes a buffer and its size as the xattr calls do.
template <typename Read> std::optional<QByteArray> readSized(Read read)
{
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = read(bytes.data(), size_t(size));
        if (got >= 0) {
            bytes.truncate(qsizetype(got));
            return bytes;
        }
        if (errno != ERANGE) // ERANGE: it grew in between, so ask again
            return std::nullopt;
    }
}

// The names of a file's attributes, each followed by a NUL; a file system without extended
// attributes has none.
std::optional<QByteArray> namesOf(const char* path)
{
    std::optional<QByteArray> names =
        readSized([path](char* buffer, size_t size) { return ::llistxattr(path, buffer, size); });
    if (!names && errno == ENOTSUP)
        return QByteArray();
    return names;
}

std::optional<QByteArray> namesOf(int fd)
{
    std::optional<QByteArray> names =
        readSized([fd](char* buffer, size_t size) { return ::flistxattr(fd, buffer, size); });
    if (!names && errno == ENOTSUP)
        return QByteArray();
    return names;
}

// Whether name is one of the NUL-ended names in list.
bool listHolds(QByteArrayView list, const char* name)
{
    const QByteArrayView wanted(name);
    for (qsizetype at = 0; at < list.size();) {
        const qsizetype end = list.indexOf('\0', at);
        if (list.sliced(at, end - at) == wanted)
            return true;
        at = end + 1;
    }
    return false;
}

bool copyAttribute(const char* from, int to, const char* name)
{
    const std::optional<QByteArray> value = readSized(
        [from, name](char* buffer, size_t size) { return ::lgetxattr(from, name, buffer, size); });
    return value && ::fsetxattr(to, name, value->constData(), size_t(value->size()), 0) == 0;
}

// Attributes of the system namespace (the ACL among them) are the file system's view of the
// permissions; they go on after the mode.
bool isSystemAttribute(const char* name)
{
    return QByteArrayView(name).startsWith("system.");
}

} // namespace

bool copyModeAndAttributes(const char* from, int to, mode_t mode)
{
    const std::optional<QByteArray> fromNames = namesOf(from);
    const std::optional<QByteArray> toNames = namesOf(to);
    if (!fromNames || !toNames)
        return false;
    // Calls step(name) for each NUL-ended name in list; false at the first step that fails.
    const auto eachName = [](const QByteArray& list, auto step) {
        for (const char* name = list.constData(); name < list.constEnd(); name += qstrlen(name) + 1)
            if (!step(name))
                return false;
        return true;
    };
    const auto copyAll = [&](bool system) {
        return eachName(*fromNames, [&](const char* name) {
            return isSystemAttribute(name) != system || copyAttribute(from, to, name);
        });
    };
    return eachName(*toNames,
                    [&](const char* name) {
                        return listHolds(*fromNames, name) || ::fremovexattr(to, name) == 0;
                    }) &&
           copyAll(false) && ::fchmod(to, mode) == 0 && copyAll(true);
}
