#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cstring>

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; -1 where it cannot be read.
inline double statusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toDouble() /
                   1024;
    return -1;
}
