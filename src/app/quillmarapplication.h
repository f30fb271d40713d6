#pragma once

#include <QApplication>

// The application object. It carries the application title and version, keeps running when
// windows close (only the main window's close ends the program), shows a failure that escapes
// the handling of an event in the error box, and ends its loop on a quit request without asking
// any window to close.
class QuillmarApplication : public QApplication
{
    Q_OBJECT
public:
    QuillmarApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs the message loop until a quit request; returns after the loop has ended.
    void runMainLoop();

protected:
    bool event(QEvent* event) override;

private:
    bool m_mainLoopRunning = false;
};
