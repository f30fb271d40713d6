// Backing a big buffer's pages ahead of writing it: nothing that its owner wrote is ever
// changed, whether the pages are populated in place or by the second thread meeting the owner.

#include "editor/largebuffer.h"

#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{

struct Free {
    void operator()(char* data) const { std::free(data); }
};
using Buffer = std::unique_ptr<char, Free>;

Buffer allocate(qsizetype bytes)
{
    return Buffer(static_cast<char*>(std::malloc(size_t(std::max<qsizetype>(bytes, 1)))));
}

// Never zero, so that a byte zeroed by the thread shows.
char patternAt(qsizetype at)
{
    return char(1 + at % 251);
}

void writePattern(char* data, qsizetype from, qsizetype to)
{
    for (qsizetype at = from; at < to; ++at)
        data[at] = patternAt(at);
}

// The first byte that differs from the pattern, or -1.
qsizetype firstDamaged(const char* data, qsizetype bytes)
{
    for (qsizetype at = 0; at < bytes; ++at) {
        if (data[at] != patternAt(at))
            return at;
    }
    return -1;
}

} // namespace

class TestLargeBuffer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Populating reaches out to whole pages, which hold bytes that are not the range's.
    void populatingKeepsWhatPagesHold()
    {
        const qsizetype bytes = 3 * 4096 + 123;
        const Buffer buffer = allocate(bytes);
        writePattern(buffer.get(), 0, bytes);
        populatePages(buffer.get() + 5, 4096 * 2);
        populatePages(buffer.get() + bytes - 1, 1);
        populatePages(buffer.get(), 0);
        QCOMPARE(firstDamaged(buffer.get(), bytes), qsizetype(-1));
    }

    // The owner claims and writes the buffer from the start, at its own pace, while the thread
    // backs it from the end; every byte written stays as written.
    void touchingNeverWritesWhatTheOwnerClaimed_data()
    {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<qsizetype>("step");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<qsizetype>("stopAt"); // where the owner stops the thread, -1 for never
        QTest::newRow("owner fast")
            << qsizetype(32 << 20) << qsizetype(1 << 20) << 0 << qsizetype(-1);
        QTest::newRow("owner slow: the thread meets it")
            << qsizetype(16 << 20) << qsizetype(256 << 10) << 2 << qsizetype(-1);
        QTest::newRow("steps not on pages")
            << qsizetype(12 << 20) + 77 << qsizetype(300001) << 1 << qsizetype(-1);
        QTest::newRow("stopped part-way")
            << qsizetype(24 << 20) << qsizetype(1 << 20) << 1 << qsizetype(8 << 20);
        QTest::newRow("smaller than a piece")
            << qsizetype(100000) << qsizetype(4096) << 0 << qsizetype(-1);
        QTest::newRow("empty") << qsizetype(0) << qsizetype(1) << 0 << qsizetype(-1);
    }
    void touchingNeverWritesWhatTheOwnerClaimed()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(qsizetype, step);
        QFETCH(int, pauseMs);
        QFETCH(qsizetype, stopAt);
        const Buffer buffer = allocate(bytes);
        {
            PageToucher toucher(buffer.get(), bytes);
            for (qsizetype at = 0; at < bytes; at += step) {
                const qsizetype end = std::min(bytes, at + step);
                if (stopAt >= 0 && at >= stopAt)
                    toucher.stop();
                toucher.claim(end);
                writePattern(buffer.get(), at, end);
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
        }
        QCOMPARE(firstDamaged(buffer.get(), bytes), qsizetype(-1));
    }
};

QTEST_GUILESS_MAIN(TestLargeBuffer)
#include "tst_largebuffer.moc"
