#pragma once

#include "files/fileidentity.h"

#include <QString>
#include <QStringList>

class NoteJournal;
class TextEdit;

// Puts back what a journal of an earlier run kept, and keeps as text what cannot go back into
// its file. Texts that cannot go back are written to the state folder's recovered/ folder, and
// the user is told where.
namespace JournalRecovery
{
struct Outcome {
    // The texts written to recovered/, for the user to be told.
    QStringList written;
    // A journal to play back did not fit in memory: it stays untouched for the next start, and
    // the file is to be held back as after a failed load.
    bool doesNotFit = false;
};
// After `editor` was loaded from `path` (`identity`, or none where the load failed): a journal
// whose text the file already holds is removed; the newest journal of that file whose identity
// matches is played back onto the editor, which then goes on with it; any other is written out
// as text and removed.
Outcome recover(const QString& path, const FileIdentity* identity, TextEdit& editor,
                NoteJournal& journal);
// Journals not taken up for this long are written out as text and removed.
inline constexpr qint64 kKeptDays = 30;
QStringList sweepOld();
// A line for the status bar that tells where a recovered text was put.
QString notice(const QString& recoveredPath);
// Lines for the status bar that tell where journals that could not be read were set aside,
// each once.
QStringList setAsideNotices();

// The file at `path`, which `editor` holds, is gone (moved or deleted since it was read), and is
// not made again: where the editor holds typing that is in no file, its text is written to
// recovered/ at once, off this thread (see StateDiskWork), then its journal is removed, and the
// next start tells where.
void keepTextOfGoneFile(const QString& path, const TextEdit& editor, NoteJournal& journal);
// The lines for the status bar about the texts that earlier runs kept so; each told once.
QStringList takeGoneFileNotices();
} // namespace JournalRecovery
