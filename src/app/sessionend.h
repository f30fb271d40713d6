#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the program at once: runs the exit sequence and ends the process with exit code 0,
// without returning to the caller (so no handler waiting below on a modal box goes on to write
// a file).
[[noreturn]] void endProgramNow();

// SIGTERM and SIGHUP end the program through the exit sequence, without the close handler and
// writing nothing, exit code 0. The handler only writes a byte into a socket pair; the loop
// reads it and ends the program. Lives for the whole run.
//
// The session manager's save request (commitDataRequest) needs nothing here: Qt 6 agrees to it
// without closing any window. Its final "die" message arrives as a quit request, which
// QuillmarApplication::event ends without running the close handler.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    QSocketNotifier* notifier = nullptr;
};
