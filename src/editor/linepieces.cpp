#include "editor/linepieces.h"

#include <QTextBoundaryFinder>

namespace
{

// The room to cut in is read with a little text either side, as the boundaries at its edges
// depend on their neighbours.
constexpr qint64 kContext = 32;
// A last piece shorter than this is a sliver: the last two pieces then share what is left.
constexpr qint64 kMinLastPiece = kMaxPiece / 4;
// How many blanks are tried, from the last, before the boundaries themselves are sought.
constexpr int kBlanksTried = 4;

// The last boundary of `type` in `text` from `first` to `last`, or -1.
qsizetype lastBoundary(QTextBoundaryFinder::BoundaryType type, const QString& text, qsizetype first,
                       qsizetype last)
{
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(last);
    const qsizetype at = finder.isAtBoundary() ? last : finder.toPreviousBoundary();
    return at >= first ? at : -1;
}

bool isAsciiAlnum(QChar c)
{
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// A row may break after the blanks that follow an ASCII letter, digit or one of . , ; : ! ?
// and come before an ASCII letter or digit: no rule of the line breaker holds such a break
// back (those that do ask for an opening bracket, a quote or a closing one around the blanks,
// or for a mark that joins the blank).
bool plainBreakAfterBlank(const QString& text, qsizetype blank)
{
    if (blank + 1 >= text.size() || !isAsciiAlnum(text.at(blank + 1)))
        return false;
    qsizetype before = blank;
    while (before > 0 && (text.at(before) == u' ' || text.at(before) == u'\t'))
        --before;
    const QChar c = text.at(before);
    return isAsciiAlnum(c) || QStringView(u".,;:!?").contains(c);
}

// The place after one of the last blanks in the last half of the `room` units from `start`
// where a row may break, or -1. A row may break after a blank in nearly all text, so this
// finds most cuts by scanning for a blank and asking the line breaker about a few units
// around it, not about the whole room.
qint64 cutAfterBlank(const TextStore& store, qint64 start, qint64 end, qint64 room)
{
    const qint64 readFrom = start + room / 2 - kContext;
    const QString text = store.text(readFrom, qMin(end, start + room + kContext) - readFrom);
    const qsizetype last = room - room / 2 + kContext; // the room's end in `text`
    qsizetype blank = last;
    for (int tried = 0; tried < kBlanksTried; ++tried) {
        blank = qMax(text.lastIndexOf(u' ', blank - 1), text.lastIndexOf(u'\t', blank - 1));
        if (blank < kContext)
            return -1;
        const qsizetype after = blank + 1;
        if (plainBreakAfterBlank(text, blank))
            return readFrom + after;
        const QStringView around = QStringView(text).mid(after - kContext, 2 * kContext);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, around);
        finder.setPosition(kContext);
        if (finder.isAtBoundary())
            return readFrom + after;
    }
    return -1;
}

// Where a row may break in the last half of the room, its last part first; else between two
// graphemes there; else, in a cluster of thousands of units, at the room's end with at least
// a surrogate pair kept whole.
qint64 cutAtBoundary(const TextStore& store, qint64 start, qint64 end, qint64 room)
{
    constexpr qint64 kFirstLook = 256;
    for (const qint64 look : {kFirstLook, room / 2}) {
        const qint64 readFrom = start + room - look - kContext;
        const QString text = store.text(readFrom, qMin(end, start + room + kContext) - readFrom);
        for (const auto type : {QTextBoundaryFinder::Line, QTextBoundaryFinder::Grapheme}) {
            const qsizetype at = lastBoundary(type, text, kContext, look + kContext);
            if (at >= 0 && (type == QTextBoundaryFinder::Line || look == room / 2))
                return readFrom + at;
        }
    }
    qint64 cut = start + room;
    if (store.splitsPair(cut))
        --cut;
    return cut;
}

} // namespace

std::vector<LinePiece> cutIntoPieces(const TextStore& store, qint64 from, qint64 length)
{
    std::vector<LinePiece> pieces;
    const qint64 end = from + length;
    qint64 start = from;
    while (end - start > kMaxPiece) {
        // What is left after a whole piece is the last piece, short to edit at the line's end,
        // unless it would be a sliver.
        const qint64 room =
            end - start - kMaxPiece >= kMinLastPiece ? kMaxPiece : (end - start) / 2;
        qint64 cut = cutAfterBlank(store, start, end, room);
        if (cut < 0)
            cut = cutAtBoundary(store, start, end, room);
        pieces.push_back({cut - start, 0, false});
        start = cut;
    }
    pieces.push_back({end - start, 0, false});
    pieces.front().settled = true;
    return pieces;
}
