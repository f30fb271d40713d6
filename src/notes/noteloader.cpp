#include "notes/noteloader.h"

#include "editor/largebuffer.h"
#include "editor/linebreaks.h"
#include "notes/fileservices.h"
#include "notes/memorybudget.h"
#include "notes/textcodec.h"

#include <QFileInfo>
#include <array>
#include <cstdlib>
#include <future>
#include <system_error>

namespace
{

// The file is read and decoded in slices of at most this size, which stay in the processor's
// cache; a smaller file in one slice, read to its end.
constexpr qint64 ReadSliceBytes = qint64(1) << 20;
constexpr qint64 ReadPageBytes = 4096;
// A body this big is decoded in two parts side by side, on two threads: the first write to
// each fresh page of the text is most of a big load's time, and two processors share it.
constexpr qint64 TwoPartBytes = qint64(8) << 20;
// The line count expected from a first slice is raised by this much, for a text whose later
// part has shorter lines.
constexpr double ExpectedMargin = 1.01;

// Units freed with std::free, so that the decoded text can grow and shrink in place.
struct FreeUnits {
    void operator()(const char16_t* units) const { std::free(const_cast<char16_t*>(units)); }
};

// The buffer that a file is decoded into, adopted by the store when complete.
class DecodedUnits
{
public:
    // Makes room for `units` in all; false when the memory cannot be had.
    bool reserve(qint64 units)
    {
        if (units <= capacity)
            return true;
        const qint64 bytes = std::max<qint64>(units, 1) * qint64(sizeof(char16_t));
        if (!canAllocate(bytes - capacity * qint64(sizeof(char16_t))))
            return false;
        // Growing a big buffer remaps its pages: nothing is copied.
        void* grown = std::realloc(buffer.get(), size_t(bytes));
        if (!grown)
            return false;
        (void)buffer.release();
        buffer.reset(static_cast<char16_t*>(grown));
        capacity = units;
        return true;
    }
    // Multi-byte characters leave the buffer longer than the text; giving the rest back moves
    // nothing where the buffer is mapped on its own, as a big one is.
    void shrinkTo(qint64 used)
    {
        if (used >= capacity)
            return;
        const size_t kept = size_t(std::max<qint64>(used, 1)) * sizeof(char16_t);
        if (void* shrunk = std::realloc(buffer.get(), kept)) {
            (void)buffer.release();
            buffer.reset(static_cast<char16_t*>(shrunk));
            capacity = used;
        }
    }
    char16_t* data() const { return buffer.get(); }
    std::shared_ptr<const char16_t[]> release()
    {
        capacity = 0;
        return {buffer.release(), FreeUnits()};
    }

private:
    std::unique_ptr<char16_t, FreeUnits> buffer;
    qint64 capacity = 0;
};

// The offsets of the text's line breaks, found slice by slice as the text is decoded, while
// each slice is still in the processor's cache.
class LineBreakOffsets
{
public:
    // Makes room for `count` offsets in all, growing by half at least; false when the memory
    // cannot be had.
    bool reserve(qint64 count)
    {
        const qint64 capacity = qint64(offsets.capacity());
        if (count <= capacity)
            return true;
        const qint64 grown = std::max(count, capacity + capacity / 2);
        if (!canAllocate(grown * qint64(sizeof(qint64))))
            return false;
        offsets.reserve(std::size_t(grown));
        return true;
    }
    // Appends the breaks of `units`, which start at `base` in the buffer.
    bool add(const char16_t* units, qint64 length, qint64 base)
    {
        const qint64 found = countLineBreaks(units, length);
        if (!reserve(qint64(offsets.size()) + found))
            return false;
        populatePages(offsets.data() + offsets.size(), qsizetype(found * qint64(sizeof(qint64))));
        appendLineBreaks(units, length, base, offsets);
        return true;
    }
    // Appends the offsets of `other`, found after these.
    bool append(const LineBreakOffsets& other)
    {
        const auto count = qint64(other.offsets.size());
        if (!reserve(qint64(offsets.size()) + count))
            return false;
        populatePages(offsets.data() + offsets.size(), qsizetype(count * qint64(sizeof(qint64))));
        offsets.insert(offsets.end(), other.offsets.begin(), other.offsets.end());
        return true;
    }

    std::vector<qint64> offsets;
};

// Decodes the slices of one part of a file's body, in order, into the buffer from `start` on.
class PartDecoder
{
public:
    // With a `limit`, the part must fit below that unit, where another part may be decoded
    // at the same time, and the buffer never grows; without, the buffer grows as needed.
    // `expectedBytes` is what the part is expected to end up holding of the file, or more:
    // the line index is sized for that many bytes from the first slice.
    PartDecoder(DecodedUnits& units, qint64 start, std::optional<qint64> limit,
                TextEncoding encoding, qint64 expectedBytes)
        : units(units), start(start), limit(limit), encoding(encoding), expectedBytes(expectedBytes)
    {
    }

    // A SliceTaker: decodes the slice up to a cut where decoding it on its own gives what
    // decoding it together with what follows does; the bytes after the cut come again.
    qsizetype take(QByteArrayView bytes, bool atEnd)
    {
        const qsizetype cut =
            atEnd ? bytes.size() : decodeCutBefore(bytes, bytes.size() - 1, encoding);
        const qint64 room = maxDecodedLength(cut, encoding);
        const qint64 at = start + length;
        if (limit && at + room > *limit) {
            overran = true;
            return -1;
        }
        if (!limit && !units.reserve(at + room))
            return -1;
        char16_t* out = units.data() + at;
        populatePages(out, room * qint64(sizeof(char16_t)));
        const qint64 decoded = decodeNoteTextInto(bytes.first(cut), encoding, out);
        if (decoded < 0 || !breaks.add(out, decoded, at))
            return -1;
        length += decoded;
        if (std::exchange(firstSlice, false) && !atEnd && cut > 0) {
            const double scale = double(expectedBytes) / double(cut) * ExpectedMargin;
            if (!breaks.reserve(qint64(double(breaks.offsets.size()) * scale)))
                return -1;
        }
        return cut;
    }

