#pragma once

#include "files/filehandle.h"

#include <QByteArray>

// The hidden files that a save puts next to the file it writes: the temporary that is renamed
// over the file, and the backup of an in-place write.
inline constexpr char kSaveTemporaryPrefix[] = ".quillmar-save-";
inline constexpr char kBackupPrefix[] = ".quillmar-backup-";

// A new file in folder named prefix and six random letters or digits, created exclusively with
// mode 0600 and locked (flock) for as long as the handle lives, so that no other save takes it
// for the leftover of a killed one. name is empty when the folder takes no new file.
FileHandle createLockedTemporary(const QByteArray& folder, const char* prefix, QByteArray& name);

// Removes from folder the temporaries of saves that were killed part-way: regular files named
// exactly as createLockedTemporary names them with kSaveTemporaryPrefix, which no process holds
// locked. Such a file is never the only copy of anything: the file it was to replace is whole.
// Backups stay: one left by a killed or failed in-place write may be the only whole copy.
void removeStaleTemporaries(const QByteArray& folder);
