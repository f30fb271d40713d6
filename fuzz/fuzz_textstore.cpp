// Any bytes, read as a sequence of edits, undos, redos, edit blocks and save points, leave the
// text store agreeing with a plain string: its text, its line index and its undo history,
// whether the store adopted its text as one run of a buffer or as two.
#include "storechecker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

// The units that inserted text is made of: letters, line breaks, the separators and
// noncharacters held as ordinary units, surrogates and U+0000.
constexpr char16_t kAlphabet[16] = {u'a',    u'b',    u'c',    u'\n',   u'\n',   u' ',
                                    u'\r',   0x2028u, 0x2029u, 0xFDD0u, 0xFDD1u, 0xD83Du,
                                    0xDE00u, 0xFFFFu, 0x00E9u, 0};

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_end(data + size) {}
    bool atEnd() const { return m_data == m_end; }
    unsigned byte() { return m_data == m_end ? 0 : *m_data++; }
    // An offset in [0, limit].
    qint64 offset(qint64 limit) { return qint64((byte() << 8) | byte()) % (limit + 1); }

private:
    const std::uint8_t* m_data;
    const std::uint8_t* m_end;
};

void check(const QString& error, std::size_t step)
{
    if (!error.isEmpty()) {
        std::fprintf(stderr, "fuzz_textstore: step %zu: %s\n", step, qPrintable(error));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    // The first byte picks whether the text starts as one run or as two (as a load in two
    // halves leaves it), and where the second starts.
    const std::u16string initial = u"first\nsecond\n\nfourth";
    const unsigned split = input.byte();
    StoreChecker checker(
        initial, split % 2 ? std::optional<qint64>(qint64(split / 2) % qint64(initial.size() + 1))
                           : std::nullopt);
    int depth = 0;
    qint64 caret = 0;
    for (std::size_t step = 0; !input.atEnd(); ++step) {
        const qint64 length = checker.length();
        caret = std::min(caret, length);
        QString error;
        switch (input.byte() % 9) {
        case 0:   // typing at the caret
        case 1: { // text anywhere
            const qint64 at = input.byte() % 2 ? caret : input.offset(length);
            std::u16string text(input.byte() % 8 + 1, u'a');
            for (char16_t& unit : text)
                unit = kAlphabet[input.byte() % 16];
            error = checker.insert(at, text);
            caret = at + qint64(text.size());
            break;
        }
        case 2: { // a range anywhere
            const qint64 from = input.offset(length);
            error = checker.remove(from, qint64(input.byte()) % (length - from + 1));
            caret = from;
            break;
        }
        case 3: // Backspace
            if (caret > 0)
                error = checker.remove(--caret, 1);
            break;
        case 4: // Delete
            if (caret < length)
                error = checker.remove(caret, 1);
            break;
        case 5:
            if (depth == 0)
                error = checker.undo();
            break;
        case 6:
            if (depth == 0)
                error = checker.redo();
            break;
        case 7:
            if (depth < 3 && input.byte() % 2) {
                checker.beginEditBlock();
                ++depth;
            } else if (depth > 0) {
                checker.endEditBlock();
                --depth;
            }
            break;
        case 8:
            if (depth == 0)
                error = checker.setModified(input.byte() % 2);
            break;
        }
        check(error, step);
    }
    while (depth-- > 0)
        checker.endEditBlock();
    for (std::size_t undone = 0; checker.store().isUndoAvailable(); ++undone)
        check(checker.undo(), undone);
    return 0;
}
