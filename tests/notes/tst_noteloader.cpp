#include "files/contenthash.h"
#include "files/readhook_p.h"
#include "notes/memorybudget_p.h"
#include "notes/memorysources_p.h"
#include "notes/noteloader.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

// The note's versions: a pattern of lines and multi-byte characters, so that a wrong piece
// anywhere shows.
QByteArray noteBytes(qint64 size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = i % 61 == 60 ? '\n' : char('a' + (i / 61 + seed) % 26);
    return bytes;
}

// The reads of the current load, counted by the hook; the change is made before read number
// `changeAt` (-1: never).
std::atomic<int> reads = 0;
std::atomic<int> changeAt = -1;
std::function<void(qint64 offset)> change;

void countReads(qint64 offset)
{
    if (reads.fetch_add(1) == changeAt.load())
        change(offset);
}

// The hook is set for one test and taken away after it.
struct ReadHook {
    explicit ReadHook(void (*hook)(qint64 offset)) { beforeEachRead = hook; }
    ~ReadHook() { beforeEachRead = nullptr; }
    ReadHook(const ReadHook&) = delete;
    ReadHook& operator=(const ReadHook&) = delete;
};

bool resize(const QString& path, qint64 size)
{
    return QFile::resize(path, size);
}

// How a forked child ends.
enum ChildExit { Loaded = 0, NotLoaded = 3, CannotSetUp = 77, Crashed = -1 };

// Loads the file in a forked child whose address space is limited to what it uses plus `room`.
int loadInChild(const QString& path, qint64 room)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(CannotSetUp);
        limit.rlim_cur = rlim_t(currentMemoryFigures().addressSpaceUsed + room);
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(CannotSetUp);
        ::_exit(loadNoteFile(path) ? Loaded : NotLoaded);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return Crashed;
    return WEXITSTATUS(status);
}

} // namespace

