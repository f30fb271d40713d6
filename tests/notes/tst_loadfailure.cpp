// Makes each allocation of a load fail in turn: every time, the load either reports failure
// and leaves the editor as it was, or succeeds with the whole text.
#include "notes/noteeditor.h"
#include "testfiles.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

Q_DECLARE_METATYPE(TextEncoding)

using namespace Qt::StringLiterals;

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* data, size_t size);
}

namespace
{
// While counting, the number of allocations so far; failAt names the one that fails.
bool counting = false;
long allocations = 0;
long failAt = -1;

bool allocationFails()
{
    if (!counting)
        return false;
    return allocations++ == failAt;
}
} // namespace

// Every allocation of the process, Qt's containers and operator new included, goes through
// these; none is failed outside a counted stretch.
extern "C" void* malloc(size_t size)
{
    return allocationFails() ? nullptr : __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    return allocationFails() ? nullptr : __libc_calloc(count, size);
}
extern "C" void* realloc(void* data, size_t size)
{
    return allocationFails() ? nullptr : __libc_realloc(data, size);
}

// Each allocation of a load, from reading the file to the editor taking the text, fails in
// turn: the load either fails with the editor as it was (its text, undo history and Encoding)
// or succeeds with the file's text. The editor has no height, so that nothing is laid out: the
// toolkit's text layout does not survive a failed allocation (it crashes in itemizing).
class TestLoadFailure : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void everyAllocationOfALoadFails_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::newRow("system") << "one\ntwo\xFF\r\nthree"_ba << u"one\r\ntwo\xDCFF\r\nthree"_s
                                << TextEncoding::System;
        QTest::newRow("UTF-8") << "\xEF\xBB\xBF\xC3\xA9\n"_ba << u"\xE9\r\n"_s
                               << TextEncoding::Utf8;
        QTest::newRow("UTF-16BE") << "\xFE\xFF\0a\0\n"_ba << u"a\r\n"_s << TextEncoding::Utf16BE;
    }

    void everyAllocationOfALoadFails()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(TextEncoding, encoding);
        const QString path = m_dir.filePath(u"note.txt"_s);
        QVERIFY(writeBytes(path, file));

        NoteEditor memo;
        memo.resize(300, 2 * memo.frameWidth());
        memo.show();
        QCOMPARE(memo.viewport()->height(), 0);
        const auto holdOther = [&memo] {
            memo.setPlainText(u"other"_s);
            memo.selectAll();
            memo.insertPlainText(u"edited"_s); // an undo step to keep
            memo.Lines.Encoding = TextEncoding::Utf16LE;
        };

        // One load counts the allocations; then each of them fails in turn.
        holdOther();
        counting = true;
        QVERIFY(memo.Lines.LoadFromFile(path));
        counting = false;
        QCOMPARE(memo.text(), text);
        const long total = allocations;
        QVERIFY(total > 0);
        for (long k = 0; k < total; ++k) {
            holdOther();
            allocations = 0;
            failAt = k;
            counting = true;
            const bool loaded = memo.Lines.LoadFromFile(path);
            counting = false;
            QCOMPARE(memo.text(), loaded ? text : u"edited"_s);
            QCOMPARE(memo.isUndoAvailable(), !loaded);
            QCOMPARE(memo.Lines.Encoding, loaded ? encoding : TextEncoding::Utf16LE);
        }
    }
};

QTEST_MAIN(TestLoadFailure)
#include "tst_loadfailure.moc"
