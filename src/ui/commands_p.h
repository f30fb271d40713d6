#pragma once

#include <QKeySequence>
#include <QString>

class ImageList;
class QAction;
class QMenu;
class QObject;

// One command of the window's command table: it carries the caption, hint, picture and
// shortcut that its menu item and toolbar button show.
struct CommandDesign {
    QString name;
    QString category;
    QString caption;
    QString hint;   // "short|long"; a hint without "|" serves whole as both
    int imageIndex; // into the picture list; -1 for none
    QKeySequence shortcut;
};

// The short hint (before the first "|") and the long hint (after it).
QString shortHint(const QString& hint);
QString longHint(const QString& hint);

// Creates a command owned by list: toolTip is the short hint, statusTip the long hint, and the
// properties "category", "hint" (whole) and "imageIndex" keep the rest of its design.
QAction* createCommand(const CommandDesign& design, const ImageList& images, QObject& list);

// Appends to menu an item named name that shows command and runs it. The item is an action of
// its own, kept in step with the command. It carries the command's shortcut for the menu to show
// after the caption and for accessibility to name; the key itself never reaches it (ShortcutFilter
// runs the command first), so the item's text is the caption alone.
QAction* addCommandItem(QMenu& menu, QAction& command, const QString& name);
