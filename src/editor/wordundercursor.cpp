/*
 * Finds the word around a cursor index by letting the layout's word move pick the start, then
 * scanning the text forward for the end.
 */
#include "editor/wordundercursor_p.h"

#include <QTextLayout>

namespace
{

// The punctuation that QTextCursor's word moves treat as separators.
bool isWordSeparator(QChar c)
{
    return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

} // namespace

std::pair<int, int> wordUnderCursor(const QTextLayout& layout, int relative)
{
    const QString& text = layout.text();
    const int length = int(text.size());
    int start = relative;
    // Stepping back from one unit further keeps a cursor at a word's first unit on that word. At
    // the text's end after a separator, start stays put: "foo." at 4 gives {4, 4}.
    if (relative > 0 && !(relative == length && (text.at(relative - 1).isSpace() ||
                                                 isWordSeparator(text.at(relative - 1)))))
        start = layout.previousCursorPosition(qMin(relative + 1, length), QTextLayout::SkipWords);
    int end = start;
    if (end < length && isWordSeparator(text.at(end))) {
        while (end < length && isWordSeparator(text.at(end)))
            ++end;
    } else {
        while (end < length && !text.at(end).isSpace() && !isWordSeparator(text.at(end)))
            ++end;
    }
    return {start, end};
}
