#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QAction;
class QKeyEvent;
class QWidget;

// Runs the window's commands from their shortcuts, from anywhere in the window and from its open
// menus, so that Qt's shortcut map never sees their keys. Qt falls short three times here:
// a text editor claims Ctrl+X/C/V through ShortcutOverride for itself, the shortcut of a
// disabled action reaches the focused widget as a key press, and a menu item that shows a
// command's shortcut owns one as well, which makes the key ambiguous while the menu bar holds the
// focus. beforeDispatch brings the commands' states up to date before a command runs.
class ShortcutFilter : public QObject
{
    Q_OBJECT
public:
    ShortcutFilter(QWidget& window, QList<QAction*> commands, std::function<void()> beforeDispatch);
    ~ShortcutFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* object) const;
    QAction* commandFor(const QKeyEvent& event) const;

    QWidget& m_window;
    QList<QAction*> m_commands;
    std::function<void()> m_beforeDispatch;
};
