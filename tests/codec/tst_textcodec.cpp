/*
 * Checks the note codec in both directions, from file bytes to editor text and from text back to
 * file bytes. Hand-written tables fix the expected result for single cases. Sweeps then put one
 * item at many offsets in a long ASCII run, and seeded random files are compared with the
 * byte-level model in notefilereference.h, which never decodes. Three rules run through the
 * tables: a line break is one LF in the editor and CR LF in a saved file, a byte that is not valid
 * UTF-8 is held as U+DC00 plus its value, and U+0000 or an odd UTF-16 length refuses the load.
 */
#include "codec/textcodec.h"
#include "notefilereference.h"

#include <QRandomGenerator>
#include <QTest>
#include <array>
#include <initializer_list>

// Test tables store and fetch their column values through Qt's metatype system, so the enum is
// declared to it for the TextEncoding columns.
Q_DECLARE_METATYPE(TextEncoding)

using namespace Qt::StringLiterals;

namespace
{

// Text from explicit code units, so lone surrogates read plainly in the tables.
QString units(std::initializer_list<char16_t> list)
{
    // QChar has the size and layout of char16_t, so the list can be read as QChars. The length is
    // passed along, so a unit of 0 would not end the text.
    return QString(reinterpret_cast<const QChar*>(list.begin()), qsizetype(list.size()));
}

// Expected bytes as hex digits, grouped freely for the reader: "0d 0d0a" gives the three bytes 0D
// 0D 0A. The result carries its own length, so 00 bytes in it count like others.
QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits); // blanks between bytes are skipped
}

// The code units of a text as UTF-16 bytes without a mark.
QByteArray utf16Bytes(QStringView text, bool bigEndian)
{
    // Line breaks go out unchanged here and no mark is added, which is what tells this apart from
    // encodeNoteFile.
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.row()), low = char(c.cell());
        // U+4E2D has row 4E and cell 2D, so it is written 4E 2D in big endian and 2D 4E in little
        // endian.
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

// Qt Test pairs each test slot with the slot of the same name plus "_data": that one fills the
// table, then the test runs once for each row. The four slots without such a partner run once and
// make up their own input. A new table must keep this naming, or its rows are never fetched.
class TestTextCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detectsMark_data();
    void detectsMark();
    void decodesAndSavesBack_data();
    void decodesAndSavesBack();
    void encodes_data();
    void encodes();
    void crossesSimdBlocks_data();
    void crossesSimdBlocks();
    void encodesSurrogatesAtEveryOffset_data();
    void encodesSurrogatesAtEveryOffset();
    void randomFilesRoundTrip();
    void decodesIntoCallerBuffer();
    void decodesInSlices();
};

void TestTextCodec::detectsMark_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TextEncoding>("encoding");
    // Size of the mark in bytes, which is also where the text starts.
    QTest::addColumn<qsizetype>("length");

    QTest::newRow("empty") << QByteArray() << TextEncoding::System << qsizetype(0);
    QTest::newRow("EF BB BF") << hex("efbbbf") << TextEncoding::Utf8 << qsizetype(3);
    // The first two bytes of a three-byte mark are not enough: the file counts as unmarked and its
    // length is 0, so these bytes stay part of the text.
    QTest::newRow("EF BB only") << hex("efbb") << TextEncoding::System << qsizetype(0);
    QTest::newRow("EF BB 41") << hex("efbb41") << TextEncoding::System << qsizetype(0);
    QTest::newRow("FF FE") << hex("fffe") << TextEncoding::Utf16LE << qsizetype(2);
    // These four bytes could also be read as a UTF-32LE mark. The row settles on the two-byte
    // UTF-16LE mark, which leaves 00 00 as the body; the load of such a file is then refused for
    // its U+0000.
    QTest::newRow("FF FE 00 00 is UTF-16LE")
        << hex("fffe0000") << TextEncoding::Utf16LE << qsizetype(2);
    QTest::newRow("FE FF") << hex("feff0041") << TextEncoding::Utf16BE << qsizetype(2);
    QTest::newRow("FF only") << hex("ff") << TextEncoding::System << qsizetype(0);
    QTest::newRow("FE only") << hex("fe") << TextEncoding::System << qsizetype(0);
    QTest::newRow("mark not at start") << hex("41efbbbf") << TextEncoding::System << qsizetype(0);
}

void TestTextCodec::detectsMark()
{
    QFETCH(QByteArray, file);
    QFETCH(TextEncoding, encoding);
    QFETCH(qsizetype, length);

    const ByteOrderMark mark = detectByteOrderMark(file);
    QCOMPARE(mark.encoding, encoding);
    QCOMPARE(mark.length, length);
    // Ties detection to saving: the mark written for an encoding must be as long as the one
    // detected. For System both are 0, so an unmarked file gets no mark.
    QCOMPARE(byteOrderMark(encoding).size(), length);
}

