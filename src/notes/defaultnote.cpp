#include "notes/defaultnote.h"

// Placeholder until the default note lands.
namespace QuillmarCode {
QString AppDir;
void OpenDefaultFile(const QString&, NoteEditor&) {}
void SaveDefaultFile(const QString&, const NoteEditor&) {}
} // namespace QuillmarCode
