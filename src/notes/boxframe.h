#pragma once

class QWidget;

// The frame of the program's fixed-size modal boxes (the About box, the message boxes, the error
// box): whichever title bar a box gets offers a close button only, never minimise or maximise.
namespace BoxFrame
{
enum class Kind {
    // The window manager's or compositor's title bar, asked for a close button only (X11, and
    // every platform that leaves the frame to the window system).
    WindowSystem,
    // No frame from the window system and a BoxTitleBar of the box's own above its client area.
    // On Wayland Qt draws the frame itself when the compositor does not, with minimise and
    // maximise buttons whatever the window flags ask; either button breaks a fixed-size modal box.
    Own,
};

// The kind that the running platform needs: Own on Wayland, WindowSystem elsewhere.
Kind forPlatform();

// Gives a box that is not yet shown its frame. With Own, the box's contents margins grow by the
// title bar's height, so that its client area (contentsRect()) keeps its designed size below it.
void apply(QWidget* box, Kind kind = forPlatform());
} // namespace BoxFrame
