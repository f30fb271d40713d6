#include "notes/notejournal.h"

#include "editor/textedit.h"

namespace
{
// A base text up to this long is kept in the journal too, so that the text can be recovered
// whole even when its file has changed since; a longer one is told by its file alone.
constexpr qint64 kKeptBaseUnits = qint64(4) << 20;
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
    const TextStore& store = m_editor.textStore();
    // The store's original text is its base only while it has not been edited.
    const bool unedited = store.original().length() == store.length() && !store.isUndoAvailable();
    m_header = JournalHeader{path, identity, store.length(), false, heldBack, 0};
    m_base.reset();
    if (unedited && (keepText || store.length() <= kKeptBaseUnits)) {
        m_base = store.original();
        m_header->baseIncluded = true;
    } else if (keepText) {
        // Held whole, as a text of its own.
        const QString units = m_editor.toPlainText();
        std::shared_ptr<char16_t[]> copy(new char16_t[std::size_t(units.size())]);
        std::copy_n(units.utf16(), units.size(), copy.get());
        m_base = TextStore::Original{std::move(copy), {TextStore::Run{0, units.size()}}};
        m_header->baseIncluded = true;
    }
}

void NoteJournal::takeOver(JournalFile::Orphan&& orphan)
{
    m_header = orphan.content.header;
    m_base.reset();
    m_journalWriter = std::make_unique<JournalWriter>(std::move(orphan));
}

void NoteJournal::written(const FileIdentity& identity)
{
    if (!m_header)
        return;
    const QByteArray path = m_header->path;
    follow(path, identity);
}

bool NoteJournal::flush()
{
    return !m_journalWriter || m_journalWriter->waitWritten();
}

void NoteJournal::edited(qint64 from, qint64 removed, qint64 inserted)
{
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
