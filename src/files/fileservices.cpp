#include "files/fileservices.h"

#include "base/largebuffer.h"
#include "files/fileservices_p.h"
#include "files/readhook_p.h"

#include <algorithm>
#include <cstring>

// What the file services do apart from the system's calls; fileservices_unix.cpp and
// filesave_unix.cpp hold those.

QString folderPart(const QString& path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString fileNamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool replaceFileContent(const QString& path, QByteArrayView bytes)
{
    return replaceFileContent(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

namespace
{

// Reads `limit` bytes (-1: to the end) into one buffer of sliceBytes through readMore (bytes
// read, 0 at the end, -1 on a failure) and empties it through take, until the end (see
// readFileInSlices).
bool takeInSlices(const std::function<qsizetype(char*, qsizetype)>& readMore, qint64 limit,
                  qsizetype sliceBytes, const SliceTaker& take)
{
    QByteArray buffer(std::max<qsizetype>(sliceBytes, 1), Qt::Uninitialized);
    populatePages(buffer.data(), buffer.size());
    qsizetype held = 0;
    for (;;) {
        bool atEnd = false;
        while (held < buffer.size() && !atEnd) {
            qsizetype wanted = buffer.size() - held;
            if (limit >= 0)
                wanted = qsizetype(std::min<qint64>(wanted, limit));
            const qsizetype n = wanted > 0 ? readMore(buffer.data() + held, wanted) : 0;
            if (n < 0 || (n == 0 && limit > 0))
                return false; // a failure, or the file ends before the bytes asked for
            atEnd = n == 0;
            held += n;
            if (limit >= 0)
                limit -= n;
        }
        const qsizetype taken = take(QByteArrayView(buffer.constData(), held), atEnd);
        if (atEnd || taken <= 0 || taken > held)
            return atEnd && taken == held;
        held -= taken;
        std::memmove(buffer.data(), buffer.constData() + taken, size_t(held));
    }
}

} // namespace

std::atomic<void (*)(qint64 offset)> beforeEachRead{nullptr};

ReadableFile::~ReadableFile() = default;

qsizetype ReadableFile::readAt(qint64 offset, char* buffer, qsizetype size) const
{
    if (const auto hook = beforeEachRead.load(std::memory_order_relaxed))
        hook(offset);
    return m_handle->readAt(offset, buffer, size);
}

bool ReadableFile::unchanged() const
{
    const std::optional<Status> now = status();
    return now && *now == m_opened;
}

bool readFileInSlices(const ReadableFile& file, qint64 from, qint64 to, qsizetype sliceBytes,
                      const SliceTaker& take)
{
    try {
        qint64 offset = from;
        return takeInSlices(
            [&file, &offset](char* buffer, qsizetype size) {
                const qsizetype n = file.readAt(offset, buffer, size);
                offset += std::max<qsizetype>(n, 0);
                return n;
            },
            to < 0 ? -1 : std::max<qint64>(0, to - from), sliceBytes, take);
    } catch (...) {
        return false;
    }
}
