#pragma once

#include <QString>
#include <array>

class NoteEditor;
class QTabWidget;

// The opened-file table: at most 21 files opened into tabs of their own in a run.
namespace QuillmarCode
{
inline constexpr int kOpenedCapacity = 21;
extern std::array<QString, kOpenedCapacity> OpenedFiles;
extern std::array<NoteEditor*, kOpenedCapacity> OpenedMemos;
extern int OpenedCount;

// Takes a path chosen in the Open dialog into the next free slot (refusing a full table and
// the default note file's exact path) and opens it in a new tab of pageControl.
void OpenChosenFile(const QString& path, QTabWidget& pageControl);
// Appends a tab for path and loads it into a new editor; false when the load failed.
bool OpenFileInNewTab(const QString& path, QTabWidget& pageControl);
// Writes every slot in use back to its file, in ascending order.
void SaveOpenedFiles();
} // namespace QuillmarCode
