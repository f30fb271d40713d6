#include "notes/noteloader.h"

#include "base/largebuffer.h"
#include "codec/textcodec.h"
#include "files/contenthash.h"
#include "files/fileservices.h"
#include "notes/memorybudget_p.h"
#include "textmodel/linebreaks.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <future>
#include <limits>
#include <system_error>

namespace
{

// The file is read and decoded in slices of at most this size, which stay in the processor's
// cache; a smaller file in one slice.
constexpr qint64 kReadSliceBytes = qint64(1) << 20;
constexpr qint64 kReadPageBytes = 4096;
// A body this big is decoded in two parts side by side, on two threads: the first write to
// each fresh page of the text is most of a big load's time, and two processors share it.
constexpr qint64 kTwoPartBytes = qint64(8) << 20;
// The line index is first sized from the breaks of the first slice, raised by this much for a
// text whose later part has shorter lines, and then grows as more are found. A first slice
// says little of the rest, so the estimate is held to one break per kEstimatedLineBytes: a
// wrong one costs at most a quarter of the file's size.
constexpr double kExpectedMargin = 1.01;
constexpr qint64 kEstimatedLineBytes = 32;

// Units freed with std::free, so that the decoded text can grow and shrink in place.
struct FreeUnits {
    void operator()(const char16_t* units) const { std::free(const_cast<char16_t*>(units)); }
};

// The buffer that a file is decoded into, adopted by the store when complete.
class DecodedUnits
{
public:
    explicit DecodedUnits(MemoryBudget& budget) : m_budget(budget) {}
    DecodedUnits(const DecodedUnits&) = delete;
    DecodedUnits& operator=(const DecodedUnits&) = delete;
    // What was not released for the store is freed.
    ~DecodedUnits() { m_budget.giveBack(m_capacity * qint64(sizeof(char16_t))); }

    // Makes room for `units` in all; false when the memory cannot be had.
    bool reserve(qint64 units)
    {
        if (units <= m_capacity)
            return true;
        const qint64 bytes = std::max<qint64>(units, 1) * qint64(sizeof(char16_t));
        const qint64 more = bytes - m_capacity * qint64(sizeof(char16_t));
        if (!m_budget.take(more))
            return false;
        // Growing a big buffer remaps its pages: nothing is copied.
        void* grown = std::realloc(m_buffer.get(), size_t(bytes));
        if (!grown) {
            m_budget.giveBack(more);
            return false;
        }
        (void)m_buffer.release();
        m_buffer.reset(static_cast<char16_t*>(grown));
        m_capacity = units;
        return true;
    }
    // Multi-byte characters leave the buffer longer than the text; giving the rest back moves
    // nothing where the buffer is mapped on its own, as a big one is.
    void shrinkTo(qint64 used)
    {
        if (used >= m_capacity)
            return;
        const size_t kept = size_t(std::max<qint64>(used, 1)) * sizeof(char16_t);
        if (void* shrunk = std::realloc(m_buffer.get(), kept)) {
            (void)m_buffer.release();
            m_buffer.reset(static_cast<char16_t*>(shrunk));
            m_budget.giveBack((m_capacity - used) * qint64(sizeof(char16_t)));
            m_capacity = used;
        }
    }
    char16_t* data() const { return m_buffer.get(); }
    std::shared_ptr<const char16_t[]> release()
    {
        m_capacity = 0;
        return {m_buffer.release(), FreeUnits()};
    }

private:
    MemoryBudget& m_budget;
    std::unique_ptr<char16_t, FreeUnits> m_buffer;
    qint64 m_capacity = 0;
};

// The offsets of the text's line breaks, found slice by slice as the text is decoded, while
// each slice is still in the processor's cache.
class LineBreakOffsets
{
public:
    explicit LineBreakOffsets(MemoryBudget& budget) : m_budget(budget) {}
    LineBreakOffsets(const LineBreakOffsets&) = delete;
    LineBreakOffsets& operator=(const LineBreakOffsets&) = delete;
    // What the store did not take is freed.
    ~LineBreakOffsets() { m_budget.giveBack(qint64(offsets.capacity() * sizeof(qint64))); }

