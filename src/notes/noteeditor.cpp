#include "notes/noteeditor.h"

#include "editor/largebuffer.h"
#include "editor/linebreaks.h"
#include "notes/chunkedencoder.h"
#include "notes/fileservices.h"
#include "notes/memorybudget.h"
#include "notes/textcodec.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <cstdlib>
#include <optional>
#include <utility>

namespace
{

// What the editor's height map holds for each line: 2 bytes, measured with twenty million empty
// lines, rounded up. The line index, 8 bytes a line, is checked as it grows.
constexpr qint64 HeightMapBytesPerLine = 4;
// The file is read and decoded in slices of this size, which stay in the processor's cache.
constexpr qint64 ReadSliceBytes = qint64(1) << 20;
constexpr qint64 ReadPageBytes = 4096;
// A text expected to be this long has its pages backed by a second thread as it is decoded.
constexpr qint64 TouchAheadUnits = qint64(4) << 20;
// The text's length and line count expected from its first slice are raised by this much, for
// a text whose later part holds more single-byte characters or shorter lines.
constexpr double ExpectedMargin = 1.01;
// A file this big takes more than about 0.2 s to load: the pointer shows it is busy.
constexpr qint64 SlowLoadBytes = qint64(32) << 20;

// Shows the wait cursor for as long as it lives.
class WaitCursor
{
public:
    explicit WaitCursor(bool show) : shown(show && qobject_cast<QGuiApplication*>(qApp))
    {
        if (shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (shown)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool shown;
};

// Units freed with std::free, so that the decoded text can grow and shrink in place.
struct FreeUnits {
    void operator()(const char16_t* units) const { std::free(const_cast<char16_t*>(units)); }
};

// The buffer that a file is decoded into, handed to the editor's store when complete.
class DecodedUnits
{
public:
    // Makes room for `units` in all; false when the memory cannot be had.
    bool reserve(qint64 units)
    {
        if (units <= capacity)
            return true;
        toucher.reset(); // the buffer may move
        const qint64 bytes = units * qint64(sizeof(char16_t));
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
    // Has a second thread back the pages of the first `units` from their end down, while the
    // text is written from the start.
    void touchAhead(qint64 units)
    {
        toucher.emplace(reinterpret_cast<char*>(buffer.get()),
                        std::min(units, capacity) * qsizetype(sizeof(char16_t)));
    }
    // Makes the units below `end` this thread's to write.
    void claim(qint64 end)
    {
        if (toucher)
            toucher->claim(end * qsizetype(sizeof(char16_t)));
    }
    // Multi-byte characters leave the buffer longer than the text; giving the rest back moves
    // nothing where the buffer is mapped on its own, as a big one is.
    void shrinkToLength()
    {
        toucher.reset();
        if (length >= capacity)
            return;
        const size_t kept = size_t(std::max<qint64>(length, 1)) * sizeof(char16_t);
        if (void* shrunk = std::realloc(buffer.get(), kept)) {
            (void)buffer.release();
            buffer.reset(static_cast<char16_t*>(shrunk));
            capacity = length;
        }
    }
    char16_t* data() const { return buffer.get(); }
    std::shared_ptr<const char16_t[]> release()
    {
        toucher.reset();
        capacity = length = 0;
        return {buffer.release(), FreeUnits()};
    }

    qint64 length = 0;

private:
    std::unique_ptr<char16_t, FreeUnits> buffer;
    qint64 capacity = 0;
    std::optional<PageToucher> toucher; // declared last: stopped before the buffer goes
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
    // Appends the breaks of `units`, which start at `base` in the text.
    bool add(const char16_t* units, qint64 length, qint64 base)
    {
        const qint64 found = countLineBreaks(units, length);
        if (!reserve(qint64(offsets.size()) + found))
            return false;
        populatePages(offsets.data() + offsets.size(), qsizetype(found * qint64(sizeof(qint64))));
        appendLineBreaks(units, length, base, offsets);
        return true;
    }

    std::vector<qint64> offsets;
};

bool sameText(const TextStore& store, const char16_t* units, qint64 length)
{
    if (store.length() != length)
        return false;
    bool same = true;
    store.forEachSpan(0, length, [&](QStringView span) {
        same = same && std::equal(span.utf16(), span.utf16() + span.size(), units);
        units += span.size();
    });
    return same;
}

} // namespace

NoteEditor::NoteEditor(QWidget* parent) : TextEdit(parent)
{
    setTabChangesFocus(true);
}

QString NoteEditor::text() const
{
    const TextStore& store = textStore();
    QString result;
    result.reserve(store.length() + store.lineCount() - 1);
    store.forEachSpan(0, store.length(), [&result](QStringView span) {
        for (qsizetype at = 0; at < span.size();) {
            const qsizetype next = span.indexOf(u'\n', at);
            if (next < 0) {
                result += span.sliced(at);
                break;
            }
            result += span.sliced(at, next - at);
            result += u"\r\n";
            at = next + 1;
        }
    });
    return result;
}

bool NoteLines::LoadFromFile(const QString& path)
{
    try {
        return load(path);
    } catch (const std::exception&) {
        return false;
    }
}

bool NoteLines::load(const QString& path)
{
    // Each step first checks that the memory it needs can be had: an allocation beyond it may
    // not fail but bring the kernel's out-of-memory killer, which would end every tab.
    const qint64 size = QFileInfo(path).size();
    const WaitCursor busy(size > SlowLoadBytes);
    DecodedUnits units;
    LineBreakOffsets breaks;
    ByteOrderMark mark;
    bool first = true;
    // The file is read in slices into one small buffer and each slice decoded straight into
    // the buffer that the editor's store adopts: the file is never held whole.
    const auto decodeSlice = [&](QByteArrayView bytes, bool atEnd) -> qsizetype {
        const bool firstSlice = std::exchange(first, false);
        if (firstSlice) {
            mark = detectByteOrderMark(bytes);
            // The size the file had is the best guess of what it holds; should it have grown
            // since, the buffer grows.
            const qint64 bodySize = std::max(size, qint64(bytes.size())) - mark.length;
            if (!units.reserve(maxDecodedLength(bodySize, mark.encoding)))
                return -1;
        }
        const qsizetype skipped = firstSlice ? mark.length : 0;
        const QByteArrayView body = bytes.sliced(skipped);
        // The slice's end is cut where decoding it on its own gives what decoding it together
        // with what follows does: the bytes after the cut come again with the next slice.
        const qsizetype cut =
            atEnd ? body.size() : decodeCutBefore(body, body.size() - 1, mark.encoding);
        const qint64 room = maxDecodedLength(cut, mark.encoding);
        if (!units.reserve(units.length + room))
            return -1;
        units.claim(units.length + room);
        populatePages(units.data() + units.length, room * qint64(sizeof(char16_t)));
        const qint64 decoded =
            decodeNoteTextInto(body.first(cut), mark.encoding, units.data() + units.length);
        if (decoded < 0 || !breaks.add(units.data() + units.length, decoded, units.length))
            return -1;
        units.length += decoded;
        // The first slice shows how many units and breaks a byte gives: the line index is
        // sized for the whole text, and the pages of a big text are backed ahead of the
        // decoding by a second thread.
        if (firstSlice && !atEnd && cut > 0) {
            const double scale = double(size - skipped) / double(cut) * ExpectedMargin;
            if (!breaks.reserve(qint64(double(breaks.offsets.size()) * scale)))
                return -1;
            const qint64 expected = qint64(double(units.length) * scale);
            if (expected >= TouchAheadUnits)
                units.touchAhead(expected);
        }
        return skipped + cut;
    };
    // A small file in one slice, read to its end, in a buffer no bigger than it needs.
    const qsizetype sliceBytes = qsizetype(std::min(size + ReadPageBytes, ReadSliceBytes));
    if (!readFileInSlices(path, sliceBytes, decodeSlice))
        return false;
    units.shrinkToLength();

    // The same text leaves the editor untouched: no undo step, no modification, no signals.
    if (!sameText(editor.textStore(), units.data(), units.length)) {
        if (!canAllocate((qint64(breaks.offsets.size()) + 1) * HeightMapBytesPerLine))
            return false;
        const qint64 length = units.length;
        editor.setTextStore(
            TextStore::fromBuffer(units.release(), length, std::move(breaks.offsets)));
    }
    Encoding = mark.encoding;
    return true;
}

bool NoteLines::SaveToFile(const QString& path) const
{
    // Encoded in chunks straight from where the editor's store holds the text, into the file.
    const TextStore& store = editor.textStore();
    const ByteProducer produce = [&](const ByteSink& write) {
        ChunkedNoteEncoder encoder(Encoding, write);
        bool ok = true;
        store.forEachSpan(0, store.length(),
                          [&](QStringView span) { ok = ok && encoder.add(span); });
        return ok && encoder.finish();
    };
    try {
        return replaceFileContent(path, produce);
    } catch (const std::exception&) {
        return false;
    }
}
