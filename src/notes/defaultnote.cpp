#include "notes/defaultnote.h"

#include "codec/pathbytes.h"
#include "files/contenthash.h"
#include "files/fileservices.h"
#include "notes/journalrecovery_p.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"
#include "notes/notejournal.h"

#include <QDir>

namespace QuillmarCode
{
QString AppDir;

namespace
{
// Set when the default note file existed at start-up but could not be loaded: the first
// editor then holds its design text, and writing it would destroy the user's note.
bool defaultFileHeldBack = false;

// Whether path lies in a known folder. Where the program's folder cannot be known, AppDir is
// empty and the bare name would be taken in whatever folder the program was started from.
bool inKnownFolder(const QString& path)
{
    return QDir::isAbsolutePath(path);
}

void tellRecovered(const QStringList& recovered)
{
    for (const QString& written : recovered)
        showNotice(JournalRecovery::notice(written));
}

// Follows the note with its journal from `identity` on, and puts back what an earlier run's
// journal kept: played back onto a loaded note (`loaded`) where the file is as it was, else
// written out as text. With `keepText`, the editor holds a text that is not the file's.
void followNote(const QString& path, NoteEditor& memo, const FileIdentity* loaded,
                const FileIdentity& identity, bool keepText)
{
    memo.journal().follow(encodePath(path), identity, keepText, defaultFileHeldBack);
    const JournalRecovery::Outcome recovered =
        JournalRecovery::recover(path, loaded, memo, memo.journal());
    tellRecovered(recovered.written);
    if (recovered.doesNotFit && !defaultFileHeldBack) {
        // As after a failed load: the note is never written in this run, and what is typed
        // into it now is recovered as text; the journal waits for a start with more memory.
        defaultFileHeldBack = true;
        memo.journal().follow(encodePath(path), identity, keepText, true);
        showMessage(Messages::kCannotFindDefaultFile);
    }
    tellRecovered(JournalRecovery::sweepOld());
    for (const QString& text :
         JournalRecovery::takeGoneFileNotices() + JournalRecovery::setAsideNotices())
        showNotice(text);
}
} // namespace

void OpenDefaultFile(const QString& path, NoteEditor& memo)
{
    // Held back from the start, so that a load that ends any other way than in success, an
    // exception included, leaves the note file alone for the rest of the run.
    defaultFileHeldBack = true;
    if (!inKnownFolder(path)) {
        // The note cannot be created beside the program: a failed creation.
        showMessage(Messages::kCannotLoadDefaultFile);
        return;
    }
    if (fileExists(path)) {
        if (memo.Lines.LoadFromFile(path)) {
            defaultFileHeldBack = false;
            const FileIdentity loaded = memo.Lines.loadedIdentity();
            followNote(path, memo, &loaded, loaded, false);
        } else {
            // Never written in this run: the typing is journaled with the editor's text and
            // recovered as text.
            showMessage(Messages::kCannotFindDefaultFile);
            followNote(path, memo, nullptr, fileIdentity(path), true);
        }
        return;
    }
    // The created file is not loaded: the editor keeps its design text and encoding.
    defaultFileHeldBack = false;
    const int created = createDefaultNoteFile(path);
    if (created != 0)
        showMessage(Messages::kCannotLoadDefaultFile);
    // The file holds its one line and the editor its design text: the journal holds that text.
    FileIdentity identity = fileIdentity(path);
    if (created == 0)
        identity.contentHash = contentHash(kDefaultNoteContent);
    followNote(path, memo, nullptr, identity, true);
}

void SaveDefaultFile(const QString& path, const NoteEditor& memo)
{
    // A failure of any kind is this write's alone: the caller goes on with the others.
    bool saved = false;
    try {
        if (!inKnownFolder(path))
            return;
        // A note deleted or moved since is not created again: what was typed into it is kept.
        if (!fileExists(path)) {
            JournalRecovery::keepTextOfGoneFile(path, memo, memo.journal());
            return;
        }
        saved = !defaultFileHeldBack && memo.Lines.SaveToFile(path);
    } catch (const std::exception&) {
    }
    if (!saved)
        showMessage(Messages::kCannotSaveDefaultFile);
}
} // namespace QuillmarCode
