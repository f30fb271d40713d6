#pragma once

#include <QtGlobal>

// Forms are designed at 120 pixels per inch. On a screen of another resolution the form's font
// height is multiplied by the screen's pixels per inch and divided by 120; when the height of the
// text "0" in that font then differs from its design value, positions and sizes are multiplied by
// the new height and divided by the design one, rounded to whole pixels.
namespace Scaling
{
inline constexpr int kDesignPpi = 120;

// A font height in pixels at ppi, from its height at the design resolution.
inline int fontHeight(int designHeight, qreal ppi)
{
    return qRound(designHeight * ppi / kDesignPpi);
}

// A position or size scaled by measured / designed text height, rounded to the nearest pixel.
inline int scaled(int value, int measured, int designed)
{
    return qRound(qreal(value) * measured / designed);
}

// The extent of an edge pair: the rounded far edge less the rounded near edge.
inline int scaledExtent(int start, int extent, int measured, int designed)
{
    return scaled(start + extent, measured, designed) - scaled(start, measured, designed);
}
} // namespace Scaling
