#include "notes/notejournal.h"

#include "editor/textedit.h"

namespace
{
// A base text up to this long is kept in the journal too, so that the text can be recovered
// whole even when its file has changed since; a longer one is told by its file alone.
constexpr qint64 KeptBaseUnits = qint64(4) << 20;
} // namespace

NoteJournal::NoteJournal(TextEdit& editor) : QObject(&editor), editor(editor)
{
    connect(&editor, &TextEdit::contentsChange, this, &NoteJournal::edited);
}

NoteJournal::~NoteJournal() = default;

void NoteJournal::follow(const QByteArray& path, const FileIdentity& identity, bool keepText,
                         bool heldBack)
{
    if (journalWriter)
        journalWriter->remove();
    journalWriter.reset();
    const TextStore& store = editor.textStore();
    // The store's original text is its base only while it has not been edited.
    const bool unedited = store.original().length() == store.length() && !store.isUndoAvailable();
    header = JournalHeader{path, identity, store.length(), false, heldBack, 0};
    base.reset();
    if (unedited && (keepText || store.length() <= KeptBaseUnits)) {
        base = store.original();
        header->baseIncluded = true;
    } else if (keepText) {
        // Held whole, as a text of its own.
        const QString units = editor.toPlainText();
        std::shared_ptr<char16_t[]> copy(new char16_t[std::size_t(units.size())]);
        std::copy_n(units.utf16(), units.size(), copy.get());
        base = TextStore::Original{std::move(copy), {TextStore::Run{0, units.size()}}};
        header->baseIncluded = true;
    }
}

void NoteJournal::takeOver(JournalFile::Orphan&& orphan)
{
    header = orphan.content.header;
    base.reset();
    journalWriter = std::make_unique<JournalWriter>(std::move(orphan));
}

void NoteJournal::written(const FileIdentity& identity)
{
    if (!header)
        return;
    const QByteArray path = header->path;
    follow(path, identity);
}

bool NoteJournal::flush()
{
    return !journalWriter || journalWriter->waitWritten();
}

void NoteJournal::edited(qint64 from, qint64 removed, qint64 inserted)
{
    if (!header)
        return;
    try {
        if (!journalWriter)
            journalWriter = std::make_unique<JournalWriter>(*header, base);
        journalWriter->addEdit(from, removed, editor.textStore().text(from, inserted));
    } catch (const std::exception&) {
        // Typing goes on without its journal: the text is still written at close.
        journalWriter.reset();
        header.reset();
    }
}
