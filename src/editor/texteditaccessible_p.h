#pragma once

#include <QAccessibleWidget>

class TextEdit;

// What assistive technology sees of a TextEdit: editable, multi-line text that can be read by
// character, word, sentence, row and line, selected and edited. Offsets are those of the text,
// "\n" between lines. Boundaries look only at the line around an offset, or at a window of a
// long one, never at the whole text.
class TextEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit TextEditAccessible(TextEdit* edit);

    // Makes QAccessible answer for every TextEdit with this; once per program.
    static void install();

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    TextEdit* edit() const;
    qint64 valid(int offset) const;
    // The range of the unit of `type` that holds `offset`.
    std::pair<qint64, qint64> boundaries(qint64 offset, QAccessible::TextBoundaryType type) const;
    std::pair<qint64, qint64> wordAt(qint64 offset) const;
    std::pair<qint64, qint64> sentenceAt(qint64 offset) const;
    QString textOf(std::pair<qint64, qint64> range, int* startOffset, int* endOffset) const;
};
