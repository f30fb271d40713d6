#include "notes/messages.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace
{
// A message box whose frame is centred on the screen. Qt centres a box without a parent from a
// guess at the frame's size (40 px of title bar), which leaves it tens of pixels too high; the
// real frame is known only once the window manager has framed the box, so the box is centred
// again whenever its frame turns out other than assumed.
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
        const QEvent::Type type = event->type();
        if ((type == QEvent::Move || type == QEvent::Resize) && isVisible() &&
            frameMargins() != centredFor)
            centre();
        return handled;
    }

private:
    QMargins frameMargins() const
    {
        return windowHandle() ? windowHandle()->frameMargins() : QMargins();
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
