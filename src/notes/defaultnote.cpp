#include "notes/defaultnote.h"

#include "notes/fileservices.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"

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
} // namespace

void OpenDefaultFile(const QString& path, NoteEditor& memo)
{
    // Held back from the start, so that a load that ends any other way than in success, an
    // exception included, leaves the note file alone for the rest of the run.
    defaultFileHeldBack = true;
    if (!inKnownFolder(path)) {
        // The note cannot be created beside the program: a failed creation.
        showMessage(Messages::CannotLoadDefaultFile);
        return;
    }
    if (fileExists(path)) {
        if (memo.Lines.LoadFromFile(path))
            defaultFileHeldBack = false;
        else
            showMessage(Messages::CannotFindDefaultFile);
        return;
    }
    // The created file is not loaded: the editor keeps its design text and encoding.
    defaultFileHeldBack = false;
    if (createDefaultNoteFile(path) != 0)
        showMessage(Messages::CannotLoadDefaultFile);
}

void SaveDefaultFile(const QString& path, const NoteEditor& memo)
{
    // A failure of any kind is this write's alone: the caller goes on with the others.
    bool saved = false;
    try {
        if (!inKnownFolder(path) || !fileExists(path))
            return;
        saved = !defaultFileHeldBack && memo.Lines.SaveToFile(path);
    } catch (const std::exception&) {
    }
    if (!saved)
        showMessage(Messages::CannotSaveDefaultFile);
}
} // namespace QuillmarCode
