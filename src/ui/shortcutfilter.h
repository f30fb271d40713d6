#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QAction;
class QKeyEvent;
class QWidget;

// Keeps the shortcuts of the window's commands away from its controls, so they work from
// anywhere in the window and never reach an editor as keystrokes. Qt falls short twice here:
// QPlainTextEdit claims Ctrl+X/C/V through ShortcutOverride for itself, and the shortcut of a
// disabled action is delivered to the focused widget as a key press. beforeDispatch runs before
// Qt looks the shortcut up, so the commands' states are current when it does.
class ShortcutFilter : public QObject
{
    Q_OBJECT
public:
    ShortcutFilter(QWidget& window, QList<QAction*> commands, std::function<void()> beforeDispatch);
    ~ShortcutFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isCommandShortcut(const QKeyEvent& event) const;

    QWidget& window;
    QList<QAction*> commands;
    std::function<void()> beforeDispatch;
};
