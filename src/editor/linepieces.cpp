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
    // edges depend on their neighbours; its last part first, which in most text has a place
    // where a row may break.
    constexpr qint64 kContext = 32;
    constexpr qint64 kFirstLook = 256;
    std::vector<LinePiece> pieces;
    const qint64 end = from + length;
    qint64 start = from;
    while (end - start > kMaxPiece) {
        // The last two pieces share what is left, so that neither is a sliver.
        const qint64 room = end - start > 2 * kMaxPiece ? kMaxPiece : (end - start) / 2;
        qint64 cut = -1;
        for (const qint64 look : {kFirstLook, room / 2}) {
            const qint64 readFrom = start + room - look - kContext;
            const QString text =
                store.text(readFrom, qMin(end, start + room + kContext) - readFrom);
            for (const auto type : {QTextBoundaryFinder::Line, QTextBoundaryFinder::Grapheme}) {
                const qsizetype at = lastBoundary(type, text, kContext, look + kContext);
                if (at >= 0 && (type == QTextBoundaryFinder::Line || look == room / 2)) {
                    cut = readFrom + at;
                    break;
                }
            }
            if (cut >= 0)
                break;
        }
        if (cut < 0) {
            cut = start + room; // a cluster of thousands of units: at least a pair stays whole
            if (QChar::isHighSurrogate(store.at(cut - 1)) && QChar::isLowSurrogate(store.at(cut)))
                --cut;
        }
        pieces.push_back({cut - start, 0, false});
        start = cut;
    }
    pieces.push_back({end - start, 0, false});
    pieces.front().settled = true;
    return pieces;
}
