#include "files/contenthash.h"

#include <QRandomGenerator>
#include <QTest>

// The content hash must not depend on how the bytes were cut into parts and slices: a load
// hashes its two halves on two threads, a save hashes what it writes piece by piece.
class TestContentHash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameWhateverTheParts_data();
    void sameWhateverTheParts();
    void everyByteCounts();
};

namespace
{
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}
} // namespace

void TestContentHash::sameWhateverTheParts_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("cut");
    QTest::addColumn<qsizetype>("slice");
    constexpr qint64 block = BlockHashes::kBlockBytes;
    QTest::newRow("empty") << qint64(0) << qint64(0) << qsizetype(7);
    QTest::newRow("one byte") << qint64(1) << qint64(0) << qsizetype(1);
    QTest::newRow("one block") << block << qint64(3) << qsizetype(4096);
    QTest::newRow("cut on a boundary") << 3 * block + 5 << block << qsizetype(65536);
    QTest::newRow("cut inside a block") << 3 * block + 5 << 2 * block - 1 << qsizetype(999);
    QTest::newRow("cut in the last block") << 2 * block + 100 << 2 * block + 50 << qsizetype(block);
}

void TestContentHash::sameWhateverTheParts()
{
    QFETCH(qint64, size);
    QFETCH(qint64, cut);
    QFETCH(qsizetype, slice);
    const QByteArray bytes = randomBytes(qsizetype(size));
    const quint64 whole = contentHash(bytes);

    // The first part hashes up to the last block boundary before the cut, the second from there.
    const qint64 boundary = cut / BlockHashes::kBlockBytes * BlockHashes::kBlockBytes;
    BlockHashes table(size);
    BlockHasher first(table, 0);
    BlockHasher second(table, boundary);
    for (qint64 at = 0; at < boundary; at += slice)
        first.add(QByteArrayView(bytes).sliced(at, std::min<qint64>(slice, boundary - at)));
    first.finish();
    for (qint64 at = boundary; at < size; at += slice)
        second.add(QByteArrayView(bytes).sliced(at, std::min<qint64>(slice, size - at)));
    second.finish();
    QCOMPARE(table.combined(), whole);

    // A save does not know the size beforehand: the table grows.
    BlockHashes growing;
    BlockHasher stream(growing, 0);
    stream.add(bytes);
    stream.finish();
    QCOMPARE(growing.combined(), whole);
}

void TestContentHash::everyByteCounts()
{
    const QByteArray bytes = randomBytes(BlockHashes::kBlockBytes + 3);
    const quint64 hash = contentHash(bytes);
    for (const qsizetype at : {qsizetype(0), BlockHashes::kBlockBytes - 1, bytes.size() - 1}) {
        QByteArray changed = bytes;
        changed[at] = char(changed[at] ^ 1);
        QVERIFY2(contentHash(changed) != hash, qPrintable(QString::number(at)));
    }
    QVERIFY(contentHash(bytes.chopped(1)) != hash);
    QVERIFY(contentHash(QByteArray(1, '\0')) != contentHash({}));
}

QTEST_GUILESS_MAIN(TestContentHash)
#include "tst_contenthash.moc"
