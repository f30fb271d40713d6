#include "notes/droppedfiles.h"

#include "codec/pathbytes.h"

#include <QMimeData>
#include <QUrl>

QStringList droppedFilePaths(const QMimeData& data)
{
    QStringList paths;
    if (!data.hasUrls())
        return paths;
    for (const QUrl& url : data.urls()) {
        QString path = localPathOfUrl(url);
        if (!path.isEmpty())
            paths.append(std::move(path));
    }
    return paths;
}
