#include "notes/openedfiles.h"

// Placeholder until the opened files land.
namespace QuillmarCode {
std::array<QString, OpenedCapacity> OpenedFiles;
std::array<NoteEditor*, OpenedCapacity> OpenedMemos{};
int OpenedCount = 0;
void OpenChosenFile(const QString&, QTabWidget&) {}
bool OpenFileInNewTab(const QString&, QTabWidget&) { return false; }
void SaveOpenedFiles() {}
} // namespace QuillmarCode
