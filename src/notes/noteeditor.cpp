#include "notes/noteeditor.h"

#include "notes/fileservices.h"
#include "notes/textcodec.h"

#include <QTextDocument>

NoteEditor::NoteEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

QString NoteEditor::text() const
{
    // toPlainText() would map U+00A0 to a blank and U+2028 to a line break; the raw text
    // keeps every character and separates blocks with U+2029.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return raw;
}

bool NoteLines::LoadFromFile(const QString& path)
{
    const std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return false;
    std::optional<DecodedText> decoded = decodeNoteFile(*bytes);
    if (!decoded)
        return false;
    Encoding = decoded->encoding;
    // The same text leaves the editor untouched: no undo step, no modification, no signals.
    if (decoded->text != editor.document()->toRawText())
        editor.setPlainText(decoded->text);
    return true;
}

bool NoteLines::SaveToFile(const QString& path) const
{
    return replaceFileContent(path, encodeNoteFile(editor.document()->toRawText(), Encoding));
}
