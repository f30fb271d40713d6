// Any bytes read as a journal either hold no whole header or give a text whose runs lie in its
// base; written out compacted and read again, the text is the same. Played back over a base at
// hand, which the input's first bytes give (in two pieces), no run is read outside that base,
// and the text built adds up to the journal's.
#include "journal/recordedtext.h"
#include "journaloracle.h"

#include <QtEndian>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace
{

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_journal: %s\n", what);
        std::abort();
    }
}

// Texts too big to build are checked by their runs alone.
constexpr qint64 kBuiltUnits = qint64(1) << 20;

// A piece of the base in a buffer of exactly its size, so that a read past it is caught.
struct BasePiece {
    std::unique_ptr<char16_t[]> units;
    qsizetype size = 0;

    QStringView view() const { return QStringView(units.get(), size); }
};

BasePiece pieceOf(QByteArrayView bytes)
{
    BasePiece piece{std::make_unique<char16_t[]>(std::size_t(bytes.size() / 2 + 1)),
                    bytes.size() / 2};
    qFromLittleEndian<quint16>(bytes.data(), piece.size, piece.units.get());
    return piece;
}

// The journal's text played back over `pieces`: each span read lies in a piece or is one of the
// journal's literal runs, and the spans and the runs told as gaps add up to the text's length.
void checkPlayback(const JournalContent& content, const std::vector<QStringView>& pieces)
{
    const RecordedText recorded(content.text, pieces);
    std::set<const QChar*> literals;
    bool outside = false;
    qint64 baseLength = 0;
    for (const QStringView piece : pieces)
        baseLength += piece.size();
    content.text.forEach(
        [&](qint64 start, qint64 length) { outside = outside || start + length > baseLength; },
        [&](QStringView literal) { literals.insert(literal.data()); });
    check(recorded.fits() == !outside, "a base run taken as inside the base or not wrongly");
    check(recorded.length() == content.text.length(), "the runs do not add up to the text");

    qint64 length = 0;
    recorded.forEach(
        [&](QStringView span) {
            bool inBase = false;
            for (const QStringView piece : pieces)
                inBase = inBase || (span.data() >= piece.data() &&
                                    span.data() + span.size() <= piece.data() + piece.size());
            check(inBase || literals.count(span.data()) == 1, "a span read outside the base");
            length += span.size();
        },
        [&](qint64 gap) {
            check(outside, "a gap in a text that fits its base");
            length += gap;
        });
    check(length == recorded.length(), "the spans do not add up to the text");
    if (!recorded.fits()) {
        check(!recorded.copyTo(nullptr), "a text built over a base it does not fit");
        return;
    }
    if (recorded.length() > kBuiltUnits)
        return;
    const auto built = std::make_unique<char16_t[]>(std::size_t(recorded.length() + 1));
    check(recorded.copyTo(built.get()), "a text that fits not built");
    QString base;
    for (const QStringView piece : pieces)
        base += piece;
    check(QStringView(built.get(), qsizetype(recorded.length())) == builtText(content.text, &base),
          "the text built is not the journal's");
}

} // namespace

// The input: the base's length in units (u16), its units, where it splits into two pieces (u8,
// in 255ths), then the journal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArrayView input(data, qsizetype(size));
    if (input.size() < 3)
        return 0;
    const qsizetype baseUnits =
        std::min<qsizetype>(qFromLittleEndian<quint16>(input.data()), (input.size() - 3) / 2);
    const qsizetype split = baseUnits * qsizetype(quint8(input[2 + 2 * baseUnits])) / 255;
    const BasePiece first = pieceOf(input.sliced(2, 2 * split));
    const BasePiece second = pieceOf(input.sliced(2 + 2 * split, 2 * (baseUnits - split)));
    const QByteArrayView file = input.sliced(3 + 2 * baseUnits);

    const std::optional<JournalContent> content = readJournal(file);
    if (!content)
        return 0;
    check(!content->base || content->base->size() == content->header.baseLength,
          "a base held that is not whole");
    qint64 length = 0;
    content->text.forEach(
        [&](qint64 start, qint64 runLength) {
            check(start >= 0 && runLength > 0 && start + runLength <= content->header.baseLength,
                  "a run outside the base");
            length += runLength;
        },
        [&](QStringView literal) { length += literal.size(); });
    check(length == content->text.length(), "the runs do not add up to the text");
    check(content->wholeBytes <= qint64(file.size()), "whole records beyond the end");

    checkPlayback(*content, {first.view(), second.view()});
    if (content->base)
        checkPlayback(*content, {QStringView(*content->base)});

    if (content->text.length() > kBuiltUnits)
        return 0;
    const QString* base = content->base ? &*content->base : nullptr;
    const std::optional<JournalContent> again = readJournal(compacted(*content));
    check(again && again->header == content->header, "the compacted journal lost its header");
    check(builtText(again->text, base) == builtText(content->text, base),
          "the compacted journal tells another text");
    return 0;
}
