#include "editor/linepieces.h"

#include <QChar>

std::vector<LinePiece> cutIntoPieces(const TextStore& store, qint64 from, qint64 length)
{
    std::vector<LinePiece> pieces;
    const qint64 end = from + length;
    qint64 start = from;
    while (end - start > kMaxPiece) {
        qint64 cut = start + kMaxPiece;
        const QString room = store.text(start + kMaxPiece / 2, kMaxPiece / 2);
        const qsizetype blank = qMax(room.lastIndexOf(u' '), room.lastIndexOf(u'\t'));
        if (blank >= 0)
            cut = start + kMaxPiece / 2 + blank + 1;
        else if (QChar::isHighSurrogate(store.at(cut - 1)) && QChar::isLowSurrogate(store.at(cut)))
            --cut;
        pieces.push_back({cut - start, 0});
        start = cut;
    }
    pieces.push_back({end - start, 0});
    return pieces;
}
