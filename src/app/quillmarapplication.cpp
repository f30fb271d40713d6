#include "app/quillmarapplication.h"

#include "app/sessionend_p.h"
#include "ui/errorbox.h"
#include "ui/lazyiconstyle.h"
#include "ui/quillmarform.h"

#include <QProcess>
#include <QSettings>
#include <QThread>
#include <exception>

QuillmarApplication::QuillmarApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The display name stays unset: Qt would append it to every window title on Linux.
    setApplicationName(QStringLiteral("Quillmar"));
    setApplicationVersion(QStringLiteral(QUILLMAR_VERSION));
    // The desktop entry's id, by which the desktop matches the windows to their launcher and icon.
    setDesktopFileName(QStringLiteral("io.github.quillmar.Quillmar"));
    setQuitOnLastWindowClosed(false);
    // The program keeps no settings, but Qt's file dialog reads and writes its state (history,
    // last folder, view) in the user's QtProject settings whatever the program asks. Pointed at
    // a folder inside the null device, which nobody can create, they read nothing and write
    // nothing. (On Windows the native format is the registry, which this does not cover.)
    for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
        QSettings::setPath(QSettings::NativeFormat, scope, QProcess::nullDevice());
    setStyle(new LazyIconStyle);
}

bool QuillmarApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        showErrorBox(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unknown failure"));
    }
    return false;
}

void QuillmarApplication::runMainLoop()
{
    m_mainLoopRunning = true;
    exec();
    m_mainLoopRunning = false;
}

bool QuillmarApplication::event(QEvent* event)
{
    // A quit request comes from the session manager when the session ends (the main window's
    // close ends the loop itself). QApplication would first close every window (running the
    // close handler) and drop the request while the main window stays on screen, so it is
    // bypassed: the files are written as at the end of a session. Without a main window, inside
    // a nested loop (a modal box of some handler) or before the main loop runs, ending the loop
    // would return into that handler, so the program ends at once instead.
    if (event->type() == QEvent::Quit) {
        // The session manager's last word: the files are written as at the end of a session.
        if (QuillmarForm)
            endSession();
        if (!m_mainLoopRunning || QThread::currentThread()->loopLevel() > 1)
            endProgramNow();
        exit(0);
        return true;
    }
    return QApplication::event(event);
}
