#include "ui/shortcutfilter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

ShortcutFilter::ShortcutFilter(QWidget& window, QList<QAction*> commands,
                               std::function<void()> beforeDispatch)
    : QObject(&window), window(window), commands(std::move(commands)),
      beforeDispatch(std::move(beforeDispatch))
{
    qApp->installEventFilter(this);
}

ShortcutFilter::~ShortcutFilter()
{
    qApp->removeEventFilter(this);
}

bool ShortcutFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &window ||
        !isCommandShortcut(*static_cast<QKeyEvent*>(event)))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Left unaccepted, the key goes to the shortcut map, which runs an enabled command.
        beforeDispatch();
        event->ignore();
    } else {
        // The command was disabled: the key is used up all the same.
        event->accept();
    }
    return true;
}

bool ShortcutFilter::isCommandShortcut(const QKeyEvent& event) const
{
    const QKeySequence pressed(
        QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    return std::any_of(commands.cbegin(), commands.cend(), [&pressed](const QAction* command) {
        return !command->shortcut().isEmpty() && command->shortcut() == pressed;
    });
}
