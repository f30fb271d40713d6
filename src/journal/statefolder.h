#pragma once

#include "files/filehandle.h"

#include <QByteArray>
#include <QString>

// The program's own folder for what it keeps between runs: $XDG_STATE_HOME/quillmar/ (by
// default ~/.local/state/quillmar/), never beside the notes. It holds the user's text, so the
// folders are made 0700 and the files 0600; a folder or file there that is not the user's own
// is never read or written (see openPrivate).
namespace StateFolder
{
// The folder's path as the system takes it, with a trailing "/"; empty when there is no home
// to put it in. Made, with the folders above it, when missing; empty when it is not private.
QByteArray ensure();
// The path without making or checking anything.
QByteArray path();
// The folder when it exists and is private; empty otherwise.
QByteArray existing();
// The folder that recovered texts are written to, made when missing; empty when it cannot be
// or is not private.
QByteArray ensureRecovered();

// Opens a file or folder of the state folder with open(2)'s `flags` when it is private: not a
// symbolic link, owned by the effective user, no permission for group or others. Another user's
// journal (a shared XDG_STATE_HOME, sudo -E, a planted link) is thus never played back into the
// user's file, nor the user's typing added to it. Invalid otherwise; a refusal is told on standard
// error, once a run for each path.
FileHandle openPrivate(const QByteArray& path, int flags);
} // namespace StateFolder