    // Makes room for `count` offsets in all, growing by half at least, so that a text's index
    // grows as its breaks are found, in few steps; false when the memory cannot be had.
    bool reserve(qint64 count)
    {
        const qint64 capacity = qint64(offsets.capacity());
        return count <= capacity || grow(std::max(count, capacity + capacity / 2));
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
        if (!grow(qint64(offsets.size()) + count))
            return false;
        populatePages(offsets.data() + offsets.size(), qsizetype(count * qint64(sizeof(qint64))));
        offsets.insert(offsets.end(), other.offsets.begin(), other.offsets.end());
        return true;
    }

    std::vector<qint64> offsets;

private:
    // While the offsets move, the old and the new room are both held.
    bool grow(qint64 capacity)
    {
        const qint64 old = qint64(offsets.capacity());
        if (capacity <= old)
            return true;
        const qint64 bytes = capacity * qint64(sizeof(qint64));
        if (!m_budget.take(bytes))
            return false;
        try {
            offsets.reserve(std::size_t(capacity));
        } catch (...) {
            m_budget.giveBack(bytes);
            throw;
        }
        m_budget.giveBack(old * qint64(sizeof(qint64)));
        return true;
    }

    MemoryBudget& m_budget;
};

// Hashes the bytes a part takes, from where its hasher is up to `end`: each part hashes whole
// blocks of its own, so that the parts can hash side by side.
class PartHasher
{
public:
    PartHasher(BlockHashes& table, qint64 from, qint64 end) : m_hasher(table, from), m_end(end) {}

    void add(QByteArrayView bytes)
    {
        const qint64 upTo = std::min<qint64>(bytes.size(), m_end - m_hasher.offset());
        if (upTo > 0)
            m_hasher.add(bytes.first(qsizetype(upTo)));
    }
    void finish() { m_hasher.finish(); }

private:
    BlockHasher m_hasher;
    const qint64 m_end;
};

// Decodes the slices of one part of a file's body, in order, into the buffer from `start` on,
// and hashes them.
class PartDecoder
{
public:
    // With a `limit`, the part must fit below that unit, where another part may be decoded
    // at the same time, and the buffer never grows; without, the buffer grows as needed.
    // `indexedBytes` are the file's bytes whose breaks the part's line index will hold.
    // `stop` is set by the part that fails, and stops the others at their next slice.
    PartDecoder(DecodedUnits& units, qint64 start, std::optional<qint64> limit,
                TextEncoding encoding, qint64 indexedBytes, PartHasher& hasher,
                std::atomic<bool>& stop, MemoryBudget& budget)
        : breaks(budget), m_units(units), m_start(start), m_limit(limit), m_encoding(encoding),
          m_indexedBytes(indexedBytes), m_hasher(hasher), m_stop(stop)
    {
    }

    // Reads the file's bytes [from, to) (to < 0: to its end) into this part.
    bool read(const ReadableFile& file, qint64 from, qint64 to, qsizetype sliceBytes)
    {
        const bool read =
            readFileInSlices(file, from, to, sliceBytes, [this](QByteArrayView bytes, bool atEnd) {
                return m_stop.load() ? -1 : take(bytes, atEnd);
            });
        if (!read)
            m_stop = true;
        return read;
    }

