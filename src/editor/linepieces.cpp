#include "editor/linepieces.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace
{

// The last boundary of `type` in `text` from `first` to `last`, or -1.
qsizetype lastBoundary(QTextBoundaryFinder::BoundaryType type, const QString& text, qsizetype first,
                       qsizetype last)
{
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(last);
    const qsizetype at = finder.isAtBoundary() ? last : finder.toPreviousBoundary();
    return at >= first ? at : -1;
}

} // namespace

std::vector<LinePiece> cutIntoPieces(const TextStore& store, qint64 from, qint64 length)
{
    // The room to cut in is read with a little text either side, as the boundaries at its
    // edges depend on their neighbours.
    constexpr qint64 kContext = 32;
    std::vector<LinePiece> pieces;
    const qint64 end = from + length;
    qint64 start = from;
    while (end - start > kMaxPiece) {
        // The last two pieces share what is left, so that neither is a sliver.
        const qint64 room = end - start > 2 * kMaxPiece ? kMaxPiece : (end - start) / 2;
        const qint64 readFrom = start + room / 2 - kContext;
        const QString text = store.text(readFrom, qMin(end, start + room + kContext) - readFrom);
        qsizetype at = -1;
        for (const auto type : {QTextBoundaryFinder::Line, QTextBoundaryFinder::Grapheme}) {
            if (at < 0)
                at = lastBoundary(type, text, kContext, room - room / 2 + kContext);
        }
        qint64 cut = at >= 0 ? readFrom + at : start + room;
        if (at < 0 && QChar::isHighSurrogate(store.at(cut - 1)) &&
            QChar::isLowSurrogate(store.at(cut)))
            --cut; // a cluster of thousands of units: at least a pair stays whole
        pieces.push_back({cut - start, 0, false});
        start = cut;
    }
    pieces.push_back({end - start, 0, false});
    pieces.front().settled = true;
    return pieces;
}
