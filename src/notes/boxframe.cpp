#include "notes/boxframe.h"

#include "notes/boxtitlebar_p.h"

#include <QGuiApplication>
#include <QWidget>

namespace BoxFrame
{
Kind forPlatform()
{
    // "wayland", "wayland-egl" and "wayland-generic" all draw their own frames.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
               ? Kind::Own
               : Kind::WindowSystem;
}

void apply(QWidget* box, Kind kind)
{
    // A title and a close button: no minimise or maximise button, no window menu, not resizable.
    // Qt drops the frameless hint from a window that asks for buttons, so an own frame asks for
    // none.
    const Qt::WindowFlags flags =
        kind == Kind::Own ? Qt::Dialog | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint
                          : Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    box->setWindowFlags(flags);
    if (kind == Kind::Own) {
        auto* bar = new BoxTitleBar(box);
        QMargins margins = box->contentsMargins();
        margins.setTop(margins.top() + bar->height());
        box->setContentsMargins(margins);
    }
}
} // namespace BoxFrame
