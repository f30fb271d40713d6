#include "ui/editcommands.h"

#include "editor/textedit.h"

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
    : QObject(&window), window(window), cut(cut), copy(copy), paste(paste)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        follow(now);
        update();
    });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::update);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &EditCommands::update);
    connect(&cut, &QAction::triggered, this, [this] { run(this->cut, &TextEdit::cut); });
    connect(&copy, &QAction::triggered, this, [this] { run(this->copy, &TextEdit::copy); });
    connect(&paste, &QAction::triggered, this, [this] { run(this->paste, &TextEdit::paste); });
    follow(QApplication::focusWidget());
    update();
}

TextEdit* EditCommands::target() const
{
    auto* editor = qobject_cast<TextEdit*>(QApplication::focusWidget());
    if (!editor || editor->window() != &window || !window.isActiveWindow())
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
    cut.setEnabled(selected && writable);
    copy.setEnabled(selected);
    paste.setEnabled(writable && clipboardHasText());
}

void EditCommands::follow(QWidget* focus)
{
    disconnect(selectionWatch);
    auto* editor = qobject_cast<TextEdit*>(focus);
    if (editor && editor->window() == &window)
        selectionWatch = connect(editor, &TextEdit::selectionChanged, this, &EditCommands::update);
}

template <typename Operation> void EditCommands::run(QAction& command, Operation operation)
{
    update();
    TextEdit* editor = target();
    if (command.isEnabled() && editor)
        std::invoke(operation, editor);
}
