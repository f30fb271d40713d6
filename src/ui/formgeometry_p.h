#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

// The main window's design geometry, brought to a screen's resolution.
struct FormGeometry {
    int fontPixelSize; // character height of the window's font
    int textHeight;    // height of the text "0" in that font
    QSize client;      // the client area; the menu bar lies outside it
    QRect pageControl; // the page control, in client coordinates
};

// The window's font height scales with ppi; when the height of "0" then differs from its
// design value, the client area and the page control scale with it. The toolbar and the
// status bar keep their design sizes.
FormGeometry formGeometry(qreal ppi);

// Design sizes that never scale.
namespace FormDesign
{
inline constexpr int kToolBarHeight = 30;
inline constexpr int kStatusBarHeight = 19;
inline constexpr QSize kToolButtonSize{23, 26};
inline constexpr int kFirstButtonLeft = 5;
inline constexpr int kIconSize = 16;
inline constexpr QPoint kFramePosition{600, 350}; // in screen pixels
} // namespace FormDesign
