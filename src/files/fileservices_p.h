#pragma once

#include "files/fileservices.h"

#ifdef Q_OS_UNIX
#include "files/filehandle.h"
#else
#include <QFile>
#include <mutex>
#endif

// The open file behind a ReadableFile, read in fileservices.cpp and made by each system's half:
// a descriptor read by offset on POSIX systems; elsewhere a QFile, which reads from its own
// position and so takes one read at a time.
struct ReadableFile::Handle {
#ifdef Q_OS_UNIX
    FileHandle file;
#else
    mutable QFile file;
    mutable std::mutex reading;
#endif

    // Reads at most `size` bytes at `offset`: how many, 0 at the file's end, -1 on a failure.
    qsizetype readAt(qint64 offset, char* buffer, qsizetype size) const;
};