// File bytes -> encoding and editor text (or refusal) -> bytes of an unedited save.
void TestTextCodec::decodesAndSavesBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");

    // A row for a file that loads. The saved bytes are given apart from the file because a lone CR
    // or LF comes back as CR LF.
    const auto ok = [](const char* name, const QByteArray& file, TextEncoding encoding,
                       const QString& text, const QByteArray& saved) {
        QTest::newRow(name) << file << true << encoding << text << saved;
    };
    // A row for a file whose load fails. The last three values only fill the columns, as the test
    // returns before it compares them.
    const auto refused = [](const char* name, const QByteArray& file) {
        QTest::newRow(name) << file << false << TextEncoding::System << QString() << QByteArray();
    };
    const auto S = TextEncoding::System, U8 = TextEncoding::Utf8, LE = TextEncoding::Utf16LE,
               BE = TextEncoding::Utf16BE;

    // Marks.
    ok("empty", {}, S, {}, {});
    // A file with nothing but a mark loads as empty text, yet its encoding is remembered, so the
    // mark is written again.
    ok("only UTF-8 mark", hex("efbbbf"), U8, {}, hex("efbbbf"));
    ok("only UTF-16LE mark", hex("fffe"), LE, {}, hex("fffe"));
    ok("only UTF-16BE mark", hex("feff"), BE, {}, hex("feff"));
    // Without a full mark the bytes are ordinary text, and invalid UTF-8 at that: EF becomes
    // U+DCEF and BB becomes U+DCBB, and the save turns each unit back into its byte.
    ok("EF BB is no mark", hex("efbb"), S, units({0xDCEF, 0xDCBB}), hex("efbb"));
    ok("FF is no mark", hex("ff"), S, units({0xDCFF}), hex("ff"));
    ok("FE is no mark", hex("fe"), S, units({0xDCFE}), hex("fe"));
    // Just one mark is taken off. The second decodes to the character U+FEFF and must stay in the
    // text, or a save would lose three bytes.
    ok("second UTF-8 mark is text", hex("efbbbf efbbbf 41"), U8, units({0xFEFF, 'A'}),
       hex("efbbbf efbbbf 41"));

    // Each encoding.
    ok("ASCII", "Hello, world", S, u"Hello, world"_s, "Hello, world");
    // An unmarked file is expected to decode as UTF-8, just as a marked one does; the two differ
    // in whether a mark is written back.
    ok("system is UTF-8", hex("c3a9 e4b8ad"), S, u"é中"_s, hex("c3a9 e4b8ad"));
    ok("UTF-8", hex("efbbbf 41 c3a9 e4b8ad f09f9880"), U8, u"Aé中😀"_s,
       hex("efbbbf 41 c3a9 e4b8ad f09f9880"));
    // The emoji U+1F600 lies above U+FFFF and takes the two units D83D DE00, in this byte order 3D
    // D8 00 DE.
    ok("UTF-16LE", hex("fffe 4100 e900 2d4e 3dd8 00de"), LE, u"Aé中😀"_s,
       hex("fffe 4100 e900 2d4e 3dd8 00de"));
    ok("UTF-16BE", hex("feff 0041 00e9 4e2d d83d de00"), BE, u"Aé中😀"_s,
       hex("feff 0041 00e9 4e2d d83d de00"));

    // Line breaks.
    ok("CR LF", "a\r\nb", S, u"a\nb"_s, "a\r\nb");
    // The saved bytes differ from the file here: an unedited save still turns a lone LF into CR
    // LF.
    ok("LF", "a\nb", S, u"a\nb"_s, "a\r\nb");
    ok("CR", "a\rb", S, u"a\nb"_s, "a\r\nb");
    // CR joins with an LF that follows it, not with one before it, so LF and CR in this order are
    // two breaks.
    ok("LF CR is two breaks", "a\n\rb", S, u"a\n\nb"_s, "a\r\n\r\nb");
    // The first CR stands alone and the second pairs with the LF. Joining all three would lose an
    // empty line.
    ok("CR CR LF is two breaks", "a\r\r\nb", S, u"a\n\nb"_s, "a\r\n\r\nb");
    ok("trailing CR LF kept", "a\r\n", S, u"a\n"_s, "a\r\n");
    ok("trailing LF", "a\n", S, u"a\n"_s, "a\r\n");
    ok("trailing CR", "a\r", S, u"a\n"_s, "a\r\n");
    ok("no trailing break", "a\nb ", S, u"a\nb "_s, "a\r\nb ");
    // Splits into LF, CR LF and CR, so three breaks from four bytes.
    ok("only breaks", "\n\r\n\r", S, u"\n\n\n"_s, "\r\n\r\n\r\n");
    ok("UTF-8 breaks", hex("efbbbf 0a 0d 0d0a"), U8, u"\n\n\n"_s, hex("efbbbf 0d0a 0d0a 0d0a"));
    // The units are LF, CR, CR LF, A and CR: three breaks, the letter, then one more. Pairs are
    // matched on whole units, not on bytes.
    ok("UTF-16LE breaks", hex("fffe 0a00 0d00 0d00 0a00 4100 0d00"), LE, u"\n\n\nA\n"_s,
       hex("fffe 0d000a00 0d000a00 0d000a00 4100 0d000a00"));
    ok("UTF-16BE breaks", hex("feff 000a 000d 000d 000a 000d"), BE, u"\n\n\n\n"_s,
       hex("feff 000d000a 000d000a 000d000a 000d000a"));
    // Read as a little-endian unit, 0D 0A is the single character U+0A0D. A search for breaks on
    // the raw bytes would wrongly change it.
    ok("UTF-16 byte 0D 0A is no break", hex("fffe 0d0a"), LE, units({0x0A0D}), hex("fffe 0d0a"));

    // Ordinary characters that must survive.
    ok("no-break space", hex("61 c2a0 62"), S, units({'a', 0x00A0, 'b'}), hex("61 c2a0 62"));
    // U+2028 separates lines in Unicode, but the codec is to treat it as a plain character, so it
    // is neither turned into LF nor saved as CR LF.
    ok("line separator", hex("61 e280a8 62"), S, units({'a', 0x2028, 'b'}), hex("61 e280a8 62"));
    ok("BOM inside text", hex("61 efbbbf"), S, units({'a', 0xFEFF}), hex("61 efbbbf"));
    ok("tab, FFFC, FDD2, FFFF", hex("09 efbfbc efb792 efbfbf"), S,
       units({'\t', 0xFFFC, 0xFDD2, 0xFFFF}), hex("09 efbfbc efb792 efbfbf"));
    ok("UTF-16 line separator and BOM", hex("fffe 2820 fffe"), LE, units({0x2028, 0xFEFF}),
       hex("fffe 2820 fffe"));

    // Separators and noncharacters that the editor holds as they are, next to line breaks.
    const QString held = units({'a', 0x2028, 0x2029, '\n', 0xFDD0, 0xFDD1, 'b', 0x2029});
    // The bytes of the text above, with its break already as CR LF, so that file and save are the
    // same in the rows that use it.
    const QByteArray heldUtf8 = hex("61 e280a8 e280a9 0d0a efb790 efb791 62 e280a9");
    ok("U+2028 U+2029 U+FDD0 U+FDD1 in system", heldUtf8, S, held, heldUtf8);
    ok("U+2028 U+2029 U+FDD0 U+FDD1 after UTF-8 mark", hex("efbbbf") + heldUtf8, U8, held,
       hex("efbbbf") + heldUtf8);
    ok("U+2028 U+2029 U+FDD0 U+FDD1 in UTF-16LE",
       hex("fffe 6100 2820 2920 0d000a00 d0fd d1fd 6200 2920"), LE, held,
       hex("fffe 6100 2820 2920 0d000a00 d0fd d1fd 6200 2920"));
    ok("U+2028 U+2029 U+FDD0 U+FDD1 in UTF-16BE",
       hex("feff 0061 2028 2029 000d000a fdd0 fdd1 0062 2029"), BE, held,
       hex("feff 0061 2028 2029 000d000a fdd0 fdd1 0062 2029"));
    // The separator must not merge with the break beside it: U+2029 keeps its three bytes and just
    // the LF grows to CR LF.
    ok("U+2029 then lone LF", hex("e280a9 0a"), S, units({0x2029, '\n'}), hex("e280a9 0d0a"));
    ok("UTF-16LE U+2029 then lone CR", hex("fffe 2920 0d00"), LE, units({0x2029, '\n'}),
       hex("fffe 2920 0d000a00"));

    // Invalid UTF-8 becomes escapes and is written back byte for byte.
    ok("lone continuation", hex("41 80 42"), S, units({'A', 0xDC80, 'B'}), hex("41 80 42"));
    // E2 82 begins a three-byte character whose last byte is not there. Each byte gets an escape
    // of its own, so nothing is dropped at the end of the file.
    ok("truncated at end", hex("41 e282"), S, units({'A', 0xDCE2, 0xDC82}), hex("41 e282"));
    // The byte that breaks the sequence off is not swallowed: 41 is still read as A.
    ok("truncated before ASCII", hex("e282 41"), S, units({0xDCE2, 0xDC82, 'A'}), hex("e282 41"));
    // A break right after a broken sequence must still be seen as one. The three bytes become
    // three escapes and 0A is saved as 0D 0A.
    ok("truncated 4-byte", hex("f09f98 0a"), S, units({0xDCF0, 0xDC9F, 0xDC98, '\n'}),
       hex("f09f98 0d0a"));
    // By bare bit arithmetic C0 AF would be U+002F, a slash, and a save would then write the one
    // byte 2F. As escapes the two bytes survive.
    ok("overlong 2-byte", hex("c0af c1bf"), S, units({0xDCC0, 0xDCAF, 0xDCC1, 0xDCBF}),
       hex("c0af c1bf"));
    ok("overlong 3-byte", hex("e080af"), S, units({0xDCE0, 0xDC80, 0xDCAF}), hex("e080af"));
    ok("overlong 4-byte", hex("f08fbfbf"), S, units({0xDCF0, 0xDC8F, 0xDCBF, 0xDCBF}),
       hex("f08fbfbf"));
    // The bits would give U+D800, which UTF-8 does not allow, so the three bytes are escaped one
    // by one.
    ok("encoded high surrogate", hex("eda080"), S, units({0xDCED, 0xDCA0, 0xDC80}), hex("eda080"));
    // The bits would give U+DC80, the very unit that stands for the byte 80. If it were decoded
    // so, a save would write one byte in place of three.
    ok("encoded escape surrogate", hex("edb280"), S, units({0xDCED, 0xDCB2, 0xDC80}),
       hex("edb280"));
    // These bits give U+110000, one past the last code point.
    ok("above U+10FFFF", hex("f4908080"), S, units({0xDCF4, 0xDC90, 0xDC80, 0xDC80}),
       hex("f4908080"));
    ok("F5..FF", hex("f5 f8 fe ff"), S, units({0xDCF5, 0xDCF8, 0xDCFE, 0xDCFF}),
       hex("f5 f8 fe ff"));
    // After a failed lead the decoder must go on with the very next byte: the first C3 is escaped,
    // the second starts a valid é.
    ok("lead then lead", hex("c3 c3a9"), S, units({0xDCC3, 0xE9}), hex("c3 c3a9"));
    ok("invalid after UTF-8 mark", hex("efbbbf 80 ff"), U8, units({0xDC80, 0xDCFF}),
       hex("efbbbf 80 ff"));
    // The lowest and highest characters around the limits of the 2-, 3- and 4-byte forms and of
    // the surrogate gap: U+0080, U+0800, U+D7FF, U+E000, U+10000 and U+10FFFF. The last two are
    // surrogate pairs in the text. A limit wrong by one would turn one of them into escapes.
    ok("boundaries valid", hex("c280 e0a080 ed9fbf ee8080 f0908080 f48fbfbf"), S,
       units({0x80, 0x800, 0xD7FF, 0xE000, 0xD800, 0xDC00, 0xDBFF, 0xDFFF}),
       hex("c280 e0a080 ed9fbf ee8080 f0908080 f48fbfbf"));
    // A pair whose low half lies in the escape range must still be written as one character.
    ok("pair with low half DC80", hex("f0908280 80"), S, units({0xD800, 0xDC80, 0xDC80}),
       hex("f0908280 80"));

    // UTF-16 keeps lone surrogates as code units.
    ok("UTF-16LE lone surrogates", hex("fffe 00d8 4100 80dc 00dc"), LE,
       units({0xD800, 'A', 0xDC80, 0xDC00}), hex("fffe 00d8 4100 80dc 00dc"));
    // Low before high is not a pair. Both units stay as they are, since UTF-16 files need no
    // escapes.
    ok("UTF-16BE lone surrogates", hex("feff dfff d800"), BE, units({0xDFFF, 0xD800}),
       hex("feff dfff d800"));

    // Refused: an odd UTF-16 byte, and U+0000, which the editor's text never holds.
    refused("UTF-16LE odd length", hex("fffe 41"));
    refused("UTF-16LE odd after units", hex("fffe 4100 42"));
    // The length is odd, so there is no whole unit to read.
    refused("UTF-16BE odd length", hex("feff 00"));
    refused("NUL in system", hex("41 00 42"));
    refused("NUL after UTF-8 mark", hex("efbbbf 00"));
    refused("NUL after a held U+2029", hex("e280a9 00"));
    // Looking past a CR for its LF must not skip over the 00 that stands there instead.
    refused("NUL after CR", hex("0d 00"));
    refused("NUL in UTF-16LE", hex("fffe 0000"));
    refused("NUL in UTF-16BE", hex("feff 0041 0000"));
    refused("NUL after U+FDD0 in UTF-16LE", hex("fffe d0fd 0000"));
}

