/*
 * Looks files up by path, reads an open one by offset, and replaces or creates one. A ReadableFile
 * keeps the status taken at its opening, and unchanged() compares a fresh one with it; both are
 * looked up by the file's name, so a file renamed into its place is what the later look sees.
 * Device and inode stay 0 throughout.
 */
#include "files/fileservices.h"
#include "files/fileservices_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <mutex>

// The file services on systems without the POSIX calls: Qt's own file classes.

QString executableFolder()
{
    return folderPart(QCoreApplication::applicationFilePath());
}

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

FileIdentity fileIdentity(const QString& path)
{
    FileIdentity identity;
    const QFileInfo info(path);
    if (info.exists()) {
        identity.size = info.size();
        // Milliseconds scaled up: 1500 ms gives 1500000000 ns, so changes within one millisecond
        // do not show.
        identity.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    }
    return identity;
}

qsizetype ReadableFile::Handle::readAt(qint64 offset, char* buffer, qsizetype size) const
{
    // Seek and read share the file's one position, so another thread's seek must not come between
    // them.
    const std::lock_guard lock(reading);
    return file.seek(offset) ? qsizetype(file.read(buffer, size)) : -1;
}

ReadableFile::ReadableFile(const QString& path)
{
    if (!fileExists(path))
        return;
    m_handle = std::make_unique<Handle>();
    m_handle->file.setFileName(path);
    // status() takes the name from m_handle, which must therefore be set first.
    const std::optional<Status> now =
        m_handle->file.open(QIODevice::ReadOnly) ? status() : std::nullopt;
    if (now)
        m_opened = *now;
    else
        m_handle.reset();
}

std::optional<ReadableFile::Status> ReadableFile::status() const
{
    const QFileInfo info(m_handle->file.fileName());
    if (!info.isFile())
        return std::nullopt;
    const auto nanoseconds = [](const QDateTime& time) {
        return time.toMSecsSinceEpoch() * 1000000;
    };
    // The link count is a constant 1, so it never makes two statuses differ.
    return Status{info.size(), nanoseconds(info.lastModified()),
                  nanoseconds(info.metadataChangeTime()), 1};
}

bool replaceFileContent(const QString& path, const ByteProducer& produce)
{
    try {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isWritable())
            return false;
        // The canonical path keeps a symbolic link in place and replaces the file behind it.
        QSaveFile file(info.canonicalFilePath());
        file.setDirectWriteFallback(true);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        bool written = true;
        const ByteSink sink = [&](QByteArrayView piece) {
            // After one failed write, later pieces are refused even if the producer goes on.
            written = written && file.write(piece.data(), piece.size()) == piece.size();
            return written;
        };
        // Uncommitted, the temporary is dropped; a direct write (no temporary) stays as far as it
        // got.
        return produce(sink) && written && file.commit();
    } catch (...) {
        return false;
    }
}

void catchFileSizeLimitSignal() {}

int createDefaultNoteFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || (info.exists() && !info.isFile()))
        return 1;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    const bool written = file.write(kDefaultNoteContent.data(), kDefaultNoteContent.size()) ==
                         kDefaultNoteContent.size();
    // write may only have filled a buffer that close flushes, so the error is checked afterwards.
    file.close();
    return written && file.error() == QFileDevice::NoError ? 0 : 1;
}
