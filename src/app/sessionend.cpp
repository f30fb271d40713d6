#include "app/exitsequence_p.h"
#include "app/sessionend_p.h"
#include "notes/messages.h"
#include "ui/quillmarform.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace
{

bool ending = false;
QtMessageHandler previousHandler = nullptr;
// How long a thread that learnt of the lost display waits for the user-interface thread to
// write the files, before Qt's own end is let happen.
constexpr auto kDisplayLossWait = std::chrono::minutes(5);

void onDisplayLost()
{
    if (QThread::currentThread() == qApp->thread()) {
        endSession();
        return;
    }
    // Qt ends the process as soon as this returns: the user-interface thread writes the files
    // and ends the process meanwhile.
    QMetaObject::invokeMethod(
        qApp, [] { endSession(); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(kDisplayLossWait);
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (SessionEnd::tellsDisplayLost(message) && qApp)
        onDisplayLost();
}

#ifdef Q_OS_UNIX
// [0] is written by the signal handler, [1] is watched by the loop.
int signalSockets[2] = {-1, -1};
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

void onEndingSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

void setEndingHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndingSignals)
        ::sigaction(signal, &action, nullptr);
}
#endif

} // namespace

void endProgramNow()
{
    // Ends here whether or not every journal finished in its time.
    runExitSequence();
    std::fflush(nullptr);
    // _Exit: neither returning nor running static destructors, so no handler waiting below on a
    // modal box can resume and write a file.
    std::_Exit(0);
}

void endSession()
{
    if (ending)
        return;
    ending = true;
    if (QuillmarForm) {
        setMessagesToStandardError(true);
        try {
            QuillmarForm->FormClose();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "quillmar: %s\n", failure.what());
        }
    }
    endProgramNow();
}

bool SessionEnd::tellsDisplayLost(const QString& message)
{
    return message.startsWith(u"The X11 connection broke") ||
           message.startsWith(u"The Wayland connection broke") ||
           message.startsWith(u"The Wayland connection experienced a fatal error");
}

SessionEnd::SessionEnd(QObject* parent) : QObject(parent)
{
    previousHandler = qInstallMessageHandler(handleMessage);
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [] { endSession(); });
#endif
#ifdef Q_OS_UNIX
    // Without the socket pair the signals keep their default action, which writes nothing; the
    // journal still has the typing.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        return;
    for (const int socket : signalSockets) {
        ::fcntl(socket, F_SETFD, FD_CLOEXEC);
        ::fcntl(socket, F_SETFL, O_NONBLOCK); // the handler must never block
    }
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] { endSession(); });
    setEndingHandler(onEndingSignal);
#endif
}

SessionEnd::~SessionEnd()
{
    qInstallMessageHandler(previousHandler);
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    setEndingHandler(SIG_DFL);
    delete m_notifier;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
#endif
}
