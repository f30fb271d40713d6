#pragma once

#include <QStringList>

class QMimeData;

// The local files that a drag or drop brings, as paths (see localPathOfUrl), in its order; empty
// for data without any, such as plain text or web links. A file manager's drag of files also
// carries their names as text: the editors leave such a drag to the window, which opens them.
QStringList droppedFilePaths(const QMimeData& data);
