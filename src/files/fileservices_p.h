#pragma once

#include "files/filehandle.h"
#include "files/fileservices.h"

// The path as the system takes it, byte for byte as decodePath read it; empty where a NUL inside
// would cut it short and name another file, which no call accepts.
QByteArray nativePath(const QString& path);

// The open file behind a ReadableFile, read in fileservices.cpp and made in
// fileservices_unix.cpp: a descriptor read by offset.
struct ReadableFile::Handle {
    FileHandle file;

    // Reads at most `size` bytes at `offset`: how many, 0 at the file's end, -1 on a failure.
    qsizetype readAt(qint64 offset, char* buffer, qsizetype size) const;
};