void TestTextCodec::decodesAndSavesBack()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, loads);
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);

    const std::optional<DecodedText> decoded = decodeNoteFile(file);
    QCOMPARE(decoded.has_value(), loads);
    // A refused file has no text, so there is nothing more to compare.
    if (!loads)
        return;
    QCOMPARE(decoded->encoding, encoding);
    QCOMPARE(decoded->text, text);
    // The encoder adds the mark for the encoding itself, so the expected bytes begin with it.
    QCOMPARE(encodeNoteFile(decoded->text, decoded->encoding), saved);
}

// Tests the save alone, so the rows may hold texts that no load produces, such as ones with a CR.
void TestTextCodec::encodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");

    const auto S = TextEncoding::System, U8 = TextEncoding::Utf8, LE = TextEncoding::Utf16LE,
               BE = TextEncoding::Utf16BE;
    QTest::newRow("empty system") << QString() << S << QByteArray();
    QTest::newRow("empty UTF-8") << QString() << U8 << hex("efbbbf");
    QTest::newRow("empty UTF-16LE") << QString() << LE << hex("fffe");
    QTest::newRow("empty UTF-16BE") << QString() << BE << hex("feff");
    QTest::newRow("default note") << u"Quillmar.txt\n"_s << S << QByteArray("Quillmar.txt\r\n");
    QTest::newRow("LF UTF-16LE") << u"\n"_s << LE << hex("fffe 0d000a00");
    QTest::newRow("LF UTF-16BE") << u"\n"_s << BE << hex("feff 000d000a");
    // The encoder changes LF and leaves CR alone. The CR LF in this text therefore becomes 0D 0D
    // 0A: the CR as it is, then the LF as CR LF.
    QTest::newRow("lone CR stays a CR") << u"a\rb\r\n"_s << S << hex("61 0d 62 0d 0d0a");
    QTest::newRow("lone CR stays a CR in UTF-16BE") << u"\r"_s << BE << hex("feff 000d");
    QTest::newRow("U+2028 U+2029 U+FDD0 U+FDD1 are characters")
        << units({0x2028, 0x2029, 0xFDD0, 0xFDD1}) << U8
        << hex("efbbbf e280a8 e280a9 efb790 efb791");
    QTest::newRow("U+2029 U+FDD1 in UTF-16LE")
        << units({0x2029, 0xFDD1}) << LE << hex("fffe 2920 d1fd");
    QTest::newRow("2- and 3-byte") << u"é中"_s << U8 << hex("efbbbf c3a9 e4b8ad");
    QTest::newRow("pair is 4 bytes") << units({0xD83D, 0xDE00}) << S << hex("f09f9880");
    // U+DC80 to U+DCFF go back to the single bytes 80 to FF; both ends of that range are here.
    QTest::newRow("escapes become bytes") << units({0xDC80, 'a', 0xDCFF}) << S << hex("80 61 ff");
    // U+DC7F and U+DD00 lie just outside the escape range. Low surrogates there stand for no byte
    // and are written as EF BF BD, the replacement character U+FFFD.
    QTest::newRow("other lone low surrogates") << units({0xDC00, 0xDC7F, 0xDD00, 0xDFFF}) << U8
                                               << hex("efbbbf efbfbd efbfbd efbfbd efbfbd");
    QTest::newRow("lone high at end") << units({'a', 0xD800}) << S << hex("61 efbfbd");
    // Just the lone high surrogate is replaced; the letter after it must not be taken as its
    // second half.
    QTest::newRow("high before non-low") << units({0xDBFF, 'a'}) << S << hex("efbfbd 61");
    QTest::newRow("reversed pair") << units({0xDC00, 0xD800}) << S << hex("efbfbd efbfbd");
    // U+DC80 alone would be the byte 80, but after a high surrogate it completes the character
    // U+10080, F0 90 82 80. Pairs must therefore be looked for before escapes.
    QTest::newRow("high before escape pairs up") << units({0xD800, 0xDC80}) << S << hex("f0908280");
    // UTF-16 can hold a lone surrogate, so here nothing becomes a byte or a replacement character.
    // The escape U+DC80 is written as the unit 80 DC.
    QTest::newRow("UTF-16LE keeps lone surrogates")
        << units({0xD800, 0xDC80, 0xDC00, 0xDFFF}) << LE << hex("fffe 00d8 80dc 00dc ffdf");
    QTest::newRow("UTF-16BE keeps lone surrogates")
        << units({0xDC80, 0xD800}) << BE << hex("feff dc80 d800");
    QTest::newRow("UTF-16BE pair") << units({0xD83D, 0xDE00}) << BE << hex("feff d83d de00");
}

