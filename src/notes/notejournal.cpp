#include "notes/notejournal.h"

#include "editor/textedit.h"

namespace
{
// A base text up to this long is kept in the journal too, so that the text can be recovered
// whole even when its file has changed since; a longer one is told by its file alone.
constexpr qint64 kKeptBaseUnits = qint64(4) << 20;

// The store's text copied, as an original text of its own.
TextStore::Original copyOf(const TextStore& store)
{
    std::shared_ptr<char16_t[]> copy(new char16_t[std::size_t(store.length())]);
    char16_t* out = copy.get();
    store.forEachSpan(0, store.length(), [&out](QStringView span) {
        out = std::copy_n(span.utf16(), span.size(), out);
    });
    return {std::move(copy), {TextStore::Run{0, store.length()}}};
}
} // namespace

NoteJournal::NoteJournal(TextEdit& editor) : QObject(&editor), m_editor(editor)
{
    connect(&editor, &TextEdit::contentsChange, this, &NoteJournal::edited);
}

NoteJournal::~NoteJournal()
{
    JournalWriter::retire(std::move(m_journalWriter), JournalWriter::Retirement::Keep);
}

void NoteJournal::follow(const QByteArray& path, const FileIdentity& identity, bool keepText,
                         bool heldBack)
{
    JournalWriter::retire(std::move(m_journalWriter), JournalWriter::Retirement::Remove);
    m_typed = false;
    const TextStore& store = m_editor.textStore();
    m_header = JournalHeader{path, identity, store.length(), false, heldBack, 0};
    m_base.reset();
    if (!keepText && store.length() > kKeptBaseUnits)
        return;
    // The store's original text is its text only while it has not been edited: after a save
    // the text written is copied, so that the journal can still give it back whole.
    const bool unedited = store.original().length() == store.length() && !store.isUndoAvailable();
    try {
        m_base = unedited ? store.original() : copyOf(store);
        m_header->baseIncluded = true;
    } catch (const std::bad_alloc&) {
        // The base is then told by its file alone; a text that is not its file's is not
        // journaled.
        if (keepText)
            m_header.reset();
    }
}

void NoteJournal::takeOver(JournalFile::Orphan&& orphan)
{
    m_header = orphan.content.header;
    m_base.reset();
    m_typed = true;
    m_journalWriter = std::make_unique<JournalWriter>(std::move(orphan));
}

void NoteJournal::written(const FileIdentity& identity)
{
    if (!m_header)
        return;
    const QByteArray path = m_header->path;
    follow(path, identity);
}

std::unique_ptr<JournalWriter> NoteJournal::keptAsText()
{
    std::unique_ptr<JournalWriter> kept = std::move(m_journalWriter);
    if (m_header) {
        const JournalHeader header = *m_header;
        follow(header.path, FileIdentity{}, true, header.heldBack);
    }
    m_typed = false;
    return kept;
}

bool NoteJournal::flush()
{
    return !m_journalWriter || m_journalWriter->waitWritten();
}

void NoteJournal::edited(qint64 from, qint64 removed, qint64 inserted)
{
    m_typed = true;
    if (!m_header)
        return;
    try {
        if (!m_journalWriter)
            m_journalWriter = std::make_unique<JournalWriter>(*m_header, m_base);
        m_journalWriter->addEdit(from, removed, m_editor.textStore().text(from, inserted));
    } catch (const std::exception&) {
        // Typing goes on without its journal: the text is still written at close.
        JournalWriter::retire(std::move(m_journalWriter), JournalWriter::Retirement::Keep);
        m_header.reset();
    }
}
