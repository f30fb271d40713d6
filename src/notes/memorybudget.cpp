#include "notes/memorybudget.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <limits>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{

constexpr qint64 Margin = qint64(64) << 20;
// What fits in the margin kept for the program, so the figures are not read for it: a small note
// loads without reading /proc.
constexpr qint64 SmallRequest = qint64(1) << 20;

#ifdef Q_OS_LINUX

// Reads a small file of /proc whole; empty when it cannot.
QByteArray readProcFile(const char* path)
{
    QByteArray content;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, n);
    }
    ::close(fd);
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

#endif

} // namespace

MemoryFigures currentMemoryFigures()
{
    MemoryFigures figures;
#ifdef Q_OS_LINUX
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
#endif
    return figures;
}

qint64 allocatableBytes(const MemoryFigures& figures)
{
    qint64 room = std::numeric_limits<qint64>::max();
    if (figures.addressSpaceLimit >= 0)
        room = std::min(room, figures.addressSpaceLimit - figures.addressSpaceUsed);
    if (figures.dataLimit >= 0)
        room = std::min(room, figures.dataLimit - figures.dataUsed);
    if (figures.systemAvailable >= 0)
        room = std::min(room, figures.systemAvailable);
    return std::max<qint64>(0, room);
}

bool MemoryBudget::take(qint64 bytes)
{
    if (bytes < 0)
        return false;
    const std::lock_guard lock(guard);
    const qint64 wanted = spent + bytes;
    if (wanted > SmallRequest) {
        if (!room)
            room = allocatableBytes(currentMemoryFigures()) - Margin;
        if (wanted > *room)
            return false;
    }
    spent = wanted;
    return true;
}

void MemoryBudget::giveBack(qint64 bytes)
{
    const std::lock_guard lock(guard);
    spent -= bytes;
}

bool canAllocate(qint64 bytes)
{
    return MemoryBudget().take(bytes);
}