void TestTextCodec::encodes()
{
    QFETCH(QString, text);
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, bytes);

    QCOMPARE(encodeNoteFile(text, encoding), bytes);
}

// One item placed at every offset of a long ASCII run, so it meets each position of a vector
// block (16 and 64 bytes, and the block edge) in every direction of the codec. After some
// hundred ASCII bytes the 16-byte load takes 32 bytes a step: the item meets each position of
// that step too. Each file is also loaded after a UTF-8 mark and, where it is valid UTF-8, as
// UTF-16 in both byte orders with its line breaks as they are.
void TestTextCodec::crossesSimdBlocks_data()
{
    QTest::addColumn<QByteArray>("item");      // UTF-8 bytes
    QTest::addColumn<QString>("itemText");     // editor form; null when the load must fail
    QTest::addColumn<QByteArray>("itemSaved"); // UTF-8 bytes after a save

    QTest::newRow("2-byte") << hex("c3a9") << u"é"_s << hex("c3a9");
    QTest::newRow("3-byte") << hex("e4b8ad") << u"中"_s << hex("e4b8ad");
    QTest::newRow("4-byte") << hex("f09f9880") << u"😀"_s << hex("f09f9880");
    QTest::newRow("CR LF") << QByteArray("\r\n") << u"\n"_s << QByteArray("\r\n");
    QTest::newRow("CR") << QByteArray("\r") << u"\n"_s << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("\n") << u"\n"_s << QByteArray("\r\n");
    QTest::newRow("LF CR") << QByteArray("\n\r") << u"\n\n"_s << QByteArray("\r\n\r\n");
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << u"\n\n"_s << QByteArray("\r\n\r\n");
    // Seven characters in 21 bytes, longer than a 16-byte block.
    QTest::newRow("3-byte run") << hex("e4b8ade69687e5ad97e4b8ade69687e5ad97e4b8ad")
                                << u"中文字中文字中"_s
                                << hex("e4b8ade69687e5ad97e4b8ade69687e5ad97e4b8ad");
    QTest::newRow("2-byte run") << hex("c3a9c3a8c3aac3a1c3a0") << u"éèêáà"_s
                                << hex("c3a9c3a8c3aac3a1c3a0");
    QTest::newRow("emoji between")
        << hex("f09f988020f09f9881") << u"😀 😁"_s << hex("f09f988020f09f9881");
    QTest::newRow("line, 2-byte, 3-byte, 4-byte")
        << hex("0d0ac3a9e4b8adf09f98800d0a") << u"\né中😀\n"_s << hex("0d0ac3a9e4b8adf09f98800d0a");
    // After an emoji the load takes 4-byte sequences in its vector step for a while: the
    // items that follow one meet that step at every offset too.
    const QByteArray emoji = hex("f09f9880") + QByteArray(17, 'c');
    // Must match the bytes above one for one, with 17 letters after the emoji; otherwise the rows
    // built on the two would fail for no fault of the codec.
    const QString emojiText = u"😀ccccccccccccccccc"_s;
    QTest::newRow("emoji, then lowest and highest 4-byte")
        << emoji + hex("f0908080 20 f48fbfbf")
        << emojiText + units({0xD800, 0xDC00, ' ', 0xDBFF, 0xDFFF})
        << emoji + hex("f0908080 20 f48fbfbf");
    // The lone CR and the lone LF grow to CR LF in the saved bytes, while the pair stays as it is.
    QTest::newRow("emoji, then mixed")
        << emoji + hex("c3a9 0d0a e4b8ad 0d f09f9881 0a") << emojiText + u"é\n中\n😁\n"_s
        << emoji + hex("c3a9 0d0a e4b8ad 0d0a f09f9881 0d0a");
    // The bits would give U+FFFF, which fits in three bytes, so the four-byte form is invalid and
    // is escaped.
    QTest::newRow("emoji, then overlong 4-byte")
        << emoji + hex("f08fbfbf") << emojiText + units({0xDCF0, 0xDC8F, 0xDCBF, 0xDCBF})
        << emoji + hex("f08fbfbf");
    QTest::newRow("emoji, then above U+10FFFF")
        << emoji + hex("f4908080") << emojiText + units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})
        << emoji + hex("f4908080");
    QTest::newRow("emoji, then F5 lead")
        << emoji + hex("f5808080") << emojiText + units({0xDCF5, 0xDC80, 0xDC80, 0xDC80})
        << emoji + hex("f5808080");
    QTest::newRow("emoji, then truncated 4-byte")
        << emoji + hex("f09f98 63") << emojiText + units({0xDCF0, 0xDC9F, 0xDC98, 'c'})
        << emoji + hex("f09f98 63");
    // F0 calls for three continuation bytes, but E4 starts a character of its own. One escape for
    // F0, then the character 中 whole: a step that skipped four bytes at once would lose it.
    QTest::newRow("emoji, then 4-byte lead on a 3-byte")
        << emoji + hex("f0e4b8ad") << emojiText + units({0xDCF0}) + u"中"_s
        << emoji + hex("f0e4b8ad");
    // The null text means that the load must fail. An empty but non-null text would mean the
    // opposite to the test.
    QTest::newRow("emoji, then NUL") << emoji + hex("00") << QString() << QByteArray();
    // After a block with a 2-byte character the save takes blocks of 1- and 2-byte units in one
    // step for a while: the items that follow one meet that step at every offset too.
    const QByteArray accent = hex("c3a9") + QByteArray(17, 'c');
    const QString accentText = u"éccccccccccccccccc"_s;
    QTest::newRow("2-byte, then mixed")
        << accent + hex("e4b8ad 0d0a c3a8 f09f9880 0a 0d e4b8ad") << accentText + u"中\nè😀\n\n中"_s
        << accent + hex("e4b8ad 0d0a c3a8 f09f9880 0d0a 0d0a e4b8ad");
    // C3 is a valid two-byte lead, but c does not continue it, so it is escaped like the stray 80
    // and FF before it.
    QTest::newRow("2-byte, then escapes")
        << accent + hex("80 ff c3 63") << accentText + units({0xDC80, 0xDCFF, 0xDCC3, 'c'})
        << accent + hex("80 ff c3 63");
    QTest::newRow("overlong 3-byte")
        << hex("e08080") << units({0xDCE0, 0xDC80, 0xDC80}) << hex("e08080");
    QTest::newRow("surrogate in UTF-8")
        << hex("eda080") << units({0xDCED, 0xDCA0, 0xDC80}) << hex("eda080");
    QTest::newRow("above U+10FFFF")
        << hex("f4908080") << units({0xDCF4, 0xDC90, 0xDC80, 0xDC80}) << hex("f4908080");
    QTest::newRow("lead before ASCII") << hex("c341") << units({0xDCC3, 'A'}) << hex("c341");
    QTest::newRow("invalid byte") << hex("80") << units({0xDC80}) << hex("80");
    QTest::newRow("truncated") << hex("e282") << units({0xDCE2, 0xDC82}) << hex("e282");
    // Separators and noncharacters are held as they are, alone, in a 3-byte run and next to
    // line breaks.
    QTest::newRow("U+2028") << hex("e280a8") << units({0x2028}) << hex("e280a8");
    QTest::newRow("U+2029") << hex("e280a9") << units({0x2029}) << hex("e280a9");
    QTest::newRow("U+FDD0") << hex("efb790") << units({0xFDD0}) << hex("efb790");
    QTest::newRow("U+FDD1") << hex("efb791") << units({0xFDD1}) << hex("efb791");
    QTest::newRow("U+FDD0 in a 3-byte run")
        << hex("e4b8ade4b8adefb790e4b8ad") << u"中中\uFDD0中"_s << hex("e4b8ade4b8adefb790e4b8ad");
    QTest::newRow("U+2029 U+2028 run") << hex("e280a9e280a8e280a9e280a8e280a9e280a8")
                                       << units({0x2029, 0x2028, 0x2029, 0x2028, 0x2029, 0x2028})
                                       << hex("e280a9e280a8e280a9e280a8e280a9e280a8");
    // CR and LF are parted by U+2029 and so do not pair: they make two breaks, and the CR LF at
    // the end makes the third.
    QTest::newRow("CR, U+2029, LF, U+FDD1, CR LF")
        << hex("0d e280a9 0a efb791 0d0a") << units({'\n', 0x2029, '\n', 0xFDD1, '\n'})
        << hex("0d0a e280a9 0d0a efb791 0d0a");
    QTest::newRow("NUL") << hex("00") << QString() << QByteArray();
    QTest::newRow("NUL after U+2029") << hex("e280a9 00") << QString() << QByteArray();
    QTest::newRow("NUL after CR") << hex("0d 00") << QString() << QByteArray();
}

