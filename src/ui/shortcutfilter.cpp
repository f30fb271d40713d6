#include "ui/shortcutfilter_p.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>
#include <algorithm>

ShortcutFilter::ShortcutFilter(QWidget& window, QList<QAction*> commands,
                               std::function<void()> beforeDispatch)
    : QObject(&window), m_window(window), m_commands(std::move(commands)),
      m_beforeDispatch(std::move(beforeDispatch))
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
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !inWindow(watched))
        return false;
    QAction* command = commandFor(*static_cast<QKeyEvent*>(event));
    if (!command)
        return false;
    // An accepted ShortcutOverride keeps the key from the shortcut map and delivers it as a key
    // press, which runs the command here and goes no further.
    event->accept();
    if (type == QEvent::KeyPress) {
        m_beforeDispatch();
        if (command->isEnabled())
            command->trigger();
    }
    return true;
}

bool ShortcutFilter::inWindow(QObject* object) const
{
    if (!object->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(object);
    // An open menu of the menu bar is a window of its own, parented to the bar.
    while (qobject_cast<QMenu*>(widget) && widget->isWindow())
        widget = widget->parentWidget();
    return widget && widget->window() == &m_window;
}

QAction* ShortcutFilter::commandFor(const QKeyEvent& event) const
{
    const QKeySequence pressed(
        QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    const auto found =
        std::find_if(m_commands.cbegin(), m_commands.cend(), [&pressed](const QAction* command) {
            return !command->shortcut().isEmpty() && command->shortcut() == pressed;
        });
    return found == m_commands.cend() ? nullptr : *found;
}
