#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the program at once: runs the exit sequence and ends the process with exit code 0,
// without returning to the caller (so no handler waiting below on a modal box goes on to write
// a file).
[[noreturn]] void endProgramNow();

// The end of a session or of the display: writes every file as the close handler does, without
// a box (a failed write is told on standard error, and its journal stays for the next start),
// then ends the program as endProgramNow does. A request while the writes run is ignored.
void endSession();

// Ways the program ends without a close request, all of which write as the close does:
// - SIGTERM (log-out, shut-down), SIGHUP (the terminal closed), SIGINT (Ctrl+C in it): the
//   handler only writes a byte into a socket pair; the loop reads it and ends the session, so a
//   save that runs (Ctrl+S) finishes first;
// - the session manager's request to save (commitDataRequest) and its final quit request;
// - a lost connection to the display (the X server or Wayland compositor went away), which Qt
//   tells by a message before it ends the process: the files are written on the user-interface
//   thread first.
// Lives for the whole run.
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    explicit SessionEnd(QObject* parent = nullptr);
    ~SessionEnd() override;

    // Whether a message of Qt's tells that the connection to the display broke.
    static bool tellsDisplayLost(const QString& message);

private:
    // Turns SIGTERM, SIGHUP and SIGINT into endSession on the loop, and gives them back their
    // default action: the system's half, in sessionend_unix.cpp.
    void watchEndingSignals();
    void stopWatchingEndingSignals();

    QSocketNotifier* m_notifier = nullptr;
};