void TestTextCodec::crossesSimdBlocks()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, itemText);
    QFETCH(QByteArray, itemSaved);

    // Offsets 0 to 70 go past a 64-byte block. The same range from 300 on puts enough ASCII ahead
    // for the longer step described above.
    QList<int> offsets;
    for (int before = 0; before <= 70; ++before)
        offsets << before << 300 + before;
    for (const int before : offsets) {
        // With 0 the item ends the file; 15, 16 and 17 lie around the 16-byte block, and 100
        // leaves more than a whole 64-byte block after it.
        for (const int after : {0, 1, 15, 16, 17, 40, 100}) {
            const QByteArray head(before, 'a'), tail(after, 'b');
            const QByteArray file = head + item + tail;
            const std::optional<QString> text = decodeNoteText(file, TextEncoding::System);
            // The load must succeed exactly when the row gives a text. On failure the message
            // shows the whole file in hex.
            QVERIFY2(text.has_value() == !itemText.isNull(), file.toHex(' ').constData());
            const QString expected =
                itemText.isNull() ? QString()
                                  : QLatin1StringView(head) + itemText + QLatin1StringView(tail);
            // The same file after each mark: UTF-8, and UTF-16 where it is valid UTF-8.
            QList<QByteArray> marked = {byteOrderMark(TextEncoding::Utf8).toByteArray() + file};
            const QString fileText = QString::fromUtf8(file);
            // QString::fromUtf8 puts U+FFFD in place of invalid bytes, so the bytes come back
            // equal just for valid UTF-8. A NUL is valid there, so those rows are also tried as
            // UTF-16 and must be refused.
            if (fileText.toUtf8() == file) {
                // Built with utf16Bytes because encodeNoteFile would turn the breaks into CR LF,
                // and lone CR and LF would never be met in UTF-16.
                marked << byteOrderMark(TextEncoding::Utf16LE).toByteArray() +
                              utf16Bytes(fileText, false)
                       << byteOrderMark(TextEncoding::Utf16BE).toByteArray() +
                              utf16Bytes(fileText, true);
            }
            for (const QByteArray& markedFile : marked) {
                const std::optional<DecodedText> decoded = decodeNoteFile(markedFile);
                // A mark must not change whether a file loads.
                QCOMPARE(decoded.has_value(), text.has_value());
                if (decoded)
                    QCOMPARE(decoded->text, expected);
            }
            if (!text)
                continue;
            QCOMPARE(*text, expected);
            QCOMPARE(encodeNoteFile(*text, TextEncoding::System), head + itemSaved + tail);

            // UTF-16 in both byte orders, from and to the same text.
            for (const TextEncoding encoding : {TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
                // Works for the invalid items too: their escapes are plain units in UTF-16 and
                // come back unchanged.
                const QByteArray saved = encodeNoteFile(expected, encoding);
                const std::optional<DecodedText> again = decodeNoteFile(saved);
                QVERIFY(again);
                QCOMPARE(again->encoding, encoding);
                QCOMPARE(again->text, expected);
            }
        }
    }
}

