// Any bytes read as a journal either hold no whole header or give a text whose runs lie in its
// base; written out compacted and read again, the text is the same.
#include "journaloracle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_journal: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView file(data, qsizetype(size));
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
    check(content->wholeBytes <= qint64(size), "whole records beyond the end");
    // Texts too big to build are checked by their runs alone.
    if (content->text.length() > (1 << 20))
        return 0;
    const QString* base = content->base ? &*content->base : nullptr;
    const std::optional<JournalContent> again = readJournal(compacted(*content));
    check(again && again->header == content->header, "the compacted journal lost its header");
    check(builtText(again->text, base) == builtText(content->text, base),
          "the compacted journal tells another text");
    return 0;
}
