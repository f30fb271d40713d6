#include "notes/noteeditor.h"

#include "files/contenthash.h"
#include "files/fileservices.h"
#include "notes/chunkedencoder_p.h"
#include "notes/droppedfiles.h"
#include "notes/memorybudget_p.h"
#include "notes/notejournal.h"
#include "notes/noteloader.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>

namespace
{

// A file this big takes more than about 0.2 s to load: the pointer shows it is busy.
constexpr qint64 kSlowLoadBytes = qint64(32) << 20;

// Shows the wait cursor for as long as it lives.
class WaitCursor
{
public:
    explicit WaitCursor(bool show) : m_shown(show && qobject_cast<QGuiApplication*>(qApp))
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_shown;
};

bool sameText(const TextStore& store, const TextStore& other)
{
    if (store.length() != other.length())
        return false;
    bool same = true;
    qint64 at = 0;
    store.forEachSpan(0, store.length(), [&](QStringView span) {
        qsizetype into = 0;
        if (same)
            other.forEachSpan(at, span.size(), [&](QStringView piece) {
                same = same && span.sliced(into, piece.size()) == piece;
                into += piece.size();
            });
        at += span.size();
    });
    return same;
}

} // namespace

NoteEditor::NoteEditor(QWidget* parent) : TextEdit(parent), m_noteJournal(new NoteJournal(*this))
{
    setTabChangesFocus(true);
    // The text other programs ask for is made only where the memory budget has room for it.
    setAllocationCheck(&canAllocate);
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

void NoteEditor::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedFilePaths(*event->mimeData()).isEmpty())
        TextEdit::dragEnterEvent(event);
    else
        event->ignore();
}

void NoteEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedFilePaths(*event->mimeData()).isEmpty())
        TextEdit::dragMoveEvent(event);
    else
        event->ignore();
}

void NoteEditor::dropEvent(QDropEvent* event)
{
    if (droppedFilePaths(*event->mimeData()).isEmpty())
        TextEdit::dropEvent(event);
    else
        event->ignore();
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
    const WaitCursor busy(fileIdentity(path).size > kSlowLoadBytes);
    std::optional<LoadedNote> loaded = loadNoteFile(path);
    if (!loaded)
        return false;
    // The same text leaves the editor untouched: no undo step, no modification, no signals.
    if (!sameText(m_editor.textStore(), loaded->store)) {
        if (!canAllocate(loaded->store.lineCount() * kHeightMapBytesPerLine))
            return false;
        m_editor.setTextStore(std::move(loaded->store));
    }
    Encoding = loaded->encoding;
    m_identity = loaded->identity;
    return true;
}

bool NoteLines::SaveToFile(const QString& path) const
{
    // Encoded in chunks straight from where the editor's store holds the text, into the file.
    const TextStore& store = m_editor.textStore();
    BlockHashes hashes;
    const ByteProducer produce = [&](const ByteSink& write) {
        // The bytes are hashed as they go out, for the journal's record of what was written.
        BlockHasher hasher(hashes, 0);
        const ByteSink hashed = [&](QByteArrayView bytes) {
            hasher.add(bytes);
            return write(bytes);
        };
        ChunkedNoteEncoder encoder(Encoding, hashed);
        bool ok = true;
        store.forEachSpan(0, store.length(),
                          [&](QStringView span) { ok = ok && encoder.add(span); });
        ok = ok && encoder.finish();
        hasher.finish();
        return ok;
    };
    try {
        if (!replaceFileContent(path, produce))
            return false;
        FileIdentity written = fileIdentity(path);
        written.contentHash = hashes.combined();
        m_editor.journal().written(written);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
