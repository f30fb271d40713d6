#include "notes/messages.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace
{
// A message box whose frame is centred on the screen. Qt centres a box without a parent from a
// guess at the frame's size (40 px of title bar), which leaves it tens of pixels too high. The
// real frame is known only once the window manager has framed the box: the box is centred again
// as soon as its frame turns out other than assumed.
class CentredMessageBox : public QMessageBox
{
protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event); // sizes the box and places it by Qt's guess
        centre();
    }

    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        // Qt learns the frame when the box is first painted and sends no event for it.
        if (isVisible() && frameMargins() != centredFor)
            centre();
        return handled;
    }

private:
    // The box's own frame once the window manager has framed it; until then that of another
    // window of the program on screen, framed alike (none at start-up).
    QMargins frameMargins() const
    {
        const QMargins own = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        if (!own.isNull())
            return own;
        for (const QWindow* window : QGuiApplication::topLevelWindows())
            if (window != windowHandle() && window->isVisible() && window->type() == Qt::Window)
                return window->frameMargins();
        return own;
    }

    void centre()
    {
        centredFor = frameMargins();
        QRect frame(QPoint(), size().grownBy(centredFor));
        frame.moveCenter(screen()->geometry().center());
        move(frame.topLeft()); // a window's position is that of its frame
    }

    QMargins centredFor;
};
} // namespace

void showMessage(const QString& text)
{
    // Qt wraps a long text to at most half the screen's width.
    CentredMessageBox box;
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
