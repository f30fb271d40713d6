#include "notes/noteeditor.h"

#include "editor/linebreaks.h"
#include "notes/chunkedencoder.h"
#include "notes/fileservices.h"
#include "notes/largebuffer.h"
#include "notes/memorybudget.h"
#include "notes/textcodec.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <cstdlib>

namespace
{

// What the editor holds for each line beyond its text: 8 bytes of line index and 2 of height
// map, 10 measured with twenty million empty lines, rounded up.
constexpr qint64 EditorBytesPerLine = 16;
// The file is decoded in slices of this size.
constexpr qsizetype DecodeSliceBytes = qsizetype(8) << 20;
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

// Units freed with std::free, so that the decoded text can shrink to its length in place.
struct FreeUnits {
    void operator()(const char16_t* units) const { std::free(const_cast<char16_t*>(units)); }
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
    if (!canAllocate(size))
        return false;
    const WaitCursor busy(size > SlowLoadBytes);
    std::optional<QByteArray> file = readWholeFile(path);
    if (!file)
        return false;
    const ByteOrderMark mark = detectByteOrderMark(*file);
    const QByteArrayView body = QByteArrayView(*file).sliced(mark.length);

    // The text is decoded straight into the buffer that the editor's store adopts.
    const qint64 capacity = maxDecodedLength(body.size(), mark.encoding);
    const qint64 bytes = std::max<qint64>(capacity, 1) * qint64(sizeof(char16_t));
    if (!canAllocate(bytes))
        return false;
    std::unique_ptr<char16_t, FreeUnits> units(static_cast<char16_t*>(std::malloc(size_t(bytes))));
    if (!units)
        return false;
    adviseHugePages(units.get(), bytes);
    // In slices, each slice's file bytes given back once decoded: the file and its text are
    // never both held whole.
    qint64 length = 0;
    for (qsizetype done = 0; done < body.size();) {
        qsizetype cut = body.size();
        if (cut - done > DecodeSliceBytes)
            cut = decodeCutBefore(body, done + DecodeSliceBytes, mark.encoding);
        const qint64 decoded =
            decodeNoteTextInto(body.sliced(done, cut - done), mark.encoding, units.get() + length);
        if (decoded < 0)
            return false;
        length += decoded;
        discardPages(file->data() + mark.length + done, cut - done);
        done = cut;
    }
    file.reset(); // the file's bytes are not needed while the editor takes the text
    // Multi-byte characters leave the buffer longer than the text; giving the rest back
    // moves nothing where the buffer is mapped on its own, as a big one is.
    if (length < capacity) {
        const size_t kept = size_t(std::max<qint64>(length, 1)) * sizeof(char16_t);
        if (void* shrunk = std::realloc(units.get(), kept)) {
            (void)units.release();
            units.reset(static_cast<char16_t*>(shrunk));
        }
    }

    // The same text leaves the editor untouched: no undo step, no modification, no signals.
    if (!sameText(editor.textStore(), units.get(), length)) {
        const qint64 breaks = countLineBreaks(units.get(), length);
        if (!canAllocate((breaks + 1) * EditorBytesPerLine))
            return false;
        editor.setTextStore(TextStore::fromBuffer(
            std::shared_ptr<const char16_t[]>(units.release(), FreeUnits()), length, breaks));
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