// Surrogates in the text, paired or not, at every offset of a long ASCII run: the save takes
// pairs in the vector step and must never split one or pair up across a lone unit.
void TestTextCodec::encodesSurrogatesAtEveryOffset_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("bytes");

    // Five pairs make ten units, or 20 bytes, so the run is longer than a 16-byte block and some
    // pair can straddle a block edge.
    QTest::newRow("pair run") << units({0xD83D, 0xDE00, 0xD83D, 0xDE01, 0xD83D, 0xDE02, 0xD83D,
                                        0xDE03, 0xD83D, 0xDE04})
                              << hex("f09f9880 f09f9881 f09f9882 f09f9883 f09f9884");
    QTest::newRow("lowest and highest pair")
        << units({0xD800, 0xDC00, 'x', 0xDBFF, 0xDFFF}) << hex("f0908080 78 f48fbfbf");
    // The first high surrogate is followed by another high one, so it is replaced alone and the
    // second still pairs up with U+DE00.
    QTest::newRow("lone high, then pair")
        << units({0xD800, 0xD83D, 0xDE00}) << hex("efbfbd f09f9880");
    // The low half of the pair is used up. U+DC00 is then alone and, being outside the escape
    // range, is replaced.
    QTest::newRow("pair, then lone low")
        << units({0xD83D, 0xDE00, 0xDC00}) << hex("f09f9880 efbfbd");
    // The same place as in the row above, but U+DC80 is an escape and becomes the byte 80.
    QTest::newRow("pair, then escape") << units({0xD83D, 0xDE00, 0xDC80}) << hex("f09f9880 80");
    QTest::newRow("high before escape pairs up") << units({0xD800, 0xDC80}) << hex("f0908280");
    QTest::newRow("reversed pair") << units({0xDC00, 0xD800, 'a'}) << hex("efbfbd efbfbd 61");
    QTest::newRow("pair among 2-, 3-byte and line break")
        << QString(u"é"_s + units({0xD83D, 0xDE00}) + u'\n' + u"中"_s + units({0xD83D, 0xDE00}))
        << hex("c3a9 f09f9880 0d0a e4b8ad f09f9880");
}

