#include "ui/commands_p.h"
#include "ui/imagelist_p.h"

#include <QAction>
#include <QMenu>

QString shortHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

QString longHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QAction* createCommand(const CommandDesign& design, const ImageList& images, QObject& list)
{
    auto* command = new QAction(&list);
    command->setObjectName(design.name);
    command->setProperty("category", design.category);
    command->setText(design.caption);
    command->setProperty("hint", design.hint);
    command->setToolTip(shortHint(design.hint));
    command->setStatusTip(longHint(design.hint));
    command->setProperty("imageIndex", design.imageIndex);
    command->setIcon(images.icon(design.imageIndex));
    command->setShortcut(design.shortcut);
    return command;
}

QAction* addCommandItem(QMenu& menu, QAction& command, const QString& name)
{
    auto* item = new QAction(&menu);
    item->setObjectName(name);
    // Shown, never used: bound to the menu alone, it could match only while the menu bar has the
    // focus, and ShortcutFilter takes the commands' keys before Qt's shortcut map sees them.
    item->setShortcutContext(Qt::WidgetShortcut);
    const auto follow = [item, &command] {
        item->setText(command.text());
        item->setShortcut(command.shortcut());
        item->setIcon(command.icon());
        item->setToolTip(command.toolTip());
        item->setStatusTip(command.statusTip());
        item->setProperty("hint", command.property("hint"));
        item->setEnabled(command.isEnabled());
        item->setVisible(command.isVisible());
    };
    follow();
    QObject::connect(&command, &QAction::changed, item, follow);
    QObject::connect(item, &QAction::triggered, &command, &QAction::trigger);
    menu.addAction(item);
    return item;
}
