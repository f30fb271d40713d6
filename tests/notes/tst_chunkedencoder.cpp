#include "codec/textcodec.h"
#include "notes/chunkedencoder_p.h"

#include <QTest>

Q_DECLARE_METATYPE(TextEncoding)

using namespace Qt::StringLiterals;

// The chunked encoder writes the same bytes as encoding the whole text at once, however the
// text arrives in pieces and wherever a chunk ends.
class TestChunkedEncoder : public QObject
{
    Q_OBJECT

    static constexpr qsizetype kChunk = ChunkedNoteEncoder::kChunkUnits;

    // Two and a half chunks of mixed text, with line breaks, the separators and noncharacters
    // written as themselves and a lone CR, with a surrogate pair across each chunk edge, a lone
    // high surrogate and an LF just before one and an invalid-byte escape on another.
    static QString text()
    {
        QString t;
        const QString unit = u"ab\u00E9\u20AC\n\u2029\U0001F600\xDCFFz\u2028\uFDD0\uFDD1\r"_s;
        while (t.size() < kChunk * 5 / 2)
            t += unit;
        t[kChunk - 1] = QChar(0xD83D);
        t[kChunk] = QChar(0xDE00);
        t[2 * kChunk - 2] = QChar(0xD83D);
        t[2 * kChunk - 1] = u'\n';
        t[2 * kChunk] = QChar(0xDC80);
        return t;
    }

private Q_SLOTS:
    void sameBytesAsAWholeEncode_data()
    {
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<qsizetype>("piece");
        for (const auto& [name, encoding] :
             {std::pair{"system", TextEncoding::System}, std::pair{"UTF-8", TextEncoding::Utf8},
              std::pair{"UTF-16LE", TextEncoding::Utf16LE},
              std::pair{"UTF-16BE", TextEncoding::Utf16BE}}) {
            for (const qsizetype piece : {qsizetype(1), qsizetype(7), kChunk - 1, kChunk * 3}) {
                const QByteArray row = QByteArray(name) + " pieces of " + QByteArray::number(piece);
                QTest::newRow(row.constData()) << encoding << piece;
            }
        }
    }
    void sameBytesAsAWholeEncode()
    {
        QFETCH(TextEncoding, encoding);
        QFETCH(qsizetype, piece);
        static const QString whole = text();
        QByteArray written;
        qsizetype calls = 0;
        const ByteSink sink = [&](QByteArrayView bytes) {
            written += bytes;
            ++calls;
            return true;
        };
        ChunkedNoteEncoder encoder(encoding, sink);
        for (qsizetype at = 0; at < whole.size(); at += piece)
            QVERIFY(encoder.add(QStringView(whole).sliced(at, std::min(piece, whole.size() - at))));
        QVERIFY(encoder.finish());
        QCOMPARE(written, encodeNoteFile(whole, encoding));
        QVERIFY(calls >= 3); // chunks, not one buffer of the whole
    }

    void emptyTextGivesTheMarkAlone()
    {
        QByteArray written;
        const ByteSink sink = [&](QByteArrayView bytes) {
            written += bytes;
            return true;
        };
        ChunkedNoteEncoder encoder(TextEncoding::Utf16BE, sink);
        QVERIFY(encoder.finish());
        QCOMPARE(written, "\xFE\xFF"_ba);
    }

    // Once the sink refuses a chunk, nothing more is handed to it.
    void refusedChunkStopsTheEncoder()
    {
        int calls = 0;
        const ByteSink sink = [&](QByteArrayView) { return ++calls < 2; };
        ChunkedNoteEncoder encoder(TextEncoding::Utf8, sink);
        const QString whole = text();
        QVERIFY(!encoder.add(whole));
        QVERIFY(!encoder.finish());
        QCOMPARE(calls, 2);
    }
};

QTEST_APPLESS_MAIN(TestChunkedEncoder)
#include "tst_chunkedencoder.moc"
