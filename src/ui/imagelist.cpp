#include "ui/imagelist_p.h"

#include <QImage>
#include <QPixmap>
#include <QResource>

QIcon compiledPicture(const QString& name, const QList<int>& sides)
{
    QIcon icon;
    for (const int side : sides) {
        // Stored uncompressed, so data() is the pixels themselves: no decoder (whose plugins Qt
        // would load and probe one by one) and no SVG engine is needed to show them.
        const QResource raw(QStringLiteral(":/pictures/%1-%2.rgba").arg(name).arg(side));
        if (!raw.isValid() || raw.compressionAlgorithm() != QResource::NoCompression ||
            raw.size() != qint64(side) * side * 4)
            continue;
        const QImage pixels(raw.data(), side, side, side * 4,
                            QImage::Format_RGBA8888_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(pixels));
    }
    return icon;
}

ImageList::ImageList(const QStringList& names, QObject* parent) : QObject(parent)
{
    for (const QString& name : names)
        m_icons.append(compiledPicture(name, {16, 32}));
}
