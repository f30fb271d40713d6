/*
 * Decides a paragraph's direction by scanning from its start and stopping at the first strong
 * character outside isolates. The text is copied from the store window by window, and the isolate
 * depth carries over between windows.
 */
#include "textmodel/paragraphdirection.h"

#include <QChar>
#include <QString>

ParagraphDirection paragraphDirection(const TextStore& store, qint64 from, qint64 length)
{
    // Read in windows, so that the usual paragraph, decided by its first letters, reads few.
    constexpr qint64 kWindow = 1024;
    const qint64 end = from + length;
    int isolates = 0;
    for (qint64 start = from; start < end;) {
        qint64 size = qMin(kWindow, end - start);
        // Shrinks only when more text follows, so a lone high surrogate at the very end is still
        // read and `size` never drops to 0, which would loop forever.
        if (start + size < end && QChar::isHighSurrogate(store.at(start + size - 1)))
            --size; // a pair is read whole
        const QString window = store.text(start, size);
        for (qsizetype i = 0; i < window.size(); ++i) {
            char32_t c = window.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < window.size() &&
                QChar::isLowSurrogate(window.at(i + 1).unicode()))
                c = QChar::surrogateToUcs4(char16_t(c), window.at(++i).unicode());
            switch (QChar::direction(c)) {
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI:
                ++isolates;
                break;
            case QChar::DirPDI:
                // An unmatched PDI is ignored; a negative depth would hide later strong
                // characters.
                isolates = qMax(0, isolates - 1);
                break;
            case QChar::DirL:
            case QChar::DirR:
            case QChar::DirAL:
                // For a surrogate pair `i` is already on its second unit, so i + 1 is past the
                // whole character.
                if (isolates == 0)
                    return {QChar::direction(c) == QChar::DirL ? Qt::LeftToRight : Qt::RightToLeft,
                            start - from + i + 1};
                break;
            default:
                break;
            }
        }
        start += size;
    }
    // Even an append, at offset `length`, lies before length + 1 and so calls for a new decision.
    return {Qt::LeftToRight, length + 1};
}
