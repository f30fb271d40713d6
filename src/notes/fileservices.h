#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// File services of the note files. Every file is open only for the duration of one call.
// Paths are taken as decodePath gives them (see pathbytes.h) and passed on byte for byte.

// True only for a regular file, after following symbolic links: folders, FIFOs, sockets and
// devices are not files, so nothing ever blocks on opening one.
bool fileExists(const QString& path);

// A path splits after its last "/": the folder part keeps it (empty when there is none),
// the file-name part is the rest, extension included.
QString folderPart(const QString& path);
QString fileNamePart(const QString& path);

// The folder of the running executable, with its trailing "/"; its bytes decoded by
// decodePath, so that the file services find it whatever they are. Empty when it cannot be known.
QString executableFolder();

// Reads a whole regular file; nullopt when it cannot be opened or read in full, or is not a
// regular file (never blocks on a FIFO or device).
std::optional<QByteArray> readWholeFile(const QString& path);

// Takes a file's bytes as they are read: those read and not yet taken, and whether the file's
// end is among them. Returns how many it takes from the front, or -1 to stop; the rest come
// first in the next call. It must take at least one byte before the end, and all at the end.
using SliceTaker = std::function<qsizetype(QByteArrayView bytes, bool atEnd)>;

// Reads the bytes [from, to) of a regular file (to < 0: to its end), or as many of them as it
// holds, through one buffer of sliceBytes that each call of take empties: a big file is never
// held whole, and no fresh memory is filled for it. Every call but the last has a full buffer.
// False when the file cannot be opened or read, is not a regular file, or take stops or breaks
// its rule; never throws. Parts of a file can be read at once on several threads.
bool readFileInSlices(const QString& path, qint64 from, qint64 to, qsizetype sliceBytes,
                      const SliceTaker& take);

// Receives the file's bytes piece by piece, in order; false stops the save.
using ByteSink = std::function<bool(QByteArrayView)>;
// Produces the whole content into a sink; false (or an exception) when it could not.
using ByteProducer = std::function<bool(const ByteSink&)>;

// Replaces a file's content with what produce hands to its sink, written piece by piece as it
// comes; atomically where a rename keeps what the user relies on, in place otherwise (see
// fileservices.cpp). produce is called at most once. Returns false and leaves the file as it
// was on any failure, a producer that returns false or throws included; never throws.
// A symbolic link anywhere in the path is followed only when it belongs to the user running the
// program or to the owner of the file it leads to; any other link fails the save.
bool replaceFileContent(const QString& path, const ByteProducer& produce);
// The same with the whole content at hand.
bool replaceFileContent(const QString& path, QByteArrayView bytes);

// Makes a write beyond the file-size limit (RLIMIT_FSIZE) fail with EFBIG instead of ending the
// process with SIGXFSZ, so that a save can take back what it wrote. Called once at start-up.
void catchFileSizeLimitSignal();

// Creates (or empties) the default note file and writes its one line. Returns 0 or an error
// code (errno); never throws and never blocks on a FIFO or device in the file's place.
int createDefaultNoteFile(const QString& path);
