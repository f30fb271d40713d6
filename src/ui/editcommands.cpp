#include "editor/textedit.h"
#include "ui/editcommands_p.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <type_traits>

namespace
{
// Calls f with editor as the editor kind it is; editor must be one of the four.
template <typename F> auto visitEditor(QWidget* editor, F f)
{
    if (auto* own = qobject_cast<TextEdit*>(editor))
        return f(own);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        return f(plain);
    if (auto* rich = qobject_cast<QTextEdit*>(editor))
        return f(rich);
    return f(qobject_cast<QLineEdit*>(editor));
}

bool isEditor(QWidget* widget)
{
    return qobject_cast<TextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
           qobject_cast<QTextEdit*>(widget) || qobject_cast<QLineEdit*>(widget);
}

bool hasSelection(QWidget* editor)
{
    return visitEditor(editor, [](auto* e) {
        if constexpr (std::is_same_v<decltype(e), QLineEdit*>)
            return e->hasSelectedText();
        else if constexpr (std::is_same_v<decltype(e), TextEdit*>)
            return e->hasSelection();
        else
            return e->textCursor().hasSelection();
    });
}

bool isReadOnly(QWidget* editor)
{
    return visitEditor(editor, [](auto* e) { return e->isReadOnly(); });
}

bool clipboardHasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}
} // namespace

EditCommands::EditCommands(QWidget& window, QAction& cut, QAction& copy, QAction& paste)
    : QObject(&window), m_window(window), m_cut(cut), m_copy(copy), m_paste(paste)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        follow(now);
        update();
    });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::update);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &EditCommands::update);
    connect(&cut, &QAction::triggered, this,
            [this] { run(this->m_cut, [](auto* e) { e->cut(); }); });
    connect(&copy, &QAction::triggered, this,
            [this] { run(this->m_copy, [](auto* e) { e->copy(); }); });
    connect(&paste, &QAction::triggered, this,
            [this] { run(this->m_paste, [](auto* e) { e->paste(); }); });
    follow(QApplication::focusWidget());
    update();
}

QWidget* EditCommands::target() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != &m_window || !m_window.isActiveWindow() || !isEditor(focus))
        return nullptr;
    return focus;
}

void EditCommands::update()
{
    if (QApplication::activeModalWidget())
        return;
    QWidget* editor = target();
    const bool selected = editor && hasSelection(editor);
    const bool writable = editor && !isReadOnly(editor);
    m_cut.setEnabled(selected && writable);
    m_copy.setEnabled(selected);
    m_paste.setEnabled(writable && clipboardHasText());
}

void EditCommands::follow(QWidget* focus)
{
    disconnect(m_selectionWatch);
    if (!focus || focus->window() != &m_window || !isEditor(focus))
        return;
    m_selectionWatch = visitEditor(focus, [this](auto* e) {
        using Editor = std::remove_pointer_t<decltype(e)>;
        return connect(e, &Editor::selectionChanged, this, &EditCommands::update);
    });
}

template <typename Operation> void EditCommands::run(QAction& command, Operation operation)
{
    update();
    QWidget* editor = target();
    if (command.isEnabled() && editor)
        visitEditor(editor, operation);
}
