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

// The editor already holds the file's text, so that the load runs every step up to handing the
// text over (reading, the memory checks, decoding, comparing) and the editor's own document,
// which does not survive every failed allocation, is left out. What guards that handover is
// the memory check, tested with real limits in tst_memorybudget.
class TestLoadFailure : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void everyAllocationOfALoadFails_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::newRow("system") << "one\ntwo\xFF\r\nthree"_ba << u"one\ntwo\xDCFF\nthree"_s
                                << TextEncoding::System;
        QTest::newRow("UTF-8") << "\xEF\xBB\xBF\xC3\xA9\n"_ba << u"\xE9\n"_s << TextEncoding::Utf8;
        QTest::newRow("UTF-16BE") << "\xFE\xFF\0a\0\n"_ba << u"a\n"_s << TextEncoding::Utf16BE;
    }

    void everyAllocationOfALoadFails()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(TextEncoding, encoding);
        const QString path = dir.filePath(u"note.txt"_s);
        QVERIFY(writeBytes(path, file));

        NoteEditor memo;
        memo.setPlainText(u"other"_s);
        memo.selectAll();
        memo.insertPlainText(text); // an undo step to keep
        memo.Lines.Encoding = TextEncoding::Utf16LE;
        const QString held = memo.text();

        // One load counts the allocations; then each of them fails in turn.
        counting = true;
        QVERIFY(memo.Lines.LoadFromFile(path));
        counting = false;
        const long total = allocations;
        QVERIFY(total > 0);
        QVERIFY(memo.isUndoAvailable()); // the text was not handed over
        for (long k = 0; k < total; ++k) {
            memo.Lines.Encoding = TextEncoding::Utf16LE;
            allocations = 0;
            failAt = k;
            counting = true;
            const bool loaded = memo.Lines.LoadFromFile(path);
            counting = false;
            QCOMPARE(memo.text(), held);
            QVERIFY(memo.isUndoAvailable());
            QCOMPARE(memo.Lines.Encoding, loaded ? encoding : TextEncoding::Utf16LE);
        }
    }
};

QTEST_MAIN(TestLoadFailure)
#include "tst_loadfailure.moc"
