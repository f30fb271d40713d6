#pragma once

#include <QObject>

class QAction;
class QWidget;
class TextEdit;

// The edit commands Cut, Copy and Paste, acting on the window's focused editor. Qt has no idle
// hook, so their enabled states follow the signals that can change them: focus, the focused
// editor's selection, the clipboard and the application's state; callers add the menus'
// aboutToShow. Each command is brought up to date once more just before it runs, and runs only
// if it is still enabled.
class EditCommands : public QObject
{
    Q_OBJECT
public:
    EditCommands(QWidget& window, QAction& cut, QAction& copy, QAction& paste);

    // The editor that has the keyboard focus while the window is active; null when there is none.
    TextEdit* target() const;

public Q_SLOTS:
    // Enables each command by the target's selection and read-only state and by the clipboard.
    // Nothing changes while a modal box is over the window.
    void update();

private:
    void follow(QWidget* focus);
    template <typename Operation> void run(QAction& command, Operation operation);

    QWidget& m_window;
    QAction& m_cut;
    QAction& m_copy;
    QAction& m_paste;
    QMetaObject::Connection m_selectionWatch;
};
