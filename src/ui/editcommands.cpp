#include "editor/textedit.h"
#include "ui/editcommands_p.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <functional>

namespace
{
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
    connect(&cut, &QAction::triggered, this, [this] { run(m_cut, &TextEdit::cut); });
    connect(&copy, &QAction::triggered, this, [this] { run(m_copy, &TextEdit::copy); });
    connect(&paste, &QAction::triggered, this, [this] { run(m_paste, &TextEdit::paste); });
    follow(QApplication::focusWidget());
    update();
}

TextEdit* EditCommands::target() const
{
    auto* editor = qobject_cast<TextEdit*>(QApplication::focusWidget());
    if (!editor || editor->window() != &m_window || !m_window.isActiveWindow())
        return nullptr;
    return editor;
}

void EditCommands::update()
{
    if (QApplication::activeModalWidget())
        return;
    const TextEdit* editor = target();
    const bool selected = editor && editor->hasSelection();
    const bool writable = editor && !editor->isReadOnly();
    m_cut.setEnabled(selected && writable);
    m_copy.setEnabled(selected);
    m_paste.setEnabled(writable && clipboardHasText());
}

void EditCommands::follow(QWidget* focus)
{
    disconnect(m_selectionWatch);
    auto* editor = qobject_cast<TextEdit*>(focus);
    if (editor && editor->window() == &m_window)
        m_selectionWatch =
            connect(editor, &TextEdit::selectionChanged, this, &EditCommands::update);
}

template <typename Operation> void EditCommands::run(QAction& command, Operation operation)
{
    update();
    TextEdit* editor = target();
    if (command.isEnabled() && editor)
        std::invoke(operation, editor);
}
