/*
 * Builds the text edit's context menu and pops it up at the requested point. Each entry's label,
 * shortcut text and enabled state are worked out once, from the selection, undo state, clipboard
 * and window at that moment, so a menu is made afresh for each request. Triggering an entry calls
 * the edit's own slots, through which the text changes.
 */
#include "editor/textedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>

namespace
{

// Whether an enabled action or shortcut of the widget's window already has `key`. Qt leaves
// such shortcut texts out of its text menus; it asks its private shortcut map, which has no
// public counterpart, so the window's actions and shortcuts are asked here.
bool windowHasShortcut(const QWidget* widget, const QKeySequence& key)
{
    const QWidget* window = widget->window();
    const auto actions = window->findChildren<QAction*>();
    const bool action = std::any_of(actions.begin(), actions.end(), [&](const QAction* a) {
        // An action added to no widget or menu cannot be triggered by its shortcut, so it does not
        // count as holding the key.
        return a->isEnabled() && !a->associatedObjects().isEmpty() && a->shortcuts().contains(key);
    });
    const auto shortcuts = window->findChildren<QShortcut*>();
    return action || std::any_of(shortcuts.begin(), shortcuts.end(), [&](const QShortcut* s) {
               return s->isEnabled() && s->keys().contains(key);
           });
}

} // namespace

// The entries, their order, names, shortcut texts, icons and translations of QPlainTextEdit's
// menu; read-only leaves Copy and Select All.
QMenu* TextEdit::createStandardContextMenu()
{
    // The edit is the parent, so a menu the caller never deletes lives until the edit is
    // destroyed.
    auto* menu = new QMenu(this);
    const auto add = [&](const char* text, QKeySequence::StandardKey key, const char* name,
                         const char* icon, bool enabled, auto slot) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        // A standard key can have several bindings; this takes the primary one, so a window action
        // on an alternative such as Ctrl+Insert for Copy does not hide Ctrl+C.
        const QKeySequence sequence(key);
        if (key != QKeySequence::UnknownKey &&
            !QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) &&
            !windowHasShortcut(this, sequence))
            label += u'\t' + sequence.toString(QKeySequence::NativeText);
        // QMenu shows what follows the tab in its shortcut column. The action itself gets no
        // shortcut, so it cannot make the window's keys ambiguous.
        QAction* action = menu->addAction(label, this, slot);
        action->setEnabled(enabled);
        action->setObjectName(QString::fromLatin1(name));
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(icon));
        if (!themed.isNull())
            action->setIcon(themed);
    };
    if (!m_readOnly) {
        add(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Undo"), QKeySequence::Undo, "edit-undo",
            "edit-undo", isUndoAvailable(), &TextEdit::undo);
        add(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Redo"), QKeySequence::Redo, "edit-redo",
            "edit-redo", isRedoAvailable(), &TextEdit::redo);
        menu->addSeparator();
        add(QT_TRANSLATE_NOOP("QWidgetTextControl", "Cu&t"), QKeySequence::Cut, "edit-cut",
            "edit-cut", hasSelection(), &TextEdit::cut);
    }
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Copy"), QKeySequence::Copy, "edit-copy",
        "edit-copy", hasSelection(), &TextEdit::copy);
    if (!m_readOnly) {
        const QMimeData* clipboard = QApplication::clipboard()->mimeData();
        add(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Paste"), QKeySequence::Paste, "edit-paste",
            "edit-paste", clipboard && canInsertFromMimeData(clipboard), &TextEdit::paste);
        add(QT_TRANSLATE_NOOP("QWidgetTextControl", "Delete"), QKeySequence::UnknownKey,
            "edit-delete", "edit-delete", hasSelection(), [this] {
                // The menu does not block, so the text may have become read-only since the entry
                // was added.
                if (!m_readOnly)
                    insertPlainText({});
            });
    }
    menu->addSeparator();
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All"), QKeySequence::SelectAll,
        "select-all", "edit-select-all", m_store.length() > 0, &TextEdit::selectAll);
    return menu;
}

void TextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise one
    // would pile up under the edit per request.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
