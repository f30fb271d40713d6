#include "notes/noteeditor.h"

#include "notes/chunkedencoder.h"
#include "notes/fileservices.h"
#include "notes/memorybudget.h"
#include "notes/textcodec.h"

#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace
{

// What the toolkit's text document costs to hold a text, measured with Qt 6.4 and rounded up:
// about 3.5 bytes a unit and 170 to 310 bytes a line once taken in, more while taking it in.
constexpr qint64 DocumentBytesPerUnit = 6;
constexpr qint64 DocumentBytesPerLine = 320;

// U+0000 cannot be loaded back from a note file, so text coming in leaves it out.
QString withoutNul(QString text)
{
    text.remove(QChar(u'\0'));
    return text;
}

} // namespace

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

QMimeData* NoteEditor::createMimeDataFromSelection() const
{
    // The toolkit's export goes through toPlainText(), which turns U+00A0 into a blank and
    // U+2028 into a line break; the selection goes out exactly as held, "\n" between lines.
    QString selected = textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, u'\n');
    auto* data = new QMimeData;
    data->setText(selected);
    return data;
}

void NoteEditor::insertFromMimeData(const QMimeData* source)
{
    // Plain text only, whatever else the source offers; its line breaks become the editor's.
    if (!source || !source->hasText())
        return;
    QMimeData plain;
    plain.setText(withoutNul(source->text()));
    QPlainTextEdit::insertFromMimeData(&plain);
}

void NoteEditor::keyPressEvent(QKeyEvent* event)
{
    // The toolkit inserts U+2028 for Shift+Enter, which a note file holds as a character, not
    // as a line break: every Enter breaks the line.
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent enter(event->type(), event->key(), event->modifiers() & Qt::KeypadModifier,
                        QStringLiteral("\r"), event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&enter);
        event->setAccepted(enter.isAccepted());
        return;
    }
    if (event->text().contains(QChar(u'\0'))) {
        QKeyEvent clean(event->type(), event->key(), event->modifiers(), withoutNul(event->text()),
                        event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&clean);
        event->setAccepted(clean.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteEditor::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().contains(QChar(u'\0'))) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent clean(event->preeditString(), event->attributes());
    clean.setCommitString(withoutNul(event->commitString()), event->replacementStart(),
                          event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&clean);
    event->setAccepted(clean.isAccepted());
}

bool NoteLines::LoadFromFile(const QString& path)
{
    try {
        return load(path);
    } catch (const std::exception&) {
        return false;
    }
}

bool NoteLines::load(const QString& path)
{
    // Each step first checks that the memory it needs can be had: an allocation beyond it may
    // not fail but bring the kernel's out-of-memory killer, which would end every tab.
    if (!canAllocate(QFileInfo(path).size()))
        return false;
    std::optional<QByteArray> file = readWholeFile(path);
    if (!file)
        return false;
    const ByteOrderMark mark = detectByteOrderMark(*file);
    const QByteArrayView body = QByteArrayView(*file).sliced(mark.length);
    if (!canAllocate(maxDecodedLength(body.size(), mark.encoding) * qint64(sizeof(QChar))))
        return false;
    const std::optional<QString> text = decodeNoteText(body, mark.encoding);
    file.reset(); // the file's bytes are not needed while the editor takes the text
    if (!text)
        return false;
    // The same text leaves the editor untouched: no undo step, no modification, no signals.
    const QTextDocument* held = editor.document();
    if (held->characterCount() - 1 != text->size() || *text != held->toRawText()) {
        const qint64 lines =
            std::count(text->cbegin(), text->cend(), QChar::ParagraphSeparator) + 1;
        // The toolkit's document does not survive every failed allocation, so this check is
        // what keeps the handover safe; the catch in LoadFromFile is the second guard.
        if (!canAllocate(text->size() * DocumentBytesPerUnit + lines * DocumentBytesPerLine))
            return false;
        editor.setPlainText(*text);
    }
    Encoding = mark.encoding;
    return true;
}

bool NoteLines::SaveToFile(const QString& path) const
{
    // Encoded line by line as the document holds it, in chunks, straight into the file.
    const QTextDocument& document = *editor.document();
    const ByteProducer produce = [&](const ByteSink& write) {
        ChunkedNoteEncoder encoder(Encoding, write);
        const QString lineBreak(QChar::ParagraphSeparator);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (block != document.begin() && !encoder.add(lineBreak))
                return false;
            if (!encoder.add(block.text()))
                return false;
        }
        return encoder.finish();
    };
    try {
        return replaceFileContent(path, produce);
    } catch (const std::exception&) {
        return false;
    }
}