    // Reads the file's bytes [from, to) (to < 0: to its end) into this part.
    bool read(const QString& path, qint64 from, qint64 to, qsizetype sliceBytes)
    {
        return readFileInSlices(
            path, from, to, sliceBytes,
            [this](QByteArrayView bytes, bool atEnd) { return take(bytes, atEnd); });
    }

    qint64 length = 0; // units decoded
    LineBreakOffsets breaks;
    bool overran = false; // the part held more than its limit: the file grew while read

private:
    DecodedUnits& units;
    const qint64 start;
    const std::optional<qint64> limit;
    const TextEncoding encoding;
    const qint64 expectedBytes;
    bool firstSlice = true;
};

// The bytes [from, to) of a file, or nullopt.
std::optional<QByteArray> readBytes(const QString& path, qint64 from, qint64 to)
{
    QByteArray bytes;
    const bool read =
        readFileInSlices(path, from, to, qsizetype(to - from), [&bytes](QByteArrayView part, bool) {
            bytes += part;
            return part.size();
        });
    return read ? std::optional(bytes) : std::nullopt;
}

std::optional<LoadedNote> loadWhole(const QString& path, ByteOrderMark mark, qint64 size)
{
    DecodedUnits units;
    const qint64 body = size - mark.length;
    if (!units.reserve(maxDecodedLength(body, mark.encoding)))
        return std::nullopt;
    // The size the file had is the best guess of what it holds; should it have grown since,
    // the buffer grows.
    PartDecoder part(units, 0, std::nullopt, mark.encoding, body);
    if (!part.read(path, mark.length, -1,
                   qsizetype(std::min(body + ReadPageBytes, ReadSliceBytes))))
        return std::nullopt;
    units.shrinkTo(part.length);
    const std::array runs{TextStore::Run{0, part.length}};
    return LoadedNote{TextStore::fromBuffer(units.release(), runs, std::move(part.breaks.offsets)),
                      mark.encoding, {}};
}

// The body's two halves decoded side by side into one buffer, the second half at the place
// that the first cannot reach. `retryWhole` tells that the file changed size while read, or
// no thread could be had: a load of the whole can still succeed.
std::optional<LoadedNote> loadInTwoParts(const QString& path, ByteOrderMark mark, qint64 size,
                                         bool& retryWhole)
{
    retryWhole = true;
    // The second part starts at a cut near the middle, found in the bytes around it; an even
    // number of bytes into the body, so that UTF-16 units stay whole.
    const qint64 middle = mark.length + (size - mark.length) / 4 * 2;
    const std::optional<QByteArray> around = readBytes(path, middle - 4, middle + 4);
    if (!around || around->size() < 8)
        return std::nullopt;
    const qint64 cut = middle - 4 + decodeCutBefore(*around, 4, mark.encoding);
    const qint64 firstRoom = maxDecodedLength(cut - mark.length, mark.encoding);
    const qint64 secondRoom = maxDecodedLength(size - cut, mark.encoding);

    DecodedUnits units;
    retryWhole = false;
    if (!units.reserve(firstRoom + secondRoom))
        return std::nullopt;
    // The first part's line index is sized for the whole text: the second's is appended.
    PartDecoder first(units, 0, firstRoom, mark.encoding, size - mark.length);
    PartDecoder second(units, firstRoom, firstRoom + secondRoom, mark.encoding, size - cut);
    std::future<bool> secondRead;
    try {
        secondRead = std::async(std::launch::async,
                                [&] { return second.read(path, cut, -1, ReadSliceBytes); });
    } catch (const std::system_error&) {
        retryWhole = true;
        return std::nullopt;
    }
    const bool firstRead = first.read(path, mark.length, cut, ReadSliceBytes);
    if (!secondRead.get() || !firstRead || !first.breaks.append(second.breaks)) {
        retryWhole = first.overran || second.overran;
        return std::nullopt;
    }
    second.breaks.offsets = {};
    units.shrinkTo(firstRoom + second.length);
    const std::array runs{TextStore::Run{0, first.length},
                          TextStore::Run{firstRoom, second.length}};
    return LoadedNote{TextStore::fromBuffer(units.release(), runs, std::move(first.breaks.offsets)),
                      mark.encoding, {}};
}

std::optional<LoadedNote> load(const QString& path)
{
    const std::optional<QByteArray> head = readBytes(path, 0, 3);
    if (!head)
        return std::nullopt;
    const ByteOrderMark mark = detectByteOrderMark(*head);
    const qint64 size = std::max(QFileInfo(path).size(), qint64(head->size()));
    if (size - mark.length >= TwoPartBytes) {
        bool retryWhole = false;
        std::optional<LoadedNote> loaded = loadInTwoParts(path, mark, size, retryWhole);
        if (loaded || !retryWhole)
            return loaded;
    }
    return loadWhole(path, mark, size);
}

} // namespace

std::optional<LoadedNote> loadNoteFile(const QString& path)
{
    try {
        return load(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
