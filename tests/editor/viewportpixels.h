#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPalette>

// Black text on a white base, so that a test can tell what is drawn from the background.
inline void paintBlackOnWhite(QWidget& widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    widget.setPalette(palette);
}

// The number of pixels of the area's viewport, as painted now, for which `match(QColor)` holds.
template <typename Match> int countPixels(QAbstractScrollArea& area, Match match)
{
    const QImage image = area.viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += match(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}
