#include "app/exitsequence_p.h"
#include "app/sessionend_p.h"
#include "notes/messages.h"
#include "ui/quillmarform.h"

#include <QGuiApplication>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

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
    watchEndingSignals();
}

SessionEnd::~SessionEnd()
{
    qInstallMessageHandler(previousHandler);
    stopWatchingEndingSignals();
}