void TestTextCodec::encodesSurrogatesAtEveryOffset()
{
    QFETCH(QString, item);
    QFETCH(QByteArray, bytes);

    // Also after a 2-byte character, which has the save take blocks of 1- and 2-byte units in
    // one step for a while.
    for (const QString& lead : {QString(), u"é"_s + QString(17, u'c')}) {
        for (int before = 0; before <= 40; ++before) {
            for (const int after : {0, 1, 15, 16, 17, 40, 100}) {
                // The ASCII run comes before the lead, so the 2-byte character moves through the
                // block positions together with the item.
                const QString head = QString(before, u'a') + lead, tail(after, u'b');
                // Qt's toUtf8 can give the expected bytes of head and tail, which hold no
                // surrogates and no breaks. Those of the item come from the table, since escapes
                // are a rule of this codec and not of Qt.
                QCOMPARE(encodeNoteFile(head + item + tail, TextEncoding::System),
                         head.toUtf8() + bytes + tail.toUtf8());
            }
        }
    }
}

// Random files, biased to line breaks, non-ASCII bytes, marks, NUL and the separators and
// noncharacters that are held as they are, must load and save back exactly as the byte-level
// reference says.
void TestTextCodec::randomFilesRoundTrip()
{
    // Pieces with a 00 byte are given with their length, as a plain literal would end there. Those
    // that join 00 with 0D or 0A are UTF-16 breaks in one byte order or the other; 29 20 and 20 29
    // are U+2029, D1 FD is U+FDD1 in little endian and FD D0 is U+FDD0 in big endian. A mark acts
    // as a mark when it comes first in the file, and otherwise as plain bytes.
    static const QByteArray pieces[] = {"\r",
                                        "\n",
                                        "\r\n",
                                        "a",
                                        "Z",
                                        " ",
                                        "\t",
                                        "\xEF\xBB\xBF",
                                        "\xFF\xFE",
                                        "\xFE\xFF",
                                        "\xC3\xA9",
                                        "\xE4\xB8\xAD",
                                        "\xF0\x9F\x98\x80",
                                        "\xED\xA0\x80",
                                        "\xF4\x90\x80\x80",
                                        "\xE2\x80\xA8",
                                        "\xE2\x80\xA9",
                                        "\xEF\xB7\x90",
                                        "\xEF\xB7\x91",
                                        QByteArray(1, '\0'),
                                        QByteArray(2, '\0'),
                                        QByteArray("\x0D\x00", 2),
                                        QByteArray("\x00\x0D", 2),
                                        QByteArray("\x0A\x00", 2),
                                        QByteArray("\x00\x0A", 2),
                                        "\x29\x20",
                                        "\x20\x29",
                                        "\xD1\xFD",
                                        "\xFD\xD0"};
    // The fixed seed gives the same files on each run, so a failure can be repeated.
    QRandomGenerator random(20240615);
    int loaded = 0;
    for (int round = 0; round < 300000; ++round) {
        QByteArray file;
        // The bound is exclusive: up to 119 items in each tenth round and up to 23 in the others.
        // With 0 items the file is empty.
        const int items = int(random.bounded(round % 10 == 0 ? 120 : 24));
        for (int i = 0; i < items; ++i) {
            // Of 100 draws, 45 on average give a high byte, 10 a byte below 80 and 45 one of the
            // pieces.
            const quint32 pick = random.bounded(100);
            if (pick < 45)
                file.append(char(0x80 + random.bounded(0x80))); // any high byte
            else if (pick < 55)
                file.append(char(random.bounded(0x80)));
            else
                file.append(pieces[random.bounded(int(std::size(pieces)))]);
        }
        const ReferenceRoundTrip expected = referenceRoundTrip(file);
        const std::optional<DecodedText> decoded = decodeNoteFile(file);
        // The one value says "loaded" and the other "refused", so the two disagree when they are
        // equal.
        if (decoded.has_value() == expected.refused)
            QFAIL(qPrintable(u"refusal differs for "_s + QString::fromLatin1(file.toHex(' '))));
        // Both sides refuse the file here, so there is no text to compare.
        if (!decoded)
            continue;
        ++loaded;
        QCOMPARE(decoded->encoding, expected.encoding);
        // Editor form: every break is one LF, and nothing is a CR or NUL.
        QVERIFY(!decoded->text.contains(u'\r') && !decoded->text.contains(QChar(0)));
        const QByteArray saved = encodeNoteFile(decoded->text, decoded->encoding);
        // The file is printed in hex, from which the case can be added to the tables above.
        if (saved != expected.saved)
            QFAIL(qPrintable(u"save differs for "_s + QString::fromLatin1(file.toHex(' '))));
        // A saved file loads as the same text.
        const std::optional<DecodedText> again = decodeNoteFile(saved);
        QVERIFY(again);
        // Loading a saved file must change nothing more: its breaks are all CR LF by now and turn
        // into the same LFs.
        QCOMPARE(again->text, decoded->text);
    }
    // Refused files skip the checks on text and save. This floor, a sixth of the rounds, keeps the
    // test from passing with hardly anything compared.
    QVERIFY2(loaded > 50000, "the generator should produce enough loadable files");
}

