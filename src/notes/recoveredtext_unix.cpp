#include "codec/pathbytes.h"
#include "files/filehandle.h"
#include "files/posixfile.h"
#include "journal/statefolder.h"
#include "notes/chunkedencoder_p.h"
#include "notes/recoveredtext_p.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr QByteArrayView kTextSuffix = ".txt";
constexpr QByteArrayView kOriginSuffix = ".origin.txt";
// " (99)": the room a name keeps for the copy number that tells it from one of the same second.
constexpr qsizetype kCopyRoom = 5;
// The folder's name in a recovered text's name gives way to the file's name down to this.
constexpr qsizetype kFolderNameAtLeast = 32;
// The record of the texts written that the next start is to tell of, in the state folder.
constexpr QByteArrayView kRecordName = "recovered-to-tell";

// The bytes cut to at most `size`, never inside a UTF-8 sequence.
QByteArray cut(const QByteArray& bytes, qsizetype size)
{
    if (bytes.size() <= size)
        return bytes;
    while (size > 0 && (uchar(bytes[size]) & 0xC0) == 0x80)
        --size;
    return bytes.left(size);
}

// "<file name> (<its folder's name>)" for the file at `filePath`, in at most `room` bytes.
QByteArray nameFor(const QByteArray& filePath, qsizetype room)
{
    const qsizetype slash = filePath.lastIndexOf('/');
    QByteArray name = filePath.mid(slash + 1);
    const QByteArray folderPath = slash > 0 ? filePath.left(slash) : QByteArray();
    QByteArray folder = folderPath.mid(folderPath.lastIndexOf('/') + 1);
    if (folder.isEmpty())
        return cut(name, room);
    constexpr qsizetype kBrackets = 3; // " (" and ")"
    if (name.size() + kBrackets + folder.size() > room) {
        folder = cut(folder, std::max(room - kBrackets - name.size(),
                                      std::min(folder.size(), kFolderNameAtLeast)));
        name = cut(name, room - kBrackets - folder.size());
    }
    return name + " (" + folder + ')';
}

// Writes the text, encoded as it comes, and the origin, each flushed to disk.
bool fill(FileHandle& text, FileHandle& origin, const QByteArray& filePath,
          const RecoveredText::Producer& produce)
{
    try {
        const ByteSink sink = [&text](QByteArrayView bytes) {
            return PosixFile::writeAll(text.get(), bytes);
        };
        ChunkedNoteEncoder encoder(TextEncoding::System, sink);
        produce([&encoder](QStringView span) { encoder.add(span); });
        bool ok = encoder.finish() && ::fsync(text.get()) == 0;
        ok = text.close() && ok;
        ok = ok && PosixFile::writeAll(origin.get(), filePath) && ::fsync(origin.get()) == 0;
        return origin.close() && ok;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

namespace RecoveredText
{

QString write(const QByteArray& filePath, const Producer& produce)
{
    const QByteArray folder = StateFolder::ensureRecovered();
    if (folder.isEmpty())
        return {};
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")).toUtf8();
    const QByteArray name =
        nameFor(filePath, NAME_MAX - 1 - stamp.size() - kCopyRoom - kOriginSuffix.size());
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    for (int copy = 1; copy < 100; ++copy) {
        const QByteArray stem = folder + name + ' ' + stamp +
                                (copy == 1 ? QByteArray() : " (" + QByteArray::number(copy) + ')');
        const QByteArray path = stem + kTextSuffix.toByteArray();
        const QByteArray originPath = stem + kOriginSuffix.toByteArray();
        FileHandle text(::open(path.constData(), kFlags, 0600));
        if (!text.valid() && errno == EEXIST)
            continue;
        if (!text.valid())
            return {};
        FileHandle origin(::open(originPath.constData(), kFlags, 0600));
        if (!origin.valid()) {
            const int error = errno;
            ::unlink(path.constData());
            if (error == EEXIST)
                continue;
            return {};
        }
        if (!fill(text, origin, filePath, produce)) {
            ::unlink(path.constData());
            ::unlink(originPath.constData());
            return {};
        }
        PosixFile::syncFolder(folder);
        return decodePath(path);
    }
    return {};
}

void recordForNextStart(const QByteArray& filePath, const QString& recoveredPath)
{
    const QByteArray folder = StateFolder::ensure();
    if (folder.isEmpty())
        return;
    // Pairs of paths, each ended by a NUL, which no path holds.
    const QByteArray entry = filePath + '\0' + encodePath(recoveredPath) + '\0';
    FileHandle record(::open((folder + kRecordName.toByteArray()).constData(),
                             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                             0600));
    if (record.valid() && PosixFile::writeAll(record.get(), entry))
        ::fsync(record.get());
}

std::vector<std::pair<QString, QString>> takeRecorded()
{
    std::vector<std::pair<QString, QString>> recorded;
    const QByteArray folder = StateFolder::path();
    if (folder.isEmpty())
        return recorded;
    const QByteArray path = folder + kRecordName.toByteArray();
    const FileHandle record(
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status;
    if (!record.valid() || ::fstat(record.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return recorded;
    // What could be read of it, should a read fail part-way.
    QByteArray bytes;
    PosixFile::readRest(record.get(), bytes);
    ::unlink(path.constData());
    PosixFile::syncFolder(folder);
    const QList<QByteArray> paths = bytes.split('\0');
    // The last is what follows the last NUL: nothing, or a pair cut short.
    for (qsizetype at = 0; at + 2 < paths.size(); at += 2)
        recorded.emplace_back(decodePath(paths[at]), decodePath(paths[at + 1]));
    return recorded;
}

} // namespace RecoveredText
