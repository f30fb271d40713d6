#pragma once

#include "codec/textencoding.h"
#include "editor/textedit.h"
#include "files/fileidentity.h"

class NoteEditor;
class NoteJournal;

// The lines of an editor: load from and save to a note file, remembering the file's encoding.
class NoteLines
{
public:
    explicit NoteLines(NoteEditor& editor) : m_editor(editor) {}

    // Replaces the editor's text with the file's. All or nothing: on any failure, lack of memory
    // included, it returns false and the editor keeps its text, Encoding and undo history.
    bool LoadFromFile(const QString& path);
    // Replaces the file's content with the editor's text; false (file unchanged) on any failure.
    // Once written, the editor's journal starts afresh from what the file now holds.
    bool SaveToFile(const QString& path) const;

    // The encoding of the last load; the system encoding until then.
    TextEncoding Encoding = TextEncoding::System;
    // What the file held at the last successful load; a size of -1 until then.
    FileIdentity loadedIdentity() const { return m_identity; }

private:
    bool load(const QString& path);

    NoteEditor& m_editor;
    FileIdentity m_identity;
};

// The multi-line edit control of every tab: a TextEdit, which holds every character a note
// file can load back and hands the clipboard its text exactly as held.
class NoteEditor : public TextEdit
{
    Q_OBJECT
public:
    explicit NoteEditor(QWidget* parent = nullptr);

    // The whole text with CR LF line breaks, exactly as held (no character mapped).
    QString text() const;
    // The recovery journal of its edits, once it holds a file's text.
    NoteJournal& journal() const { return *m_noteJournal; }

    NoteLines Lines{*this};

protected:
    // A drag that brings local files is ignored, so that it goes on to the window, which opens
    // them; their names never become text. Any other drag is the editor's.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    NoteJournal* m_noteJournal;
};
