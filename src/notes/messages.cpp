#include "notes/messages.h"

#include "notes/boxframe.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace
{
// A message box whose frame is centred on the screen. Qt centres a box without a parent from a
// guess at the frame's size (40 px of title bar), which leaves it tens of pixels too high. The
// real frame is known only once the window manager has framed the box: the box is centred again
// as soon as its frame turns out other than assumed. Qt sends no event when it learns the frame,
// and on a busy machine the window manager may frame the box after its last event, so the box
// also looks at its frame for a moment after it is shown.
class CentredMessageBox : public QMessageBox
{
public:
    CentredMessageBox()
    {
        m_watch.setInterval(50);
        connect(&m_watch, &QTimer::timeout, this, [this] {
            // The window manager may also have placed the frame elsewhere than asked.
            if (frameMargins() != m_centredFor || !isCentred())
                centre();
            if (++m_watched == 40)
                m_watch.stop();
        });
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event); // sizes the box and places it by Qt's guess
        centre();
        m_watched = 0;
        m_watch.start();
    }

    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        // Qt learns the frame when the box is first painted and sends no event for it.
        if (isVisible() && frameMargins() != m_centredFor)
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

    QRect centredFrame(const QMargins& margins) const
    {
        QRect frame(QPoint(), size().grownBy(margins));
        frame.moveCenter(screen()->geometry().center());
        return frame;
    }

    bool isCentred() const
    {
        const QRect frame = frameGeometry();
        return frame.topLeft() == centredFrame(frameMargins()).topLeft();
    }

    void centre()
    {
        m_centredFor = frameMargins();
        move(centredFrame(m_centredFor).topLeft()); // a window's position is that of its frame
    }

    QMargins m_centredFor;
    QTimer m_watch;
    int m_watched = 0;
};
} // namespace

namespace
{
bool messagesToStandardError = false;
std::function<void(const QString&)> noticeSink;
QStringList waitingNotices;
} // namespace

void setMessagesToStandardError(bool toStandardError)
{
    messagesToStandardError = toStandardError;
}

void showNotice(const QString& text)
{
    if (noticeSink)
        noticeSink(text);
    else
        waitingNotices << text;
}

void setNoticeSink(std::function<void(const QString&)> sink)
{
    noticeSink = std::move(sink);
    if (noticeSink)
        for (const QString& text : std::exchange(waitingNotices, {}))
            noticeSink(text);
}

void showMessage(const QString& text)
{
    if (messagesToStandardError) {
        std::fprintf(stderr, "quillmar:%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    // Qt wraps a long text to at most half the screen's width.
    CentredMessageBox box;
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    // After the modality, which QMessageBox sets by making the box a plain dialog again.
    BoxFrame::apply(&box);
    box.exec();
}
