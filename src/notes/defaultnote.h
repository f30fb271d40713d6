#pragma once

#include "files/fileservices.h"

#include <QString>

class NoteEditor;

// The default note file behind the first tab, and the unit-level state it shares with the
// opened-file table.
namespace QuillmarCode
{
inline const QString DefaultFileName = QString::fromLatin1(kDefaultNoteName);
// The executable's folder with its trailing "/"; set by FormCreate, FileSaveExecute, FormClose.
extern QString AppDir;

// Loads memo from path, or creates the default note file when there is none. Starts the
// run's hold-back: when an existing file fails to load, it is never written in this run.
void OpenDefaultFile(const QString& path, NoteEditor& memo);
// Writes memo to path while a file exists there; while held back, shows the save-failure
// message in place of writing.
void SaveDefaultFile(const QString& path, const NoteEditor& memo);
} // namespace QuillmarCode