void TestTextCodec::decodesIntoCallerBuffer()
{
    // Eight bytes that decode to six units: CR LF shrinks to one LF and C3 A9 to one é.
    const QByteArray body = "ab\r\ncd\xC3\xA9";
    // The caller must provide room for the longest possible result, as the length is known after
    // decoding. The rest of the buffer stays outside the comparison below.
    QString buffer(maxDecodedLength(body.size(), TextEncoding::Utf8), u'#');
    auto* out = reinterpret_cast<char16_t*>(buffer.data());
    const qsizetype length = decodeNoteTextInto(body, TextEncoding::Utf8, out);
    QCOMPARE(QStringView(out, length).toString(), u"ab\ncdé"_s);
    // The length is passed because the literal would otherwise end at the NUL. A refusal is
    // reported as -1, so callers must test for a negative length before they use it.
    QCOMPARE(decodeNoteTextInto(QByteArrayView("a\0b", 3), TextEncoding::Utf8, out), qsizetype(-1));

    QByteArray encoded(maxEncodedLength(3, TextEncoding::Utf16BE), '#');
    // No mark is written by this function, unlike encodeNoteFile: a is 00 61 and the LF becomes 00
    // 0D 00 0A, six bytes in all.
    QCOMPARE(encodeNoteTextInto(u"a\n"_s, TextEncoding::Utf16BE, encoded.data()), qsizetype(6));
    QCOMPARE(encoded.first(6), hex("0061 000d 000a"));
}

// A body cut where decodeCutBefore says decodes, side by side, as the whole does: the loader
// decodes big files in slices.
void TestTextCodec::decodesInSlices()
{
    // Decodes a part of a file without looking for a mark, so that a later slice is treated just
    // like the first.
    const auto decode = [](QByteArrayView body, TextEncoding encoding) -> std::optional<QString> {
        QString text(maxDecodedLength(body.size(), encoding), Qt::Uninitialized);
        const qsizetype length =
            decodeNoteTextInto(body, encoding, reinterpret_cast<char16_t*>(text.data()));
        if (length < 0)
            return std::nullopt;
        // Cuts off the units past the decoded length, which were never set.
        text.resize(length);
        return text;
    };
    // None of the pieces has a 00 byte, so each body loads. The broken ones can join up by chance:
    // E4 B8 followed by 80 is a whole character, which a cut must not split.
    static const QByteArray utf8Pieces[] = {
        "\r",           "\n",   "\r\n", "a",        "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
        "\xE2\x80\xA9", "\x80", "\xBF", "\xE4\xB8", "\xF0\x9F"};
    // High and low surrogates come singly, so pairs, lone halves and reversed halves all arise. No
    // unit is 0, which would refuse the load.
    static const char16_t utf16Units[] = {u'\r',  u'\n',  u'a',   0x20AC,
                                          0xD83D, 0xDE00, 0xDC00, 0x2029};
    QRandomGenerator random(20261216);
    for (int round = 0; round < 3000; ++round) {
        const TextEncoding encoding =
            std::array{TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE}[round % 3];
        QByteArray body;
        // The count is drawn once, from 0 to 39, so empty bodies are tried too.
        for (int i = int(random.bounded(40)); i > 0; --i) {
            if (encoding == TextEncoding::Utf8) {
                body += utf8Pieces[random.bounded(int(std::size(utf8Pieces)))];
            } else {
                const char16_t unit = utf16Units[random.bounded(int(std::size(utf16Units)))];
                const char high = char(unit >> 8), low = char(unit & 0xFF);
                const char pair[2] = {encoding == TextEncoding::Utf16LE ? low : high,
                                      encoding == TextEncoding::Utf16LE ? high : low};
                // Bytes go in two at a time, which keeps the UTF-16 length even.
                body.append(pair, 2);
            }
        }
        const std::optional<QString> whole = decode(body, encoding);
        QVERIFY(whole);
        // Tries each byte position, both ends included. In UTF-16 half of them fall inside a unit;
        // a cut left there would give two slices of odd length, and both would be refused.
        for (qsizetype at = 0; at <= body.size(); ++at) {
            const qsizetype cut = decodeCutBefore(body, at, encoding);
            // The cut may move back from the wanted place, by at most four bytes, but never
            // forward or before the start.
            QVERIFY(cut <= at && cut >= at - 4 && cut >= 0);
            const std::optional<QString> first = decode(QByteArrayView(body).first(cut), encoding);
            const std::optional<QString> second =
                decode(QByteArrayView(body).sliced(cut), encoding);
            QVERIFY(first && second);
            // A cut between CR and LF would give two breaks in place of one, and a cut inside é
            // would give the escapes U+DCC3 and U+DCA9. Either shows up here as a difference from
            // the whole.
            if (*first + *second != *whole)
                QFAIL(
                    qPrintable(u"cut at %1 of "_s.arg(cut) + QString::fromLatin1(body.toHex(' '))));
        }
    }
}

// Supplies the main function that runs the slots. The moc output is included after it because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
