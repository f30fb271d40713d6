#pragma once

#include "files/fileidentity.h"
#include "journal/journalwriter.h"

#include <QObject>
#include <memory>

class TextEdit;

// The recovery journal of one editor: from the moment the editor holds a file's text, its
// edits go to a JournalWriter, begun at the first edit, until the file is written with them.
class NoteJournal : public QObject
{
    Q_OBJECT
public:
    explicit NoteJournal(TextEdit& editor);
    // What is pending is written, off this thread; the journal stays for the next start.
    ~NoteJournal() override;

    // The editor holds the text of the file at `path` as read or written (`identity`): edits
    // from now on are journaled against it. With `keepText`, the editor's text is not the
    // file's (a note that was created, or whose load failed) and the journal holds it whole;
    // `heldBack` marks a file that is never written in this run, recovered as text only.
    void follow(const QByteArray& path, const FileIdentity& identity, bool keepText = false,
                bool heldBack = false);
    // Goes on with a journal taken over at start-up, whose text the editor now holds.
    void takeOver(JournalFile::Orphan&& orphan);
    // The file has been written with the editor's text: the journal is removed (off this
    // thread, so that a stalled state disk never holds a save), and edits from now on are
    // journaled against what was written.
    void written(const FileIdentity& identity);
    // The editor's text is being kept as text elsewhere, its file being gone: edits from now on
    // are journaled with that text whole. The writer of the journal so far is handed back, to
    // remove the journal once the text is kept (or to let it go, for the next start, where it
    // cannot be).
    std::unique_ptr<JournalWriter> keptAsText();
    // Whether the editor holds typing that is in no file: edits since it last held its file's
    // text as read or written, or edits of a journal played back.
    bool hasTyping() const { return m_typed; }
    // Waits until every edit so far is on disk; true when there was nothing to write or it was
    // written.
    bool flush();
    JournalWriter* writer() const { return m_journalWriter.get(); }

private:
    void edited(qint64 from, qint64 removed, qint64 inserted);

    TextEdit& m_editor;
    std::optional<JournalHeader> m_header; // of a journal begun now; none while not following
    std::optional<TextStore::Original> m_base;
    std::unique_ptr<JournalWriter> m_journalWriter;
    bool m_typed = false;
};
