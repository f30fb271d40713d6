#include "files/filehandle.h"
#include "files/posixfile.h"
#include "notes/memorybudget_p.h"
#include "notes/memorysources_p.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

// The memory figures as Linux tells them: the process's limits, /proc and the memory cgroups.

namespace
{

// Reads a small file of /proc or /sys whole: what could be read of it, empty when it cannot be
// opened.
QByteArray readProcFile(const QByteArray& path)
{
    QByteArray content;
    const FileHandle file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.valid())
        PosixFile::readRest(file.get(), content);
    return content;
}

// The value of a "Name:   1234 kB" line, in bytes; -1 when the line is missing.
qint64 kilobyteField(const QByteArray& content, const char* name)
{
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : content.split('\n')) {
        if (!line.startsWith(key))
            continue;
        QByteArray value = line.mid(key.size()).trimmed();
        if (value.endsWith(" kB"))
            value.chop(3);
        bool ok = false;
        const qint64 kilobytes = value.trimmed().toLongLong(&ok);
        return ok ? kilobytes * 1024 : -1;
    }
    return -1;
}

qint64 softLimit(int resource)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max()))
        return -1;
    return qint64(limit.rlim_cur);
}

// A number alone in a file, or after `key` and a space on one of its lines; -1 where missing
// or not a number ("max" included).
qint64 numberIn(const QByteArray& content, const QByteArray& key = {})
{
    for (const QByteArray& line : content.split('\n')) {
        if (!key.isEmpty() && !line.startsWith(key + ' '))
            continue;
        bool ok = false;
        const qint64 value = line.mid(key.isEmpty() ? 0 : key.size() + 1).trimmed().toLongLong(&ok);
        return ok && value >= 0 ? value : -1;
    }
    return -1;
}

// The names of a cgroup hierarchy's files, version 1 or 2.
struct CgroupFiles {
    const char* limit;
    const char* usage;
    const char* inactiveCache; // in memory.stat
};
constexpr CgroupFiles kVersion1{"memory.limit_in_bytes", "memory.usage_in_bytes",
                                "total_inactive_file"};
constexpr CgroupFiles kVersion2{"memory.max", "memory.current", "inactive_file"};

// The least room under the limits of `folder` and of each folder above it up to `top`.
qint64 roomUpTo(QByteArray folder, const QByteArray& top, const CgroupFiles& files)
{
    qint64 room = -1;
    for (;;) {
        const qint64 limit = numberIn(readProcFile(folder + '/' + files.limit));
        const qint64 usage = numberIn(readProcFile(folder + '/' + files.usage));
        if (limit >= 0 && usage >= 0) {
            const qint64 cache =
                numberIn(readProcFile(folder + "/memory.stat"), files.inactiveCache);
            const qint64 left = limit - (usage - std::clamp<qint64>(cache, 0, usage));
            room = room < 0 ? std::max<qint64>(left, 0) : std::min(room, std::max<qint64>(left, 0));
        }
        if (folder.size() <= top.size())
            return room;
        folder.truncate(std::max(folder.lastIndexOf('/'), qsizetype(top.size())));
    }
}

} // namespace

CgroupPaths cgroupPaths;

qint64 cgroupRoom(const CgroupPaths& paths)
{
    // Lines of "hierarchy:controllers:path"; version 2 has hierarchy 0 and no controllers.
    QByteArray unifiedPath;
    for (const QByteArray& line : readProcFile(paths.membership).split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = line.indexOf(':', first + 1);
        if (first < 0 || second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        QByteArray path = line.mid(second + 1);
        while (path.endsWith('/'))
            path.chop(1);
        if (controllers.split(',').contains("memory")) {
            const QByteArray top = paths.root + '/' + controllers;
            return roomUpTo(top + path, top, kVersion1);
        }
        if (line.startsWith("0::"))
            unifiedPath = path.isEmpty() ? QByteArray("") : path;
    }
    if (unifiedPath.isNull())
        return -1;
    return roomUpTo(paths.root + unifiedPath, paths.root, kVersion2);
}

MemoryFigures currentMemoryFigures()
{
    MemoryFigures figures;
    const QByteArray status = readProcFile("/proc/self/status");
    figures.addressSpaceLimit = softLimit(RLIMIT_AS);
    figures.addressSpaceUsed = std::max<qint64>(0, kilobyteField(status, "VmSize"));
    figures.dataLimit = softLimit(RLIMIT_DATA);
    figures.dataUsed = std::max<qint64>(0, kilobyteField(status, "VmData"));
    const QByteArray meminfo = readProcFile("/proc/meminfo");
    const qint64 available = kilobyteField(meminfo, "MemAvailable");
    if (available >= 0)
        figures.systemAvailable =
            available + std::max<qint64>(0, kilobyteField(meminfo, "SwapFree"));
    figures.cgroupAvailable = cgroupRoom(cgroupPaths);
    return figures;
}