    qint64 length = 0; // units decoded
    LineBreakOffsets breaks;

private:
    // A SliceTaker: decodes the slice up to a cut where decoding it on its own gives what
    // decoding it together with what follows does; the bytes after the cut come again.
    qsizetype take(QByteArrayView bytes, bool atEnd)
    {
        const qsizetype cut =
            atEnd ? bytes.size() : decodeCutBefore(bytes, bytes.size() - 1, m_encoding);
        const qint64 room = maxDecodedLength(cut, m_encoding);
        const qint64 at = m_start + length;
        if (m_limit ? at + room > *m_limit : !m_units.reserve(at + room))
            return -1;
        char16_t* out = m_units.data() + at;
        populatePages(out, room * qint64(sizeof(char16_t)));
        const qint64 decoded = decodeNoteTextInto(bytes.first(cut), m_encoding, out);
        if (decoded < 0 || !breaks.add(out, decoded, at))
            return -1;
        m_hasher.add(bytes.first(cut));
        length += decoded;
        if (std::exchange(m_firstSlice, false) && !atEnd && cut > 0) {
            const double scaled = double(breaks.offsets.size()) * double(m_indexedBytes) /
                                  double(cut) * kExpectedMargin;
            if (!breaks.reserve(
                    qint64(std::min(scaled, double(m_indexedBytes / kEstimatedLineBytes)))))
                return -1;
        }
        return cut;
    }

