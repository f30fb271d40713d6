#pragma once

#include <QByteArray>
#include <QString>

// The program's own folder for what it keeps between runs: $XDG_STATE_HOME/quillmar/ (by
// default ~/.local/state/quillmar/), never beside the notes. It holds the user's text, so the
// folders are made 0700 and the files 0600.
namespace StateFolder
{
// The folder's path as the system takes it, with a trailing "/"; empty when there is no home
// to put it in. Made, with the folders above it, when missing.
QByteArray ensure();
// The same without making anything.
QByteArray path();
// The folder that recovered texts are written to, made when missing; empty when it cannot be.
QByteArray ensureRecovered();
// Flushes a change of the folder's entries (a file made, renamed or removed) to disk.
void sync(const QByteArray& folder);
} // namespace StateFolder
