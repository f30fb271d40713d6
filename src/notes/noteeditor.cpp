#include "notes/noteeditor.h"

// Placeholder until the editor lands.
NoteEditor::NoteEditor(QWidget* parent) : QPlainTextEdit(parent) {}
QString NoteEditor::text() const { return {}; }
bool NoteLines::LoadFromFile(const QString&) { return false; }
bool NoteLines::SaveToFile(const QString&) const { return false; }
