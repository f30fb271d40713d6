#pragma once

#include "files/fileidentity.h"

#include <QString>
#include <QStringList>

class NoteJournal;
class TextEdit;

// Puts back what a journal of an earlier run kept. Returns the paths of the texts it had to
// write to the state folder's recovered/ folder instead, for the user to be told.
namespace JournalRecovery
{
// After `editor` was loaded from `path` (`identity`, or none where the load failed): a
// journal of that file whose identity matches is played back onto the editor, which then goes
// on with it; any other is written out as text and removed.
QStringList recover(const QString& path, const FileIdentity* identity, TextEdit& editor,
                    NoteJournal& journal);
// Journals not taken up for this long are written out as text and removed.
inline constexpr qint64 kKeptDays = 30;
QStringList sweepOld();
// A line for the status bar that tells where a recovered text was put.
QString notice(const QString& recoveredPath);
} // namespace JournalRecovery