    DecodedUnits& m_units;
    const qint64 m_start;
    const std::optional<qint64> m_limit;
    const TextEncoding m_encoding;
    const qint64 m_indexedBytes;
    PartHasher& m_hasher;
    std::atomic<bool>& m_stop;
    bool m_firstSlice = true;
};

// The bytes [from, to) of the file, or nullopt where it holds fewer.
std::optional<QByteArray> readBytes(const ReadableFile& file, qint64 from, qint64 to)
{
    QByteArray bytes;
    const bool read =
        readFileInSlices(file, from, to, qsizetype(to - from), [&bytes](QByteArrayView part, bool) {
            bytes += part;
            return part.size();
        });
    return read ? std::optional(bytes) : std::nullopt;
}

// The file's first bytes, up to the longest byte-order mark; nullopt where the file holds
// fewer than its size said.
std::optional<QByteArray> readHead(const ReadableFile& file)
{
    char head[3];
    qsizetype got = 0;
    while (got < qsizetype(sizeof head)) {
        const qsizetype n = file.readAt(got, head + got, qsizetype(sizeof head) - got);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    if (got < std::min<qint64>(file.size(), sizeof head))
        return std::nullopt;
    return QByteArray(head, got);
}

// A load's file, with what it found at the start (its first bytes and byte-order mark), the
// hashes of its blocks, which the parts fill as they read, and the memory the load may take.
struct NoteSource {
    const ReadableFile& file;
    QByteArray head;
    ByteOrderMark mark;
    BlockHashes hashes;
    MemoryBudget budget;
};

// A kernel file (of /proc, /sys) reports a size of 0 and holds text: it is read to its end, and
// its text's buffer grows as it is read.
std::optional<LoadedNote> loadWhole(NoteSource& source)
{
    const ByteOrderMark mark = source.mark;
    const qint64 size = source.file.size();
    DecodedUnits units(source.budget);
    const qint64 body = std::max<qint64>(size - mark.length, 0);
    if (!units.reserve(maxDecodedLength(body, mark.encoding)))
        return std::nullopt;
    PartHasher hasher(source.hashes, 0, std::numeric_limits<qint64>::max());
    hasher.add(QByteArrayView(source.head).first(mark.length));
    std::atomic<bool> stop = false;
    PartDecoder part(units, 0, std::nullopt, mark.encoding, body, hasher, stop, source.budget);
    if (!part.read(source.file, mark.length, size > 0 ? size : -1,
                   qsizetype(std::min(body + kReadPageBytes, kReadSliceBytes))))
        return std::nullopt;
    hasher.finish();
    units.shrinkTo(part.length);
    const std::array runs{TextStore::Run{0, part.length}};
    return LoadedNote{TextStore::fromBuffer(units.release(), runs, std::move(part.breaks.offsets)),
                      mark.encoding,
                      {}};
}

// The body's two halves decoded side by side into one buffer, the second half at the place
// that the first cannot reach, each hashing its own blocks: the second half's from the last
// block boundary before the cut, reading the bytes from there to the cut again. `retryWhole`
// tells that no thread could be had: a load of the whole can still succeed.
std::optional<LoadedNote> loadInTwoParts(NoteSource& source, bool& retryWhole)
{
    const ReadableFile& file = source.file;
    const ByteOrderMark mark = source.mark;
    const qint64 size = file.size();
    // The second part starts at a cut near the middle, found in the bytes around it; an even
    // number of bytes into the body, so that UTF-16 units stay whole.
    const qint64 middle = mark.length + (size - mark.length) / 4 * 2;
    const std::optional<QByteArray> around = readBytes(file, middle - 4, middle + 4);
    if (!around)
        return std::nullopt;
    const qint64 cut = middle - 4 + decodeCutBefore(*around, 4, mark.encoding);
    const qint64 boundary = cut / BlockHashes::kBlockBytes * BlockHashes::kBlockBytes;
    const qint64 firstRoom = maxDecodedLength(cut - mark.length, mark.encoding);
    const qint64 secondRoom = maxDecodedLength(size - cut, mark.encoding);

    DecodedUnits units(source.budget);
    if (!units.reserve(firstRoom + secondRoom))
        return std::nullopt;
    PartHasher firstHasher(source.hashes, 0, boundary);
    firstHasher.add(QByteArrayView(source.head).first(mark.length));
    PartHasher secondHasher(source.hashes, boundary, std::numeric_limits<qint64>::max());
    std::atomic<bool> stop = false;
    // The first part's line index is sized for the whole body: the second's is appended.
    PartDecoder first(units, 0, firstRoom, mark.encoding, size - mark.length, firstHasher, stop,
                      source.budget);
    PartDecoder second(units, firstRoom, firstRoom + secondRoom, mark.encoding, size - cut,
                       secondHasher, stop, source.budget);
    const auto readSecond = [&] {
        const bool hashed = readFileInSlices(file, boundary, cut, kReadSliceBytes,
                                             [&secondHasher](QByteArrayView bytes, bool) {
                                                 secondHasher.add(bytes);
                                                 return bytes.size();
                                             });
        if (!hashed) {
            stop = true;
            return false;
        }
        const bool read = second.read(file, cut, size, kReadSliceBytes);
        secondHasher.finish();
        return read;
    };
    std::future<bool> secondRead;
    try {
        secondRead = std::async(std::launch::async, readSecond);
    } catch (const std::system_error&) {
        retryWhole = true;
        return std::nullopt;
    }
    const bool firstRead = first.read(file, mark.length, cut, kReadSliceBytes);
    if (!secondRead.get() || !firstRead || !first.breaks.append(second.breaks))
        return std::nullopt;
    second.breaks.offsets = {};
    units.shrinkTo(firstRoom + second.length);
    const std::array runs{TextStore::Run{0, first.length},
                          TextStore::Run{firstRoom, second.length}};
    return LoadedNote{TextStore::fromBuffer(units.release(), runs, std::move(first.breaks.offsets)),
                      mark.encoding,
                      {}};
}

// Everything is read through the one open file, by offset, and exactly the size it had at the
// open: a file that holds fewer bytes, or whose size, times or names have changed by the end,
// was written or replaced meanwhile, and its text may be pieces of two versions.
std::optional<LoadedNote> load(const QString& path)
{
    const ReadableFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    std::optional<QByteArray> head = readHead(file);
    if (!head)
        return std::nullopt;
    const ByteOrderMark mark = detectByteOrderMark(*head);
    NoteSource source{file, std::move(*head), mark, BlockHashes(file.size()), {}};
    std::optional<LoadedNote> loaded;
    bool retryWhole = true;
    if (file.size() - mark.length >= kTwoPartBytes) {
        retryWhole = false;
        loaded = loadInTwoParts(source, retryWhole);
    }
    if (!loaded && retryWhole)
        loaded = loadWhole(source);
    if (!loaded || !file.unchanged())
        return std::nullopt;
    loaded->identity = {file.size(), file.modifiedNs(), source.hashes.combined(), file.device(),
                        file.inode()};
    return loaded;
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
