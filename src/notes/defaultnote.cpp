#include "notes/defaultnote.h"

#include "notes/fileservices.h"
#include "notes/messages.h"
#include "notes/noteeditor.h"

namespace QuillmarCode
{
QString AppDir;

namespace
{
// Set when the default note file existed at start-up but could not be loaded: the first
// editor then holds its design text, and writing it would destroy the user's note.
bool defaultFileHeldBack = false;
} // namespace

void OpenDefaultFile(const QString& path, NoteEditor& memo)
{
    defaultFileHeldBack = false;
    if (fileExists(path)) {
        if (!memo.Lines.LoadFromFile(path)) {
            defaultFileHeldBack = true;
            showMessage(Messages::CannotFindDefaultFile);
        }
        return;
    }
    // The created file is not loaded: the editor keeps its design text and encoding.
    if (createDefaultNoteFile(path) != 0)
        showMessage(Messages::CannotLoadDefaultFile);
}

void SaveDefaultFile(const QString& path, const NoteEditor& memo)
{
    if (!fileExists(path))
        return;
    if (defaultFileHeldBack || !memo.Lines.SaveToFile(path))
        showMessage(Messages::CannotSaveDefaultFile);
}
} // namespace QuillmarCode
