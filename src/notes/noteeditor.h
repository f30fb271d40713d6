#pragma once

#include "notes/textencoding.h"

#include <QPlainTextEdit>

class NoteEditor;

// The lines of an editor: load from and save to a note file, remembering the file's encoding.
class NoteLines
{
public:
    explicit NoteLines(NoteEditor& editor) : editor(editor) {}

    // Replaces the editor's text with the file's; false (editor unchanged) on failure.
    bool LoadFromFile(const QString& path);
    // Replaces the file's content with the editor's text; false (file unchanged) on failure.
    bool SaveToFile(const QString& path) const;

    // The encoding of the last load; the system encoding until then.
    TextEncoding Encoding = TextEncoding::System;

private:
    NoteEditor& editor;
};

// The multi-line edit control of every tab.
class NoteEditor : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit NoteEditor(QWidget* parent = nullptr);

    // The whole text with CR LF line breaks, exactly as held (no character mapped).
    QString text() const;

    NoteLines Lines{*this};
};