// A load reads one version of the file, whole, or fails: another program that shrinks, grows
// or replaces the file by rename before any of the load's reads makes it fail, where the
// result would be a part of the file or pieces of two versions.
class TestNoteLoader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { change = nullptr; }

    void changeBeforeAnyReadFails_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("how");
        for (const qint64 size : {qint64(3) << 20, (qint64(10) << 20) + 5}) {
            const QString half = size > (qint64(8) << 20) ? u"two halves, "_s : u"whole, "_s;
            for (const QString& how : {u"shrinks"_s, u"emptied and written again"_s, u"grows"_s,
                                       u"replaced by rename"_s})
                QTest::addRow("%s", qPrintable(half + how)) << size << how;
        }
    }
    void changeBeforeAnyReadFails()
    {
        QFETCH(qint64, size);
        QFETCH(QString, how);
        const QString path = m_dir.filePath(u"note.txt"_s);
        const QString other = m_dir.filePath(u"other.txt"_s);
        const QByteArray first = noteBytes(size, 0);
        const QByteArray second = noteBytes(size, 7);
        change = [&](qint64) {
            if (how == u"shrinks"_s)
                QVERIFY(resize(path, size / 2));
            else if (how == u"emptied and written again"_s)
                QVERIFY(writeBytes(path, first.first(first.size() - 100)));
            else if (how == u"grows"_s)
                QVERIFY(resize(path, size + 1));
            else
                QVERIFY(writeBytes(other, second) &&
                        ::rename(qPrintable(other), qPrintable(path)) == 0);
        };
        const ReadHook hook(countReads);
        QVERIFY(writeBytes(path, first));
        reads = 0;
        changeAt = -1;
        std::optional<LoadedNote> whole = loadNoteFile(path);
        QVERIFY(whole.has_value());
        QCOMPARE(whole->store.length(), size);
        const int count = reads;
        QVERIFY(count >= 3);
        for (int k = 0; k < count; ++k) {
            QVERIFY(writeBytes(path, first));
            reads = 0;
            changeAt = k;
            const bool loaded = loadNoteFile(path).has_value();
            QVERIFY2(!loaded, qPrintable(u"changed before read %1 of %2"_s.arg(k).arg(count)));
        }
    }

    // When the second half's read fails, the first stops at its next slice instead of reading
    // to its end.
    void failedHalfStopsTheOther()
    {
        const QString path = m_dir.filePath(u"halves.txt"_s);
        const qint64 size = qint64(32) << 20;
        QVERIFY(writeBytes(path, noteBytes(size, 3)));
        std::atomic<bool> changed = false;
        std::atomic<int> firstHalfReadsAfter = 0;
        change = [&](qint64 offset) {
            if (offset > size / 2 && !changed.exchange(true)) {
                QVERIFY(resize(path, size / 2));
            } else if (offset < size / 2 && changed) {
                ++firstHalfReadsAfter;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        // Every read goes through the change, which acts once past the middle.
        const ReadHook hook([](qint64 offset) { change(offset); });
        QVERIFY(!loadNoteFile(path).has_value());
        QVERIFY(changed);
        QVERIFY2(firstHalfReadsAfter <= 3, qPrintable(QString::number(firstHalfReadsAfter)));
    }

    // The line index grows with the breaks found: a note that starts with a megabyte of empty
    // lines takes the memory its lines need, not that of a whole file of empty lines, which
    // would not fit here. The room still limits a note whose text does not fit.
    void emptyLinesFirstLoadWithinTheirMemory_data()
    {
        QTest::addColumn<qint64>("restMiB");
        QTest::addColumn<bool>("loads");
        QTest::newRow("text that fits") << qint64(40) << true;
        QTest::newRow("text that does not fit") << qint64(150) << false;
    }
    void emptyLinesFirstLoadWithinTheirMemory()
    {
        QFETCH(qint64, restMiB);
        QFETCH(bool, loads);
        const QString path = m_dir.filePath(u"empty-lines-first.txt"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write(QByteArray(1 << 20, '\n')) == 1 << 20);
            const QByteArray lines = noteBytes(1 << 20, 1).replace('\n', 'x');
            for (qint64 i = 0; i < restMiB; ++i)
                QVERIFY(file.write(lines) == lines.size());
        }
        const int exit = loadInChild(path, qint64(300) << 20);
        QFile::remove(path);
        QCOMPARE(exit, loads ? Loaded : NotLoaded);
    }

    // Both halves take from one budget, which counts what each has reserved: a file of line
    // breaks, whose line index is most of its memory, fails where the halves' needs only fit
    // one at a time. The room is a memory cgroup's, of folders made here, above the 64 MiB
    // margin that the budget keeps for the rest of the program.
    void bothHalvesShareTheBudget_data()
    {
        QTest::addColumn<qint64>("roomMiB");
        QTest::addColumn<bool>("loads");
        QTest::newRow("room for one half at a time") << qint64(250) << false;
        QTest::newRow("room for both") << qint64(450) << true;
    }
    void bothHalvesShareTheBudget()
    {
        QFETCH(qint64, roomMiB);
        QFETCH(bool, loads);
        const QString path = m_dir.filePath(u"breaks.txt"_s);
        const QByteArray breaks(16 << 20, '\n');
        QVERIFY(writeBytes(path, breaks));
        QTemporaryDir cgroup;
        QVERIFY(cgroup.isValid());
        QVERIFY(writeBytes(cgroup.filePath(u"self"_s), "0::/\n"_ba));
        QVERIFY(
            writeBytes(cgroup.filePath(u"memory.max"_s), QByteArray::number((64 + roomMiB) << 20)));
        QVERIFY(writeBytes(cgroup.filePath(u"memory.current"_s), "0\n"_ba));
        const CgroupPaths saved = cgroupPaths;
        cgroupPaths = {QFile::encodeName(cgroup.path()),
                       QFile::encodeName(cgroup.filePath(u"self"_s))};
        const std::optional<LoadedNote> loaded = loadNoteFile(path);
        cgroupPaths = saved;
        QFile::remove(path);
        QCOMPARE(loaded.has_value(), loads);
        if (loads)
            QCOMPARE(loaded->store.lineCount(), breaks.size() + 1);
    }

    // The identity is the size and modification time at the open and the hash of every byte
    // read, the byte-order mark included, computed by both halves side by side where there
    // are two; the cut between the halves at a block boundary, and away from it.
    void identityIsTheFilesHash_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<qint64>("bodySize");
        for (const QByteArray& mark : {""_ba, "\xEF\xBB\xBF"_ba, "\xFF\xFE"_ba}) {
            const QByteArray name = mark.isEmpty() ? "no mark"_ba : "mark " + mark.toHex();
            QTest::addRow("%s, empty", name.constData()) << mark << qint64(0);
            QTest::addRow("%s, 1 slice", name.constData()) << mark << qint64(1000);
            QTest::addRow("%s, 3 MiB and a bit", name.constData())
                << mark << (qint64(3) << 20) + 22;
            QTest::addRow("%s, two halves", name.constData()) << mark << (qint64(9) << 20) + 1234;
            QTest::addRow("%s, halves cut at a block", name.constData())
                << mark << (qint64(10) << 20);
        }
    }
    void identityIsTheFilesHash()
    {
        QFETCH(QByteArray, mark);
        QFETCH(qint64, bodySize);
        const QString path = m_dir.filePath(u"identity.txt"_s);
        const QByteArray file = mark + noteBytes(bodySize, 5);
        QVERIFY(writeBytes(path, file));
        const std::optional<LoadedNote> loaded = loadNoteFile(path);
        QVERIFY(loaded.has_value());
        const FileIdentity expected{file.size(),
                                    QFileInfo(path).lastModified().toMSecsSinceEpoch() * 1000000,
                                    contentHash(file)};
        QCOMPARE(loaded->identity.size, expected.size);
        QCOMPARE(loaded->identity.modifiedNs / 1000000, expected.modifiedNs / 1000000);
        QCOMPARE(loaded->identity.contentHash, expected.contentHash);
    }
};

QTEST_APPLESS_MAIN(TestNoteLoader)
#include "tst_noteloader.moc"
