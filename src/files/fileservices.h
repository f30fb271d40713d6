#pragma once

#include "files/fileidentity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// File services of the note files. Every file is open only for the duration of one call, or
// while its ReadableFile lives. Paths are taken as decodePath gives them (see pathbytes.h) and
// passed on byte for byte.

// True only for a regular file, after following symbolic links: folders, FIFOs, sockets and
// devices are not files, so nothing ever blocks on opening one.
bool fileExists(const QString& path);

// The size, modification time, device and inode of the file at path, following links; no
// content hash. Size -1 where it cannot be had.
FileIdentity fileIdentity(const QString& path);

// A path splits after its last "/": the folder part keeps it (empty when there is none),
// the file-name part is the rest, extension included.
QString folderPart(const QString& path);
QString fileNamePart(const QString& path);

// The folder of the running executable, with its trailing "/"; its bytes decoded by
// decodePath, so that the file services find it whatever they are. Empty when it cannot be known.
QString executableFolder();

// A regular file opened once for reading, read by offset: every part of a load comes from the
// one file opened, whatever renames happen meanwhile, and several threads can read it at once.
class ReadableFile
{
public:
    // Opens the file; not open when it cannot be opened or is not a regular file (never blocks
    // on a FIFO or device).
    explicit ReadableFile(const QString& path);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    // As the file was at the open.
    qint64 size() const { return m_opened.size; }
    qint64 modifiedNs() const { return m_opened.modifiedNs; }
    quint64 device() const { return m_opened.device; }
    quint64 inode() const { return m_opened.inode; }
    // Reads at most `size` bytes at `offset`: how many, 0 at the file's end, -1 on a failure.
    qsizetype readAt(qint64 offset, char* buffer, qsizetype size) const;
    // Whether the file still has the size, modification and change times and the names it had
    // at the open: a file written or replaced by rename since then has not.
    bool unchanged() const;

private:
    struct Status {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        qint64 links = 0;
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Handle;
    std::optional<Status> status() const;

    std::unique_ptr<Handle> m_handle;
    Status m_opened;
};

// Takes a file's bytes as they are read: those read and not yet taken, and whether the file's
// end is among them. Returns how many it takes from the front, or -1 to stop; the rest come
// first in the next call. It must take at least one byte before the end, and all at the end.
using SliceTaker = std::function<qsizetype(QByteArrayView bytes, bool atEnd)>;

// Reads the bytes [from, to) of an open file (to < 0: to its end) through one buffer of
// sliceBytes that each call of take empties: a big file is never held whole, and no fresh
// memory is filled for it. Every call but the last has a full buffer. False when a read fails,
// the file ends before `to`, or take stops or breaks its rule; never throws.
bool readFileInSlices(const ReadableFile& file, qint64 from, qint64 to, qsizetype sliceBytes,
                      const SliceTaker& take);

// Receives the file's bytes piece by piece, in order; false stops the save.
using ByteSink = std::function<bool(QByteArrayView)>;
// Produces the whole content into a sink; false (or an exception) when it could not.
using ByteProducer = std::function<bool(const ByteSink&)>;

// Replaces a file's content with what produce hands to its sink, written piece by piece as it
// comes; atomically where a rename keeps what the user relies on, in place otherwise (see
// filesave_unix.cpp). produce is called at most once. Returns false and leaves the file as it
// was on any failure, a producer that returns false or throws included; never throws.
// A symbolic link anywhere in the path is followed only when it belongs to the user running the
// program or to the owner of the file it leads to; any other link fails the save.
bool replaceFileContent(const QString& path, const ByteProducer& produce);
// The same with the whole content at hand.
bool replaceFileContent(const QString& path, QByteArrayView bytes);

// Makes a write beyond the file-size limit (RLIMIT_FSIZE) fail with EFBIG instead of ending the
// process with SIGXFSZ, so that a save can take back what it wrote. Called once at start-up.
void catchFileSizeLimitSignal();

// The bytes of a newly created default note file: its name and a line break. The name alone is
// kDefaultNoteName, which the note's own code takes as its file name.
inline constexpr QByteArrayView kDefaultNoteContent = "Quillmar.txt\r\n";
inline constexpr QByteArrayView kDefaultNoteName = kDefaultNoteContent.chopped(2);

// Creates (or empties) the default note file and writes its one line. Returns 0 or an error
// code (errno); never throws and never blocks on a FIFO or device in the file's place.
int createDefaultNoteFile(const QString& path);
