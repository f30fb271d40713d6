#include "ui/imagelist.h"

ImageList::ImageList(const QStringList& files, QObject* parent) : QObject(parent)
{
    for (const QString& file : files)
        icons.append(QIcon(file));
}
