// Any bytes either fail to load, for a reason the byte-level reference also sees, or load and
// save back as the same bytes with only line breaks made CR LF.
#include "codec/textcodec.h"
#include "notefilereference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_codec: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView file(data, qsizetype(size));
    const ReferenceRoundTrip expected = referenceRoundTrip(file);
    const std::optional<DecodedText> decoded = decodeNoteFile(file);
    check(decoded.has_value() != expected.refused, "load refused for another reason");
    if (!decoded)
        return 0;
    check(decoded->encoding == expected.encoding, "wrong encoding");
    check(!decoded->text.contains(u'\r') && !decoded->text.contains(QChar(0)),
          "loaded text holds a CR or NUL");
    check(encodeNoteFile(decoded->text, decoded->encoding) == expected.saved,
          "save is not the file with CR LF breaks");

    // Any loaded text survives a save and load in both UTF-16 byte orders.
    for (const TextEncoding encoding : {TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        const std::optional<DecodedText> again =
            decodeNoteFile(encodeNoteFile(decoded->text, encoding));
        check(again && again->encoding == encoding && again->text == decoded->text,
              "UTF-16 save and load changed the text");
    }
    return 0;
}
